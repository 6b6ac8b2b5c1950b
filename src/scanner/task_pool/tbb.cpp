// The task pool on oneTBB: an arena for each Bound, work stealing between its threads.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include "platform/fs.h"
#include "scanner/task_pool.h"

namespace kestrin::scanner {
namespace {

// Two arenas, one for each Bound. Measured on the 600,000-entry bench tree with the processors
// this process may use (taskset), medians in seconds (`make bench` repeats both sweeps):
//   cold, threads     16     32     64    128   the 16-thread floor walker
//   2 processors     2.33   2.33   2.35           2.33
//   4 processors     1.22   1.18   1.21           1.22
//   8 processors     1.02   0.79   0.67   0.67    1.00
//   15 processors, cold: 30 threads 1.10, 60 1.03, 120 0.86, 180 0.82; the walker 1.09
//   15 processors, warm: 16 threads 0.156, 30 0.158, 60 0.171, 120 0.18 to 0.19; the walker 0.157
// A scan read from the disk gains up to 8 threads a processor: each waits for its reads, and on
// 2 and 4 processors the processors themselves are the limit (each read costs them time too).
// A scan of folders in memory is bound by the processors, and threads beyond 2 a processor spend
// their time looking for work to steal: 60 lost 9 % against 16 on 15 processors, every time.
// A walk read from the disk lets at most its arena's threads list at once, and finds while it
// walks how many of them its disk serves best (scanner/ramp.h). Never fewer than 16, never more
// than 128. Each thread also touches some 50 KiB of stack (a listing's buffer and the nested
// waits). KESTRIN_SCAN_THREADS sets one count for both, for such measurements, and the walk
// keeps it.
constexpr int kThreadsPerProcessor = 2;
constexpr int kDiskThreadsPerProcessor = 8;
constexpr int kFewestThreads = 16;
constexpr int kMostThreads = 128;

// KESTRIN_SCAN_THREADS, or 0 when it is not set.
int threads_set() {
  static const int set = [] {
    if (const char* text = std::getenv("KESTRIN_SCAN_THREADS")) {
      const int n = std::atoi(text);
      if (n >= 1 && n <= 1024) return n;
    }
    return 0;
  }();
  return set;
}

// The processors this process may run on (its affinity), not all that the machine has.
int processors() {
  static const int count = tbb::info::default_concurrency();
  return count;
}

int thread_count(Bound bound) {
  if (const int set = threads_set(); set != 0) return set;
  const int per_processor = bound == Bound::disk ? kDiskThreadsPerProcessor : kThreadsPerProcessor;
  return std::clamp(per_processor * processors(), kFewestThreads, kMostThreads);
}

// The most threads that either arena has. Asked for every folder a scan lists (task_pool_slot).
int most_threads() {
  static const int most = std::max(thread_count(Bound::processors), thread_count(Bound::disk));
  return most;
}

// Every pool thread opens and closes a descriptor for each folder it lists. In one shared table
// each of those takes the table's lock, and on 15 processors a fifth of a warm scan went to
// waiting for it; a table used by one thread also spares the kernel a reference count on each
// call that reads through a descriptor. So each worker takes a table of its own before its first
// task. Threads from outside (the one that starts a scan) keep the process's table.
thread_local std::uint64_t this_thread_table = 0;
std::atomic<std::uint64_t> tables_made{0};

class OwnTables : public tbb::task_scheduler_observer {
 public:
  explicit OwnTables(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) {
    observe(true);
  }
  OwnTables(const OwnTables&) = delete;
  OwnTables& operator=(const OwnTables&) = delete;
  ~OwnTables() override = default;

  // Before the thread's first task in the arena, so it holds no descriptor of a task yet.
  void on_scheduler_entry(bool is_worker) override {
    if (!is_worker || this_thread_table != 0) return;
    if (platform::own_descriptor_table())
      this_thread_table = tables_made.fetch_add(1, std::memory_order_relaxed) + 1;
  }
};

// An arena and the observer that gives its workers their tables. Never destroyed: the workers
// refer to both for as long as they live, which is to the end of the process.
struct Arena {
  explicit Arena(int threads) : arena(threads), tables(arena) {}
  tbb::task_arena arena;
  OwnTables tables;
};

tbb::task_arena& scan_arena(Bound bound) {
  // The process-wide limit must allow the larger arena's threads; it lives as long as the process.
  static tbb::global_control workers(tbb::global_control::max_allowed_parallelism,
                                     static_cast<std::size_t>(most_threads()));
  if (bound == Bound::disk) {
    static Arena* const disk = new Arena(thread_count(Bound::disk));
    return disk->arena;
  }
  static Arena* const processors = new Arena(thread_count(Bound::processors));
  return processors->arena;
}

}  // namespace

std::uint64_t task_pool_descriptor_table() { return this_thread_table; }

ListingRange disk_listing_range() {
  const int most = thread_count(Bound::disk);
  // One listing a processor to begin with, and never fewer than the fewest threads of a pool; a
  // count set for a measurement is kept throughout.
  if (threads_set() != 0) return {most, most};
  return {std::clamp(processors(), kFewestThreads, most), most};
}

std::size_t task_pool_slots() { return static_cast<std::size_t>(most_threads()) + 1; }

std::size_t task_pool_slot() {
  // A thread's index in the arena it runs in is below that arena's thread count, so below
  // most_threads(). Outside both arenas it is negative, or the index in the implicit arena of a
  // thread that has run oneTBB work of its own (0 for that thread).
  const int index = tbb::this_task_arena::current_thread_index();
  const int threads = most_threads();
  return index >= 0 && index < threads ? static_cast<std::size_t>(index)
                                       : static_cast<std::size_t>(threads);
}

void run_in_task_pool(Bound bound, const std::function<void()>& body) {
  scan_arena(bound).execute(body);
}

void parallel_for_each_index(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, count, 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) fn(i);
      },
      tbb::simple_partitioner());
}

}  // namespace kestrin::scanner
