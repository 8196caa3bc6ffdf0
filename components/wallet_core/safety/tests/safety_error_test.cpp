#include "wallet_core/safety/safety_error.h"
#include "wallet_core/safety/safety_window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace solvenby {
namespace {

using Kind = SafetyError::Kind;

// One error of every kind, in value order.
std::vector<SafetyError> every_kind() {
  std::vector<SafetyError> all;
  for (int k = 0; k <= static_cast<int>(Kind::Io); ++k) {
    const auto kind = static_cast<Kind>(k);
    if (kind == Kind::OverLimit) {
      all.push_back(SafetyError::over_limit(1'250'000'000));
    } else if (kind == Kind::OverUsdLimit) {
      all.push_back(SafetyError::over_usd_limit(1'234'000'000));
    } else if (kind == Kind::Io) {
      all.push_back(SafetyError::io("disk gone"));
    } else {
      all.push_back(SafetyError::of(kind));
    }
  }
  return all;
}

// The wallet's sentence form: lower-case start, no closing period; and no
// two kinds read the same.
TEST(SafetyError, EveryKindHasASentenceOfItsOwnForm) {
  std::set<std::string> seen;
  for (const SafetyError& e : every_kind()) {
    const std::string text = e.message();
    SCOPED_TRACE(static_cast<int>(e.kind));
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(text.front()))) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_TRUE(seen.insert(text).second) << "shared: " << text;
  }
}

// The amount left is shown rounded down, so a user never reads more than
// the limit still lets through.
TEST(SafetyError, AmountsLeftAreShownRoundedDown) {
  struct Case {
    SafetyError error;
    const char* shows;
  };
  const Case cases[] = {
      {SafetyError::over_limit(1'250'000'000), "send 12.50000000 in"},
      {SafetyError::over_limit(1), "send 0.00000001 in"},
      {SafetyError::over_limit(0), "send 0.00000000 in"},
      {SafetyError::over_usd_limit(1'234'000'000), "about $1234 can"},
      {SafetyError::over_usd_limit(199'999'999), "about $199 can"},
      {SafetyError::over_usd_limit(999'999), "about $0 can"},
      {SafetyError::io("disk gone"), "disk gone"},
      {SafetyError::io(safety::io_error_text(std::error_code(ENOSPC, std::generic_category()))),
       "No space left on device"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(c.error.message().find(c.shows), std::string::npos)
        << c.error.message() << " lacks " << c.shows;
  }
}

// The limit refusals are what a user reads when a payment is held back;
// they stay word for word.
TEST(SafetyError, LimitRefusalsAreExact) {
  EXPECT_EQ(SafetyError::over_limit(1'250'000'000).message(),
            "this would go over your sending limit; you can still send 12.50000000 in the next 24 "
            "hours");
  EXPECT_EQ(SafetyError::over_usd_limit(199'999'999).message(),
            "this would go over your daily sending limit for other coins; about $199 can still be "
            "sent in the next 24 hours");
  EXPECT_EQ(SafetyError::of(Kind::NewAddressLargeSend).message(),
            "large payments to a new address wait 24 hours; schedule this payment instead");
}

TEST(SafetyWindow, CountsOnlyAfterTheCutOff) {
  const std::vector<safety::Spend> spends = {{1, 1000, 5, "a", true}, {2, 1001, 7, "b", false}};
  const std::vector<safety::ScheduledSend> scheduled = {{3, "c", 11, 1001, 90000},
                                                        {4, "d", 13, 999, 90000}};
  EXPECT_EQ(safety::sum_after(spends, scheduled, 1000), 18u);
  EXPECT_EQ(safety::sum_after(spends, scheduled, 998), 36u);
  EXPECT_EQ(safety::sum_after({}, {}, 0), 0u);

  const std::vector<safety::UsdSpend> usd = {{1, 1000, 5, "a", true}, {2, 1001, 7, "b", true}};
  const std::vector<safety::UsdScheduledSend> usd_scheduled = {{3, "eth", "c", 1, 11, 1001, 0}};
  EXPECT_EQ(safety::sum_in_window(100, usd, usd_scheduled, 1000), 118u);
  EXPECT_EQ(safety::sum_in_window(100, {}, {}, 0), 100u);
}

TEST(SafetyWindow, OverflowGivesNothingOrSaturates) {
  const std::uint64_t half = std::uint64_t{1} << 63;
  const std::vector<safety::Spend> spends = {{1, 10, half, "a", true}, {2, 10, half, "b", true}};
  EXPECT_EQ(safety::sum_after(spends, {}, 0), std::nullopt);
  // The overflow may also come from the second list.
  const std::vector<safety::ScheduledSend> scheduled = {{3, "c", half, 10, 0}};
  EXPECT_EQ(safety::sum_after(std::span(spends).first(1), scheduled, 0), std::nullopt);

  const std::vector<safety::UsdSpend> usd = {
      {1, 10, half, "a", true}, {2, 10, half, "b", true}, {3, 10, 1, "c", true}};
  EXPECT_EQ(safety::sum_in_window(0, usd, {}, 0), UINT64_MAX);
  const std::vector<safety::UsdScheduledSend> one = {{1, "eth", "x", 1, 5, 10, 0}};
  EXPECT_EQ(safety::sum_in_window(UINT64_MAX, {}, one, 0), UINT64_MAX);
}

}  // namespace
}  // namespace solvenby
