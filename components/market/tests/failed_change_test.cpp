// Every operation that changes a pool or the market, failed at each of its
// steps: the error is the step's own and the whole state is as it was.
#include <gtest/gtest.h>

#include <functional>

#include "market/market.h"
#include "market/pool.h"

namespace solvenby::market {
namespace {

using K = MarketError::Kind;
using A = MarketAsset;
constexpr Pair kSlvbBtc{A::Slvb, A::Btc};
constexpr Pair kSlvbEth{A::Slvb, A::Eth};
constexpr std::uint64_t kT0 = 1'700'000'000;
const MarketAccount kAlice = MarketAccount::of_user(1);
const MarketAccount kBob = MarketAccount::of_user(2);
const MarketAccount kCarol = MarketAccount::of_user(3);

// Turns a result into its error, or nullopt on success, so one helper serves results of different
// value types. The assertion on the returned optional then also fails when an operation that
// should have failed went through.
template <class T>
std::optional<MarketError> error_of(const MarketResult<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// Built by hand and not through a window: it has 1'000 shares but no position behind them. Tests
// that need weight, fees or positions set these themselves.
MarketPool open_pool(U128 lo, U128 hi) {
  MarketPool p;
  p.pair = kSlvbBtc;
  p.open_height = 2016;
  p.reserves = {lo, hi};
  p.total_shares = 1'000;
  p.open_for_trading = true;
  p.opening_totals = Amounts{lo, hi};
  return p;
}

// The owner is kAlice in each case. No weight is added to any pool here, so a test using an
// earning position sets the pool's total_weight on its own.
LiquidityPosition position(U128 shares, bool earning, std::uint64_t warm_until) {
  LiquidityPosition p;
  p.owner = kAlice;
  p.shares = shares;
  p.earning = earning;
  p.warm_until = warm_until;
  return p;
}

// The base pool has weight 100 and 3 units waiting on each side, so that a fee of 1 has to touch
// the collected sum, the waiting sum, the remainder and the accumulator.
TEST(MarketFailedChange, AccrueFee) {
  MarketPool base = open_pool(1'000'000, 1'000'000);
  base.total_weight = 100;
  base.fees_collected = {7, 7};
  base.pending_fees = {3, 3};
  struct Case {
    const char* name;
    std::function<void(MarketPool&)> prepare;
  };
  // Each case fills one field to its maximum, so the addition to that field is the one that cannot
  // fit. Together they stop the accrual at different depths, when earlier sums may already have
  // been worked out.
  const Case cases[] = {
      {"fees collected", [](MarketPool& p) { p.fees_collected[0] = kU128Max; }},
      {"fees waiting", [](MarketPool& p) { p.pending_fees[0] = kU128Max; }},
      {"remainder", [](MarketPool& p) { p.fee_remainder[0] = U256::max(); }},
      {"fee per weight", [](MarketPool& p) { p.fee_per_weight[0] = U256::max(); }},
  };
  for (const Case& c : cases) {
    MarketPool p = base;
    c.prepare(p);
    // The copy is taken after prepare, so the comparison below is with the pool including its
    // planted fault, not with base.
    const MarketPool before = p;
    const auto e = error_of(pool::accrue_fee(p, 0, 1, true));
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, K::ArithmeticOverflow) << c.name;
    EXPECT_TRUE(p == before) << c.name;
  }
  // Without the faults the fee and the waiting ones go into the accumulator.
  MarketPool p = base;
  // The 3 waiting units and the new one are spread together: 4 * 10^18 / 100 = 4 * 10^16 per unit
  // of weight. The collected sum rises only from 7 to 8, because the waiting units do not count a
  // second time.
  ASSERT_TRUE(pool::accrue_fee(p, 0, 1, true));
  EXPECT_EQ(p.fees_collected[0], U128{8});
  EXPECT_EQ(p.pending_fees[0], U128{0});
  EXPECT_EQ(p.fee_per_weight[0], U256(40'000'000'000'000'000ULL));
}

// The base window holds one deposit of {5, 5} and totals that agree with it. The faults break that
// agreement on purpose, so that either the total or the single deposit overflows.
TEST(MarketFailedChange, AddWindowDeposit) {
  MarketPool base;
  base.pair = kSlvbBtc;
  base.open_height = 2016;
  base.window[kAlice] = {{5, 5}, kT0};
  base.window_totals = {5, 5};
  struct Case {
    const char* name;
    std::function<void(MarketPool&)> prepare;
    MarketAccount account;
    Amounts amounts;
    std::uint64_t height;
    K want;
  };
  // Height 100 is before the freeze, which already holds at 2016 - 1'440 = 576. In the "lo
  // deposit" case the total goes from 5 to 6 without trouble and only kAlice's own amount
  // overflows. In the "hi" cases the lo side can be added, so a half-done deposit would show. "new
  // depositor" uses kBob, who has no entry yet: the comparison would catch an empty entry left in
  // the window.
  const Case cases[] = {
      {"closed",
       [](MarketPool& p) { p.open_for_trading = true; },
       kAlice,
       {1, 1},
       100,
       K::WindowClosed},
      {"frozen", {}, kAlice, {1, 1}, 2016 - 1'440, K::PreOpeningFreeze},
      {"nothing", {}, kAlice, {0, 0}, 100, K::ZeroAmount},
      {"lo total",
       [](MarketPool& p) { p.window_totals[0] = kU128Max; },
       kAlice,
       {1, 1},
       100,
       K::ArithmeticOverflow},
      {"lo deposit",
       [](MarketPool& p) { p.window[kAlice].amounts[0] = kU128Max; },
       kAlice,
       {1, 1},
       100,
       K::ArithmeticOverflow},
      {"hi total",
       [](MarketPool& p) { p.window_totals[1] = kU128Max; },
       kAlice,
       {1, 1},
       100,
       K::ArithmeticOverflow},
      {"hi deposit",
       [](MarketPool& p) { p.window[kAlice].amounts[1] = kU128Max; },
       kAlice,
       {1, 1},
       100,
       K::ArithmeticOverflow},
      {"new depositor",
       [](MarketPool& p) { p.window_totals[1] = kU128Max; },
       kBob,
       {1, 1},
       100,
       K::ArithmeticOverflow},
  };
  for (const Case& c : cases) {
    MarketPool p = base;
    // Cases without a fault leave prepare empty, and calling an empty std::function throws, hence
    // the test first.
    if (c.prepare) c.prepare(p);
    const MarketPool before = p;
    // The time given differs from the stored kT0, so a failed call that had only renewed the
    // deposit's time would not go unnoticed.
    const auto e = error_of(pool::add_window_deposit(p, c.account, c.amounts, c.height, kT0 + 9));
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, c.want) << c.name;
    EXPECT_TRUE(p == before) << c.name;
  }
  MarketPool p = base;
  // The totals go from {5, 5} to {6, 7}, and kBob gets an entry of his own with the time of the
  // call.
  ASSERT_TRUE(pool::add_window_deposit(p, kBob, {1, 2}, 100, kT0 + 9));
  EXPECT_EQ(p.window_totals, (Amounts{6, 7}));
  EXPECT_EQ(p.window.at(kBob), (WindowDeposit{{1, 2}, kT0 + 9}));
}

TEST(MarketFailedChange, AddToOpenPool) {
  struct Case {
    const char* name;
    std::function<void(MarketPool&)> prepare;
    Amounts amounts;
    std::optional<U128> reference;
    K want;
  };
  // With neither shares nor reserves, the next deposit counts as the pool's first, which has rules
  // of its own.
  auto fresh = [](MarketPool& p) {
    p.total_shares = 0;
    p.reserves = {0, 0};
  };
  // A first deposit into a direct pool is also measured against a reference price, which the plain
  // fresh pool does not ask for.
  auto direct = [fresh](MarketPool& p) {
    fresh(p);
    p.direct = true;
  };
  // "shares" overflows in the share computation itself, since kU128Max * kU128Max / 1'000 does not
  // fit. "off reference" offers 10'051 for 10'000 against a price of one, 51 bps away where 50 are
  // allowed. "too small" brings nothing on the lo side, so its proportional share is 0 * 1'000 /
  // 1'000 = 0.
  const Case cases[] = {
      {"not open",
       [](MarketPool& p) { p.open_for_trading = false; },
       {5, 5},
       std::nullopt,
       K::PoolNotOpen},
      {"shares",
       [](MarketPool& p) { p.total_shares = kU128Max; },
       {kU128Max, kU128Max},
       std::nullopt,
       K::ArithmeticOverflow},
      {"first deposit", fresh, {5, 0}, std::nullopt, K::FirstDepositNeedsBoth},
      {"no reference", direct, {5, 5}, std::nullopt, K::NoReferencePrice},
      {"off reference", direct, {10'000, 10'051}, kPriceScale, K::OffReference},
      {"too small", {}, {0, 5}, std::nullopt, K::TooSmall},
      {"lo reserve",
       [](MarketPool& p) {
         // A deposit equal to the reserves doubles the pool. The shares would only go from 1 to 2,
         // so it is the lo reserve, kU128Max + kU128Max, that does not fit.
         p.reserves = {kU128Max, 1};
         p.total_shares = 1;
       },
       {kU128Max, 1},
       std::nullopt,
       K::ArithmeticOverflow},
      {"hi reserve",
       [](MarketPool& p) {
         // The mirror of the case before: the lo reserve could go from 1 to 2, and the hi one
         // fails.
         p.reserves = {1, kU128Max};
         p.total_shares = 1;
       },
       {1, kU128Max},
       std::nullopt,
       K::ArithmeticOverflow},
      {"minting",
       [](MarketPool& p) {
         // Here the reserves could double from 1 to 2, but the new shares would double a total of
         // kU128Max - 1.
         p.reserves = {1, 1};
         p.total_shares = kU128Max - 1;
       },
       {1, 1},
       std::nullopt,
       K::ArithmeticOverflow},
  };
  for (const Case& c : cases) {
    MarketPool p = open_pool(1'000, 1'000);
    if (c.prepare) c.prepare(p);
    const MarketPool before = p;
    // LotId 7 is not in use, so the comparison of the whole pool would also show a position left
    // behind under it.
    const auto e =
        error_of(pool::add_to_open_pool(p, LotId{7}, kAlice, c.amounts, c.reference, kT0));
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, c.want) << c.name;
    EXPECT_TRUE(p == before) << c.name;
  }
}

// Each pool fails late in its clock step, after another part of the same step could have been
// carried out. The id counter is compared as well, because it lives outside the pool.
TEST(MarketFailedChange, PoolTick) {
  struct Case {
    const char* name;
    MarketPool pool;
    std::uint64_t next_id;
  };
  // Two depositors to settle, with one position id left.
  MarketPool window;
  window.pair = kSlvbBtc;
  window.open_height = 2016;
  window.window[kAlice] = {{10, 10}, kT0};
  window.window[kBob] = {{10, 10}, kT0};
  // The totals have to match the sum of the two deposits, as they would had these come in through
  // the window.
  window.window_totals = {20, 20};
  // A commitment that ends, then a warm-up whose weight overflows.
  MarketPool weight = open_pool(1'000, 1'000);
  // Already earning, with a commitment that is over by kT0 + 1, the time of the tick.
  weight.positions[LotId{1}] = position(10, true, kT0);
  weight.positions[LotId{1}].tier = 0;
  weight.positions[LotId{1}].commitment_ends_at = kT0;
  weight.positions[LotId{2}] = position(10, false, kT0);
  // Only 5 more units of weight fit, fewer than the ten shares of position 2 bring when they begin
  // to earn.
  weight.total_weight = kU128Max - 5;
  // A warm-up, then waiting fees that overflow the accumulator.
  MarketPool fees = open_pool(1'000, 1'000);
  fees.positions[LotId{1}] = position(10, false, kT0);
  fees.total_weight = 1;
  // One waiting unit is enough: spread over the small weight of this pool it still adds a non-zero
  // amount per unit of weight, and the accumulator is already full.
  fees.pending_fees = {1, 0};
  fees.fee_per_weight[0] = U256::max();
  // From kU64Max - 1 the counter can be stepped once but not twice, so the first depositor could
  // get a position and the second could not.
  const Case cases[] = {
      {"position ids", window, kU64Max - 1},
      {"weight", weight, 5},
      {"waiting fees", fees, 5},
  };
  for (const Case& c : cases) {
    MarketPool p = c.pool;
    std::uint64_t next = c.next_id;
    // Height 2016 is the window's opening height and kT0 + 1 lies past the warm-ups. A share limit
    // of 100 percent, one needed depositor, zero minimums and the ready flag make the window
    // settle and not extend, since an extension would use no ids.
    const auto e =
        error_of(pool::pool_tick(p, 2016, kT0 + 1, next, true, {0, 0}, pool::WindowRules{100, 1}));
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, K::ArithmeticOverflow) << c.name;
    EXPECT_TRUE(p == c.pool) << c.name;
    EXPECT_EQ(next, c.next_id) << c.name;
  }
}

// Two open pools, SLVB/BTC and SLVB/ETH, and a trader with BTC.
Market trading_market() {
  Market m;
  for (const Pair pair : {kSlvbBtc, kSlvbEth}) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a Market.
    EXPECT_TRUE(create_pool(m, pair.lo, pair.hi));
    MarketPool& p = m.pools.at(pair);
    // The ETH reserve is 10^21, more than 64 bits hold, so it is built as a product of U128 values
    // and not written as one literal.
    p.reserves = pair == kSlvbBtc
                     ? Amounts{10'000'000'000'000, 1'000'000'000}
                     : Amounts{10'000'000'000'000, U128{1'000'000'000'000} * 1'000'000'000};
    p.total_shares = 1'000;
    p.open_for_trading = true;
    p.opening_totals = p.reserves;
  }
  // Written straight into the balances, which needs neither prices nor the deposit rules.
  m.balances[{kAlice, A::Btc}] = 10'000'000;
  return m;
}

// Sells 1'000'000 units of BTC for ETH by way of SLVB. The first hop is in the SLVB/BTC pool and
// the second in SLVB/ETH, where SLVB is the input on side 0.
TradeQuote btc_to_eth(const Market& m) {
  auto q = quote_route(m, kAlice, {A::Btc, A::Slvb, A::Eth}, false, 1'000'000);
  EXPECT_TRUE(q);
  if (!q) return {};
  for (const TradeHop& hop : q->hops) {
    // Both fund parts have to be non-zero. Crediting zero to a fund whose balance is kU128Max
    // would not overflow, and the fund cases below would then test nothing.
    EXPECT_GT(hop.fee.dev_part, U128{0});
    EXPECT_GT(hop.fee.lp_fund_part, U128{0});
  }
  return *q;
}

// Faults of a trade's second hop, after the first has gone through.
struct HopCase {
  const char* name;
  std::function<void(Market&)> prepare;
  std::function<void(TradeHop&)> spoil;
  K want;
};
// None of these stops the first hop. It pays its fees in BTC, so a full SLVB balance of a fund, or
// full SLVB fees in the SLVB/ETH pool, is met only by the second hop. "output reserve" asks for
// one unit more than the pool has, and the subtraction below zero is reported as
// ArithmeticOverflow too.
std::vector<HopCase> second_hop_faults() {
  return {
      {"no pool",
       {},
       [](TradeHop& h) {
         // trading_market creates no SLVB/XMR pool.
         h.pair = {A::Slvb, A::Xmr};
       },
       K::NoPool},
      {"stale", {}, [](TradeHop& h) { h.reserves_before[0] += 1; }, K::QuoteStale},
      {"not in pair", {}, [](TradeHop& h) { h.input = A::Xmr; }, K::AssetNotInPair},
      {"input reserve", {}, [](TradeHop& h) { h.net_in = kU128Max; }, K::ArithmeticOverflow},
      {"output reserve",
       {},
       [](TradeHop& h) { h.out = h.reserves_before[1] + 1; },
       K::ArithmeticOverflow},
      {"pool fee",
       [](Market& m) { m.pools.at(kSlvbEth).fees_collected[0] = kU128Max; },
       {},
       K::ArithmeticOverflow},
      {"dev fund",
       [](Market& m) {
         m.balances[{MarketAccount::dev_fund(), A::Slvb}] = kU128Max;
       },
       {},
       K::ArithmeticOverflow},
      {"lp fund",
       [](Market& m) {
         m.balances[{MarketAccount::lp_fund(), A::Slvb}] = kU128Max;
       },
       {},
       K::ArithmeticOverflow},
  };
}

// The hops are applied without a trader, so only the pools and the two funds take part. A failure
// in the second hop has to take back the reserves and fund credits of the first.
TEST(MarketFailedChange, ApplyHops) {
  const Market base = trading_market();
  const TradeQuote quote = btc_to_eth(base);
  ASSERT_EQ(quote.hops.size(), 2u);
  for (const HopCase& c : second_hop_faults()) {
    Market m = base;
    if (c.prepare) c.prepare(m);
    std::vector<TradeHop> hops = quote.hops;
    if (c.spoil) c.spoil(hops[1]);
    const Market before = m;
    const auto e = error_of(apply_hops(m, hops));
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, c.want) << c.name;
    EXPECT_TRUE(m == before) << c.name;
  }
  Market m = base;
  ASSERT_TRUE(apply_hops(m, quote.hops));
  // The input reserve grows by the net amount only, as the fee is kept apart from the reserves.
  // The dev fund's SLVB equals the second hop's part exactly, because the first hop paid the fund
  // in BTC.
  EXPECT_EQ(m.pool(kSlvbBtc)->reserves[1], base.pool(kSlvbBtc)->reserves[1] + quote.hops[0].net_in);
  EXPECT_EQ(m.pool(kSlvbEth)->reserves[1], base.pool(kSlvbEth)->reserves[1] - quote.hops[1].out);
  EXPECT_EQ(m.balance(MarketAccount::dev_fund(), A::Slvb), quote.hops[1].fee.dev_part);
}

// The same faults with the trader's own debit and credit added, so a failing hop must also leave
// the trader's balances alone.
TEST(MarketFailedChange, ApplyQuote) {
  const Market base = trading_market();
  const TradeQuote quote = btc_to_eth(base);
  ASSERT_EQ(quote.hops.size(), 2u);
  struct Case {
    const char* name;
    std::function<void(Market&)> prepare;
    std::function<void(TradeQuote&)> spoil;
    K want;
  };
  // The quote needs 1'000'000 units, so 999'999 is short by just one. A full ETH balance lets the
  // debit and the hops be possible and blocks the credit.
  std::vector<Case> cases = {
      {"not enough",
       [](Market& m) {
         m.balances[{kAlice, A::Btc}] = 999'999;
       },
       {},
       K::NotEnough},
      {"the trader's credit",
       [](Market& m) {
         m.balances[{kAlice, A::Eth}] = kU128Max;
       },
       {},
       K::ArithmeticOverflow},
  };
  // The hop faults are wrapped to work on a whole quote. The wrapper holds its own copy of spoil,
  // because the vector this loop walks over is gone by the time the cases run.
  for (const HopCase& h : second_hop_faults())
    cases.push_back({h.name, h.prepare,
                     [spoil = h.spoil](TradeQuote& q) {
                       // The wrapper itself is never empty, so the check in the loop below always
                       // calls it. Whether there is anything to spoil has to be asked here.
                       if (spoil) spoil(q.hops[1]);
                     },
                     h.want});
  for (const Case& c : cases) {
    Market m = base;
    if (c.prepare) c.prepare(m);
    TradeQuote q = quote;
    if (c.spoil) c.spoil(q);
    const Market before = m;
    const auto e = error_of(apply_quote(m, kAlice, q));
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, c.want) << c.name;
    EXPECT_TRUE(m == before) << c.name;
  }
  Market m = base;
  ASSERT_TRUE(apply_quote(m, kAlice, quote));
  // The debit is the gross input, fees included: 10'000'000 - 1'000'000.
  EXPECT_EQ(m.balance(kAlice, A::Btc), U128{9'000'000});
  EXPECT_EQ(m.balance(kAlice, A::Eth), quote.amount_out);
}

TEST(MarketFailedChange, Tick) {
  Market base;
  base.clock = MarketClock{2000, kT0};
  // A window that settles at 2016: its largest depositor is capped and gets
  // the rest back.
  base.min_slvb_deposit = 0;
  // With both dollar minimums at zero the window can settle although this market never gets a
  // price.
  base.min_other_deposit_usd = 0;
  base.opening_min_slvb_total = 0;
  base.opening_min_other_usd = 0;
  base.depositors_needed = 1;
  base.max_depositor_share_pct = 50;
  ASSERT_TRUE(create_pool(base, A::Slvb, A::Btc));
  MarketPool& w = base.pools.at(kSlvbBtc);
  w.window[kAlice] = {{10, 10}, kT0};
  w.window[kBob] = {{10, 10}, kT0};
  // At 50 percent she may keep as much as the two others bring together: 10 + 10 = 20 on each
  // side. The remaining 80 go back to her.
  w.window[kCarol] = {{100, 100}, kT0};
  w.window_totals = {120, 120};
  // Orders past their expiry.
  for (const auto& [id, owner] : {std::pair{1u, kBob}, std::pair{2u, kAlice}}) {
    // Order 1 belongs to kBob and order 2 to kAlice, so when kAlice's refund is blocked there is
    // also one that could be paid.
    MarketOrder o;
    o.id = OrderId{id};
    o.owner = owner;
    o.amount = 5;
    o.pair = kSlvbBtc;
    o.sell = A::Btc;
    o.buy = A::Slvb;
    o.expires_at = kT0;
    base.orders[o.id] = o;
  }
  // The orders were inserted by hand, so the counter is moved past their ids.
  base.next_order = 3;

  struct Case {
    const char* name;
    std::function<void(Market&)> prepare;
    std::uint64_t height;
    K want;
  };
  // Apart from "backwards", the cases fail at height 2016, where the first pool's window is due to
  // open. The opened pool, its new positions and the removed orders all have to be undone.
  const Case cases[] = {
      {"backwards", {}, 1999, K::TimeWentBackwards},
      {"a later pool's step",
       [](Market& m) {
         ASSERT_TRUE(create_pool(m, A::Slvb, A::Eth));
         MarketPool& p = m.pools.at(kSlvbEth);
         p.reserves = {1'000, 1'000};
         p.open_for_trading = true;
         // One waiting unit over a weight of 1 adds 10^18 to an accumulator that is already full.
         p.total_weight = 1;
         p.pending_fees = {1, 0};
         p.fee_per_weight[0] = U256::max();
       },
       2016, K::ArithmeticOverflow},
      {"a refund",
       [](Market& m) {
         m.balances[{kCarol, A::Slvb}] = kU128Max;
       },
       2016, K::ArithmeticOverflow},
      {"an expired order's refund",
       [](Market& m) {
         m.balances[{kAlice, A::Btc}] = kU128Max;
       },
       2016, K::ArithmeticOverflow},
  };
  for (const Case& c : cases) {
    Market m = base;
    if (c.prepare) c.prepare(m);
    const Market before = m;
    const auto e = error_of(tick(m, c.height, kT0 + 1));
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->kind, c.want) << c.name;
    EXPECT_TRUE(m == before) << c.name;
  }
  // Without the faults the window opens, the refunds are paid and the
  // orders go.
  Market m = base;
  // kCarol's 80 are the capped part of her deposit, and kAlice's 5 are the amount her expired
  // order had set aside.
  ASSERT_TRUE(tick(m, 2016, kT0 + 1));
  EXPECT_EQ(m.clock, (MarketClock{2016, kT0 + 1}));
  EXPECT_TRUE(m.pool(kSlvbBtc)->open_for_trading);
  EXPECT_EQ(m.balance(kCarol, A::Slvb), U128{80});
  EXPECT_TRUE(m.orders.empty());
  EXPECT_EQ(m.balance(kAlice, A::Btc), U128{5});
}

}  // namespace
}  // namespace solvenby::market
