#pragma once
// How many folders a walk read from the disk lists at once. The pool for such walks has threads
// enough for the fastest disks; how many listings a given disk serves best is learnt during the
// walk: a gate lets a number of listings run at once (ListingGate), a policy moves that number by
// the rate of folders listed (ThreadRamp), and a pacer thread feeds one to the other in short
// windows (RampPacer).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kestrin::scanner {

// What one window of a walk showed at one limit.
struct RampWindow {
  double folders_per_second = 0;  // listings that ended in the window, per second
  // At least a quarter of this window's listings found the gate (nearly) full: the limit, not the
  // tree's shape, bounded the walk, so the rate says something about the limit.
  bool limited = false;
};

// The policy: a pure function of the windows it is shown. It starts at `most` listings at once,
// the count that serves the disks that give the most, and moves along a ladder of halves and
// doubles between `first` and `most`. Over and over, it probes the rung below or the rung above
// (in turn, where both exist) for one window between two at its own rung, and compares the probe
// with the mean of those two, so that a walk that speeds up or slows down as it goes favours
// neither. It steps down when the rung below lists kGain times the folders a second, and up when
// the rung above lists at least as many: the most is kept unless fewer clearly do better. Between
// two probes it holds its rung, since a walk's parts differ and the count that is best may
// change as it goes: kHoldWindows windows after a step, twice as many as the time before (up to
// kMostHoldWindows) after a probe that found nothing better, each of which costs its window. A
// probe that was not limited tells nothing. The walk's first kStartWindows windows are not
// counted: the top of a tree lists slowly whatever the limit.
class ThreadRamp {
 public:
  static constexpr double kGain = 1.05;
  static constexpr int kStartWindows = 5;
  static constexpr int kHoldWindows = 5;
  static constexpr int kMostHoldWindows = 40;

  // `first` and `most` at least 1; `first` above `most` counts as `most`.
  ThreadRamp(int first, int most);

  // The limit for the window now starting; never above `most`, never below `first`.
  int limit() const { return limit_; }
  // True when the limit can never change (`first` is `most`).
  bool fixed() const { return first_ >= most_; }

  // Takes the window that ran at limit(); limit() is then the one for the next window.
  void observe(const RampWindow& window);

 private:
  enum class Step { hold, before, probe, after };

  int first_;
  int most_;
  int rung_;  // the count the ladder stands on
  int limit_;
  Step step_ = Step::before;
  int windows_ = 0;              // windows seen
  int hold_for_ = kHoldWindows;  // windows to hold before the next probe
  int held_ = 0;                 // windows held at the rung since the last probe
  bool down_next_ = true;        // where both exist, the next probe is below
  double before_ = 0;            // the rate at the rung before the probe
  int probe_ = 0;                // the count the last probe ran at
  double probe_rate_ = -1;       // its rate, when it was limited
};

// Lets at most a limit of threads between enter() and leave() at once; the limit may change at
// any time. A raised limit lets waiting threads in at once; a lowered one holds new entries until
// enough have left. Waiting threads sleep. Thread-safe.
class ListingGate {
 public:
  explicit ListingGate(int limit) : limit_(limit) {}
  ListingGate(const ListingGate&) = delete;
  ListingGate& operator=(const ListingGate&) = delete;

  void enter();
  // After enter(), by the same thread: one listing of `entries` entries is done.
  void leave(std::uint64_t entries);
  void set_limit(int limit);

  // What has passed since the last call.
  struct Tally {
    std::uint64_t listings = 0;
    std::uint64_t entries = 0;
    // enter() calls that found at most an eighth of the places free, or none. A gate whose
    // limit is the pool's size is never full, but it is crowded while every thread lists.
    std::uint64_t crowded = 0;
  };
  Tally take();

 private:
  // Takes a place when one is free. Returns how many were free before, or 0 (nothing taken).
  int try_enter();

  // Written for every listing by every thread: one line, apart from the limit that they read.
  alignas(64) std::atomic<int> inside_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<std::uint64_t> listings_{0};
  std::atomic<std::uint64_t> entries_{0};
  std::atomic<std::uint64_t> crowded_{0};
  alignas(64) std::atomic<int> limit_;
  std::mutex mutex_;
  std::condition_variable place_;
};

// Runs a ThreadRamp over a ListingGate on a thread of its own while a walk runs: every `window`
// it takes the gate's tally, shows it to the ramp and sets the gate's limit, until stop() (the
// walk is over); none for a fixed ramp. With KESTRIN_LOG_RAMP in the environment each window is
// logged.
class RampPacer {
 public:
  static constexpr std::chrono::milliseconds kWindow{20};

  RampPacer(ListingGate& gate, ThreadRamp ramp, std::chrono::milliseconds window = kWindow);
  RampPacer(const RampPacer&) = delete;
  RampPacer& operator=(const RampPacer&) = delete;
  ~RampPacer();

  // The limit in force when the pacer stopped. Only after stop().
  int limit() const { return ramp_.limit(); }
  // Stops the thread and waits for it; called by the destructor too.
  void stop();

 private:
  void run(std::chrono::milliseconds window);

  ListingGate& gate_;
  ThreadRamp ramp_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrin::scanner
