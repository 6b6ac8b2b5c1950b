#pragma once
// The scanner's task pool: an order-keeping parallel map over the subfolders of one folder.
//
// Two builds of the same contract: oneTBB's work-stealing pool (task_pool/tbb.cpp, the one that
// ships) and a plain pool of std::threads (task_pool/threads.cpp) for ThreadSanitizer builds.
// ThreadSanitizer cannot see the synchronisation inside the distribution's uninstrumented oneTBB
// and reports every hand-over between its workers as a race; the plain pool synchronises only
// through mutexes and condition variables, which ThreadSanitizer does see, so the scanner's own
// sharing (counters, cancel flag, nodes handed from task to parent) is checked for real.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kestrin::scanner {

// What the work given to the pool waits for most. Folders whose listings and metadata are in
// memory keep the processors busy, and threads beyond a few for each processor only look for
// work to steal. Folders read from the disk leave their threads waiting, and more of them in
// flight at once finish sooner: that pool has more threads.
enum class Bound { processors, disk };

// How many listings at once a walk in the pool for Bound::disk starts with (`first`), and the
// most it may take (`most`, that pool's threads): the walk finds its count between the two
// (scanner/ramp.h). Both are the same where the count is fixed.
struct ListingRange {
  int first;
  int most;
};
ListingRange disk_listing_range();

// How many threads may run the pool's tasks at once, in either pool, and one more: the slots of
// task_pool_slot.
std::size_t task_pool_slots();

// The running thread's slot, in [0, task_pool_slots()): while a thread runs tasks in one of the
// pools, no other thread running tasks in that pool has its slot, but a thread of the other pool
// may. A thread outside both pools gets the last slot, or slot 0 once it has used oneTBB for
// work of its own. For per-thread tallies that would otherwise be one shared counter: each must
// still be added to atomically, since a slot is not always one thread's.
std::size_t task_pool_slot();

// Which descriptor table the running thread uses: 0 for the one the process's threads share,
// another number for a pool thread's own (oneTBB build; platform::own_descriptor_table). A
// descriptor is valid only in threads of the table it was opened in.
std::uint64_t task_pool_descriptor_table();

// Runs `body` with the pool for `bound` available to it, on the calling thread or a thread of
// that pool, and returns when it has finished. The calling thread need not belong to the pool.
void run_in_task_pool(Bound bound, const std::function<void()>& body);

// Calls `fn(i)` once for every i in [0, count), spread over the pool, and returns when every call
// has returned. Each index is its own task. Calls may nest (a task may call this again): a
// waiting thread runs other tasks meanwhile, so nesting never dead-locks. `fn` must not throw.
void parallel_for_each_index(std::size_t count, const std::function<void(std::size_t)>& fn);

}  // namespace kestrin::scanner
