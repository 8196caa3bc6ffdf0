// Short-lived threads that an object starts and owns: each start() runs
// its work on a new std::jthread; finished threads are joined and dropped
// at the next start(), and the destructor joins the rest (work that blocks,
// such as an open dialog, holds the destructor up until it returns).
//
// Thread-safety: start() may be called from any thread at once, also from
// inside a work item; the destructor must not run on one of its threads.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "common/mutex.h"
#include "shell/start/panic.h"

namespace solvenby::shell {

class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { join_all(); }

  // Runs `work` on a thread of its own named `name`; an exception out of
  // it is recorded as a panic and ends only that thread.
  void start(std::string name, std::function<void()> work) EXCLUDES(mutex_) {
    std::list<Entry> finished;
    MutexLock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), entries_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    entries_.push_back(Entry{done, std::jthread([name = std::move(name), work = std::move(work), done] {
                               set_thread_name(name);
                               guarded(work);
                               done->store(true);
                             })});
    // `finished` joins its threads (all past their work) as it goes.
  }

  // Joins every thread started so far.
  void join_all() EXCLUDES(mutex_) {
    for (;;) {
      std::list<Entry> taken;
      {
        MutexLock lock(mutex_);
        if (entries_.empty()) return;
        taken.swap(entries_);
      }
    }
  }

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  Mutex mutex_;
  std::list<Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace solvenby::shell
