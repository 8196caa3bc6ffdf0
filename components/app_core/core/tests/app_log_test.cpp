// The activity log: lines stamped with the wall clock's time, oldest
// first, the oldest dropped once 500 are held, emptied by clear.
#include "app_core/context/app_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace solvenby {
namespace {

using namespace std::chrono_literals;

TEST(AppLogTest, KeepsTheNewest500LinesWithTheirTimes) {
  ManualClock clock(1'800'000'000);
  AppLog log(clock);
  EXPECT_TRUE(log.lines().empty());
  for (int i = 0; i < 501; ++i) {
    log.push("line " + std::to_string(i));
    clock.advance(1s);
  }
  const std::vector<LogLine> lines = log.lines();
  ASSERT_EQ(lines.size(), AppLog::kMaxLines);
  // The 501st line pushed out the first; the order is the order of pushes.
  EXPECT_EQ(lines.front(), (LogLine{1'800'000'001, "line 1"}));
  EXPECT_EQ(lines.back(), (LogLine{1'800'000'500, "line 500"}));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].time, lines[i - 1].time + 1) << i;
  }

  log.clear();
  EXPECT_TRUE(log.lines().empty());
  // A wall clock set back stamps what it reads.
  clock.set_unix_seconds(5);
  log.push("after the clock was set back");
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{{5, "after the clock was set back"}}));
}

}  // namespace
}  // namespace solvenby
