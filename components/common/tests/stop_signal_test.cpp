// The stoppable pause: a stop ends a wait at once and for good, and with no
// stop the wait ends by its deadline on the clock it was given, a
// hand-moved clock too.
#include "common/stop_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using Wake = StopSignal::Wake;

TEST(StopSignalTest, AnswersWithoutWaitingWhenStoppedOrPastTheDeadline) {
  ManualClock clock;
  struct Case {
    bool stop_first;
    std::chrono::nanoseconds deadline_in;
    Wake want;
  };
  const Case cases[] = {
      {false, 0ns, Wake::deadline},  // the deadline is now
      {false, -1s, Wake::deadline},  // already passed
      {true, 1h, Wake::stopped},     // stopped before the wait: no wait for the hour
      {true, -1s, Wake::stopped},    // a stop wins over a passed deadline
  };
  for (const Case& c : cases) {
    StopSignal signal;
    if (c.stop_first) signal.stop();
    EXPECT_EQ(signal.stopped(), c.stop_first);
    EXPECT_EQ(signal.wait_until(clock.now() + c.deadline_in, clock), c.want)
        << c.stop_first << " " << c.deadline_in.count();
  }
}

TEST(StopSignalTest, AStopWakesAWaiterLongBeforeItsDeadlineAndStaysSet) {
  // On the steady clock (slept in one piece) and on a clock nobody moves, a
  // waiter that missed the stop would sit out its hour.
  ManualClock manual;
  const Clock* clocks[] = {&steady_clock(), &manual};
  for (const Clock* clock : clocks) {
    StopSignal signal;
    auto waiter = std::async(std::launch::async,
                             [&] { return signal.wait_until(clock->now() + 1h, *clock); });
    signal.stop();
    EXPECT_EQ(waiter.get(), Wake::stopped);
    signal.stop();  // a second stop changes nothing
    EXPECT_EQ(signal.wait_until(clock->now() + 1h, *clock), Wake::stopped);
  }
}

TEST(StopSignalTest, WithNoStopTheWaitEndsWhenAHandMovedClockPassesItsDeadline) {
  StopSignal signal;
  ManualClock clock;
  const auto deadline = clock.now() + 5s;
  auto waiter = std::async(std::launch::async, [&] { return signal.wait_until(deadline, clock); });
  clock.advance(4s);
  EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);
  clock.advance(1s);
  ASSERT_EQ(waiter.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), Wake::deadline);
  EXPECT_FALSE(signal.stopped());
}

TEST(WaitForStopTest, LastsItsLengthOrEndsOnAStop) {
  using Steady = std::chrono::steady_clock;
  // Without a stop it waits the whole length; 0 or less not at all.
  std::stop_source none;
  auto t0 = Steady::now();
  EXPECT_FALSE(wait_for_stop(none.get_token(), 30ms));
  EXPECT_GE(Steady::now() - t0, 30ms);
  for (const auto d : {Steady::duration::zero(), Steady::duration(-1s)}) {
    t0 = Steady::now();
    EXPECT_FALSE(wait_for_stop(none.get_token(), d));
    EXPECT_LT(Steady::now() - t0, 1s);
  }

  // A stop asked for before the wait: it answers at once.
  std::stop_source early;
  early.request_stop();
  t0 = Steady::now();
  EXPECT_TRUE(wait_for_stop(early.get_token(), 60s));
  EXPECT_LT(Steady::now() - t0, 5s);

  // A stop from another thread ends the wait, whether it comes while the
  // wait sleeps or as it begins (the rounds without a head start); a wait
  // the stop did not wake would run its minute.
  for (int round = 0; round < 200; ++round) {
    std::stop_source later;
    const auto start = Steady::now();
    bool stopped = false;
    std::thread waiter([&] { stopped = wait_for_stop(later.get_token(), 60s); });
    if (round % 20 == 0) std::this_thread::sleep_for(5ms);
    later.request_stop();
    waiter.join();
    ASSERT_TRUE(stopped) << "round " << round;
    ASSERT_LT(Steady::now() - start, 5s) << "round " << round;
  }
}

}  // namespace
}  // namespace solvenby
