// How many listings a walk read from the disk runs at once: the policy on series of windows, and
// the gate on threads that come and go while its limit moves.

#include "scanner/ramp.h"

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
  bool settled;
};

// The walk's start lists slowly and unevenly, and is not counted.
std::vector<RampWindow> start_windows() {
  std::vector<RampWindow> start;
  for (int i = 0; i < ThreadRamp::kStartWindows; ++i)
    start.push_back({i % 2 == 0 ? 1.0 + i : 5000.0 * i, i % 3 != 0});
  return start;
}

// Each window of a series runs at the limit that the one before it left; a probe of the rung
// below stands between two windows at the rung.
const std::vector<RampCase> kCases = {
    {"more listings at once list more: stays at the most",
     16,
     120,
     {limited(100), limited(80), limited(100)},
     {60, 120, 120},
     true},
    {"fewer list as many: steps down to the first, never below",
     16,
     120,
     {limited(100), limited(100), limited(100), limited(100), limited(100), limited(100),
      limited(100), limited(100), limited(100)},
     {60, 120, 60, 30, 60, 30, 16, 30, 16},
     true},
    {"a disk that serves fewer best settles where fewer stop giving more",
     16,
     120,
     {limited(90), limited(95), limited(90), limited(95), limited(100), limited(95), limited(100),
      limited(97), limited(100)},
     {60, 120, 60, 30, 60, 30, 16, 30, 30},
     true},
    // Sequential windows would read the speed-up as the lower rung's: 104 beats the 100 before it.
    {"a walk that speeds up as it goes does not favour the rung below",
     16,
     120,
     {limited(100), limited(104), limited(120)},
     {60, 120, 120},
     true},
    {"a walk that slows down as it goes does not favour the rung above",
     16,
     120,
     {limited(120), limited(110), limited(100)},
     {60, 120, 60},
     false},
    {"a probe that was not limited tells nothing and is made again",
     16,
     120,
     {limited(100), not_limited(400), limited(100), limited(80), limited(100)},
     {60, 120, 60, 120, 120},
     true},
    {"the windows at the rung count whether limited or not",
     16,
     120,
     {not_limited(100), limited(80), not_limited(100)},
     {60, 120, 120},
     true},
    {"a ladder that does not halve evenly ends at the first",
     16,
     40,
     {limited(10), limited(10), limited(10), limited(10), limited(10), limited(10)},
     {20, 40, 20, 16, 20, 16},
     true},
    {"first at most: one count throughout", 16, 16, {limited(1), limited(1000)}, {16, 16}, true},
    {"first above most counts as most", 200, 120, {limited(1), limited(1000)}, {120, 120}, true},
};

TEST(ThreadRamp, LimitsOverSeriesOfWindows) {
  for (const RampCase& c : kCases) {
    ThreadRamp ramp(c.first, c.most);
    for (const RampWindow& w : start_windows()) ramp.observe(w);
    ASSERT_EQ(ramp.limit(), c.most) << c.name;
    std::vector<int> limits;
    for (const RampWindow& w : c.windows) {
      ramp.observe(w);
      limits.push_back(ramp.limit());
    }
    EXPECT_EQ(limits, c.limits) << c.name;
    EXPECT_EQ(ramp.settled(), c.settled) << c.name;
  }
}

// Once settled the limit no longer moves, whatever the windows say.
TEST(ThreadRamp, SettledStaysPut) {
  ThreadRamp ramp(16, 120);
  for (const RampWindow& w : start_windows()) ramp.observe(w);
  for (const RampWindow& w : {limited(100), limited(50), limited(100)}) ramp.observe(w);
  ASSERT_TRUE(ramp.settled());
  for (const RampWindow& w : {limited(1), limited(1e9), limited(1), not_limited(1e9)}) {
    ramp.observe(w);
    EXPECT_EQ(ramp.limit(), 120);
  }
}

// Threads that enter and leave the gate many times: never more inside than a fixed limit lets
// in, and with a limit that moves up and down meanwhile every thread still gets through (a lost
// wake-up would leave one asleep, and the test would not end). The tally counts every listing.
TEST(ListingGate, HoldsItsLimitAndLetsEveryThreadThroughWhileItMoves) {
  constexpr int kThreads = 24;
  constexpr int kRounds = 2000;
  for (const int fixed : {1, 3, 0}) {  // 0: the limit moves
    scanner::ListingGate gate(fixed != 0 ? fixed : 2);
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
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
      });
    for (std::thread& t : threads) t.join();
    done = true;
    if (mover.joinable()) mover.join();
    if (fixed != 0) {
      EXPECT_LE(most_inside.load(), fixed);
    } else {
      EXPECT_LE(most_inside.load(), 11);
    }
    const scanner::ListingGate::Tally tally = gate.take();
    EXPECT_EQ(tally.listings, std::uint64_t{kThreads} * kRounds) << fixed;
    EXPECT_EQ(tally.entries, std::uint64_t{kThreads} * kRounds * 3) << fixed;
    EXPECT_GT(tally.crowded, 0u) << fixed;
    EXPECT_EQ(gate.take().listings, 0u) << fixed;
  }
}

}  // namespace
}  // namespace kestrin
