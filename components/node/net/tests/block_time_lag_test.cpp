/*
 * Checks the block-time lag verdict against a table of sample sets, and the buffer that feeds it.
 * The expected lag is the smallest among the samples, and the flag is set only with six recent
 * samples whose lag stays above 30 minutes without shrinking too far.
 */
#include "node/net/block_time_lag.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace solvenby {
namespace {

// Spaces the samples evenly, oldest first, with the last taken at `now`: six lags at 1200 s start
// at now - 6000. `lags` must not be empty, because size() - 1 is unsigned.
std::vector<BlockTimeSample> behind(std::uint64_t now, std::initializer_list<std::uint64_t> lags,
                                    std::uint64_t spacing = 1200) {
  std::vector<BlockTimeSample> out;
  std::uint64_t local = now - spacing * (lags.size() - 1);
  for (std::uint64_t lag : lags) {
    out.push_back({local, local - lag});
    local += spacing;
  }
  return out;
}

TEST(BlockTimeLag, Cases) {
  const std::uint64_t now = 1'800'000'000;
  struct Case {
    const char* name;
    std::vector<BlockTimeSample> samples;
    BlockTimeLag expect;
  };
  auto stale = behind(now, {2400, 2400, 2400, 2400, 2400, 2400});
  // One second past the two-hour limit of 7200 s. The block time moves along with it, so the lag
  // stays 2400 and age alone decides the case.
  stale[0].local_time = now - 7201;
  stale[0].block_time = stale[0].local_time - 2400;
  auto ahead = behind(now, {2400, 2400, 2400, 2400, 2400, 2400});
  ahead[3].block_time = ahead[3].local_time + 30;  // a block from the future lags 0
  auto future_sample = behind(now, {2400, 2400, 2400, 2400, 2400, 2400});
  future_sample[5].local_time = now + 100;  // counted as taken now
  future_sample[5].block_time = now + 100 - 2400;
  // The shrinking cases are named for the whole drop from first to last, 3000 to 2950 or 2900, not
  // for each step. A spacing of 1440 puts the oldest sample exactly 5 * 1440 = 7200 s back, which
  // still counts.
  const Case cases[] = {
      {"six, 40 minutes behind", behind(now, {2400, 2400, 2400, 2400, 2400, 2400}), {true, 2400}},
      {"five", behind(now, {2400, 2400, 2400, 2400, 2400}), {false, std::nullopt}},
      {"shrinking by 50 s", behind(now, {3000, 2990, 2980, 2970, 2960, 2950}), {true, 2950}},
      {"shrinking by 100 s", behind(now, {3000, 2980, 2960, 2940, 2920, 2900}), {false, 2900}},
      {"growing", behind(now, {1900, 2000, 2100, 2200, 2300, 5000}), {true, 1900}},
      {"30 minutes exactly", behind(now, {1800, 1800, 1800, 1800, 1800, 1800}), {false, 1800}},
      {"one second more", behind(now, {1801, 1801, 1801, 1801, 1801, 1801}), {true, 1801}},
      {"a sample too old", stale, {false, 2400}},
      {"within two hours exactly",
       behind(now, {2400, 2400, 2400, 2400, 2400, 2400}, 1440),
       {true, 2400}},
      {"a block ahead of local time", ahead, {false, 0}},
      {"a sample after now", future_sample, {true, 2400}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(clock::block_time_lag(k.samples, now), k.expect) << k.name;
  }
}

TEST(BlockTimeLag, SamplesKeepTheNewestSix) {
  BlockTimeSamples s;
  // Eight samples go in, so the first two (100 and 200) are pushed out and 300 becomes the front.
  for (std::uint64_t i = 1; i <= 8; ++i) s.add(100 * i, 10 * i);
  ASSERT_EQ(s.samples().size(), 6u);
  EXPECT_EQ(s.samples().front(), (BlockTimeSample{300, 30}));
  EXPECT_EQ(s.samples().back(), (BlockTimeSample{800, 80}));
}

}  // namespace
}  // namespace solvenby
