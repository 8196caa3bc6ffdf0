#include "common/owned_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace solvenby {
namespace {

TEST(OwnedThreads, EndedThreadsAreJoinedAtTheNextStartAndTheRestAtJoinAll) {
  OwnedThreads threads;
  std::promise<void> first_ended;
  threads.start([&] { first_ended.set_value(); });
  first_ended.get_future().wait();

  // The first may not have set its end mark yet; once it has, the next
  // start drops it, so then only the blocked one and the newest are held,
  // however many came before.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  threads.start([&, released] {
    released.wait();
    ++ran;
  });
  do threads.start([&] { ++ran; });
  while (threads.held() > 2);
  EXPECT_EQ(threads.held(), 2u);

  release.set_value();
  threads.join_all();
  EXPECT_EQ(threads.held(), 0u);
  EXPECT_GE(ran.load(), 1);
}

// A work item may start another while join_all waits; both are joined
// before join_all returns.
TEST(OwnedThreads, JoinAllAlsoJoinsThreadsStartedWhileItWaits) {
  std::atomic<bool> inner_ran{false};
  {
    OwnedThreads threads;
    threads.start([&] { threads.start([&] { inner_ran = true; }); });
    threads.join_all();
    EXPECT_TRUE(inner_ran.load());
    EXPECT_EQ(threads.held(), 0u);
    threads.start([&] {});
  }  // the destructor joins the last one
}

}  // namespace
}  // namespace solvenby
