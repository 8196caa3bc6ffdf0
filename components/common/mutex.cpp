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
  pthread_rwlockattr_destroy(&attr);
}

SharedMutex::~SharedMutex() { pthread_rwlock_destroy(&lock_); }

void SharedMutex::lock() {
  if (pthread_rwlock_wrlock(&lock_) != 0) std::abort();
}

void SharedMutex::unlock() { pthread_rwlock_unlock(&lock_); }

bool SharedMutex::try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }

void SharedMutex::lock_shared() {
  if (pthread_rwlock_rdlock(&lock_) != 0) std::abort();
}

void SharedMutex::unlock_shared() { pthread_rwlock_unlock(&lock_); }

}  // namespace solvenby
