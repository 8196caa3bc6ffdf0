// Short-lived threads that one object starts and owns. Each start() runs
// its work on a new std::jthread with an end mark; threads past their work
// are joined and dropped at the next start(), and join_all() (or the
// destructor) joins the rest, so nothing outlives its owner and finished
// threads do not pile up.
//
// Thread-safety: start() and join_all() may be called from any thread at
// once, start() also from inside a work item; join_all() and the destructor
// must not run on one of the owned threads. Work that blocks holds
// join_all() up until it returns. An exception out of a work item ends the
// program, as any thread's would: callers that expect one catch it in the
// work itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "common/mutex.h"

namespace solvenby {

class OwnedThreads {
 public:
  OwnedThreads() = default;
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;
  ~OwnedThreads() { join_all(); }

  // Runs `work` on a new thread; joins (outside the lock) the threads
  // that have ended since the last call.
  void start(std::function<void()> work) EXCLUDES(mutex_);

  // Joins every thread started so far, also those started while it waits.
  void join_all() EXCLUDES(mutex_);

  // Threads started and not yet joined (ended ones included until the
  // next start()).
  std::size_t held() const EXCLUDES(mutex_);

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  mutable Mutex mutex_;
  std::list<Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace solvenby
