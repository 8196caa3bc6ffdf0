// Short-lived named threads that an object starts and owns (common's
// OwnedThreads): each start() runs its work on a thread of its own, under
// the panic guard; finished threads are joined at the next start(), and the
// destructor joins the rest (work that blocks, such as an open dialog,
// holds the destructor up until it returns).
//
// Thread-safety: start() may be called from any thread at once, also from
// inside a work item; the destructor must not run on one of its threads.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "common/owned_threads.h"
#include "shell/start/panic.h"

namespace solvenby::shell {

class Workers {
 public:
  // Runs `work` on a thread of its own named `name`; an exception out of
  // it is recorded as a panic and ends only that thread.
  void start(std::string name, std::function<void()> work) {
    threads_.start([name = std::move(name), work = std::move(work)] {
      set_thread_name(name);
      guarded(work);
    });
  }

  // Joins every thread started so far.
  void join_all() { threads_.join_all(); }

 private:
  OwnedThreads threads_;
};

}  // namespace solvenby::shell
