/*
 * Checks the arithmetic, rounding and refusals of one pool at a time, with no market around it.
 * Pools are built by hand in one of two states, open for trading or still collecting window
 * deposits, and then go straight to the fee and pool functions. Quotes leave the pool as it was,
 * while deposits and ticks change it in place, so in those tests each call builds on the ones
 * before. Expected values are exact base units, and many sit right on a limit with a neighbour
 * just past it.
 */
#include "market/pool.h"

#include <gtest/gtest.h>

#include "market/fee.h"

namespace solvenby::market {
namespace {

using K = MarketError::Kind;
// The quotes below depend on these default rates, for instance a fee of 40 on 10,000; changing a
// default changes their expected numbers.
const FeeSchedule kSchedule{};
constexpr Pair kSlvbBtc{MarketAsset::Slvb, MarketAsset::Btc};
constexpr U128 kSlvb = 100'000'000;

// Sets reserves but no shares or positions, so a test that needs existing shares has to set
// total_shares itself.
MarketPool open_pool(U128 lo, U128 hi) {
  MarketPool p;
  p.pair = kSlvbBtc;
  p.open_height = 2016;
  p.reserves = {lo, hi};
  p.open_for_trading = true;
  p.opening_totals = Amounts{lo, hi};
  return p;
}

MarketPool window_pool() {
  MarketPool p;
  p.pair = kSlvbBtc;
  p.open_height = 2016;
  return p;
}

// The 9,960 left after the fee buys floor(1,000,000 * 9,960 / 1,009,960) = 9,861. The reserves
// would then stand at 1,009,960 and 990,139, and their ratio has fallen by 196 basis points.
TEST(MarketPool, FixedInputQuoteOfTheEvenPool) {
  const MarketPool pool = open_pool(1'000'000, 1'000'000);
  auto hop = fee::pool_fee(pool, kSchedule, MarketAsset::Slvb, 10'000, 0);
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->fee.total, U128{40});
  EXPECT_EQ(hop->net_in, U128{9'960});
  EXPECT_EQ(hop->out, U128{9'861});
  EXPECT_EQ(hop->price_move_bps, U128{196});
  EXPECT_EQ(hop->gross_in, U128{10'000});
  EXPECT_EQ(hop->input, MarketAsset::Slvb);
  EXPECT_EQ(hop->output, MarketAsset::Btc);
  EXPECT_EQ(hop->reserves_before, (Amounts{1'000'000, 1'000'000}));
  EXPECT_EQ(pool.reserves, (Amounts{1'000'000, 1'000'000}));
}

// About 118,036 remains after the fee and takes out about 105,574. 894,426 / 1,118,036 is a hair
// more than 20% below the old ratio, which still counts as 2,000 whole basis points and passes; 70
// units more reach 2,001.
TEST(MarketPool, PriceMoveLimitIsInclusive) {
  const MarketPool pool = open_pool(1'000'000, 1'000'000);
  auto at = fee::pool_fee(pool, kSchedule, MarketAsset::Btc, 118'510, 0);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->price_move_bps, U128{2'000});
  EXPECT_EQ(fee::pool_fee(pool, kSchedule, MarketAsset::Btc, 118'580, 0).error(),
            MarketError::numbers(K::PriceMoveTooLarge, 2'001, 2'000));
}

TEST(MarketPool, FixedOutputQuoteAndItsLimits) {
  const MarketPool pool = open_pool(1'000'000, 1'000'000);
  auto hop = fee::trade_fee(pool, kSchedule, MarketAsset::Btc, 9'861, 0);
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->out, U128{9'861});
  // N = ceil(1e6 * 9861 / 990139) = 9960, and 10,000 is the least gross
  // that keeps 9960 after the fee (9999 keeps 9959).
  EXPECT_EQ(hop->gross_in, U128{10'000});
  EXPECT_EQ(hop->net_in, U128{9'960});
  // Taking the whole reserve would divide by 1,000,000 - 1,000,000 = 0, and asking for more would
  // go below it, so both are refused before the input is worked out.
  EXPECT_EQ(fee::trade_fee(pool, kSchedule, MarketAsset::Btc, 1'000'000, 0).error(),
            MarketError::plain(K::PoolCannotSupply));
  EXPECT_EQ(fee::trade_fee(pool, kSchedule, MarketAsset::Btc, 2'000'000, 0).error(),
            MarketError::plain(K::PoolCannotSupply));
  // One unit stays behind, so an input does exist, though a huge one; the price limit is what
  // refuses it.
  EXPECT_EQ(fee::trade_fee(pool, kSchedule, MarketAsset::Btc, 999'999, 0).error().kind, K::PriceMoveTooLarge);
}

// Several rows break more than one rule, and the error shows which check runs first. The closed
// pool, for example, also gets a foreign asset and a zero amount, yet reports PoolNotOpen.
TEST(MarketPool, StepRefusalsInTheirOrder) {
  struct Case {
    const char* name;
    MarketPool pool;
    MarketAsset asset;
    U128 amount;
    MarketError want;
  };
  MarketPool closed = open_pool(1'000, 1'000);
  closed.open_for_trading = false;
  MarketPool paused = open_pool(1'000, 1'000);
  paused.paused = true;
  // One empty side is enough for NoLiquidity.
  MarketPool empty = open_pool(0, 1'000);
  MarketPool direct = open_pool(1'000'000, 1'000'000);
  direct.direct = true;
  direct.pair = {MarketAsset::Btc, MarketAsset::Eth};
  MarketPool banded = direct;
  // The reference is one to one with a band of 100 basis points; 10,000 into the even pool moves
  // the price by nearly 200, so it lands outside.
  banded.reference = {ReferencePrice::Kind::Set, kPriceScale, 100};
  const Case cases[] = {
      {"closed", closed, MarketAsset::Eth, 0, MarketError::with_pair(K::PoolNotOpen, kSlvbBtc)},
      {"paused", paused, MarketAsset::Eth, 0, MarketError::with_pair(K::PoolPaused, kSlvbBtc)},
      {"empty before the asset", empty, MarketAsset::Eth, 0, MarketError::with_pair(K::NoLiquidity, kSlvbBtc)},
      {"foreign asset", open_pool(1'000, 1'000), MarketAsset::Eth, 5,
       MarketError::with_asset(K::AssetNotInPair, MarketAsset::Eth)},
      {"zero", open_pool(1'000, 1'000), MarketAsset::Slvb, 0, MarketError::plain(K::ZeroAmount)},
      {"nothing out", open_pool(1'000, 1'000), MarketAsset::Slvb, 1, MarketError::plain(K::TooSmall)},
      {"direct unset", direct, MarketAsset::Btc, 10'000, MarketError::with_pair(K::NoReferencePrice, direct.pair)},
      {"band", banded, MarketAsset::Btc, 10'000, MarketError::numbers(K::OutsideGuardBand, 100)},
  };
  for (const Case& c : cases) {
    auto hop = fee::pool_fee(c.pool, kSchedule, c.asset, c.amount, 0);
    ASSERT_FALSE(hop) << c.name;
    EXPECT_EQ(hop.error(), c.want) << c.name;
  }
  // A step back towards the reference passes even outside the band.
  MarketPool off = banded;
  // The price starts at 1.1 against a reference of 1. Adding BTC brings it to about 1.078, still
  // outside the band but nearer, so it passes; adding ETH pushes it further away and is refused.
  off.reserves = {1'000'000, 1'100'000};
  EXPECT_TRUE(fee::pool_fee(off, kSchedule, MarketAsset::Btc, 10'000, 0));
  EXPECT_EQ(fee::pool_fee(off, kSchedule, MarketAsset::Eth, 10'000, 0).error(),
            MarketError::numbers(K::OutsideGuardBand, 100));
  MarketPool unguarded = direct;
  // Unguarded is a setting of its own: the same pool with no reference set was refused above with
  // NoReferencePrice.
  unguarded.reference.kind = ReferencePrice::Kind::Unguarded;
  EXPECT_TRUE(fee::pool_fee(unguarded, kSchedule, MarketAsset::Btc, 10'000, 0));
}

// The deviation has no sign: 10,051 and 9,949 against 10,000 are both 51 basis points off. A zero
// price or a zero divisor gives an error, not a division by zero.
TEST(MarketPool, DeviationAndPrices) {
  EXPECT_EQ(*deviation_bps(10'051, 10'000, kPriceScale), U128{51});
  EXPECT_EQ(*deviation_bps(9'949, 10'000, kPriceScale), U128{51});
  EXPECT_EQ(deviation_bps(1, 1, 0).error(), MarketError::plain(K::ZeroPrice));
  EXPECT_EQ(deviation_bps(1, 0, 1).error(), MarketError::plain(K::ZeroAmount));
  // The price is the second reserve over the first, 2 / 4 here, so an empty first reserve has no
  // price.
  EXPECT_EQ(pool::pool_price(open_pool(4, 2)), kPriceScale / 2);
  EXPECT_FALSE(pool::pool_price(open_pool(0, 2)));
  // Scaling the largest value up no longer fits in 128 bits, so price_of fails instead of
  // returning a wrapped number.
  EXPECT_FALSE(price_of(kU128Max, 1));
}

TEST(MarketPool, DepositorCaps) {
  struct Case {
    const char* name;
    std::vector<U128> amounts;
    U128 pct;
    U128 want;
  };
  const std::vector<U128> eleven(11, 10'000 * kSlvb);
  std::vector<U128> whale(10, 100);
  whale.push_back(10'000);
  // The cap is the largest amount one depositor may count for while staying within pct of the
  // capped total. For the whale, c = 25% of (10 * 100 + c) gives 333. Three depositors hold at
  // least a third each whatever the cap, so 25% leaves 0.
  const Case cases[] = {
      {"three of 25%", {100, 100, 100}, 25, 0},
      {"four equal", {100, 100, 100, 100}, 25, 100},
      {"eleven equal", eleven, 25, 10'000 * kSlvb},
      {"one whale", whale, 25, 333},
      {"cap off", whale, 100, 10'000},
      {"none", {}, 25, 0},
  };
  for (const Case& c : cases) {
    MarketPool p = window_pool();
    std::uint64_t id = 1;
    // Each amount gets its own user id, as a shared one would overwrite the entry. Only the first
    // side is filled, so the second side's cap must be 0.
    for (U128 a : c.amounts) p.window[MarketAccount::of_user(id++)].amounts = {a, 0};
    auto caps = pool::depositor_caps(p, c.pct);
    ASSERT_TRUE(caps) << c.name;
    EXPECT_EQ((*caps)[0], c.want) << c.name;
    EXPECT_EQ((*caps)[1], U128{0}) << c.name;
  }
}

// With opening at 2016 the freeze starts at 2016 - 1,440 = 576: a deposit at 575 is taken and one
// at 576 is refused.
TEST(MarketPool, WindowDepositFreezesAtTheLast1440Blocks) {
  MarketPool p = window_pool();
  const auto user = MarketAccount::of_user(1);
  EXPECT_TRUE(pool::add_window_deposit(p, user, {5, 0}, 2016 - 1'441, 10));
  EXPECT_EQ(pool::add_window_deposit(p, user, {5, 0}, 2016 - 1'440, 11).error(),
            MarketError::with_pair(K::PreOpeningFreeze, kSlvbBtc));
  EXPECT_EQ(pool::add_window_deposit(p, user, {0, 0}, 1, 11).error(), MarketError::plain(K::ZeroAmount));
  // A second deposit joins the user's entry, {5, 0} + {0, 7} = {5, 7}, and moves its time to 12.
  // The refused calls in between added nothing.
  EXPECT_TRUE(pool::add_window_deposit(p, user, {0, 7}, 1, 12));
  EXPECT_EQ(p.window.at(user), (WindowDeposit{{5, 7}, 12}));
  EXPECT_EQ(p.window_totals, (Amounts{5, 7}));
  MarketPool low = window_pool();
  // Opening before block 1,440 freezes the whole window, even height 0; a plain unsigned 1,000 -
  // 1,440 would wrap to a huge height and let the deposit in.
  low.open_height = 1'000;
  EXPECT_EQ(pool::add_window_deposit(low, user, {5, 0}, 0, 1).error().kind, K::PreOpeningFreeze);
  MarketPool opened = open_pool(1, 1);
  EXPECT_EQ(pool::add_window_deposit(opened, user, {5, 0}, 0, 1).error(),
            MarketError::with_pair(K::WindowClosed, kSlvbBtc));
}

TEST(MarketPool, SettlingElevenAgainstThree) {
  const Amounts minimums{10 * kSlvb, 1'000};
  MarketPool p = window_pool();
  // Users 1 to 11 fill one side and 101 to 111 the other, so no account is on both sides and user
  // 50 stays free for the small deposit.
  for (std::uint64_t i = 1; i <= 11; ++i) {
    p.window[MarketAccount::of_user(i)] = {{10'000 * kSlvb, 0}, i};
    p.window[MarketAccount::of_user(100 + i)] = {{0, 50'000'000}, 100 + i};
  }
  // One small SLVB depositor gets a position but is not counted.
  p.window[MarketAccount::of_user(50)] = {{5 * kSlvb, 0}, 50};
  auto s = pool::settle_window(p, minimums, 25);
  ASSERT_TRUE(s);
  ASSERT_TRUE(*s);
  // 11 * 10,000 + 5 SLVB, and 11 * 50,000,000 on the other side. Each large depositor holds about
  // 9% of a side, under the 25% cap, so nothing is refunded; the 23 positions are 11 + 11 + the
  // small one.
  EXPECT_EQ((*s)->totals, (Amounts{110'005 * kSlvb, 550'000'000}));
  EXPECT_EQ((*s)->reserves, (*s)->totals);
  EXPECT_EQ((*s)->counted, (std::array<std::uint64_t, 2>{11, 11}));
  EXPECT_EQ((*s)->positions.size(), 23u);
  EXPECT_TRUE((*s)->refunds.empty());

  // Three equal deposits have a cap of 0 at 25%, as in DepositorCaps, so there is no settlement.
  // That is a success holding an empty optional, not an error.
  MarketPool few = window_pool();
  for (std::uint64_t i = 1; i <= 3; ++i) few.window[MarketAccount::of_user(i)] = {{10'000 * kSlvb, 50'000'000}, i};
  auto none = pool::settle_window(few, minimums, 25);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(MarketPool, ProportionalDepositTakesTheSmallerShare) {
  MarketPool p = open_pool(1'000, 3'000);
  p.total_shares = 500;
  auto added = pool::add_to_open_pool(p, LotId{9}, MarketAccount::of_user(1), {101, 1'000}, std::nullopt, 77);
  ASSERT_TRUE(added);
  // min(101 * 500 / 1000, 1000 * 500 / 3000) = min(50, 166) = 50 shares;
  // used: ceil(50 * 1000 / 500) = 100 and ceil(50 * 3000 / 500) = 300.
  EXPECT_EQ(added->shares, U128{50});
  // Shares round down and the amounts used round up, so a deposit cannot dilute the shares already
  // there. The spare 1 and 700 are not taken.
  EXPECT_EQ(added->used, (Amounts{100, 300}));
  EXPECT_EQ(p.reserves, (Amounts{1'100, 3'300}));
  EXPECT_EQ(p.total_shares, U128{550});
  const LiquidityPosition& pos = p.positions.at(LotId{9});
  EXPECT_EQ(pos.deposited_at, 77u);
  EXPECT_EQ(pos.warm_until, 77u + 86'400);
  EXPECT_FALSE(pos.earning);
  // The pool now has 550 shares over reserves of 1,100 and 3,300, so one unit of each earns
  // floor(550 / 1,100) = 0 shares.
  EXPECT_EQ(pool::add_to_open_pool(p, LotId{10}, MarketAccount::of_user(1), {1, 1}, std::nullopt, 77).error(),
            MarketError::plain(K::TooSmall));
}

TEST(MarketPool, FirstDepositIntoADirectPool) {
  MarketPool p;
  p.pair = {MarketAsset::Btc, MarketAsset::Eth};
  p.direct = true;
  const auto user = MarketAccount::of_user(1);
  EXPECT_EQ(pool::add_to_open_pool(p, LotId{1}, user, {10'000, 0}, kPriceScale, 0).error(),
            MarketError::with_pair(K::FirstDepositNeedsBoth, p.pair));
  EXPECT_EQ(pool::add_to_open_pool(p, LotId{1}, user, {10'000, 10'000}, std::nullopt, 0).error(),
            MarketError::with_pair(K::NoReferencePrice, p.pair));
  // The tolerance is inclusive: 51 basis points off is refused and the 50 of the next call passes.
  // Each refusal leaves the pool empty, so lot 1 can be tried again as the first deposit.
  EXPECT_EQ(pool::add_to_open_pool(p, LotId{1}, user, {10'000, 10'051}, kPriceScale, 0).error(),
            MarketError::numbers(K::OffReference, 51, 50));
  auto ok = pool::add_to_open_pool(p, LotId{1}, user, {10'000, 10'050}, kPriceScale, 0);
  ASSERT_TRUE(ok);
  // The first deposit's shares are the plain product of the two amounts, 100,500,000, with no
  // square root taken.
  EXPECT_EQ(ok->shares, U128{10'000} * 10'050);
  // The product of two large amounts stops at the largest value.
  MarketPool big;
  big.pair = p.pair;
  big.direct = true;
  auto sat = pool::add_to_open_pool(big, LotId{1}, user, {U128{1} << 100, U128{1} << 100}, kPriceScale, 0);
  ASSERT_TRUE(sat);
  EXPECT_EQ(sat->shares, kU128Max);
}

TEST(MarketPool, WarmUpStartsEarningAndSpreadsWaitingFees) {
  MarketPool p = open_pool(1'000'000, 1'000'000);
  std::uint64_t next = 1;
  // The pool has reserves but no shares, so this counts as a first deposit and gets 1,000 * 1,000
  // = 1,000,000 shares.
  ASSERT_TRUE(pool::add_to_open_pool(p, LotId{1}, MarketAccount::of_user(1), {1'000, 1'000}, std::nullopt, 100));
  // No position is earning yet, so the fee of 30 has nobody to go to and waits in pending_fees.
  ASSERT_TRUE(pool::accrue_fee(p, 0, 30, true));
  EXPECT_EQ(p.pending_fees[0], U128{30});
  // One second short of the 86,400 the position still earns nothing; the next tick, exactly on it,
  // starts the earning and hands out the waiting fee.
  ASSERT_TRUE(pool::pool_tick(p, 0, 100 + 86'399, next, false, {}, {}));
  EXPECT_FALSE(p.positions.at(LotId{1}).earning);
  ASSERT_TRUE(pool::pool_tick(p, 0, 100 + 86'400, next, false, {}, {}));
  EXPECT_TRUE(p.positions.at(LotId{1}).earning);
  EXPECT_EQ(p.total_weight, U128{1'000'000} * 100);
  EXPECT_EQ(p.pending_fees[0], U128{0});
  EXPECT_EQ((*pool::position_fees(p, LotId{1}))[0], U128{30});  // the sole earning position gets it all
  EXPECT_EQ(pool::position_fees(p, LotId{2}).error(), MarketError::with_id(K::UnknownPosition, 2));
}

}  // namespace
}  // namespace solvenby::market
