/*
 * Turns engine state into the text rows of the market's replies and changes nothing in it. Amounts
 * are written at the decimals of the coin they are counted in. For order rows, the prices of buys,
 * sells and stops are first brought to one form, quote per base, so that they can be read side by
 * side.
 */
#include "app_core/trade/rows.h"

#include "app_core/trade/test_market.h"
#include "common/amount.h"

namespace solvenby::trade {
namespace {

// The fixed prices of one coin in cents.
U128 cents_of(MarketAsset a) {
  switch (a) {
    case MarketAsset::Btc: return 6'331'700;
    case MarketAsset::Eth: return 335'100;
    case MarketAsset::Xmr: return 16'200;
    case MarketAsset::Ltc: return 6'800;
    case MarketAsset::Doge: return 11;
    case MarketAsset::Usdc: return 100;
    default: return 0;
  }
}

BookLevel level(U128 price, U128 total, MarketAsset base) { return {format_amount(price), amount_text(total, base)}; }

// What an order asks per whole coin of its pair's base, in base units of
// the engine: a stop's trigger, a sell's price, a buy's price turned over.
std::optional<U128> asked_price(const market::MarketOrder& o) {
  if (o.kind.tag == market::OrderKind::Tag::StopLoss) return o.kind.first;
  if (o.sell == o.pair.lo) return o.kind.price();
  // A buy keeps its price as base per quote. Turned back, it never exceeds the price preview_order
  // made it from but can fall short: were kPriceScale 100, a price of 300 would be kept as 34 and
  // come back as 295.
  return amount::mul_div_ceil_u128(market::kPriceScale, market::kPriceScale, o.kind.price());
}

}  // namespace

std::vector<MarketBalance> balance_lines(const market::Market& m, std::optional<U128> slvb_usd) {
  std::vector<MarketBalance> out;
  for (MarketAsset a : market::kAssets) {
    MarketBalance line{std::string(ticker(a)), amount_text(m.balance(kWalletAccount, a), a), std::nullopt};
    if (a == MarketAsset::Slvb) {
      // Without an SLVB price the line still appears, with its usd left empty.
      if (slvb_usd) line.usd = format_amount(*slvb_usd);
    } else {
      line.usd = amount::format_units(cents_of(a), 2);
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<BookLevel> ask_levels(const std::map<U128, U128>& levels, MarketAsset base) {
  std::vector<BookLevel> out;
  for (auto it = levels.begin(); it != levels.end() && out.size() < kBookLevels; ++it) {
    out.push_back(level(it->first, it->second, base));
  }
  return out;
}

std::vector<BookLevel> bid_levels(const std::map<U128, U128>& levels, MarketAsset base) {
  std::vector<BookLevel> out;
  // The map ascends by price, so the highest bids are read from its end.
  for (auto it = levels.rbegin(); it != levels.rend() && out.size() < kBookLevels; ++it) {
    out.push_back(level(it->first, it->second, base));
  }
  return out;
}

std::vector<TradeFee> fee_lines(const std::vector<market::TradeHop>& hops) {
  std::vector<TradeFee> out;
  for (const market::TradeHop& h : hops) {
    // The fee is counted in the coin going into the hop, so the fees of a longer route can be in
    // different coins and have no plain sum.
    out.push_back({market_name(h.pair.lo, h.pair.hi), amount_text(h.fee.total, h.input), std::string(ticker(h.input))});
  }
  return out;
}

std::vector<OrderView> order_views(const market::Market& m, std::uint64_t time) {
  std::vector<OrderView> out;
  for (const auto& [id, o] : m.orders) {
    if (o.owner != kWalletAccount) continue;
    OrderView v;
    v.id = std::to_string(id.value);
    if (o.kind.tag == market::OrderKind::Tag::StopLoss) {
      v.kind = "stop-loss";
    } else {
      v.kind = o.sell == o.pair.hi ? "limit-buy" : "limit-sell";
    }
    v.market = market_name(o.pair.lo, o.pair.hi);
    v.amount = amount_text(o.amount, o.sell) + " " + std::string(ticker(o.sell));
    std::optional<U128> whole;
    if (auto asked = asked_price(o)) whole = price_from_units(*asked, o.pair.lo, o.pair.hi);
    v.trigger_price = whole ? format_amount(*whole) + " " + std::string(ticker(o.pair.hi)) : "\u2014";
    const std::uint64_t left = o.expires_at > time ? o.expires_at - time : 0;
    // A started day counts as a whole one: 86,401 seconds left read as 2 days, 86,400 as 1 day,
    // and an expiry already reached as 0 days.
    const std::uint64_t days = left / 86'400 + (left % 86'400 != 0 ? 1 : 0);
    v.expires = days == 1 ? "1 day" : std::to_string(days) + " days";
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace solvenby::trade
