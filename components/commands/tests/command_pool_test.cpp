// The elastic pool: a busy pool grows instead of making work wait, stops
// growing at its bound and queues, and idle threads retire.
#include "commands/command_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "commands/command_request.h"
#include "common/mutex.h"
#include "common/testing/eventually.h"
#include "contract/reasons.h"

namespace solvenby::commands {
namespace {

using common_testing::eventually;
using namespace std::chrono_literals;

// Holds pool tasks in place so that a test can look at the pool while its threads are busy.
class Latch {
 public:
  void wait() {
    MutexLock lock(mutex_);
    ++waiting_;
    // The limit lets a blocked task finish by itself after 20 seconds, so a failed test doesn't
    // leave its threads stuck. The loop checks open_ again after each wake-up, since a condition
    // variable may wake without a signal.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!open_ && std::chrono::steady_clock::now() < limit) changed_.wait_for(lock, 100ms);
    --waiting_;
  }
  void open() {
    MutexLock lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int waiting() {
    MutexLock lock(mutex_);
    return waiting_;
  }

 private:
  Mutex mutex_;
  CondVar changed_;
  bool open_ GUARDED_BY(mutex_) = false;
  int waiting_ GUARDED_BY(mutex_) = 0;
};

TEST(CommandPool, GrowsWhileEveryThreadIsBusyUpToItsBoundThenQueues) {
  // The latch and the counter are declared before the pool because the tasks refer to them, so the
  // pool is destroyed first.
  Latch latch;
  std::atomic<int> done{0};
  CommandPool pool({.max_threads = 3, .idle_time = 10s, .thread_name = "test-command"});
  for (int i = 0; i < 5; ++i)
    pool.post([&] {
      latch.wait();
      ++done;
    });
  // Waits until three tasks are held before looking at the pool. With five posted and a bound of
  // three, two must then be queued.
  ASSERT_TRUE(eventually([&] { return latch.waiting() == 3; }));
  EXPECT_EQ(pool.threads(), 3u);
  EXPECT_EQ(pool.queued(), 2u);
  latch.open();
  ASSERT_TRUE(eventually([&] { return done == 5; }));
  EXPECT_EQ(pool.threads(), 3u);  // idle, not yet retired
}

TEST(CommandPool, AnIdleThreadTakesTheNextTaskInsteadOfANewOne) {
  std::atomic<int> done{0};
  CommandPool pool({.max_threads = 8, .idle_time = 10s, .thread_name = "test-command"});
  for (int i = 0; i < 20; ++i) {
    pool.post([&] { ++done; });
    // Waiting for each task before posting the next keeps the work from overlapping, so 20 tasks
    // need one thread although eight are allowed.
    ASSERT_TRUE(eventually([&] { return done == i + 1; }));
  }
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(CommandPool, IdleThreadsRetireAndTheNextTaskStillRuns) {
  std::atomic<int> done{0};
  CommandPool pool({.max_threads = 4, .idle_time = 1ms, .thread_name = "test-command"});
  pool.post([&] { ++done; });
  // The pool shrinks to no threads at all, so the second post has to start a new one.
  ASSERT_TRUE(eventually([&] { return done == 1 && pool.threads() == 0; }));
  pool.post([&] { ++done; });
  ASSERT_TRUE(eventually([&] { return done == 2; }));
}

TEST(CommandPool, ATaskDroppedUnrunStillAnswersItsRequest) {
  std::atomic<int> answers{0};
  std::string text;
  {
    // Both responders go out of scope with this block, but the one moved from must stay silent, so
    // one answer is expected and not two.
    Responder responder([&](contract::Reply r) {
      text = r.text;
      ++answers;
    });
    // A request whose task never ran: its responder settles it once.
    Responder moved = std::move(responder);
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(text, contract::kSomethingWentWrong);
  Responder once([&](contract::Reply) { ++answers; });
  once.send(contract::Reply::success("null"));
  once.send(contract::Reply::success("null"));
  // One answer from the block above and one from here: the second send is ignored.
  EXPECT_EQ(answers, 2);
}

}  // namespace
}  // namespace solvenby::commands
