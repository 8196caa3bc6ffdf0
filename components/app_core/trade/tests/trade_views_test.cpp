// The views' and rows' rules over a freshly seeded market: the book's ten
// levels on each side and levels that add up, absent prices where a pool
// does not trade, the opening list, and the order views' words.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app_core/trade/rows.h"
#include "app_core/trade/test_market.h"
#include "app_core/trade/views.h"

namespace solvenby::trade {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000;
constexpr U128 kE18 = market::kPriceScale;

TestMarket fresh() {
  auto tm = open_test_market(true, kNow);
  EXPECT_TRUE(tm) << tm.error();
  return std::move(*tm);
}

// A limit sell of `slvb` whole SLVB at `price` BTC base units per SLVB
// base unit (scaled by 10^18), placed for the wallet.
void sell(TestMarket& tm, U128 slvb, U128 price) {
  market::OrderRequest r;
  r.kind = market::OrderKind::limit(price);
  r.amount = slvb * 100'000'000;
  r.sell = MarketAsset::Slvb;
  r.buy = MarketAsset::Btc;
  auto placed = market::place_order(tm.market, kWalletAccount, r, tm.height, tm.time);
  ASSERT_TRUE(placed) << placed.error().text();
}

TEST(TradeViews, TheBookShowsTenLevelsASideAndAddsEqualPrices) {
  TestMarket tm = fresh();
  // Twelve ask levels from 0.000001 BTC up, the lowest twice.
  for (U128 i = 0; i < 12; ++i) sell(tm, 1 + i, (100 + i) * kE18 / 100'000'000);
  sell(tm, 5, kE18 / 1'000'000);
  auto book = market_book(tm, kNow, "SLVB/BTC");
  ASSERT_TRUE(book) << book.error();
  ASSERT_EQ(book->asks.size(), 10u);
  EXPECT_EQ(book->asks.front(), (BookLevel{"0.000001", "6"}));
  EXPECT_EQ(book->asks.back(), (BookLevel{"0.00000109", "10"}));
  EXPECT_TRUE(book->bids.empty());

  // Bids: the highest first.
  std::map<U128, U128> bids;
  for (U128 i = 1; i <= 12; ++i) bids[i * kE18 / 10] = i;
  const std::vector<BookLevel> levels = bid_levels(bids, MarketAsset::Slvb);
  ASSERT_EQ(levels.size(), 10u);
  EXPECT_EQ(levels.front(), (BookLevel{"1.2", "0.00000012"}));
  EXPECT_EQ(levels.back(), (BookLevel{"0.3", "0.00000003"}));
}

TEST(TradeViews, PricesAreAbsentWhereAPoolDoesNotTrade) {
  TestMarket tm = fresh();
  auto balances = market_balances(tm, kNow);
  ASSERT_TRUE(balances) << balances.error();
  EXPECT_EQ(balances->at(0).usd, "0.05");
  tm.market.pools.at({MarketAsset::Slvb, MarketAsset::Usdc}).open_for_trading = false;
  balances = market_balances(tm, kNow);
  ASSERT_TRUE(balances) << balances.error();
  EXPECT_EQ(balances->at(0).usd, std::nullopt);
  auto views = markets(tm, kNow);
  ASSERT_TRUE(views) << views.error();
  EXPECT_EQ(views->at(4).price, std::nullopt);
  EXPECT_EQ(views->at(4).reserve_quote, "5500");  // the reserves still show

  EXPECT_EQ(balance_lines(tm.market, std::nullopt).at(5), (MarketBalance{"DOGE", "0", "0.11"}));
}

TEST(TradeViews, TheOpeningListsPoolsGatheringDeposits) {
  TestMarket tm = fresh();
  ASSERT_TRUE(market::create_pool(tm.market, MarketAsset::Slvb, MarketAsset::Doge));
  auto opening = market_opening(tm, kNow);
  ASSERT_TRUE(opening) << opening.error();
  ASSERT_EQ(opening->size(), 2u);
  EXPECT_EQ(opening->at(0).market, "SLVB/XMR");
  EXPECT_EQ(opening->at(0).price, "0.0001851851851");
  // A window short of its minimums would settle to nothing: its totals
  // are the window's own and no depositor counts.
  EXPECT_EQ(opening->at(0).slvb, "30000");
  EXPECT_EQ(opening->at(0).depositors_slvb, 0u);
  EXPECT_EQ(opening->at(0).depositors_other, 0u);
  // Nothing on either side yet: no price; its window already extended.
  EXPECT_EQ(opening->at(1), (MarketOpening{"SLVB/DOGE", 13'896, "0", "0", "DOGE", std::nullopt, 0, 0, 10}));
  // SLVB on one side alone gives no price either.
  const auto someone = market::MarketAccount::of_user(500);
  ASSERT_TRUE(market::deposit(tm.market, someone, MarketAsset::Slvb, 1'000'000'000'000, usd_prices(), tm.height, kNow));
  ASSERT_TRUE(market::add_liquidity(tm.market, someone, MarketAsset::Slvb, MarketAsset::Doge, {1'000'000'000'000, 0},
                                    std::nullopt, tm.height, kNow));
  opening = market_opening(tm, kNow);
  ASSERT_TRUE(opening) << opening.error();
  EXPECT_EQ(opening->at(1).slvb, "10000");
  EXPECT_EQ(opening->at(1).price, std::nullopt);
}

TEST(TradeViews, OrderViewsNameKindPriceAndDaysLeft) {
  TestMarket tm = fresh();
  market::Market& m = tm.market;
  const market::Pair btc{MarketAsset::Slvb, MarketAsset::Btc};
  const auto order = [&](std::uint64_t id, market::OrderKind kind, MarketAsset sold, std::uint64_t expires) {
    market::MarketOrder o;
    o.id = market::OrderId{id};
    o.kind = kind;
    o.owner = id == 4 ? market::MarketAccount::of_user(100) : kWalletAccount;
    o.amount = 150'000'000;
    o.pair = btc;
    o.sell = sold;
    o.buy = sold == MarketAsset::Slvb ? MarketAsset::Btc : MarketAsset::Slvb;
    o.expires_at = expires;
    m.orders[o.id] = o;
  };
  order(1, market::OrderKind::stop_loss(7 * kE18 / 10'000'000, 6 * kE18 / 10'000'000), MarketAsset::Slvb,
        kNow + 86'400);
  order(2, market::OrderKind::limit(2 * kE18 * kE18 / (5 * kE18 / 10'000'000) / 2), MarketAsset::Btc,
        kNow + 86'401);
  order(3, market::OrderKind::limit(~U128{0}), MarketAsset::Slvb, kNow - 5);
  order(4, market::OrderKind::limit(1), MarketAsset::Slvb, kNow);  // another account's
  const std::vector<OrderView> views = order_views(m, kNow);
  const std::vector<OrderView> want = {
      {"1", "stop-loss", "SLVB/BTC", "1.5 SLVB", "0.0000007 BTC", "1 day"},
      {"2", "limit-buy", "SLVB/BTC", "1.5 BTC", "0.0000005 BTC", "2 days"},
      {"3", "limit-sell", "SLVB/BTC", "1.5 SLVB", "340282366900000000000 BTC", "0 days"},
  };
  EXPECT_EQ(views, want);
  // A price that does not fit once turned to whole coins is a dash.
  m.orders.at(market::OrderId{1}).pair = {MarketAsset::Slvb, MarketAsset::Usdc};
  m.orders.at(market::OrderId{1}).kind = market::OrderKind::stop_loss(~U128{0}, 1);
  EXPECT_EQ(order_views(m, kNow).at(0).trigger_price, "\u2014");
}

TEST(TradeHolder, PreviewIdsSkipZero) {
  TestMarket tm;
  EXPECT_EQ(tm.take_preview_id(), 1u);
  tm.next_preview_id = market::kU64Max;
  EXPECT_EQ(tm.take_preview_id(), market::kU64Max);
  EXPECT_EQ(tm.take_preview_id(), 1u);
  EXPECT_EQ(open_test_market(false, kNow).error().english(), "The test market runs on test networks only.");
}

}  // namespace
}  // namespace solvenby::trade
