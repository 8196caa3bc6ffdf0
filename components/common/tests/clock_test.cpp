#include "common/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace solvenby {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, AdvanceMovesBothClocks) {
  ManualClock clock(1'000);
  const Clock::TimePoint start = clock.now();
  EXPECT_EQ(clock.now(), start);  // stands still until moved
  clock.advance(90s);
  EXPECT_EQ(clock.now() - start, 90s);
  EXPECT_EQ(clock.unix_seconds(), 1'090u);
  // Less than a second moves the monotonic clock alone.
  clock.advance(250ms);
  EXPECT_EQ(clock.now() - start, 90'250ms);
  EXPECT_EQ(clock.unix_seconds(), 1'090u);
}

TEST(ManualClock, SettingTheWallClockLeavesTheMonotonicOne) {
  ManualClock clock(5'000);
  const Clock::TimePoint start = clock.now();
  clock.set_unix_seconds(100);  // backwards, as a user changing the time
  EXPECT_EQ(clock.unix_seconds(), 100u);
  EXPECT_EQ(clock.now(), start);
  clock.set_unix_seconds(9'000);
  EXPECT_EQ(clock.now(), start);
  clock.advance(1s);
  EXPECT_EQ(clock.unix_seconds(), 9'001u);
  EXPECT_EQ(clock.now() - start, 1s);
}

TEST(SystemClocks, ReadTheOperatingSystem) {
  const Clock::TimePoint a = steady_clock().now();
  EXPECT_LE(a, steady_clock().now());
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t wall = system_wall_clock().unix_seconds();
  EXPECT_GE(wall, before);
  // time() reads the kernel's coarse clock, which can be a tick behind
  // the precise one at a second's turn: a second's slack.
  EXPECT_LE(wall, static_cast<std::uint64_t>(std::time(nullptr)) + 1);
  // One object for the whole program.
  EXPECT_EQ(&steady_clock(), &steady_clock());
  EXPECT_EQ(&system_wall_clock(), &system_wall_clock());
}

}  // namespace
}  // namespace solvenby
