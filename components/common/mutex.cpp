/*
 * Implements the reader-writer lock over a pthread rwlock and, where the recorder is compiled in,
 * reports each step to it. A blocking take reports that it waits, blocks, then reports that it
 * holds; a release drops the thread's entry before letting go.
 */
#include "common/mutex.h"

#include <cstdlib>

namespace solvenby {

SharedMutex::SharedMutex() {
  pthread_rwlockattr_t attr;
  if (pthread_rwlockattr_init(&attr) != 0) std::abort();
  // Writers first: a waiting writer holds back new readers.
  if (pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP) != 0 ||
      pthread_rwlock_init(&lock_, &attr) != 0)
    std::abort();
  // The rwlock keeps what it needs from the attributes, so they can go once it is set up.
  pthread_rwlockattr_destroy(&attr);
}

SharedMutex::~SharedMutex() {
  if constexpr (lock_order::kOn) lock_order::forget(this);
  pthread_rwlock_destroy(&lock_);
}

void SharedMutex::lock(std::source_location where) {
  if constexpr (lock_order::kOn) lock_order::waiting(this, where);
  // glibc answers EDEADLK when this thread already holds the write lock, so a second take stops
  // the program here instead of hanging.
  if (pthread_rwlock_wrlock(&lock_) != 0) std::abort();
  if constexpr (lock_order::kOn) lock_order::taken(this, where);
}

void SharedMutex::unlock() {
  if constexpr (lock_order::kOn) lock_order::released(this);
  pthread_rwlock_unlock(&lock_);
}

bool SharedMutex::try_lock(std::source_location where) {
  if (pthread_rwlock_trywrlock(&lock_) != 0) return false;
  if constexpr (lock_order::kOn) lock_order::taken(this, where);
  return true;
}

// A reader waits behind a writer that waits, so readers' orders count too.
void SharedMutex::lock_shared(std::source_location where) {
  if constexpr (lock_order::kOn) lock_order::waiting(this, where);
  if (pthread_rwlock_rdlock(&lock_) != 0) std::abort();
  if constexpr (lock_order::kOn) lock_order::taken(this, where);
}

void SharedMutex::unlock_shared() {
  if constexpr (lock_order::kOn) lock_order::released(this);
  pthread_rwlock_unlock(&lock_);
}

}  // namespace solvenby
