/*
 * Turns the test market's integer state into records of formatted text. Apart from market_info,
 * the functions here call advance_market before they read pools, orders or balances, and hand its
 * failure back unchanged. A price that cannot be given is an empty optional, passed on as such and
 * not replaced by zero. Sums and products use saturating or checked arithmetic, so a huge value
 * sticks at the limit or drops out instead of wrapping.
 */
#include "app_core/trade/views.h"

#include <map>

#include "app_core/trade/rows.h"
#include "common/amount.h"
#include "common/checked_math.h"

namespace solvenby::trade {
namespace {

std::optional<std::string> price_text(std::optional<U128> engine, MarketAsset base, MarketAsset quote) {
  if (!engine) return std::nullopt;
  auto whole = price_from_units(*engine, base, quote);
  if (!whole) return std::nullopt;
  return format_amount(*whole);
}

// The engine price of the pool when it trades.
std::optional<U128> trading_price(const market::MarketPool* pool) {
  if (pool == nullptr || !pool->open_for_trading) return std::nullopt;
  return market::pool::pool_price(*pool);
}

}  // namespace

MarketInfo market_info(const TestMarket& tm) {
  const market::FeeSchedule& f = tm.market.fee;
  const U128 protocol = checked::sat_add(f.dev_rate_bps, f.lp_fund_rate_bps);
  return MarketInfo{amount::format_units(checked::sat_add(f.pool_rate_bps, protocol), 4),
                    amount::format_units(f.pool_rate_bps, 4), amount::format_units(protocol, 4), true};
}

MessageOr<std::vector<MarketView>> markets(TestMarket& tm, std::uint64_t now) {
  SOLVENBY_TRY(advance_market(tm, now));
  std::vector<MarketView> out;
  for (const auto& [pair, pool] : tm.market.pools) {
    MarketView v;
    v.base = ticker(pair.lo);
    v.quote = ticker(pair.hi);
    v.trading = pool.open_for_trading;
    v.price = price_text(trading_price(&pool), pair.lo, pair.hi);
    v.reserve_base = amount_text(pool.reserves[0], pair.lo);
    v.reserve_quote = amount_text(pool.reserves[1], pair.hi);
    auto usd = market::usd_value(usd_prices(), pair.hi, pool.reserves[1]);
    // Depth counts the quote reserve twice, taking the base side to be worth as much. Without a
    // dollar value for the quote coin the depth is zero.
    const U128 both = checked::sat_mul(usd ? *usd : U128{0}, U128{2});
    // The dollar value carries six decimals and two are kept: 1,234,567 / 10,000 = 123, written as
    // 1.23. The rest is cut, not rounded.
    v.depth_usd = amount::format_units(both / 10'000, 2);
    out.push_back(std::move(v));
  }
  return out;
}

MessageOr<std::vector<MarketBalance>> market_balances(TestMarket& tm, std::uint64_t now) {
  SOLVENBY_TRY(advance_market(tm, now));
  std::optional<U128> slvb_usd;
  if (auto p = trading_price(tm.market.pool(market::Pair{MarketAsset::Slvb, MarketAsset::Usdc}))) {
    // SLVB has 8 decimals and USDC 6: dollars per whole SLVB.
    U128 dollars;
    // The factor 100 is 10^(8-6). On overflow slvb_usd stays empty.
    if (!__builtin_mul_overflow(*p, U128{100}, &dollars)) slvb_usd = dollars;
  }
  return balance_lines(tm.market, slvb_usd);
}

MessageOr<MarketBook> market_book(TestMarket& tm, std::uint64_t now, std::string_view name) {
  // The name is parsed first, so a bad one returns before the market is advanced.
  const auto [base, quote] = SOLVENBY_TRY(parse_market(name));
  SOLVENBY_TRY(advance_market(tm, now));
  std::map<U128, U128> asks;
  std::map<U128, U128> bids;
  for (const auto& [id, o] : tm.market.orders) {
    if (o.pair != market::Pair{base, quote}) continue;
    // A stop loss stays out of the book until it has triggered.
    if (o.kind.tag == market::OrderKind::Tag::StopLoss && !o.triggered) continue;
    const U128 price = o.kind.price();
    if (o.sell == base) {
      auto level = price_from_units(price, base, quote);
      if (!level) continue;
      asks[*level] = checked::sat_add(asks[*level], o.amount);
    } else {
      // A bid sells the quote coin, so its price is base per quote and must be inverted, rounding
      // up. At twice kPriceScale the level is half the scale, and 100 quote units count as 200
      // base units below.
      auto turned = amount::mul_div_ceil_u128(market::kPriceScale, market::kPriceScale, price);
      if (!turned) continue;
      auto level = price_from_units(*turned, base, quote);
      if (!level) continue;
      const U128 in_base = amount::mul_div_u128(o.amount, price, market::kPriceScale).value_or(market::kU128Max);
      bids[*level] = checked::sat_add(bids[*level], in_base);
    }
  }
  return MarketBook{ask_levels(asks, base), bid_levels(bids, base)};
}

MessageOr<std::vector<MarketOpening>> market_opening(TestMarket& tm, std::uint64_t now) {
  SOLVENBY_TRY(advance_market(tm, now));
  std::vector<MarketOpening> out;
  for (const auto& [pair, pool] : tm.market.pools) {
    if (pool.direct || pool.open_for_trading) continue;
    // The record has fixed fields for SLVB and one other coin, so pairs with another base are left
    // out.
    if (pair.lo != MarketAsset::Slvb) continue;
    auto status = market::opening_status(tm.market, pair.lo, pair.hi, tm.time);
    if (!status) return fail(error_text(status.error()));
    // These totals, with zero depositors, stand when opening_status succeeds but holds no status.
    market::Amounts totals = pool.window_totals;
    std::array<std::uint64_t, 2> counted{};
    if (*status) {
      totals = (*status)->totals;
      counted = (*status)->counted;
    }
    MarketOpening o;
    o.market = market_name(pair.lo, pair.hi);
    o.open_height = pool.open_height;
    o.slvb = amount_text(totals[0], pair.lo);
    o.other = amount_text(totals[1], pair.hi);
    o.other_coin = ticker(pair.hi);
    // An opening price needs deposits on both sides; with either total at zero the field stays
    // empty.
    if (totals[0] > 0 && totals[1] > 0) o.price = price_text(market::price_of(totals[1], totals[0]), pair.lo, pair.hi);
    o.depositors_slvb = counted[0];
    o.depositors_other = counted[1];
    o.depositors_needed = tm.market.depositors_needed;
    out.push_back(std::move(o));
  }
  return out;
}

MessageOr<std::vector<OrderView>> my_orders(TestMarket& tm, std::uint64_t now) {
  SOLVENBY_TRY(advance_market(tm, now));
  return order_views(tm.market, tm.time);
}

}  // namespace solvenby::trade
