#include "scanner/ramp.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "util/log.h"

namespace kestrin::scanner {

ThreadRamp::ThreadRamp(int first, int most)
    : first_(std::min(first, most)), most_(most), rung_(most), limit_(most) {}

void ThreadRamp::observe(const RampWindow& window) {
  if (fixed() || ++windows_ <= kStartWindows) return;
  const double rate = window.folders_per_second;
  switch (step_) {
    case Step::hold:
      if (++held_ >= hold_for_) step_ = Step::before;
      return;
    case Step::before: {
      const bool down = rung_ == most_ || (rung_ > first_ && down_next_);
      down_next_ = !down;
      before_ = rate;
      limit_ = down ? std::max(rung_ / 2, first_) : std::min(rung_ * 2, most_);
      step_ = Step::probe;
      return;
    }
    case Step::probe:
      probe_rate_ = window.limited ? rate : -1;
      probe_ = limit_;
      limit_ = rung_;
      step_ = Step::after;
      return;
    case Step::after: {
      const double around = (before_ + rate) / 2;
      const double needed = probe_ < rung_ ? kGain * around : around;
      const bool moves = probe_rate_ >= 0 && probe_rate_ >= needed;
      if (moves) rung_ = probe_;
      // A probe that found nothing better costs its window: the next waits twice as long.
      hold_for_ = moves ? kHoldWindows : std::min(2 * hold_for_, kMostHoldWindows);
      limit_ = rung_;
      held_ = 0;
      step_ = Step::hold;
      return;
    }
  }
}

void ListingGate::enter() {
  if (const int free = try_enter(); free > 0) {
    if (free <= std::max(1, limit_.load(std::memory_order_relaxed) / 8))
      crowded_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  crowded_.fetch_add(1, std::memory_order_relaxed);
  std::unique_lock lock(mutex_);
  // Sequentially consistent with leave()'s decrement and look at the sleepers: either this
  // thread sees the place that a leaving thread made, or that thread sees this one asleep and,
  // through the mutex, wakes it only once it waits.
  sleepers_.fetch_add(1);
  place_.wait(lock, [this] { return try_enter() > 0; });
  sleepers_.fetch_sub(1);
}

int ListingGate::try_enter() {
  int inside = inside_.load();
  for (;;) {
    const int free = limit_.load(std::memory_order_relaxed) - inside;
    if (free <= 0) return 0;
    if (inside_.compare_exchange_weak(inside, inside + 1)) return free;
  }
}

void ListingGate::leave(std::uint64_t entries) {
  listings_.fetch_add(1, std::memory_order_relaxed);
  entries_.fetch_add(entries, std::memory_order_relaxed);
  inside_.fetch_sub(1);
  if (sleepers_.load() == 0) return;
  { const std::lock_guard lock(mutex_); }
  place_.notify_one();
}

void ListingGate::set_limit(int limit) {
  limit_.store(limit);
  { const std::lock_guard lock(mutex_); }
  place_.notify_all();
}

ListingGate::Tally ListingGate::take() {
  // Each count on its own: a listing that ends meanwhile may fall in this tally or the next.
  return {listings_.exchange(0, std::memory_order_relaxed),
          entries_.exchange(0, std::memory_order_relaxed),
          crowded_.exchange(0, std::memory_order_relaxed)};
}

RampPacer::RampPacer(ListingGate& gate, ThreadRamp ramp, std::chrono::milliseconds window)
    : gate_(gate), ramp_(ramp) {
  gate_.set_limit(ramp_.limit());
  if (!ramp_.fixed()) thread_ = std::thread([this, window] { run(window); });
}

RampPacer::~RampPacer() { stop(); }

void RampPacer::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RampPacer::run(std::chrono::milliseconds window) {
  // Read at every walk, so that it can be switched on while the process runs.
  const bool log = std::getenv("KESTRIN_LOG_RAMP") != nullptr;
  using Clock = std::chrono::steady_clock;
  gate_.take();
  Clock::time_point start = Clock::now();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (wake_.wait_for(lock, window, [this] { return stopping_; })) return;
    const Clock::time_point now = Clock::now();
    const ListingGate::Tally tally = gate_.take();
    const double seconds = std::chrono::duration<double>(now - start).count();
    start = now;
    const RampWindow seen{static_cast<double>(tally.listings) / seconds,
                          tally.listings > 0 && tally.crowded * 4 >= tally.listings};
    const int was = ramp_.limit();
    ramp_.observe(seen);
    if (ramp_.limit() != was) gate_.set_limit(ramp_.limit());
    if (log)
      util::log_line("ramp: " + std::to_string(was) + " at once, " + std::to_string(tally.entries) +
                     " entries, " +
                     std::to_string(static_cast<long long>(seen.folders_per_second)) +
                     " folders/s" + (seen.limited ? ", limited" : "") + "; next " +
                     std::to_string(ramp_.limit()));
  }
}

}  // namespace kestrin::scanner
