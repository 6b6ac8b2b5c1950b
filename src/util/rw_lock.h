#pragma once
// A value behind a reader-writer lock: the only way to reach it is through a guard, so it cannot
// be read or written without holding the lock.

#include <mutex>
#include <shared_mutex>

namespace kestrin::util {

template <class T>
class RwLock {
 public:
  RwLock() = default;
  explicit RwLock(T value) : value_(std::move(value)) {}

  class ReadGuard {
   public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    friend class RwLock;
    ReadGuard(const T& value, std::shared_mutex& m) : lock_(m), value_(&value) {}
    std::shared_lock<std::shared_mutex> lock_;
    const T* value_;
  };

  class WriteGuard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class RwLock;
    WriteGuard(T& value, std::shared_mutex& m) : lock_(m), value_(&value) {}
    std::unique_lock<std::shared_mutex> lock_;
    T* value_;
  };

  ReadGuard read() const { return ReadGuard(value_, mutex_); }
  WriteGuard write() { return WriteGuard(value_, mutex_); }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace kestrin::util
