// How many listings a walk read from the disk runs at once: the policy on series of windows, and
// the gate on threads that come and go while its limit moves.

#include "scanner/ramp.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using scanner::RampWindow;
using scanner::ThreadRamp;

constexpr RampWindow limited(double folders_per_second) { return {folders_per_second, true}; }
constexpr RampWindow not_limited(double folders_per_second) { return {folders_per_second, false}; }

struct RampCase {
  const char* name;
  int first;
  int most;
  std::vector<RampWindow> windows;  // after the start windows
  std::vector<int> limits;          // limit() after each of them
  bool moves;                       // false: the limit can never change
};

// The walk's start lists slowly and unevenly, and is not counted.
std::vector<RampWindow> start_windows() {
  std::vector<RampWindow> start;
  for (int i = 0; i < ThreadRamp::kStartWindows; ++i)
    start.push_back({i % 2 == 0 ? 1.0 + i : 5000.0 * i, i % 3 != 0});
  return start;
}

std::vector<RampWindow> repeat(int times, RampWindow window) {
  return std::vector<RampWindow>(times, window);
}
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each window of a series runs at the limit that the one before it left: a probe of the rung
// below or above stands between two windows at the rung, then the rung is held for a while.
const std::vector<RampCase> kCases = {
    {"more listings at once list more: the most is kept, and probed less often", 16, 120,
     std::vector{limited(100), limited(80), limited(100)} + repeat(10, limited(100)) +
         std::vector{limited(100)},
     std::vector{60, 120, 120} + std::vector<int>(10, 120) + std::vector{60}, true},
    {"fewer clearly list more: a step down, and the next probe is above", 16, 120,
     std::vector{limited(100), limited(106), limited(100)} + repeat(6, limited(100)),
     std::vector{60, 120, 60} + std::vector<int>(5, 60) + std::vector{120}, true},
    {"fewer list about as many: the most is kept",
     16,
     120,
     {limited(100), limited(104), limited(100)},
     {60, 120, 120},
     true},
    // Sequential windows would read the speed-up as the lower rung's: 108 beats the 100 before it.
    {"a walk that speeds up as it goes does not favour the rung below",
     16,
     120,
     {limited(100), limited(108), limited(120)},
     {60, 120, 120},
     true},
    {"more list as many: a step back up", 16, 120,
     std::vector{limited(100), limited(110), limited(100)} + repeat(8, limited(100)),
     std::vector{60, 120, 60} + std::vector<int>(5, 60) + std::vector{120, 60, 120}, true},
    {"a probe that was not limited tells nothing",
     16,
     120,
     {limited(100), not_limited(500), limited(100)},
     {60, 120, 120},
     true},
    {"the windows at the rung count whether limited or not",
     16,
     120,
     {not_limited(100), limited(110), not_limited(100)},
     {60, 120, 60},
     true},
    {"never below the first: from there the probe is above", 16, 20,
     std::vector{limited(100), limited(200), limited(100)} + repeat(6, limited(100)),
     std::vector{16, 20, 16} + std::vector<int>(5, 16) + std::vector{20}, true},
    {"first at most: one count throughout", 16, 16, {limited(1), limited(1000)}, {16, 16}, false},
    {"first above most counts as most", 200, 120, {limited(1), limited(1000)}, {120, 120}, false},
};

TEST(ThreadRamp, LimitsOverSeriesOfWindows) {
  for (const RampCase& c : kCases) {
    ThreadRamp ramp(c.first, c.most);
    EXPECT_EQ(ramp.fixed(), !c.moves) << c.name;
    for (const RampWindow& w : start_windows()) ramp.observe(w);
    ASSERT_EQ(ramp.limit(), c.most) << c.name;
    std::vector<int> limits;
    for (const RampWindow& w : c.windows) {
      ramp.observe(w);
      limits.push_back(ramp.limit());
    }
    EXPECT_EQ(limits, c.limits) << c.name;
  }
}

// A probe that finds nothing better waits twice as long as the one before, up to a bound.
TEST(ThreadRamp, ProbesGrowRarerUpToABound) {
  ThreadRamp ramp(16, 120);
  for (const RampWindow& w : start_windows()) ramp.observe(w);
  std::vector<int> gaps;  // windows held at the rung between two probes
  int held = 0;
  for (int i = 0; i < 400; ++i) {
    const bool probing = ramp.limit() != 120;
    ramp.observe(limited(probing ? 50 : 100));
    if (probing) {
      gaps.push_back(held);
      held = 0;
    } else {
      ++held;
    }
  }
  ASSERT_GE(gaps.size(), 6u);
  // Before the first probe: the one window at the rung; after each: the window after the probe
  // and the hold.
  EXPECT_EQ(gaps[0], 1);
  const int most = ThreadRamp::kMostHoldWindows + 2;
  for (std::size_t i = 1; i < gaps.size(); ++i)
    EXPECT_EQ(gaps[i],
              std::min(ThreadRamp::kHoldWindows * (1 << i), ThreadRamp::kMostHoldWindows) + 2)
        << i << " (at most " << most << ")";
}

// Threads that enter and leave the gate many times: never more inside than a fixed limit lets
// in, and with a limit that moves up and down meanwhile every thread still gets through (a lost
// wake-up would leave one asleep, and the test would not end). The tally counts every listing.
TEST(ListingGate, HoldsItsLimitAndLetsEveryThreadThroughWhileItMoves) {
  constexpr int kThreads = 24;
  constexpr int kRounds = 2000;
  for (const int fixed : {1, 3, 0}) {  // 0: the limit moves
    scanner::ListingGate gate(fixed != 0 ? fixed : 2);
    // The test holds every place first, so that threads find the gate full, whatever the pace
    // of the machine they run on; the tally of its own entries is dropped.
    const int held = fixed != 0 ? fixed : 2;
    for (int i = 0; i < held; ++i) gate.enter();
    (void)gate.take();
    std::atomic<int> inside{held};
    std::atomic<int> most_inside{0};
    std::atomic<int> finished{0};
    std::atomic<bool> done{false};
    std::thread mover;
    if (fixed == 0)
      mover = std::thread([&] {
        for (int i = 0; !done.load(); ++i) gate.set_limit(1 + (i * 7) % 11);
      });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
          gate.enter();
          const int now = inside.fetch_add(1) + 1;
          int seen = most_inside.load();
          while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
          }
          inside.fetch_sub(1);
          gate.leave(3);
        }
        finished.fetch_add(1);
      });
    scanner::ListingGate::Tally tally;
    const auto add = [&](const scanner::ListingGate::Tally& more) {
      tally.listings += more.listings;
      tally.entries += more.entries;
      tally.crowded += more.crowded;
    };
    // Until a thread has found the gate crowded (or every thread is through, which fails below).
    while (tally.crowded == 0 && finished.load() < kThreads) {
      add(gate.take());
      std::this_thread::yield();
    }
    for (int i = 0; i < held; ++i) {
      inside.fetch_sub(1);
      gate.leave(0);
    }
    for (std::thread& t : threads) t.join();
    done = true;
    if (mover.joinable()) mover.join();
    if (fixed != 0) {
      EXPECT_LE(most_inside.load(), fixed);
    } else {
      EXPECT_LE(most_inside.load(), 11);
    }
    add(gate.take());
    EXPECT_EQ(tally.listings, std::uint64_t{kThreads} * kRounds + held) << fixed;
    EXPECT_EQ(tally.entries, std::uint64_t{kThreads} * kRounds * 3) << fixed;
    EXPECT_GT(tally.crowded, 0u) << fixed;
    EXPECT_EQ(gate.take().listings, 0u) << fixed;
  }
}

}  // namespace
}  // namespace kestrin
