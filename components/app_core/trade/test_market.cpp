/*
 * Builds the in-memory market and keeps its clock. Seeding runs at height 1: numbered depositors
 * fund the pools, the wallet gets its starting coins, and a last refresh moves to kMarketHeight,
 * which is also the opening height. After that, advance_market moves the time forward while the
 * height stays as it was set.
 */
#include "app_core/trade/test_market.h"

namespace solvenby::trade {
namespace {

// Counted in base units, 100,000,000 to one SLVB.
constexpr U128 kTenThousandSlvb = 1'000'000'000'000;

market::Market configured_market() {
  market::Market m;
  m.fee = market::FeeSchedule{30, 20, 5, 5};
  m.opening_min_slvb_total = 100'000'000'000;
  m.opening_min_other_usd = 5'000'000'000;
  m.max_depositor_share_pct = 25;
  m.min_slvb_deposit = 1'000'000'000;
  m.min_other_deposit_usd = 50'000'000;
  m.user_cap_usd = 500'000'000;
  m.total_cap_usd = 25'000'000'000;
  m.deposit_caps_apply = true;
  m.opening_height = kMarketHeight;
  m.depositors_needed = 10;
  return m;
}

market::MarketResult<void> deposit_at_start(market::Market& m, const market::MarketAccount& who, MarketAsset a,
                                            U128 amount, std::uint64_t now) {
  SOLVENBY_TRY(market::deposit(m, who, a, amount, usd_prices(), 1, now));
  return {};
}

market::MarketResult<void> build(market::Market& m, std::uint64_t now) {
  SOLVENBY_TRY(market::refresh(m, usd_prices(), 1, now));
  // One counter runs through all five pools, so no depositor is used twice: four pools of 11 pairs
  // take users 100 to 187, and the 3 XMR pairs take 188 to 193.
  std::uint64_t counter = kFirstDepositor;
  for (MarketAsset a : {MarketAsset::Btc, MarketAsset::Eth, MarketAsset::Ltc, MarketAsset::Usdc}) {
    SOLVENBY_TRY(market::create_pool(m, MarketAsset::Slvb, a));
    SOLVENBY_TRY(seed_pool(counter, m, a, 11, 500, now));
  }
  SOLVENBY_TRY(market::create_pool(m, MarketAsset::Slvb, MarketAsset::Xmr));
  // Three depositors a side stay below the 10 in depositors_needed, which the 11 a side above
  // exceed.
  SOLVENBY_TRY(seed_pool(counter, m, MarketAsset::Xmr, 3, 300, now));
  SOLVENBY_TRY(deposit_at_start(m, kWalletAccount, MarketAsset::Slvb, kTenThousandSlvb, now));
  const U128 btc = SOLVENBY_TRY(amount_for_dollars(MarketAsset::Btc, 380));
  SOLVENBY_TRY(deposit_at_start(m, kWalletAccount, MarketAsset::Btc, btc, now));
  const U128 usdc = SOLVENBY_TRY(amount_for_dollars(MarketAsset::Usdc, 100));
  SOLVENBY_TRY(deposit_at_start(m, kWalletAccount, MarketAsset::Usdc, usdc, now));
  SOLVENBY_TRY(market::refresh(m, usd_prices(), kMarketHeight, now));
  return {};
}

}  // namespace

std::uint64_t TestMarket::take_preview_id() {
  const std::uint64_t id = next_preview_id;
  // Adding 1 to the largest 64-bit value gives 0, and the count then restarts at 1.
  next_preview_id = id + 1 == 0 ? 1 : id + 1;
  return id;
}

MessageOr<TestMarket> open_test_market(bool test_network, std::uint64_t now) {
  if (!test_network) return fail(contract::Message(kTestNetworksOnlySaid));
  TestMarket tm;
  tm.market = configured_market();
  // The market is still a local here, so a failed build hands the caller nothing half seeded.
  if (auto built = build(tm.market, now); !built) return fail(error_text(built.error()));
  tm.height = kMarketHeight;
  tm.time = now;
  return tm;
}

market::MarketResult<void> seed_pool(std::uint64_t& counter, market::Market& m, MarketAsset asset,
                                     std::uint64_t passes, U128 dollars, std::uint64_t now) {
  for (std::uint64_t i = 0; i < passes; ++i) {
    const auto a = market::MarketAccount::of_user(counter);
    const auto b = market::MarketAccount::of_user(counter + 1);
    counter += 2;
    const U128 other = SOLVENBY_TRY(amount_for_dollars(asset, dollars));
    // Each depositor funds one side only, which is why the amounts added below, in the order SLVB
    // then asset, each have a zero.
    SOLVENBY_TRY(deposit_at_start(m, a, MarketAsset::Slvb, kTenThousandSlvb, now));
    SOLVENBY_TRY(deposit_at_start(m, b, asset, other, now));
    SOLVENBY_TRY(market::add_liquidity(m, a, MarketAsset::Slvb, asset, {kTenThousandSlvb, 0}, std::nullopt, 1, now));
    SOLVENBY_TRY(market::add_liquidity(m, b, MarketAsset::Slvb, asset, {0, other}, std::nullopt, 1, now));
  }
  return {};
}

MessageOr<MarketMoment> advance_market(TestMarket& tm, std::uint64_t now) {
  // A wall clock set back leaves the time where it was, so the engine never sees it run backwards.
  // The later time is kept even if the refresh fails.
  if (now > tm.time) tm.time = now;
  if (auto r = market::refresh(tm.market, usd_prices(), tm.height, tm.time); !r) {
    return fail(error_text(r.error()));
  }
  return MarketMoment{tm.height, tm.time};
}

}  // namespace solvenby::trade
