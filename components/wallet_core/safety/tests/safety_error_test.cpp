#include "wallet_core/safety/safety_error.h"
#include "wallet_core/safety/safety_records.h"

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

// A pause after a reset says why, and when it ends as Home says it: the
// end in UTC to the minute, or after the next catch-up while it has none.
TEST(SafetyError, APauseSaysWhyAndWhenItEnds) {
  const std::string why =
      "sending is paused because the safety record was reset (this happens when these wallet files are opened "
      "on another computer or by another user account, or when the safety record is lost, damaged or an older "
      "copy); ";
  EXPECT_EQ((SafetyError{Kind::Paused, 951'782'400 + 3'600 + 59, {}}).message(),
            why + "it starts again at 2000-02-29 01:00 UTC");
  EXPECT_EQ((SafetyError{Kind::Paused, UINT64_MAX, {}}).message(),
            why + "it starts again 24 hours after the wallet next catches up with the network");
}

// A synced state whose window starts at 1,000 (now = chain time, no lead).
safety::SafetyState window_at_1000() {
  safety::SafetyState s = safety::SafetyState::initial();
  s.chain_time = 87'400;
  return s;
}

TEST(SafetyWindow, CountsOnlyAfterTheCutOff) {
  safety::SafetyState s = window_at_1000();
  const std::uint64_t now = s.chain_time;
  ASSERT_EQ(s.window_start(now), 1000u);
  s.spends = {{1, 1000, 5, {}, true}, {2, 1001, 7, {}, false}};
  s.scheduled = {{3, "c", 11, 1001, 90000}, {4, "d", 13, 999, 90000}};
  EXPECT_EQ(s.own_chain_used(now), 18u);
  EXPECT_EQ(s.own_chain_used(now - 2), 36u);
  EXPECT_EQ(safety::SafetyState::initial().own_chain_used(0), 0u);

  s.usd.spends = {{1, 1000, 5, {}, true}, {2, 1001, 7, {}, true}};
  s.usd.scheduled = {{3, "ETH", "c", 1, 11, 1001, 0}};
  EXPECT_EQ(s.usd_used(now), 18u);
}

TEST(SafetyWindow, OverflowSaturates) {
  const std::uint64_t half = std::uint64_t{1} << 63;
  safety::SafetyState s = window_at_1000();
  const std::uint64_t now = s.chain_time;
  s.spends = {{1, 2000, half, {}, true}};
  s.scheduled = {{3, "c", half, 2000, 0}};
  // The overflow may come from the second list; a full window fails any limit.
  EXPECT_EQ(s.own_chain_used(now), UINT64_MAX);
  s.usd.spends = {{1, 2000, half, {}, true}, {2, 2000, half, {}, true}, {3, 2000, 1, {}, true}};
  EXPECT_EQ(s.usd_used(now), UINT64_MAX);
}

}  // namespace
}  // namespace solvenby
