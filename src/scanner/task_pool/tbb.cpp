// The task pool on oneTBB: one arena for every scan, work stealing between its threads.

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

// A cold scan mostly waits for the disk, so the scan runs in an arena with more threads than
// processors: more listings and metadata reads are in flight at once. A warm one is bound by the
// processors, and threads beyond them spend their time looking for work to steal. Measured on a
// 600,000-entry tree (`make bench` repeats both sweeps), seconds:
//   threads              4     8    16    32    60   120
//   2 processors, cold  3.0   2.4   2.5   2.5   2.6  2.6
//   15 processors, cold 1.6   1.4   1.1   1.1   1.0  0.8 (from 60 on, 0.75 to 1.07 run to run)
//   15 processors, warm             0.156 0.158 0.171 0.18-0.19 (the floor walker: 0.157)
// With 60 threads the warm scan on 15 processors lost 9 % against 16 in every interleaved run,
// for a cold gain within the noise. Two threads a processor, and never fewer than the 16 that 2
// processors need cold. Each thread also touches some 50 KiB of stack (a listing's buffer and
// the nested waits). KESTRIN_SCAN_THREADS sets the count for such measurements.
constexpr int kThreadsPerProcessor = 2;
constexpr int kFewestThreads = 16;
constexpr int kMostThreads = 128;

int scan_thread_count() {
  static const int count = [] {
    if (const char* set = std::getenv("KESTRIN_SCAN_THREADS")) {
      const int n = std::atoi(set);
      if (n >= 1 && n <= 1024) return n;
    }
    // The processors this process may run on (its affinity), not all that the machine has.
    return std::clamp(kThreadsPerProcessor * tbb::info::default_concurrency(), kFewestThreads,
                      kMostThreads);
  }();
  return count;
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

tbb::task_arena& scan_arena() {
  // The process-wide limit must allow the arena's threads; it lives as long as the process.
  static tbb::global_control workers(tbb::global_control::max_allowed_parallelism,
                                     static_cast<std::size_t>(scan_thread_count()));
  static tbb::task_arena arena(scan_thread_count());
  // Never destroyed: the workers refer to it for as long as they live, which is to the end.
  [[maybe_unused]] static const OwnTables* const tables = new OwnTables(arena);
  return arena;
}

}  // namespace

std::uint64_t task_pool_descriptor_table() { return this_thread_table; }

std::size_t task_pool_slots() { return static_cast<std::size_t>(scan_thread_count()) + 1; }

std::size_t task_pool_slot() {
  const int index = tbb::this_task_arena::current_thread_index();
  const int threads = scan_thread_count();
  return index >= 0 && index < threads ? static_cast<std::size_t>(index)
                                       : static_cast<std::size_t>(threads);
}

void run_in_task_pool(const std::function<void()>& body) { scan_arena().execute(body); }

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
