// The task pool on oneTBB: one arena for every scan, work stealing between its threads.

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "scanner/task_pool.h"

namespace kestrin::scanner {
namespace {

// Listing is mostly waiting for the disk when the cache is cold, so the scan runs in an arena
// with more threads than processors: more listings and metadata reads are in flight at once.
// Measured on 2 processors and a 600,000-entry tree: cold, 16 threads scan in under half the
// time of 2 (32 gain nothing more, 64 lose); warm, 16 cost nothing measurable against 2.
constexpr int kScanThreads = 16;

tbb::task_arena& scan_arena() {
  // The process-wide limit must allow the arena's threads; it lives as long as the process.
  static tbb::global_control workers(tbb::global_control::max_allowed_parallelism,
                                     static_cast<std::size_t>(kScanThreads));
  static tbb::task_arena arena(kScanThreads);
  return arena;
}

}  // namespace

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
