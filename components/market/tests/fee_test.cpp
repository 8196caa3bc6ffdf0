/*
 * Checks the fee arithmetic and how the pool's part of a fee reaches the positions. A fee is split
 * between pool, dev fund and LP fund, with a lower rate up to the trader's threshold. The inverse
 * computation is checked against the split itself. The last test follows one pool through three
 * accruals, in which fees wait, are flushed and carry a remainder.
 */
#include "market/fee.h"

#include <gtest/gtest.h>

#include "market/pool.h"

namespace solvenby::market {
namespace {

const FeeSchedule kSchedule{};

TEST(MarketFee, Splits) {
  struct Case {
    U128 amount, threshold;
    FeeSplit want;
  };
  // The wanted values are total, pool, dev and LP fund. With 4'000'000 of 10'000'000 under the
  // threshold, the total is 4'000'000 at 30 bps plus 6'000'000 at 40 bps: 12'000 + 24'000 =
  // 36'000.
  const Case cases[] = {
      {1'000'000, 0, {4'000, 3'000, 500, 500}},
      {1, 0, {1, 0, 0, 1}},
      {10'000'000, 4'000'000, {36'000, 26'000, 5'000, 5'000}},
      // A threshold above the amount charges it all at the own-liquidity rate.
      {1'000'000, 5'000'000, {3'000, 2'000, 500, 500}},
      // Rounding goes to the LP fund: 3 * 40 = 120 -> total 1, pool 0, dev 0.
      {3, 0, {1, 0, 0, 1}},
      {10'001, 0, {41, 30, 5, 6}},
  };
  for (const Case& c : cases) {
    auto f = fee::split_fee(kSchedule, c.amount, c.threshold);
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, c.want) << decimal_text(c.amount);
  }
  EXPECT_EQ(fee::split_fee(kSchedule, kU128Max, 0).error(), MarketError::overflow());
}

TEST(MarketFee, GrossForNetIsTheLeastThatReaches) {
  for (U128 net : {U128{0}, U128{1}, U128{2}, U128{997}, U128{9'960}, U128{123'456'789}, U128{1} << 100}) {
    for (U128 threshold : {U128{0}, U128{5'000}, kU128Max}) {
      auto g = fee::gross_for_net(kSchedule, net, threshold);
      ASSERT_TRUE(g);
      EXPECT_GE(g->gross - g->split.total, net);
      EXPECT_EQ(*fee::split_fee(kSchedule, g->gross, threshold), g->split);
      // One unit less must fall short, which proves the result is the least.
      if (g->gross > 1) {
        auto below = fee::net_after_fee(kSchedule, g->gross - 1, threshold, net);
        ASSERT_TRUE(below);
        EXPECT_FALSE(below->reaches) << decimal_text(net);
      }
    }
  }
  EXPECT_EQ(fee::gross_for_net(kSchedule, kU128Max, 0).error(), MarketError::overflow());
}

TEST(MarketFee, PendingFeesWaitForWeightAndNothingIsLostToRounding) {
  MarketPool pool;
  pool.pair = {MarketAsset::Slvb, MarketAsset::Btc};
  ASSERT_TRUE(pool::accrue_fee(pool, 1, 700, true));
  EXPECT_EQ(pool.pending_fees[1], U128{700});
  EXPECT_EQ(pool.fees_collected[1], U128{700});
  EXPECT_TRUE(pool.fee_per_weight[1].is_zero());
  pool.total_weight = 3;
  // The zero amount only flushes, and with record false the 700 are not counted as collected
  // again.
  ASSERT_TRUE(pool::accrue_fee(pool, 1, 0, false));
  EXPECT_EQ(pool.pending_fees[1], U128{0});
  EXPECT_EQ(pool.fees_collected[1], U128{700});
  // 700e18 / 3 leaves a remainder of 1e18 mod 3 = 1, carried on.
  EXPECT_EQ(pool::fee_for_weight(3, pool.fee_per_weight[1]).value(), U128{699});
  EXPECT_EQ(pool.fee_remainder[1], U256(1));
  // The carried remainder completes the next share: all 702 paid in reach
  // the weight.
  ASSERT_TRUE(pool::accrue_fee(pool, 1, 2, true));
  EXPECT_EQ(pool::fee_for_weight(3, pool.fee_per_weight[1]).value(), U128{702});
  EXPECT_TRUE(pool.fee_remainder[1].is_zero());
}

}  // namespace
}  // namespace solvenby::market
