// The task pool on plain std::threads, for ThreadSanitizer builds (see task_pool.h). Not tuned
// for speed: one queue under one mutex.
//
// Every index of a parallel map is a task in the shared queue. Pool threads take the oldest task;
// a thread that waits for its own map takes the newest one meanwhile (usually one of its own, so
// a deep chain of folders stays on one thread, as with work stealing). Because waiting threads
// keep running tasks, a map nested inside a task can always finish.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "scanner/task_pool.h"

namespace kestrin::scanner {
namespace {

// As many threads as the shipped pool has for a scan bound by 2 processors, so the same amount of
// concurrency is exercised. One pool serves both bounds: this build checks the sharing, not speed.
constexpr unsigned kPoolThreads = 16;

// The slot of a pool thread (task_pool_slot); threads outside the pool keep kPoolThreads.
thread_local std::size_t this_thread_slot = kPoolThreads;

class ThreadPool {
 public:
  ThreadPool() {
    for (unsigned i = 0; i < kPoolThreads; ++i)
      std::thread([this, i] {
        this_thread_slot = i;
        work();
      }).detach();
  }

  void map(std::size_t count, const std::function<void(std::size_t)>& fn) {
    Batch batch{&fn, count};
    {
      const std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < count; ++i) queue_.push_back({&batch, i});
    }
    changed_.notify_all();
    std::unique_lock lock(mutex_);
    while (batch.remaining > 0) {
      if (queue_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const Task task = queue_.back();
      queue_.pop_back();
      run(task, lock);
    }
  }

 private:
  struct Batch {
    const std::function<void(std::size_t)>* fn;
    std::size_t remaining;  // guarded by mutex_
  };
  struct Task {
    Batch* batch;
    std::size_t index;
  };

  // Runs `task` with the lock released; on return the lock is held again.
  void run(const Task& task, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    (*task.batch->fn)(task.index);
    lock.lock();
    // The batch lives on its waiting thread's stack: after the last decrement only that thread
    // may touch it.
    if (--task.batch->remaining == 0) changed_.notify_all();
  }

  [[noreturn]] void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !queue_.empty(); });
      const Task task = queue_.front();
      queue_.pop_front();
      run(task, lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queue_;
};

ThreadPool& pool() {
  // Never destroyed: its threads wait for work until the process ends, and scans still running
  // at exit must not find it gone.
  static ThreadPool* const instance = new ThreadPool;
  return *instance;
}

}  // namespace

std::size_t task_pool_slots() { return kPoolThreads + 1; }

std::size_t task_pool_slot() { return this_thread_slot; }

std::uint64_t task_pool_descriptor_table() { return 0; }

// Half the pool to begin with, so that a walk read from the disk moves its gate here too.
ListingRange disk_listing_range() { return {kPoolThreads / 2, kPoolThreads}; }

void run_in_task_pool(Bound /*bound*/, const std::function<void()>& body) { body(); }

void parallel_for_each_index(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  pool().map(count, fn);
}

}  // namespace kestrin::scanner
