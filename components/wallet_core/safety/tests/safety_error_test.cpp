#include "wallet_core/safety/safety_error.h"
#include "wallet_core/safety/safety_window.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace solvenby {
namespace {

using Kind = SafetyError::Kind;

TEST(SafetyError, Sentences) {
  struct Case {
    SafetyError error;
    std::string sentence;
  };
  const Case cases[] = {
      {SafetyError::over_limit(1'250'000'000),
       "this would go over your sending limit; you can still send 12.50000000 in the next 24 "
       "hours"},
      {SafetyError::over_limit(0),
       "this would go over your sending limit; you can still send 0.00000000 in the next 24 "
       "hours"},
      {SafetyError::of(Kind::NewAddressLargeSend),
       "large payments to a new address wait 24 hours; schedule this payment instead"},
      {SafetyError::of(Kind::Paused),
       "sending is paused for 24 hours because the safety settings were reset"},
      {SafetyError::of(Kind::ScheduledNotFound), "that scheduled payment was not found"},
      {SafetyError::of(Kind::ScheduledNotReady),
       "that scheduled payment's 24-hour wait has not ended yet (the wallet must also be synced)"},
      {SafetyError::of(Kind::NotSynced), "the wallet has not synced yet; try again once it has"},
      {SafetyError::of(Kind::FileDamaged),
       "the safety settings file is damaged or was changed outside this wallet"},
      {SafetyError::over_usd_limit(199'999'999),
       "this would go over your daily sending limit for other coins; about $199 can still be sent "
       "in the next 24 hours"},
      {SafetyError::over_usd_limit(999'999),
       "this would go over your daily sending limit for other coins; about $0 can still be sent "
       "in the next 24 hours"},
      {SafetyError::over_usd_limit(1'234'000'000),
       "this would go over your daily sending limit for other coins; about $1234 can still be "
       "sent in the next 24 hours"},
      {SafetyError::of(Kind::NoPrice),
       "no price for this coin has loaded yet, so the sending limit can't be checked; check that "
       "price updates are on, then try again once prices load"},
      {SafetyError::of(Kind::MoreThanScheduled),
       "that is more than the scheduled payment; schedule the larger amount instead"},
      {SafetyError::of(Kind::TooManySwapsToday),
       "too many swaps were set up today; try again tomorrow"},
      {SafetyError::of(Kind::TooManyOpenSwaps),
       "too many swaps were set up that never went ahead, so a new one can't be set up safely; "
       "finish or end the open ones first"},
      {SafetyError::io(safety::io_error_text(std::error_code(ENOSPC, std::generic_category()))),
       "could not read or write the safety settings: No space left on device"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.sentence);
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
