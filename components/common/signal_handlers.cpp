/*
 * Takes a snapshot of the signal actions and the calling thread's alternate stack on construction,
 * and restore() writes back what differs from it. The snapshot is kept afterwards, so restore()
 * can run early and again from the destructor.
 */
#include "common/signal_handlers.h"

#include <algorithm>
#include <cstring>

namespace solvenby {

namespace {

bool same_handler(const struct sigaction& a, const struct sigaction& b) {
  const bool a_info = (a.sa_flags & SA_SIGINFO) != 0;
  const bool b_info = (b.sa_flags & SA_SIGINFO) != 0;
  // The two handler members may share storage, and SA_SIGINFO tells which one is meaningful.
  if (a_info != b_info || a.sa_flags != b.sa_flags) return false;
  if (a_info) return a.sa_sigaction == b.sa_sigaction;
  return a.sa_handler == b.sa_handler;
}

}  // namespace

KeptSignalHandlers::KeptSignalHandlers(std::initializer_list<int> library_may_take) {
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    if (std::find(library_may_take.begin(), library_may_take.end(), s) != library_may_take.end()) continue;
    Kept k{s, {}};
    // Signals the C library reserves for itself make this call fail and so stay out of the
    // snapshot.
    if (::sigaction(s, nullptr, &k.action) == 0) kept_.push_back(k);
  }
  alt_stack_read_ = ::sigaltstack(nullptr, &alt_stack_) == 0;
}

KeptSignalHandlers::~KeptSignalHandlers() { restore(); }

std::vector<int> KeptSignalHandlers::restore() {
  std::vector<int> put_back;
  for (const Kept& k : kept_) {
    struct sigaction now;
    std::memset(&now, 0, sizeof now);
    if (::sigaction(k.signal, nullptr, &now) != 0 || same_handler(now, k.action)) continue;
    if (::sigaction(k.signal, &k.action, nullptr) == 0) put_back.push_back(k.signal);
  }
  stack_t now{};
  if (alt_stack_read_ && ::sigaltstack(nullptr, &now) == 0 &&
      (now.ss_sp != alt_stack_.ss_sp || now.ss_size != alt_stack_.ss_size ||
       (now.ss_flags & SS_DISABLE) != (alt_stack_.ss_flags & SS_DISABLE))) {
    stack_t back = alt_stack_;
    // A reading can also carry SS_ONSTACK, which reports current use; only the disabled state is
    // passed back.
    back.ss_flags &= SS_DISABLE;
    ::sigaltstack(&back, nullptr);
  }
  return put_back;
}

}  // namespace solvenby
