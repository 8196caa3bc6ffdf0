// Mutex, MutexLock and CondVar: std::mutex, a scoped lock and a condition
// variable that carry the thread-safety annotations of
// common/thread_annotations.h, so Clang checks what each lock guards and the
// order locks are taken in.
//
//   Mutex mutex_ ACQUIRED_AFTER(other_mutex_);
//   int count_ GUARDED_BY(mutex_) = 0;
//   void bump() EXCLUDES(mutex_) { MutexLock lock(mutex_); ++count_; }
//
// Builds made with SOLVENBY_LOCK_ORDER also note every lock taken and stop
// at an order that inverts one seen before (common/lock_order.h).
//
// Little is added at run time: Mutex is a std::mutex, MutexLock a
// std::unique_lock over it (so CondVar can wait on it) that tries a held
// lock again for a short while before sleeping for it, CondVar a
// std::condition_variable, every other member an inline forward. None is copyable
// or movable. std::lock_guard and
// std::unique_lock over a Mutex compile, but the analysis cannot see them:
// take a Mutex through MutexLock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <source_location>

#include "common/lock_order.h"
#include "common/thread_annotations.h"

namespace solvenby {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  ~Mutex() {
    if constexpr (lock_order::kOn) lock_order::forget(&mutex_);
  }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock(std::source_location where = std::source_location::current()) ACQUIRE() {
    if constexpr (lock_order::kOn) lock_order::waiting(&mutex_, where);
    mutex_.lock();
    if constexpr (lock_order::kOn) lock_order::taken(&mutex_, where);
  }
  void unlock() RELEASE() {
    if constexpr (lock_order::kOn) lock_order::released(&mutex_);
    mutex_.unlock();
  }
  // Takes the lock only if no one holds it; true when it took it.
  bool try_lock(std::source_location where = std::source_location::current()) TRY_ACQUIRE(true) {
    if (!mutex_.try_lock()) return false;
    if constexpr (lock_order::kOn) lock_order::taken(&mutex_, where);
    return true;
  }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds `mutex` from construction to the end of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  // A lock that is held tries again for a short while before the thread
  // sleeps for it: the node's locks are held for microseconds, and waking a
  // sleeping waiter takes tens of them, so under contention (peers' threads
  // admitting transactions) handing the lock over through sleeps cost more
  // than the work it guards. The spin, 1,000 pauses, lasts about 25 us.
  explicit MutexLock(Mutex& mutex, std::source_location where = std::source_location::current())
      ACQUIRE(mutex)
      : lock_(mutex.mutex_, std::defer_lock) {
    if constexpr (lock_order::kOn) lock_order::waiting(&mutex.mutex_, where);
    take();
    if constexpr (lock_order::kOn) lock_order::taken(&mutex.mutex_, where);
  }
  ~MutexLock() RELEASE() {
    if constexpr (lock_order::kOn) lock_order::released(lock_.mutex());
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  friend class CondVar;
  static constexpr int kSpins = 1'000;
  void take() {
    for (int i = 0; i < kSpins; ++i) {
      if (lock_.try_lock()) return;
      pause();
    }
    lock_.lock();
  }
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::unique_lock<std::mutex> lock_;
};

// A lock with a shared (reader) mode beside the exclusive one: any number of
// ReaderLocks at once, or one WriterLock. A writer waiting for the lock
// holds back readers that come after it, so a steady stream of readers never
// starves it; a holder must therefore not take the lock again in either mode.
class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex();
  ~SharedMutex();
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock(std::source_location where = std::source_location::current()) ACQUIRE();
  void unlock() RELEASE();
  bool try_lock(std::source_location where = std::source_location::current()) TRY_ACQUIRE(true);
  void lock_shared(std::source_location where = std::source_location::current()) ACQUIRE_SHARED();
  void unlock_shared() RELEASE_SHARED();

 private:
  pthread_rwlock_t lock_;
};

// Holds `mutex` exclusively from construction to the end of the scope.
class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mutex, std::source_location where = std::source_location::current())
      ACQUIRE(mutex)
      : mutex_(mutex) {
    mutex_.lock(where);
  }
  ~WriterLock() RELEASE() { mutex_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds `mutex` shared from construction to the end of the scope.
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mutex, std::source_location where = std::source_location::current())
      ACQUIRE_SHARED(mutex)
      : mutex_(mutex) {
    mutex_.lock_shared(where);
  }
  ~ReaderLock() RELEASE_GENERIC() { mutex_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// A condition variable waited on through a MutexLock. The wait lets go of
// the lock and takes it again before returning, so to the analysis the lock
// stays held; test the condition in a loop in the caller, where the guarded
// fields are checked (a predicate lambda would be checked as a function of
// its own, without the lock):
//
//   MutexLock lock(mutex_);
//   while (!ready_) changed_.wait(lock);
class CondVar {
 public:
  // Wake-ups may be spurious: the caller re-tests its condition.
  void wait(MutexLock& lock) { cv_.wait(lock.lock_); }
  // The same, ending after `timeout` at the latest.
  template <class Rep, class Period>
  void wait_for(MutexLock& lock, std::chrono::duration<Rep, Period> timeout) {
    cv_.wait_for(lock.lock_, timeout);
  }
  void notify_one() noexcept { cv_.notify_one(); }
  void notify_all() noexcept { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace solvenby
