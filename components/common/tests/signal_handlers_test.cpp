/*
 * Exercises KeptSignalHandlers against real process-wide signal state: a test installs known
 * handlers, constructs the keeper, overwrites handlers as a library would, then reads back what
 * the kernel holds. Restoring happens through restore(), which also reports the signals it put
 * back, or through the destructor at the end of a scope. Signals passed to the constructor are
 * exempt and keep their new handler.
 */
#include "common/signal_handlers.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace solvenby {
namespace {

void ours(int) {}
void theirs(int) {}
void theirs_info(int, siginfo_t*, void*) {}

struct sigaction read_action(int s) {
  struct sigaction a;
  // If the query fails, the zeroed struct is what the caller compares.
  std::memset(&a, 0, sizeof a);
  ::sigaction(s, nullptr, &a);
  return a;
}

void set_handler(int s, void (*handler)(int), int flags = 0) {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  a.sa_handler = handler;
  a.sa_flags = flags;
  sigemptyset(&a.sa_mask);
  // A failed ASSERT leaves only this helper; the calling test carries on with the failure
  // recorded.
  ASSERT_EQ(::sigaction(s, &a, nullptr), 0);
}

// Whatever the test changed goes back as the test found it.
class SignalHandlers : public ::testing::Test {
 protected:
  KeptSignalHandlers around_the_test_;
};

TEST_F(SignalHandlers, WhatALibraryReplacedIsPutBackAndWhatItMayTakeStays) {
  set_handler(SIGUSR1, &ours);
  set_handler(SIGTERM, SIG_DFL);
  set_handler(SIGFPE, SIG_DFL);
  set_handler(SIGHUP, SIG_IGN);
  // Declared outside the block so that the list outlives the keeper; the comparison below is
  // sensitive to order.
  std::vector<int> put_back;
  {
    KeptSignalHandlers kept({SIGFPE});
    // What an LLVM-based driver does when it starts.
    set_handler(SIGUSR1, &theirs, SA_ONSTACK);
    set_handler(SIGTERM, &theirs, SA_NODEFER | SA_RESETHAND);
    set_handler(SIGFPE, &theirs);
    struct sigaction info;
    std::memset(&info, 0, sizeof info);
    info.sa_sigaction = &theirs_info;
    info.sa_flags = SA_SIGINFO;
    ASSERT_EQ(::sigaction(SIGRTMIN + 4, &info, nullptr), 0);
    put_back = kept.restore();
  }
  EXPECT_EQ(put_back, (std::vector<int>{SIGUSR1, SIGTERM, SIGRTMIN + 4}));
  EXPECT_EQ(read_action(SIGUSR1).sa_handler, &ours);
  EXPECT_EQ(read_action(SIGUSR1).sa_flags & SA_ONSTACK, 0);
  EXPECT_EQ(read_action(SIGTERM).sa_handler, SIG_DFL);
  EXPECT_EQ(read_action(SIGHUP).sa_handler, SIG_IGN);
  EXPECT_EQ(read_action(SIGRTMIN + 4).sa_flags & SA_SIGINFO, 0);
  // The driver's own SIGFPE handler is left to it.
  EXPECT_EQ(read_action(SIGFPE).sa_handler, &theirs);
}

TEST_F(SignalHandlers, TheThreadsAlternateStackIsPutBack) {
  // An alternate signal stack belongs to one thread, so a fresh thread keeps the test runner's own
  // setting out of this.
  std::thread([] {
    stack_t before{};
    ASSERT_EQ(::sigaltstack(nullptr, &before), 0);
    // Static storage keeps these 65536 bytes valid for as long as the kernel may hold their
    // address.
    static char theirs_stack[1 << 16];
    {
      KeptSignalHandlers kept;
      stack_t library{};
      library.ss_sp = theirs_stack;
      library.ss_size = sizeof theirs_stack;
      ASSERT_EQ(::sigaltstack(&library, nullptr), 0);
    }
    stack_t after{};
    ASSERT_EQ(::sigaltstack(nullptr, &after), 0);
    EXPECT_EQ(after.ss_sp, before.ss_sp);
    EXPECT_EQ(after.ss_flags & SS_DISABLE, before.ss_flags & SS_DISABLE);
  }).join();
}

TEST_F(SignalHandlers, NothingChangedIsNothingPutBack) {
  set_handler(SIGUSR2, &ours);
  KeptSignalHandlers kept;
  EXPECT_TRUE(kept.restore().empty());
  // Only the flags changed: still another handler.
  set_handler(SIGUSR2, &ours, SA_RESTART);
  // The same keeper restores a second time, still from the state it saw when constructed.
  EXPECT_EQ(kept.restore(), std::vector<int>{SIGUSR2});
  EXPECT_EQ(read_action(SIGUSR2).sa_flags & SA_RESTART, 0);
}

}  // namespace
}  // namespace solvenby
