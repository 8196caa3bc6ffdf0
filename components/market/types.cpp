/*
 * Turns the market's value types into text and answers read-only lookups on the engine state. The
 * small formatters build on one another: pair_text uses asset_name, the account text wraps the
 * user id text, and MarketError::text draws on them all. None of these functions changes a Market,
 * and a lookup that finds nothing reports it through zero or a null pointer instead of an error.
 */
#include "market/types.h"

#include "common/uint256_text.h"

namespace solvenby::market {

// The views point at string literals, so they stay valid for the whole run and callers may keep
// them.
std::string_view asset_name(MarketAsset a) {
  switch (a) {
    case MarketAsset::Slvb: return "SLVB";
    case MarketAsset::Btc: return "BTC";
    case MarketAsset::Eth: return "ETH";
    case MarketAsset::Xmr: return "XMR";
    case MarketAsset::Ltc: return "LTC";
    case MarketAsset::Doge: return "DOGE";
    case MarketAsset::Usdc: return "USDC";
  }
  // Reached only by a value outside the enumerators, such as one cast from a raw byte.
  return "?";
}

U128 asset_unit(MarketAsset a) {
  // Slvb, Btc, Ltc and Doge keep this default, and so would a new asset until it gets a line of
  // its own below. Usdc, for example, multiplies 1 by ten six times and gives 1,000,000.
  unsigned decimals = 8;
  if (a == MarketAsset::Eth) decimals = 18;
  if (a == MarketAsset::Xmr) decimals = 12;
  if (a == MarketAsset::Usdc) decimals = 6;
  U128 u = 1;
  for (unsigned i = 0; i < decimals; ++i) u *= 10;
  return u;
}

// Equal assets are not rejected: the result is then a pair with lo and hi the same, so a caller
// that needs two different assets must check for that itself.
Pair sorted_pair(MarketAsset a, MarketAsset b) { return a <= b ? Pair{a, b} : Pair{b, a}; }

std::string pair_text(Pair p) {
  std::string s(asset_name(p.lo));
  s += '/';
  s += asset_name(p.hi);
  return s;
}

std::string debug_text(UserId id) { return "UserId(" + std::to_string(id.value) + ")"; }
std::string debug_text(LotId id) { return "LotId(" + std::to_string(id.value) + ")"; }
std::string debug_text(OrderId id) { return "OrderId(" + std::to_string(id.value) + ")"; }

std::string debug_text(const MarketAccount& a) {
  switch (a.kind) {
    case MarketAccount::Kind::User: return "User(" + debug_text(a.user) + ")";
    case MarketAccount::Kind::DevFund: return "DevFund";
    case MarketAccount::Kind::LpFund: return "LpFund";
  }
  return "?";
}

// Widens to 256 bits so that one formatter serves both sizes. The qualifier names the outer
// function and not this one.
std::string decimal_text(U128 v) { return solvenby::decimal_text(amount::to_u256(v)); }

U128 tier_multiplier(std::uint8_t tier) {
  switch (tier) {
    case 0: return 125;
    case 1: return 150;
    case 2: return 200;
    // Covers kNoTier (255) as well as any other number above 2, so a position without a tier
    // weighs exactly 100 percent.
    default: return 100;
  }
}

U128 Market::balance(const MarketAccount& account, MarketAsset asset) const {
  // Uses find because operator[] would insert a zero entry, and could not be called from a const
  // method at all.
  auto it = balances.find({account, asset});
  return it == balances.end() ? 0 : it->second;
}

const MarketPool* Market::pool(Pair p) const {
  // The key must be in lo, hi order: Btc/Slvb is a different key from Slvb/Btc and finds nothing.
  // The returned pointer refers into this Market's own map, so it survives other insertions but
  // not the removal of that pool or the end of this Market, and a copy of the Market has pools at
  // other addresses.
  auto it = pools.find(p);
  return it == pools.end() ? nullptr : &it->second;
}

const MarketOrder* Market::order(OrderId id) const {
  auto it = orders.find(id);
  return it == orders.end() ? nullptr : &it->second;
}

std::string MarketError::text() const {
  using K = Kind;
  // Both strings are built for every kind, whether its sentence uses them or not. A kind that
  // carries no asset or pair just has the defaults formatted here and then dropped.
  const std::string as(asset_name(asset));
  const std::string pr = pair_text(pair);
  switch (kind) {
    case K::ArithmeticOverflow: return "arithmetic overflow";
    case K::ZeroAmount: return "amount must be above zero";
    case K::SameAsset: return "a pair needs two different assets, got " + as + " twice";
    case K::AssetNotInPair: return as + " is not in this pair";
    case K::NoPool: return "no pool for " + pr;
    case K::PoolExists: return "pool " + pr + " already exists";
    case K::NotEnough: return "not enough " + as + ": need " + decimal_text(a) + ", have " + decimal_text(b);
    case K::PoolNotOpen: return "pool " + pr + " is not open for trading";
    case K::PoolPaused: return "swaps on pool " + pr + " are paused";
    case K::NoLiquidity: return "pool " + pr + " holds no liquidity";
    case K::PreOpeningFreeze: return "pool " + pr + " is in its pre-opening freeze";
    case K::WindowClosed: return "pool " + pr + " is open for trading: its opening window has closed";
    case K::FirstDepositNeedsBoth: return "the first deposit into " + pr + " needs both assets";
    case K::NoReferencePrice:
      return "pool " + pr + " has no reference price; it can't take a first deposit or trade";
    case K::OffReference:
      // The field order is a contract with the factories: a is the measured value and b the limit,
      // so numbers(OffReference, 51, 50) reads as 51 bps above the 50 bps limit. Swapped arguments
      // would still compile.
      return "price is " + decimal_text(a) + " bps from the reference, above the " + decimal_text(b) + " bps limit";
    case K::NoSlvbDepositsUnderCaps:
      return "pools without SLVB take no deposits while the deposit caps apply (ADR 0085)";
    case K::OutsideGuardBand: return "the trade would move the price outside the " + decimal_text(a) + " bps guard band";
    case K::PriceMoveTooLarge:
      return "the trade would move the pool price " + decimal_text(a) + " bps, above the " + decimal_text(b) +
             " bps limit";
    case K::PoolCannotSupply: return "the pool can't supply that much";
    case K::TooSmall: return "the trade is too small to return anything";
    case K::SlippageLimit: return "slippage limit hit: would get " + decimal_text(a) + ", limit " + decimal_text(b);
    case K::NoRoute: return "no route from " + as + " to " + std::string(asset_name(asset2));
    // The error holds a bare 64-bit id, and the wrapper type picks the debug_text overload: 3
    // prints as LotId(3) here, while UnknownOrder wraps its id as an OrderId.
    case K::UnknownPosition: return "unknown position " + debug_text(LotId{id});
    case K::NotOwner: return debug_text(account) + " is not the owner";
    case K::TimeWentBackwards: return "time went backwards";
    case K::NoUsdPrice: return "no USD price for " + as;
    case K::TooManyOrders: return "at most " + decimal_text(a) + " open orders per user";
    case K::BadExpiry: return "order expiry must be between 1 and 90 days";
    case K::UnknownOrder: return "unknown order " + debug_text(OrderId{id});
    case K::QuoteStale: return "the pool changed since the quote was made";
    case K::DevFundNoLiquidity: return "the dev fund never provides pool liquidity";
    case K::ZeroPrice: return "price must be above zero";
  }
  // Every enumerator returns above, so only a kind value outside the enum gets here.
  return "unknown market error";
}

}  // namespace solvenby::market
