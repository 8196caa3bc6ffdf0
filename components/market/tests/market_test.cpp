/*
 * Runs the market from the outside: deposits and their dollar caps, opening windows, liquidity,
 * orders, routes and trades. Many operations take a height and a time and run the clock step
 * first, so a call can also open a pool, expire an order or start a warm-up before its own work.
 * Amounts are in base units and prices in micro-dollars per coin. The helpers build either a pool
 * that opened through its window or one put straight into the open state, and the last test checks
 * that a failing call undoes its clock step as well.
 */
#include "market/market.h"

#include <gtest/gtest.h>

#include <functional>

namespace solvenby::market {
namespace {

using K = MarketError::Kind;
using A = MarketAsset;
constexpr U128 kSlvb = 100'000'000;
constexpr U128 kBtc = 100'000'000;
constexpr std::uint64_t kT0 = 1'700'000'000;
constexpr Pair kSlvbBtc{A::Slvb, A::Btc};
const MarketAccount kAlice = MarketAccount::of_user(1);
const MarketAccount kBob = MarketAccount::of_user(2);

// Micro-USD per coin: BTC at 100,000 dollars, SLVB at zero as the app has it.
PriceMap prices() {
  // One BTC is 10^8 base units, so one unit is worth 1'000 micro-dollars and 460'000 units are 460
  // dollars. The dollar amounts in the tests below rest on this.
  return {{A::Slvb, 0},
          {A::Btc, 100'000'000'000},
          {A::Eth, 3'000'000'000},
          {A::Xmr, 150'000'000},
          {A::Ltc, 80'000'000},
          {A::Doge, 100'000},
          {A::Usdc, 1'000'000}};
}

// A pool put straight into its open state; direct pools trade unguarded.
MarketPool& put_open_pool(Market& m, A lo, A hi, U128 r_lo, U128 r_hi) {
  (void)create_pool(m, lo, hi);
  // The result of create_pool is dropped, but a pool that does not exist makes at() throw here.
  // The reference returned at the end points into m.pools, so it must not outlive the market.
  MarketPool& p = m.pools.at({lo, hi});
  p.reserves = {r_lo, r_hi};
  p.open_for_trading = true;
  p.opening_totals = p.reserves;
  if (p.direct) p.reference.kind = ReferencePrice::Kind::Unguarded;
  return p;
}

// A market whose SLVB/BTC pool opened through its window: users 1 to 11
// each brought 100 SLVB and 0.0046 BTC (460 dollars; the other side needs
// 5,000 dollars in all); the clock stands at (2016, kT0 + 100).
Market opened_market() {
  Market m;
  EXPECT_TRUE(create_pool(m, A::Slvb, A::Btc));
  EXPECT_TRUE(refresh(m, prices(), 0, kT0));
  // Each user first gets a balance and only then commits it to the window. The 460 dollars stay
  // under the cap of 500 per user, so nothing is returned.
  for (std::uint64_t u = 1; u <= 11; ++u) {
    const auto who = MarketAccount::of_user(u);
    EXPECT_EQ(*deposit(m, who, A::Slvb, 100 * kSlvb, prices(), 1, kT0 + 1), (CreditOutcome{100 * kSlvb, 0}));
    EXPECT_EQ(*deposit(m, who, A::Btc, 460'000, prices(), 1, kT0 + 1), (CreditOutcome{460'000, 0}));
  }
  for (std::uint64_t u = 1; u <= 11; ++u) {
    const auto who = MarketAccount::of_user(u);
    // The pool is not open yet, so the deposit goes into the window and gives no position.
    auto w = add_liquidity(m, who, A::Slvb, A::Btc, {100 * kSlvb, 460'000}, std::nullopt, 2, kT0 + 2);
    EXPECT_TRUE(w);
    EXPECT_EQ(w->kind, DepositOutcome::Kind::Window);
  }
  // This tick settles the window: 11 * 460 = 5'060 dollars are enough, while ten such depositors
  // would bring only 4'600.
  EXPECT_TRUE(refresh(m, prices(), 2016, kT0 + 100));
  return m;
}

TEST(MarketClock, SameClockPassesAndABackwardsOneFails) {
  Market m;
  ASSERT_TRUE(tick(m, 10, kT0));
  ASSERT_TRUE(tick(m, 10, kT0));
  // Either part of the clock going back is enough to fail, even when the other one moves forward.
  // The stored clock stays at the last good step.
  EXPECT_EQ(tick(m, 9, kT0 + 5).error(), MarketError::plain(K::TimeWentBackwards));
  EXPECT_EQ(tick(m, 11, kT0 - 1).error(), MarketError::plain(K::TimeWentBackwards));
  EXPECT_EQ(m.clock, (MarketClock{10, kT0}));
}

TEST(MarketWindow, ElevenDepositorsOpenThePool) {
  const Market m = opened_market();
  const MarketPool& p = *m.pool(kSlvbBtc);
  EXPECT_TRUE(p.open_for_trading);
  EXPECT_EQ(p.reserves, (Amounts{1'100 * kSlvb, 5'060'000}));
  EXPECT_EQ(p.opening_totals, p.reserves);
  EXPECT_EQ(p.window_totals, (Amounts{0, 0}));
  EXPECT_TRUE(p.window.empty());
  ASSERT_EQ(p.positions.size(), 11u);
  EXPECT_EQ(p.positions.begin()->first, LotId{1});
  EXPECT_EQ(p.positions.begin()->second.owner, kAlice);
  // The position keeps the time of the window deposit, not that of the opening, and its warm-up is
  // counted from there.
  EXPECT_EQ(p.positions.begin()->second.deposited_at, kT0 + 2);
  // Ids 1 to 11 were given out, one per depositor.
  EXPECT_EQ(m.next_position_id, 12u);
  // Nothing was capped, so nothing came back.
  EXPECT_EQ(m.balance(kAlice, A::Slvb), U128{0});
}

TEST(MarketWindow, ThreeDepositorsExtendTheWindowAtEveryStep) {
  Market m;
  ASSERT_TRUE(create_pool(m, A::Slvb, A::Btc));
  ASSERT_TRUE(refresh(m, prices(), 0, kT0));
  for (std::uint64_t u = 1; u <= 3; ++u) {
    const auto who = MarketAccount::of_user(u);
    ASSERT_TRUE(deposit(m, who, A::Slvb, 1'000 * kSlvb, prices(), 0, kT0));
    // Three times 400 dollars are 1'200, short of the 5'000 needed, and three depositors are also
    // fewer than the ten required.
    ASSERT_TRUE(deposit(m, who, A::Btc, 400'000, prices(), 0, kT0));
  }
  for (std::uint64_t u = 1; u <= 3; ++u) {
    const auto who = MarketAccount::of_user(u);
    // Height 575 is the last one before the freeze, and these deposits still go in.
    ASSERT_TRUE(add_liquidity(m, who, A::Slvb, A::Btc, {1'000 * kSlvb, 400'000}, std::nullopt, 2016 - 1'441, kT0));
  }
  // At 576 the window is frozen. The amounts are zero, yet the error is the freeze, so that check
  // comes before the one for a zero amount.
  EXPECT_EQ(add_liquidity(m, kAlice, A::Slvb, A::Btc, {0, 0}, std::nullopt, 2016 - 1'440, kT0).error(),
            MarketError::with_pair(K::PreOpeningFreeze, kSlvbBtc));
  // One block before the opening height nothing is decided yet.
  ASSERT_TRUE(refresh(m, prices(), 2015, kT0 + 1));
  EXPECT_EQ(m.pool(kSlvbBtc)->open_height, 2016u);
  ASSERT_TRUE(refresh(m, prices(), 2016, kT0 + 2));
  // Each extension adds 11'880 blocks to the previous opening height, giving 13'896 and then
  // 25'776. The deposits stay in the window across both.
  EXPECT_EQ(m.pool(kSlvbBtc)->open_height, 2016u + 11'880);
  EXPECT_EQ(m.pool(kSlvbBtc)->extensions, 1u);
  ASSERT_TRUE(refresh(m, prices(), 2016 + 11'880, kT0 + 3));
  EXPECT_EQ(m.pool(kSlvbBtc)->open_height, 2016u + 2 * 11'880);
  EXPECT_EQ(m.pool(kSlvbBtc)->extensions, 2u);
  EXPECT_FALSE(m.pool(kSlvbBtc)->open_for_trading);
  EXPECT_EQ(m.pool(kSlvbBtc)->window.size(), 3u);
  // Stale prices keep a full window from opening too.
  auto status = opening_status(m, A::Slvb, A::Btc, kT0 + 3);
  ASSERT_TRUE(status);
  EXPECT_FALSE(*status);
  // The prices date from the refresh at kT0 + 3. Asked at that time, the status is a plain no;
  // asked 3'601 seconds later, it is an error, as it can no longer be worked out.
  EXPECT_EQ(opening_status(m, A::Slvb, A::Btc, kT0 + 3 + 3'601).error(),
            MarketError::with_asset(K::NoUsdPrice, A::Btc));
}

// Prices matter to the opening only through the two US-dollar minimums:
// without them a window opens on a market that never had prices.
TEST(MarketWindow, NoDollarMinimumsNeedNoPrices) {
  Market m;
  // Without deposit caps the deposits below can be credited with an empty price map.
  m.deposit_caps_apply = false;
  m.min_other_deposit_usd = 0;
  m.opening_min_other_usd = 0;
  // Four equal depositors hold a quarter each and are just enough in number.
  m.depositors_needed = 4;
  ASSERT_TRUE(create_pool(m, A::Slvb, A::Btc));
  for (std::uint64_t u = 1; u <= 4; ++u) {
    const auto who = MarketAccount::of_user(u);
    ASSERT_TRUE(deposit(m, who, A::Slvb, 300 * kSlvb, {}, 0, kT0));
    ASSERT_TRUE(deposit(m, who, A::Btc, 1'000, {}, 0, kT0));
  }
  for (std::uint64_t u = 1; u <= 4; ++u)
    ASSERT_TRUE(add_liquidity(m, MarketAccount::of_user(u), A::Slvb, A::Btc, {300 * kSlvb, 1'000}, std::nullopt, 0,
                              kT0));
  ASSERT_TRUE(tick(m, 2016, kT0));
  EXPECT_TRUE(m.pool(kSlvbBtc)->open_for_trading);
  // The counterpart: this market keeps its dollar minimums and never had a price, so its status
  // cannot be given.
  Market stale;
  stale.deposit_caps_apply = false;
  ASSERT_TRUE(create_pool(stale, A::Slvb, A::Btc));
  EXPECT_EQ(opening_status(stale, A::Slvb, A::Btc, kT0).error(), MarketError::with_asset(K::NoUsdPrice, A::Btc));
}

TEST(MarketWindow, WarmUpAtOneDaySpreadsTheFeesPaidBefore) {
  Market m = opened_market();
  ASSERT_TRUE(deposit(m, kBob, A::Slvb, 10 * kSlvb, prices(), 2016, kT0 + 200));
  // The pool is open, but no position earns yet. The pool's part of the fee has no weight to go to
  // and waits, while the dev fund is paid at once.
  auto trade = execute_trade(m, kBob, {A::Slvb, A::Btc}, false, 10 * kSlvb, 0, 2016, kT0 + 200);
  ASSERT_TRUE(trade);
  const MarketPool* p = m.pool(kSlvbBtc);
  EXPECT_EQ(p->pending_fees[0], trade->hops[0].fee.pool_part);
  EXPECT_EQ(p->total_weight, U128{0});
  EXPECT_EQ(m.balance(MarketAccount::dev_fund(), A::Slvb), trade->hops[0].fee.dev_part);
  // The deposits were made at kT0 + 2, so this is one second short of a day. The height stays at
  // 2016 throughout: warm-up is measured in seconds, not in blocks.
  ASSERT_TRUE(tick(m, 2016, kT0 + 2 + 86'399));
  EXPECT_FALSE(m.pool(kSlvbBtc)->positions.at(LotId{1}).earning);
  // The same step that gives the positions their weight also flushes the waiting fee to them,
  // although it was paid before they earned.
  ASSERT_TRUE(tick(m, 2016, kT0 + 2 + 86'400));
  p = m.pool(kSlvbBtc);
  EXPECT_TRUE(p->positions.at(LotId{1}).earning);
  EXPECT_EQ(p->pending_fees[0], U128{0});
  // Each position's share: its weight times the fee per weight, both floored.
  const U128 paid = trade->hops[0].fee.pool_part;
  const U128 per_weight = *amount::mul_div_u128(paid, kPriceScale, p->total_weight);
  // These positions have no commitment and weigh 100 per share. The expected value repeats the two
  // roundings in the pool's order, because one combined division could come out higher.
  for (const auto& [id, pos] : p->positions)
    EXPECT_EQ((*pool::position_fees(*p, id))[0], *amount::mul_div_u128(pos.shares * 100, per_weight, kPriceScale));
}

TEST(MarketLiquidity, DirectFirstDepositAndFundRules) {
  Market m;
  m.deposit_caps_apply = false;
  ASSERT_TRUE(create_pool(m, A::Btc, A::Eth));
  ASSERT_TRUE(deposit(m, kAlice, A::Btc, 20'000, {}, 0, kT0));
  ASSERT_TRUE(deposit(m, kAlice, A::Eth, 20'000, {}, 0, kT0));
  // At a price of one, 10'051 for 10'000 is 51 bps off, with 50 allowed. The 10'050 further down
  // is exactly at the limit and passes.
  EXPECT_EQ(add_liquidity(m, kAlice, A::Btc, A::Eth, {10'000, 10'051}, kPriceScale, 0, kT0).error(),
            MarketError::numbers(K::OffReference, 51, 50));
  EXPECT_EQ(add_liquidity(m, MarketAccount::dev_fund(), A::Btc, A::Eth, {10'000, 10'000}, kPriceScale, 0, kT0).error(),
            MarketError::plain(K::DevFundNoLiquidity));
  auto first = add_liquidity(m, kAlice, A::Btc, A::Eth, {10'000, 10'050}, kPriceScale, 0, kT0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, DepositOutcome::Kind::Position);
  EXPECT_EQ(first->lot, LotId{1});
  EXPECT_EQ(first->taken, (Amounts{10'000, 10'050}));
  EXPECT_EQ(m.balance(kAlice, A::Btc), U128{10'000});
  // The next deposit is proportional and takes the used amounts, rounded up.
  auto second = add_liquidity(m, kAlice, A::Btc, A::Eth, {1'000, 5'000}, std::nullopt, 0, kT0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->lot, LotId{2});
  // The first deposit made 10'000 * 10'050 shares. The second brings a tenth of the BTC reserve,
  // so it gets a tenth of these.
  EXPECT_EQ(second->shares, U128{10'000} * 10'050 / 10);
  // Only 10'050 / 10 = 1'005 of the 5'000 ETH units offered match the BTC side, and the rest is
  // not taken.
  EXPECT_EQ(second->taken, (Amounts{1'000, 1'005}));
  // With the caps on, a pool without SLVB refuses even a deposit that fits its ratio.
  m.deposit_caps_apply = true;
  EXPECT_EQ(add_liquidity(m, kAlice, A::Btc, A::Eth, {1'000, 1'005}, std::nullopt, 0, kT0).error(),
            MarketError::plain(K::NoSlvbDepositsUnderCaps));
}

TEST(MarketDeposit, DollarCaps) {
  Market m;
  // 600 dollars of BTC: 500 dollars' worth is credited, rounded down.
  auto btc = deposit(m, kAlice, A::Btc, 600'000, prices(), 0, kT0);
  ASSERT_TRUE(btc);
  EXPECT_EQ(*btc, (CreditOutcome{500'000, 100'000}));
  // At a price of zero SLVB uses up none of the dollar cap, so an amount of any worth elsewhere is
  // credited whole.
  EXPECT_EQ(*deposit(m, kAlice, A::Slvb, 1'000'000 * kSlvb, prices(), 0, kT0),
            (CreditOutcome{1'000'000 * kSlvb, 0}));
  // kAlice is at her cap now. One unit of ETH is worth far less than a micro-dollar, but it is not
  // credited for free: all of it comes back.
  EXPECT_EQ(*deposit(m, kAlice, A::Eth, 1, prices(), 0, kT0), (CreditOutcome{0, 1}));
  // at() throws for a missing key, so this also shows that an entry exists although nothing was
  // credited.
  EXPECT_EQ(m.deposited.at(A::Eth), U128{0});
  EXPECT_EQ(m.deposited.at(A::Btc), U128{500'000});
  EXPECT_EQ(*holdings_usd(m, UserId{1}, prices()), (Holdings{500'000'000, 500'000'000}));
  // 50 users at the cap fill the 25,000 dollars of all users together.
  for (std::uint64_t u = 2; u <= 50; ++u)
    ASSERT_EQ(*deposit(m, MarketAccount::of_user(u), A::Btc, 500'000, prices(), 0, kT0), (CreditOutcome{500'000, 0}));
  // This user has no holdings, so it is the cap over all users that returns the 5 dollars: 50 *
  // 500 is already 25'000.
  EXPECT_EQ(*deposit(m, MarketAccount::of_user(51), A::Usdc, 5'000'000, prices(), 0, kT0),
            (CreditOutcome{0, 5'000'000}));
  // The dev fund is outside the caps: 700'000 dollars go in even with the common cap full.
  EXPECT_EQ(*deposit(m, MarketAccount::dev_fund(), A::Btc, 7 * kBtc, prices(), 0, kT0), (CreditOutcome{7 * kBtc, 0}));
  PriceMap no_xmr = prices();
  no_xmr.erase(A::Xmr);
  EXPECT_EQ(deposit(m, kBob, A::Xmr, 5, no_xmr, 0, kT0).error(), MarketError::with_asset(K::NoUsdPrice, A::Xmr));
  EXPECT_EQ(deposit(m, kBob, A::Xmr, 0, prices(), 0, kT0).error(), MarketError::plain(K::ZeroAmount));
}

TEST(MarketDeposit, UsdConversions) {
  const PriceMap p = prices();
  // The rounding direction matters below one unit. One unit of ETH is 3 * 10^9 / 10^18
  // micro-dollars, 0 rounded down and 1 rounded up. In the other direction 1'500 micro-dollars buy
  // 1.5 units of BTC, so 1 or 2.
  EXPECT_EQ(*usd_value(p, A::Btc, 1), U128{1'000});
  EXPECT_EQ(*usd_value(p, A::Eth, 1), U128{0});
  EXPECT_EQ(*usd_value_ceil(p, A::Eth, 1), U128{1});
  EXPECT_EQ(*amount_for_usd(p, A::Btc, 1'500), U128{1});
  EXPECT_EQ(*amount_for_usd_ceil(p, A::Btc, 1'500), U128{2});
  // At a price of zero no amount ever reaches the value, and the largest number stands for "no
  // limit".
  EXPECT_EQ(*amount_for_usd(p, A::Slvb, 1), kU128Max);
  EXPECT_EQ(usd_value(p, A::Btc, kU128Max).error(), MarketError::overflow());
  EXPECT_EQ(usd_value({}, A::Eth, 1).error(), MarketError::with_asset(K::NoUsdPrice, A::Eth));
}

// Both pools start at a price of one with 10^9 on each side, so the small orders below barely move
// it and limits can be read as multiples of kPriceScale.
class MarketOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    put_open_pool(m, A::Slvb, A::Btc, 1'000'000'000, 1'000'000'000);
    put_open_pool(m, A::Slvb, A::Eth, 1'000'000'000, 1'000'000'000);
    // Has to come before the deposits, which are made with an empty price map.
    m.deposit_caps_apply = false;
    ASSERT_TRUE(deposit(m, kAlice, A::Slvb, 1'000'000, {}, 0, kT0));
    ASSERT_TRUE(deposit(m, kBob, A::Slvb, 1'000'000, {}, 0, kT0));
  }
  // Sells SLVB in each case. The clock stays at (0, kT0), so placing alone never makes an earlier
  // order expire.
  MarketResult<OrderId> place(const MarketAccount& who, OrderKind kind, std::optional<std::uint64_t> expiry,
                              U128 amount = 1'000, A buy = A::Btc) {
    return place_order(m, who, {kind, expiry, amount, A::Slvb, buy}, 0, kT0);
  }
  // Well above what the pool pays: the order rests.
  static OrderKind resting() { return OrderKind::limit(2 * kPriceScale); }
  Market m;
};

TEST_F(MarketOrders, ExpiryBetweenOneAndNinetyDays) {
  struct Case {
    std::optional<std::uint64_t> expiry;
    bool ok;
    std::uint64_t expires_at;
  };
  // Both ends are allowed: 86'400 seconds is one day and 7'776'000 is ninety. Without an expiry
  // the order gets thirty days, 2'592'000 seconds.
  const Case cases[] = {{86'399, false, 0},       {86'400, true, kT0 + 86'400},       {7'776'000, true, kT0 + 7'776'000},
                        {7'776'001, false, 0},    {std::nullopt, true, kT0 + 2'592'000}};
  for (const Case& c : cases) {
    auto id = place(kAlice, resting(), c.expiry);
    ASSERT_EQ(id.has_value(), c.ok);
    if (c.ok)
      EXPECT_EQ(m.order(*id)->expires_at, c.expires_at);
    else
      EXPECT_EQ(id.error(), MarketError::plain(K::BadExpiry));
  }
}

TEST_F(MarketOrders, FiftyOpenOrdersOverAllPools) {
  // The orders alternate between the two pools, so the limit is shown to count per account and not
  // per pool. kBob can still place one afterwards.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(place(kAlice, resting(), std::nullopt, 10, i % 2 ? A::Btc : A::Eth));
  EXPECT_EQ(place(kAlice, resting(), std::nullopt, 10, A::Eth).error(), MarketError::numbers(K::TooManyOrders, 50));
  EXPECT_TRUE(place(kBob, resting(), std::nullopt, 10));
}

TEST_F(MarketOrders, LimitMetAtPlacingFillsAtOnce) {
  // The limit is half of the pool's price, so it is met from the start. A filled order is no
  // longer kept, and what is left of it is the event.
  auto id = place(kAlice, OrderKind::limit(kPriceScale / 2), std::nullopt, 10'000);
  ASSERT_TRUE(id);
  EXPECT_EQ(m.order(*id), nullptr);
  ASSERT_EQ(m.events.size(), 1u);
  EXPECT_EQ(m.events[0].kind, MarketEvent::Kind::Filled);
  EXPECT_EQ(m.events[0].amount, U128{10'000});
  EXPECT_EQ(m.events[0].got, m.balance(kAlice, A::Btc));
  // The fee is 40, so 9'960 go into the pool: 10^9 * 9'960 / (10^9 + 9'960) is just under 9'960,
  // rounded down to 9'959.
  EXPECT_EQ(m.events[0].got, U128{9'959});
}

TEST_F(MarketOrders, StopLossTriggersOnceWhileItsPriceIsNotMet) {
  // The SLVB price is 1e18 in BTC; a trigger at that level fires at once.
  auto id = place(kAlice, OrderKind::stop_loss(kPriceScale, 2 * kPriceScale), std::nullopt);
  ASSERT_TRUE(id);
  ASSERT_EQ(m.events.size(), 1u);
  EXPECT_EQ(m.events[0], (MarketEvent{MarketEvent::Kind::Triggered, *id, 0, 0, {}}));
  EXPECT_TRUE(m.order(*id)->triggered);
  // Another placing runs the settlement again. The event count stays at 1, so an order that is
  // already triggered does not report it twice.
  ASSERT_TRUE(place(kBob, resting(), std::nullopt));
  EXPECT_EQ(m.events.size(), 1u);
  // A trigger below the price waits.
  auto low = place(kBob, OrderKind::stop_loss(kPriceScale / 2, kPriceScale / 2), std::nullopt);
  ASSERT_TRUE(low);
  EXPECT_FALSE(m.order(*low)->triggered);
}

TEST_F(MarketOrders, OrdersAtOnePriceFillByIdAndCancelAndExpiryReturnTheAmount) {
  // A limit 5 percent above the price is not met at first. kBob's order comes first and so has the
  // lower id, which decides the order of filling further down.
  const auto a = *place(kBob, OrderKind::limit(kPriceScale * 105 / 100), 86'400, 100'000);
  const auto b = *place(kAlice, OrderKind::limit(kPriceScale * 105 / 100), 86'400, 100'000);
  EXPECT_TRUE(m.events.empty());
  EXPECT_EQ(cancel_order(m, kAlice, a, 0, kT0).error(), MarketError::not_owner(kAlice));
  EXPECT_NE(m.order(a), nullptr);
  EXPECT_EQ(cancel_order(m, kAlice, OrderId{77}, 0, kT0).error(), MarketError::with_id(K::UnknownOrder, 77));
  // Enough BTC bought into the pool makes both fill, the lower id first.
  ASSERT_TRUE(deposit(m, MarketAccount::of_user(3), A::Btc, 50'000'000, {}, 0, kT0));
  // Adds about 5 percent to the BTC side and takes nearly as much from the SLVB side, so the price
  // rises by about 10 percent. This is past the limit of 1.05, and still so after the first of the
  // two orders has sold.
  ASSERT_TRUE(execute_trade(m, MarketAccount::of_user(3), {A::Btc, A::Slvb}, false, 50'000'000, 0, 0, kT0));
  ASSERT_EQ(m.events.size(), 2u);
  EXPECT_EQ(m.events[0].id, a);
  EXPECT_EQ(m.events[1].id, b);
  // Expiry at exactly expires_at, then cancel of one still open.
  const auto c = *place(kAlice, resting(), 86'400, 500);
  // Expires one second after c, so the tick below takes only c and leaves this one to be
  // cancelled.
  const auto d = *place(kAlice, resting(), 86'401, 600);
  // Taken after both placings, so the 500 and 600 are already out of the balance and each return
  // shows up as a gain.
  const U128 before = m.balance(kAlice, A::Slvb);
  ASSERT_TRUE(tick(m, 0, kT0 + 86'400));
  EXPECT_EQ(m.order(c), nullptr);
  EXPECT_EQ(m.events.back(), (MarketEvent{MarketEvent::Kind::Expired, c, 500, 0, kAlice}));
  EXPECT_EQ(m.balance(kAlice, A::Slvb), before + 500);
  EXPECT_EQ(*cancel_order(m, kAlice, d, 0, kT0 + 86'400), U128{600});
  EXPECT_EQ(m.balance(kAlice, A::Slvb), before + 1'100);
}

// Settlement runs on the live market after the commit: its error is
// returned while the committed change stays.
TEST_F(MarketOrders, ASettlementErrorAfterPlacingKeepsTheOrder) {
  // An order that place_order would not have made: it sells XMR in the SLVB/BTC pair. Put straight
  // into the market, it makes the settlement that follows any placing fail.
  MarketOrder odd;
  odd.kind = OrderKind::stop_loss(kPriceScale, kPriceScale);
  odd.owner = kBob;
  odd.amount = 5;
  odd.id = OrderId{900};
  // Keeps the clock step from removing the order before the settlement reaches it.
  odd.expires_at = kU64Max;
  odd.pair = kSlvbBtc;
  odd.sell = A::Xmr;
  odd.buy = A::Btc;
  m.orders[odd.id] = odd;
  auto id = place(kAlice, resting(), std::nullopt, 700);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), MarketError::with_asset(K::AssetNotInPair, A::Xmr));
  // Although the call gave an error, the new order exists, its amount is debited and its id is
  // used up. A caller must not take this error to mean that nothing happened.
  ASSERT_NE(m.order(OrderId{1}), nullptr);
  EXPECT_EQ(m.order(OrderId{1})->amount, U128{700});
  EXPECT_EQ(m.balance(kAlice, A::Slvb), U128{1'000'000 - 700});
  EXPECT_EQ(m.next_order, 2u);
}

// BTC and ETH have no pool in common here, only two ways of equal length between them, through
// SLVB and through XMR. All pools are equal in size, so both ways pay the same.
class MarketRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    m.deposit_caps_apply = false;
    put_open_pool(m, A::Slvb, A::Btc, 1'000'000, 1'000'000);
    put_open_pool(m, A::Slvb, A::Eth, 1'000'000, 1'000'000);
    put_open_pool(m, A::Btc, A::Xmr, 1'000'000, 1'000'000);
    put_open_pool(m, A::Eth, A::Xmr, 1'000'000, 1'000'000);
    ASSERT_TRUE(deposit(m, kAlice, A::Btc, 1'000'000, {}, 0, kT0));
  }
  Market m;
};

TEST_F(MarketRoutes, EqualRoutesKeepTheEarlierAndABetterOneWins) {
  // The two routes tie, and the one through SLVB is kept. A later route has to be strictly better
  // to replace it.
  auto q = best_route(m, kAlice, A::Btc, A::Eth, false, 10'000);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->route, (std::vector<A>{A::Btc, A::Slvb, A::Eth}));
  auto out = best_route(m, kAlice, A::Btc, A::Eth, true, 5'000);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->route, (std::vector<A>{A::Btc, A::Slvb, A::Eth}));
  EXPECT_EQ(out->amount_out, U128{5'000});
  // More ETH in the last pool of the other route makes it pay out more, so the choice changes.
  m.pools.at({A::Eth, A::Xmr}).reserves = {1'001'000, 1'000'000};
  q = best_route(m, kAlice, A::Btc, A::Eth, false, 10'000);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->route, (std::vector<A>{A::Btc, A::Xmr, A::Eth}));
  EXPECT_EQ(best_route(m, kAlice, A::Btc, A::Btc, false, 1).error(), MarketError::with_asset(K::SameAsset, A::Btc));
}

TEST_F(MarketRoutes, NoRouteOrTheDirectPoolsError) {
  Market bare;
  EXPECT_EQ(best_route(bare, kAlice, A::Btc, A::Eth, false, 10).error(), MarketError::no_route(A::Btc, A::Eth));
  ASSERT_TRUE(create_pool(bare, A::Btc, A::Eth));
  // Once a direct pool exists, its own error is given and not the general NoRoute, which tells the
  // caller what stands in the way.
  EXPECT_EQ(best_route(bare, kAlice, A::Btc, A::Eth, false, 10).error(),
            MarketError::with_pair(K::PoolNotOpen, {A::Btc, A::Eth}));
  // An empty route has no ends to name, so the error carries SLVB on both sides.
  EXPECT_EQ(quote_route(bare, kAlice, {}, false, 10).error(), MarketError::no_route(A::Slvb, A::Slvb));
}

TEST_F(MarketRoutes, SlippageLimitAndWholeBalance) {
  const auto q = *quote_route(m, kAlice, {A::Btc, A::Slvb}, false, 10'000);
  // The fee of 40 leaves 9'960, and 1'000'000 * 9'960 / 1'009'960 = 9'861.7, rounded down. The
  // reserves end at 990'139 and 1'009'960, a price 196 bps lower.
  EXPECT_EQ(q.amount_out, U128{9'861});
  EXPECT_EQ(q.impact_bps, U128{196});
  EXPECT_FALSE(q.high_impact);
  const Market before = m;
  // One unit above what the trade gives. The error carries the amount reached and the amount asked
  // for.
  EXPECT_EQ(execute_trade(m, kAlice, {A::Btc, A::Slvb}, false, 10'000, 9'862, 0, kT0).error(),
            MarketError::numbers(K::SlippageLimit, 9'861, 9'862));
  EXPECT_EQ(m, before);
  auto done = execute_trade(m, kAlice, {A::Btc, A::Slvb}, false, 10'000, 9'861, 0, kT0);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, q);
  EXPECT_EQ(m.balance(kAlice, A::Slvb), U128{9'861});
  // The fee of 40 is split into 30 for the pool and 5 for each of the funds.
  EXPECT_EQ(m.balance(MarketAccount::lp_fund(), A::Btc), U128{5});
  // A fixed-output trade that takes the rest of the balance removes it.
  const auto exact = *quote_route(m, kAlice, {A::Btc, A::Slvb}, true, 1'000);
  // kBob gets exactly what the trade costs. The quote was made for kAlice but holds for him too,
  // as neither of them has liquidity in the pool that would lower the fee.
  ASSERT_TRUE(deposit(m, kBob, A::Btc, exact.amount_in, {}, 0, kT0));
  // With a fixed output the limit works the other way round: it is the most the trader will pay.
  EXPECT_EQ(execute_trade(m, kBob, {A::Btc, A::Slvb}, true, 1'000, exact.amount_in - 1, 0, kT0).error(),
            MarketError::numbers(K::SlippageLimit, exact.amount_in, exact.amount_in - 1));
  ASSERT_TRUE(execute_trade(m, kBob, {A::Btc, A::Slvb}, true, 1'000, exact.amount_in, 0, kT0));
  // A balance that reaches zero is removed from the map and not kept as a zero entry.
  EXPECT_FALSE(m.balances.contains({kBob, A::Btc}));
  EXPECT_EQ(m.balance(kBob, A::Slvb), U128{1'000});
}

// Every failing call leaves the market exactly as it was, also when the
// clock step it ran first would have changed it (an order expiring, a
// position warming up, a window extending).
TEST(MarketTransactions, OneFailingCallPerErrorKind) {
  Market base = opened_market();
  // By then the positions have warmed up and the order below expires.
  const std::uint64_t later = kT0 + 100 + 86'400;
  ASSERT_TRUE(deposit(base, kAlice, A::Btc, 50'000, prices(), 2016, kT0 + 100));
  // The limit lies far above the pool's price, so the order rests. It is order 1, and it expires
  // exactly at later.
  ASSERT_TRUE(place_order(base, kAlice, {OrderKind::limit(100'000 * kPriceScale), 86'400, 10'000, A::Btc, A::Slvb}, 2016,
                          kT0 + 100));
  ASSERT_TRUE(create_pool(base, A::Slvb, A::Eth));
  put_open_pool(base, A::Slvb, A::Ltc, 1'000, 1'000).paused = true;
  // Open, but with one side empty, which is a different error from a pool that is not open.
  put_open_pool(base, A::Slvb, A::Doge, 0, 1'000);
  // Leaves no room for even one more unit, which the overflow case relies on.
  base.balances[{MarketAccount::dev_fund(), A::Btc}] = kU128Max;

  struct Case {
    const char* name;
    std::function<void(Market&)> prepare;
    std::function<std::optional<MarketError>(Market&)> call;
    K want;
  };
  // Generic, because the calls in the table return results with different value types.
  auto err = [](auto r) -> std::optional<MarketError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::uint64_t h = 2020;
  // At later the clock step removes order 1 and warms the positions up before the call fails. "not
  // owner" and "too many orders" run one second earlier, since they need order 1 to be there
  // still; "unknown order" relies on its expiring within the same call. "price move" sells more
  // BTC than kAlice has, so the price check comes before the balance check. "stale quote" goes
  // through one pool twice: both hops are quoted from the same reserves, and applying the first
  // changes them for the second.
  const Case cases[] = {
      {"overflow", {}, [&](Market& m) { return err(deposit(m, MarketAccount::dev_fund(), A::Btc, 1, prices(), h, later)); },
       K::ArithmeticOverflow},
      {"zero", {}, [&](Market& m) { return err(deposit(m, kBob, A::Btc, 0, prices(), h, later)); }, K::ZeroAmount},
      {"same asset", {}, [&](Market& m) { return err(execute_trade(m, kAlice, {A::Btc, A::Btc}, false, 5, 0, h, later)); },
       K::SameAsset},
      {"no pool", {},
       [&](Market& m) { return err(place_order(m, kAlice, {OrderKind::limit(1), {}, 5, A::Slvb, A::Xmr}, h, later)); },
       K::NoPool},
      {"not enough", {},
       [&](Market& m) { return err(execute_trade(m, kBob, {A::Slvb, A::Btc}, false, kSlvb, 0, h, later)); },
       K::NotEnough},
      {"not open", {},
       [&](Market& m) { return err(execute_trade(m, kAlice, {A::Eth, A::Slvb}, false, 5, 0, h, later)); },
       K::PoolNotOpen},
      {"paused", {},
       [&](Market& m) { return err(execute_trade(m, kAlice, {A::Ltc, A::Slvb}, false, 5, 0, h, later)); },
       K::PoolPaused},
      {"no liquidity", {},
       [&](Market& m) { return err(execute_trade(m, kAlice, {A::Doge, A::Slvb}, false, 5, 0, h, later)); },
       K::NoLiquidity},
      {"freeze", [](Market& m) { m.pools.at({A::Slvb, A::Eth}).open_height = 3'000; },
       [&](Market& m) {
         // With the opening at 3'000 the freeze starts at 1'560, so height 2020 is inside it.
         return err(add_liquidity(m, kAlice, A::Slvb, A::Eth, {0, 0}, std::nullopt, h, later));
       },
       K::PreOpeningFreeze},
      {"first deposit", [](Market& m) { m.deposit_caps_apply = false; (void)create_pool(m, A::Btc, A::Eth); },
       [&](Market& m) { return err(add_liquidity(m, kAlice, A::Btc, A::Eth, {5, 0}, kPriceScale, h, later)); },
       K::FirstDepositNeedsBoth},
      {"no reference", [](Market& m) { m.deposit_caps_apply = false; (void)create_pool(m, A::Btc, A::Eth); },
       [&](Market& m) { return err(add_liquidity(m, kAlice, A::Btc, A::Eth, {5, 5}, std::nullopt, h, later)); },
       K::NoReferencePrice},
      {"off reference",
       [](Market& m) {
         m.deposit_caps_apply = false;
         (void)create_pool(m, A::Btc, A::Eth);
         // Gives kAlice the ETH side as well, so the deposit is refused for its price and not for
         // want of funds.
         m.balances[{kAlice, A::Eth}] = 20'000;
       },
       [&](Market& m) { return err(add_liquidity(m, kAlice, A::Btc, A::Eth, {10'000, 10'051}, kPriceScale, h, later)); },
       K::OffReference},
      {"no slvb", [](Market& m) { (void)create_pool(m, A::Btc, A::Eth); },
       [&](Market& m) { return err(add_liquidity(m, kAlice, A::Btc, A::Eth, {5, 5}, kPriceScale, h, later)); },
       K::NoSlvbDepositsUnderCaps},
      {"guard band",
       [](Market& m) {
         MarketPool& p = put_open_pool(m, A::Btc, A::Eth, 1'000'000, 1'000'000);
         // The band is 10 bps wide, while selling 10'000 into 1'000'000 moves the price by about
         // 196.
         p.reference = {ReferencePrice::Kind::Set, kPriceScale, 10};
       },
       [&](Market& m) { return err(execute_trade(m, kAlice, {A::Btc, A::Eth}, false, 10'000, 0, h, later)); },
       K::OutsideGuardBand},
      {"price move", {},
       [&](Market& m) { return err(execute_trade(m, kAlice, {A::Btc, A::Slvb}, false, 1'000'000, 0, h, later)); },
       K::PriceMoveTooLarge},
      {"cannot supply", {},
       [&](Market& m) { return err(execute_trade(m, kAlice, {A::Btc, A::Slvb}, true, 1'100 * kSlvb, kU128Max, h, later)); },
       K::PoolCannotSupply},
      {"too small", {}, [&](Market& m) { return err(execute_trade(m, kAlice, {A::Btc, A::Slvb}, false, 1, 0, h, later)); },
       K::TooSmall},
      {"slippage", {},
       [&](Market& m) { return err(execute_trade(m, kAlice, {A::Btc, A::Slvb}, false, 1'000, kU128Max, h, later)); },
       K::SlippageLimit},
      {"no route", {}, [&](Market& m) { return err(execute_trade(m, kAlice, {A::Btc}, false, 1'000, 0, h, later)); },
       K::NoRoute},
      {"not owner", {}, [&](Market& m) { return err(cancel_order(m, kBob, OrderId{1}, h, later - 1)); }, K::NotOwner},
      {"backwards", {}, [&](Market& m) { return err(deposit(m, kBob, A::Btc, 5, prices(), 2015, later)); },
       K::TimeWentBackwards},
      {"no usd price", {}, [&](Market& m) { return err(deposit(m, kBob, A::Btc, 5, {}, h, later)); }, K::NoUsdPrice},
      {"too many orders",
       [](Market& m) {
         // With the original order these 49 copies make 50. They all belong to kAlice and do not
         // expire, so the next one is over the limit.
         for (std::uint64_t i = 0; i < 49; ++i) {
           MarketOrder o = m.orders.at(OrderId{1});
           o.id = OrderId{100 + i};
           o.expires_at = kU64Max;
           m.orders[o.id] = o;
         }
       },
       [&](Market& m) {
         return err(place_order(m, kAlice, {OrderKind::limit(kPriceScale), {}, 5, A::Btc, A::Slvb}, h, later - 1));
       },
       K::TooManyOrders},
      {"bad expiry", {},
       [&](Market& m) {
         return err(place_order(m, kAlice, {OrderKind::limit(kPriceScale), 86'399, 5, A::Btc, A::Slvb}, h, later));
       },
       K::BadExpiry},
      {"unknown order", {}, [&](Market& m) { return err(cancel_order(m, kAlice, OrderId{1}, h, later)); },
       K::UnknownOrder},
      {"stale quote", [](Market& m) { m.balances[{kAlice, A::Slvb}] = kSlvb; },
       [&](Market& m) { return err(execute_trade(m, kAlice, {A::Slvb, A::Btc, A::Slvb}, false, kSlvb, 0, h, later)); },
       K::QuoteStale},
      {"dev fund", {},
       [&](Market& m) {
         return err(add_liquidity(m, MarketAccount::dev_fund(), A::Slvb, A::Btc, {5, 5}, std::nullopt, h, later));
       },
       K::DevFundNoLiquidity},
      {"zero price", {},
       [&](Market& m) { return err(place_order(m, kAlice, {OrderKind::limit(0), {}, 5, A::Btc, A::Slvb}, h, later)); },
       K::ZeroPrice},
  };
  for (const Case& c : cases) {
    Market m = base;
    if (c.prepare) c.prepare(m);
    // Taken after prepare and before the call, so the comparison covers both the call's own
    // changes and those of the clock step it ran.
    const Market before = m;
    const auto e = c.call(m);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, c.want) << c.name << ": " << e->text();
    EXPECT_TRUE(m == before) << c.name;
  }
  // The same clock step, when the call succeeds, does change the market.
  Market m = base;
  // Shows that the comparisons above mean something: on its own, this step removes the order and
  // starts the earning, so each failing call at this time had real changes to take back.
  ASSERT_TRUE(tick(m, h, later));
  EXPECT_EQ(m.order(OrderId{1}), nullptr);
  EXPECT_TRUE(m.pool(kSlvbBtc)->positions.at(LotId{1}).earning);
}

}  // namespace
}  // namespace solvenby::market
