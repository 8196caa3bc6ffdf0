// The change counter's wait: a change already there answers at once, a
// bump from another thread wakes the waiter, and with no change the wait
// ends by its deadline on the clock it was given, a hand-moved clock too.
#include "common/generation_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace solvenby {
namespace {

using namespace std::chrono_literals;

TEST(GenerationSignalTest, AnswersAtOnceWhenTheGenerationAlreadyDiffers) {
  GenerationSignal signal;
  EXPECT_EQ(signal.generation(), 0u);
  signal.bump();
  signal.bump();
  ManualClock clock;
  struct Case {
    std::uint64_t last_seen;
    std::chrono::nanoseconds deadline_in;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {0, 0ns, 2},   // changed: answers even past its deadline
      {1, 1h, 2},    // changed since: no wait for the deadline
      {2, 0ns, {}},  // unchanged and the deadline has come: none, no wait
      {2, -1s, {}},  // a deadline already passed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signal.wait_for_change(c.last_seen, clock.now() + c.deadline_in, clock), c.want)
        << c.last_seen << " " << c.deadline_in.count();
  }
}

TEST(GenerationSignalTest, ABumpWakesAWaiterLongBeforeItsDeadline) {
  GenerationSignal signal;
  const std::uint64_t seen = signal.generation();
  // A waiter that missed the bump would sit out its whole minute.
  auto waiter = std::async(std::launch::async, [&] {
    return signal.wait_for_change(seen, steady_clock().now() + 60s, steady_clock());
  });
  signal.bump();
  EXPECT_EQ(waiter.get(), std::optional<std::uint64_t>(seen + 1));
}

TEST(GenerationSignalTest, WithNoChangeTheWaitEndsWhenAHandMovedClockPassesItsDeadline) {
  GenerationSignal signal;
  ManualClock clock;
  const auto deadline = clock.now() + 5s;
  auto waiter =
      std::async(std::launch::async, [&] { return signal.wait_for_change(0, deadline, clock); });
  clock.advance(4s);
  EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);
  clock.advance(1s);
  ASSERT_EQ(waiter.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), std::nullopt);
  EXPECT_EQ(signal.generation(), 0u);
}

}  // namespace
}  // namespace solvenby
