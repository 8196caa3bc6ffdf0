// The stoppable pause: a stop ends a wait at once and for good, and with no
// stop the wait ends by its deadline on the clock it was given, a
// hand-moved clock too.
#include "common/stop_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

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

}  // namespace
}  // namespace solvenby
