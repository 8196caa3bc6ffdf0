/*
 * Converts the test market's assets, amounts and prices between text and integer units, and words
 * the market's errors for the user. The figures in decimals drive the scaling: both price
 * conversions, amount_text and amount_for_dollars take their power of ten from it, so changing one
 * entry shifts them all. Arithmetic is in 128-bit integers, and a price conversion that would
 * overflow returns nothing instead of a wrapped value.
 */
#include "app_core/trade/names.h"

#include "common/amount.h"
#include "common/unicode_props.h"
#include "market/market.h"

namespace solvenby::trade {
namespace {

// No overflow check: 10^38 is the largest power that fits in 128 bits, and the exponents used here
// stay at 18 or below.
U128 pow10(unsigned n) {
  U128 v = 1;
  for (unsigned i = 0; i < n; ++i) v *= 10;
  return v;
}

}  // namespace

std::string_view ticker(MarketAsset a) { return market::asset_name(a); }

unsigned decimals(MarketAsset a) {
  switch (a) {
    case MarketAsset::Eth: return 18;
    case MarketAsset::Xmr: return 12;
    case MarketAsset::Usdc: return 6;
    // An asset without a case of its own gets 8, so a new one with another precision needs a case
    // above.
    default: return 8;
  }
}

MessageOr<MarketAsset> parse_asset(std::string_view text) {
  for (MarketAsset a : market::kAssets) {
    // The match is exact, with no trimming or case folding; parse_market trims each side before it
    // calls this.
    if (ticker(a) == text) return a;
  }
  return fail(contract::Message::of("refusals.marketAssetUnknown", {text}));
}

MessageOr<std::pair<MarketAsset, MarketAsset>> parse_market(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return fail(contract::Message(kMarketUnknownSaid));
  const MarketAsset base = SOLVENBY_TRY(parse_asset(unicode::trim_white_space(text.substr(0, slash))));
  const MarketAsset quote = SOLVENBY_TRY(parse_asset(unicode::trim_white_space(text.substr(slash + 1))));
  // Each pair has one accepted spelling, with the base before the quote in the enum's order. The
  // reversed pair and an asset against itself are refused.
  if (quote <= base) return fail(contract::Message(kMarketUnknownSaid));
  return std::pair{base, quote};
}

std::string market_name(MarketAsset a, MarketAsset b) {
  std::string s(ticker(a));
  s += '/';
  s += ticker(b);
  return s;
}

// Shifts the price by the difference in decimals. Eth against Usdc divides by 10^(18 - 6) = 10^12,
// so a price of 2,500,000,000,000 gives 2, or 3 with upward set. The multiplying branch is exact
// and ignores upward.
std::optional<U128> price_to_units(U128 price, MarketAsset base, MarketAsset quote, bool upward) {
  const unsigned db = decimals(base);
  const unsigned dq = decimals(quote);
  if (dq >= db) {
    U128 r;
    if (__builtin_mul_overflow(price, pow10(dq - db), &r)) return std::nullopt;
    return r;
  }
  const U128 d = pow10(db - dq);
  return price / d + (upward && price % d != 0 ? 1 : 0);
}

// The reverse shift of price_to_units, always rounding down when it divides. Digits dropped by a
// division in one direction don't come back in the other.
std::optional<U128> price_from_units(U128 price, MarketAsset base, MarketAsset quote) {
  const unsigned db = decimals(base);
  const unsigned dq = decimals(quote);
  if (db >= dq) {
    U128 r;
    if (__builtin_mul_overflow(price, pow10(db - dq), &r)) return std::nullopt;
    return r;
  }
  return price / pow10(dq - db);
}

// Keeps ten significant digits and cuts the rest without rounding. Leading zeros don't count:
// 0.000123456789012 gives "0.000123456789". Integer digits past the tenth become zeros, so
// 123456789012.5 gives "123456789000".
std::string format_amount(U128 value) {
  const std::string full = amount::format_units(value, 18);
  std::string out;
  int counted = 0;
  bool point = false;
  for (char c : full) {
    if (c == '.') {
      out += c;
      point = true;
    } else if (counted < 10) {
      out += c;
      if (c != '0' || counted > 0) ++counted;
    } else if (!point) {
      out += '0';  // the integer part keeps its length
    } else {
      break;
    }
  }
  // Zeros are stripped only after a point; without this test "100" would shrink to "1".
  if (point) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

std::string amount_text(U128 units, MarketAsset a) { return amount::format_units(units, decimals(a)); }

// The parser's own error is dropped for the caller's message, so each field can have its own
// refusal.
MessageOr<U128> read_units(std::string_view text, unsigned places, const contract::Message& message) {
  auto v = amount::parse_units(text, places, amount::UnitsRule::market);
  if (!v) return fail(message);
  return *v;
}

const market::PriceMap& usd_prices() {
  // Micro-dollars per whole coin, as amount_for_dollars uses them: 1,000,000 for Usdc is one
  // dollar. Built once, on the first call.
  static const market::PriceMap prices = {
      {MarketAsset::Slvb, 0},
      {MarketAsset::Btc, 63'317'000'000},
      {MarketAsset::Eth, 3'351'000'000},
      {MarketAsset::Xmr, 162'000'000},
      {MarketAsset::Ltc, 68'000'000},
      {MarketAsset::Doge, 110'000},
      {MarketAsset::Usdc, 1'000'000},
  };
  return prices;
}

market::MarketResult<U128> amount_for_dollars(MarketAsset a, U128 dollars) {
  const U128 micro = SOLVENBY_TRY(market::mul(dollars, 1'000'000));
  // Multiplies by the coin's units before dividing by its price, to keep the precision. 162
  // dollars of Xmr: 162,000,000 * 10^12 / 162,000,000 = 10^12 units, one whole coin.
  return market::mul_div(micro, pow10(decimals(a)), usd_prices().at(a));
}

// Several kinds share one sentence where the user is told the same thing. A kind without a case
// still gets an answer: the general refusal with the error's own text inside.
contract::Message error_text(const market::MarketError& e) {
  using contract::Message;
  using K = market::MarketError::Kind;
  switch (e.kind) {
    case K::ZeroAmount:
    case K::TooSmall:
      return Message::of("refusals.marketTooSmall");
    case K::NotEnough:
      return Message::of("refusals.marketNotEnough",
                         {ticker(e.asset)});
    case K::PoolNotOpen:
    case K::PreOpeningFreeze:
      return Message::of("refusals.marketPoolNotOpen",
                         {market_name(e.pair.lo, e.pair.hi)});
    case K::PoolPaused:
      return Message::of("refusals.marketPoolPaused",
                         {market_name(e.pair.lo, e.pair.hi)});
    case K::OutsideGuardBand:
    case K::PriceMoveTooLarge:
    case K::PoolCannotSupply:
      return Message::of("refusals.marketPoolCannotSupply");
    case K::SlippageLimit:
      return Message::of("refusals.marketSlippageLimit");
    case K::NoRoute:
      return Message::of("refusals.marketNoRoute",
                         {ticker(e.asset), ticker(e.asset2)});
    case K::TooManyOrders:
      return Message::of("refusals.marketTooManyOrders",
                         {market::decimal_text(e.a)});
    case K::BadExpiry:
      return Message::of("refusals.marketOrderDays");
    case K::UnknownOrder:
      return Message::of("refusals.marketOrderNotWaiting");
    case K::ZeroPrice:
      return Message::of("refusals.marketPriceAboveZero");
    default:
      return Message::of("refusals.marketRefused", {e.text()});
  }
}

}  // namespace solvenby::trade
