// KeptSignalHandlers: the process's signal handlers put back as they were
// after a call into a library that installs its own.
//
// Some drivers take signals for themselves when they start: an OpenCL
// driver built on LLVM installs LLVM's handlers for SIGUSR1, SIGSEGV,
// SIGTERM and a dozen more, process-wide and without calling the handlers
// they replace. A web view's JavaScript engine suspends threads for its
// collector with SIGUSR1, so once such a handler is in, the next
// collection waits forever for a thread that never answers. A call that
// may start such a library runs inside this guard:
//
//   { KeptSignalHandlers kept; start_the_driver(); }
//
// The guard reads every handler (1 to SIGRTMAX) when it is made and, when
// it ends, puts back each one that changed, except the signals it was told
// the library may take (a driver's own SIGFPE handler for its kernels'
// divisions). It puts back the calling thread's alternate signal stack too
// (LLVM gives the thread one of its own, which a sanitizer's runtime then
// fails to release when the thread ends). It cannot stop a signal that arrives between the library's
// change and the guard's end from reaching the library's handler: start
// such a library before the threads that rely on their handlers exist.
//
// Thread-safety: a guard belongs to the thread that made it; two guards on
// two threads at once may put back each other's handlers, so calls that
// may install handlers are made from one thread at a time.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <vector>

namespace solvenby {

class KeptSignalHandlers {
 public:
  explicit KeptSignalHandlers(std::initializer_list<int> library_may_take = {});
  ~KeptSignalHandlers();
  KeptSignalHandlers(const KeptSignalHandlers&) = delete;
  KeptSignalHandlers& operator=(const KeptSignalHandlers&) = delete;

  // Puts back every handler that changed since the guard was made (but the
  // ones the library may take), now; the signals it put back, in order.
  // The destructor does the same.
  std::vector<int> restore();

 private:
  struct Kept {
    int signal;
    struct sigaction action;
  };
  std::vector<Kept> kept_;
  stack_t alt_stack_{};
  bool alt_stack_read_ = false;
};

}  // namespace solvenby
