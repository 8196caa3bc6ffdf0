// The lock of a mining engine slot: a mutex that can also be tried without
// waiting, so the tray can tell a slot being started or stopped from one
// at rest. Annotated like common's Mutex (Clang's -Wthread-safety checks
// what it guards); taken through SlotLock, or try_lock followed by unlock.
#pragma once

#include <mutex>

#include "common/thread_annotations.h"

namespace solvenby::app {

class CAPABILITY("mutex") SlotMutex {
 public:
  SlotMutex() = default;
  SlotMutex(const SlotMutex&) = delete;
  SlotMutex& operator=(const SlotMutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  // True when the lock was free and is now held by the caller.
  bool try_lock() SOLVENBY_THREAD_ANNOTATION(try_acquire_capability(true)) {
    return mutex_.try_lock();
  }

 private:
  std::mutex mutex_;
};

// Holds a SlotMutex from construction to the end of the scope.
class SCOPED_CAPABILITY SlotLock {
 public:
  explicit SlotLock(SlotMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~SlotLock() RELEASE() { mutex_.unlock(); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  SlotMutex& mutex_;
};

}  // namespace solvenby::app
