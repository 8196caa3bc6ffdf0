// The test market's shared data model: assets, pairs, ids, accounts, the fee
// schedule, pools with their positions and opening windows, orders, trade
// quotes, events, the whole engine state and its error with the sentences
// the app shows. Plain values, copied whole by every mutating operation so
// that a failure leaves the live state untouched; no locks, the one owner
// serialises every call.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/amount.h"
#include "common/checked_math.h"
#include "common/result.h"
#include "common/uint256.h"

namespace solvenby::market {

using U128 = amount::U128;
inline constexpr U128 kU128Max = ~U128{0};
inline constexpr std::uint64_t kU64Max = ~std::uint64_t{0};
// Prices are fixed point with 18 decimals.
inline constexpr U128 kPriceScale = 1'000'000'000'000'000'000ULL;

enum class MarketAsset : std::uint8_t { Slvb = 0, Btc = 1, Eth = 2, Xmr = 3, Ltc = 4, Doge = 5, Usdc = 6 };
inline constexpr std::array<MarketAsset, 7> kAssets = {MarketAsset::Slvb, MarketAsset::Btc,  MarketAsset::Eth,
                                                       MarketAsset::Xmr,  MarketAsset::Ltc,  MarketAsset::Doge,
                                                       MarketAsset::Usdc};

std::string_view asset_name(MarketAsset a);
// Base units per coin: 10 to the power of the asset's decimals.
U128 asset_unit(MarketAsset a);

// Two different assets, lo's index below hi's.
struct Pair {
  MarketAsset lo = MarketAsset::Slvb;
  MarketAsset hi = MarketAsset::Slvb;
  friend auto operator<=>(const Pair&, const Pair&) = default;
};
// The pair of two assets in index order (equal assets stay equal).
Pair sorted_pair(MarketAsset a, MarketAsset b);
std::string pair_text(Pair p);  // "SLVB/BTC"

struct UserId {
  std::uint64_t value = 0;
  friend auto operator<=>(const UserId&, const UserId&) = default;
};
struct LotId {
  std::uint64_t value = 0;
  friend auto operator<=>(const LotId&, const LotId&) = default;
};
struct OrderId {
  std::uint64_t value = 0;
  friend auto operator<=>(const OrderId&, const OrderId&) = default;
};
std::string debug_text(UserId id);   // "UserId(7)"
std::string debug_text(LotId id);    // "LotId(7)"
std::string debug_text(OrderId id);  // "OrderId(7)"

// Ordered by kind in declaration order, then by user id.
struct MarketAccount {
  enum class Kind : std::uint8_t { User = 0, DevFund = 1, LpFund = 2 };
  Kind kind = Kind::User;
  UserId user{};  // zero for the two funds

  static MarketAccount of_user(std::uint64_t id) { return {Kind::User, UserId{id}}; }
  static MarketAccount dev_fund() { return {Kind::DevFund, UserId{}}; }
  static MarketAccount lp_fund() { return {Kind::LpFund, UserId{}}; }
  bool is_user() const { return kind == Kind::User; }
  friend auto operator<=>(const MarketAccount&, const MarketAccount&) = default;
};
std::string debug_text(const MarketAccount& a);  // "User(UserId(1))", "DevFund", "LpFund"

std::string decimal_text(U128 v);

// Rates in basis points of 10,000.
struct FeeSchedule {
  U128 pool_rate_bps = 30;
  U128 own_liquidity_rate_bps = 20;
  U128 dev_rate_bps = 5;
  U128 lp_fund_rate_bps = 5;
  friend bool operator==(const FeeSchedule&, const FeeSchedule&) = default;
};

struct FeeSplit {
  U128 total = 0;
  U128 pool_part = 0;
  U128 dev_part = 0;
  U128 lp_fund_part = 0;
  friend bool operator==(const FeeSplit&, const FeeSplit&) = default;
};

// Per side of a pool: index 0 the lo asset, 1 the hi asset.
using Amounts = std::array<U128, 2>;
using Accumulators = std::array<U256, 2>;

struct ReferencePrice {
  enum class Kind : std::uint8_t { Unset, Set, Unguarded };
  Kind kind = Kind::Unset;
  U128 price = 0;     // hi base units per lo base unit, scaled by 10^18
  U128 band_bps = 0;
  friend bool operator==(const ReferencePrice&, const ReferencePrice&) = default;
};

inline constexpr std::uint8_t kNoTier = 255;

struct LiquidityPosition {
  MarketAccount owner{};
  std::uint64_t commitment_ends_at = 0;
  std::uint8_t tier = kNoTier;
  U128 shares = 0;
  Accumulators snapshot{};
  Amounts owed{};
  Amounts bonus{};
  std::uint64_t deposited_at = 0;
  std::uint64_t warm_until = 0;
  bool earning = false;
  friend bool operator==(const LiquidityPosition&, const LiquidityPosition&) = default;
};
// The weight multiplier in percent: 125, 150, 200 for tiers 0 to 2, else 100.
U128 tier_multiplier(std::uint8_t tier);

struct WindowDeposit {
  Amounts amounts{};
  std::uint64_t last_at = 0;
  friend bool operator==(const WindowDeposit&, const WindowDeposit&) = default;
};

struct MarketPool {
  std::optional<Amounts> opening_totals;
  ReferencePrice reference{};
  bool direct = false;
  std::uint64_t open_height = 0;
  Amounts reserves{};
  U128 total_shares = 0;
  Amounts window_totals{};
  Amounts fees_collected{};
  Accumulators fee_per_weight{};
  Accumulators fee_remainder{};
  Amounts pending_fees{};
  U128 total_weight = 0;
  std::map<LotId, LiquidityPosition> positions;
  std::map<MarketAccount, WindowDeposit> window;
  std::uint32_t extensions = 0;
  Pair pair{};
  bool open_for_trading = false;
  bool paused = false;
  friend bool operator==(const MarketPool&, const MarketPool&) = default;
};

struct OrderKind {
  enum class Tag : std::uint32_t { Limit = 0, StopLoss = 1 };
  Tag tag = Tag::Limit;
  U128 first = 0;   // a limit's price, a stop's trigger
  U128 second = 0;  // a stop's price

  static OrderKind limit(U128 price) { return {Tag::Limit, price, 0}; }
  static OrderKind stop_loss(U128 trigger, U128 price) { return {Tag::StopLoss, trigger, price}; }
  // The least amount bought per base unit sold, scaled by 10^18.
  U128 price() const { return tag == Tag::Limit ? first : second; }
  friend bool operator==(const OrderKind&, const OrderKind&) = default;
};

struct OrderRequest {
  OrderKind kind{};
  std::optional<std::uint64_t> expiry;  // seconds; none is 30 days
  U128 amount = 0;
  MarketAsset sell = MarketAsset::Slvb;
  MarketAsset buy = MarketAsset::Slvb;
};

struct MarketOrder {
  OrderKind kind{};
  MarketAccount owner{};
  U128 amount = 0;
  OrderId id{};
  std::uint64_t created_at = 0;
  std::uint64_t expires_at = 0;
  Pair pair{};
  bool triggered = false;
  MarketAsset sell = MarketAsset::Slvb;
  MarketAsset buy = MarketAsset::Slvb;
  friend bool operator==(const MarketOrder&, const MarketOrder&) = default;
};

struct TradeHop {
  FeeSplit fee{};
  Amounts reserves_before{};
  U128 gross_in = 0;
  U128 net_in = 0;
  U128 out = 0;
  U128 price_move_bps = 0;
  Pair pair{};
  MarketAsset input = MarketAsset::Slvb;
  MarketAsset output = MarketAsset::Slvb;
  friend bool operator==(const TradeHop&, const TradeHop&) = default;
};

struct TradeQuote {
  U128 amount_in = 0;
  U128 amount_out = 0;
  U128 impact_bps = 0;
  std::vector<MarketAsset> route;
  std::vector<TradeHop> hops;
  bool high_impact = false;
  friend bool operator==(const TradeQuote&, const TradeQuote&) = default;
};

struct MarketEvent {
  enum class Kind : std::uint8_t { Triggered, Filled, Expired };
  Kind kind = Kind::Triggered;
  OrderId id{};
  U128 amount = 0;  // Filled: paid; Expired: refunded
  U128 got = 0;     // Filled only
  MarketAccount owner{};
  friend bool operator==(const MarketEvent&, const MarketEvent&) = default;
};

struct MarketClock {
  std::uint64_t height = 0;
  std::uint64_t now = 0;
  friend bool operator==(const MarketClock&, const MarketClock&) = default;
};

// The one engine state, with the values the app creates it with.
struct Market {
  std::optional<std::uint64_t> prices_at;
  FeeSchedule fee{};
  U128 opening_min_slvb_total = 100'000'000'000;
  U128 opening_min_other_usd = 5'000'000'000;
  U128 max_depositor_share_pct = 25;
  U128 min_slvb_deposit = 1'000'000'000;
  U128 min_other_deposit_usd = 50'000'000;
  U128 user_cap_usd = 500'000'000;
  U128 total_cap_usd = 25'000'000'000;
  bool deposit_caps_apply = true;
  std::uint64_t opening_height = 2016;
  std::uint64_t depositors_needed = 10;
  std::optional<MarketClock> clock;
  std::vector<MarketEvent> events;
  std::map<std::pair<MarketAccount, MarketAsset>, U128> balances;
  std::map<Pair, MarketPool> pools;
  std::map<OrderId, MarketOrder> orders;
  std::uint64_t next_position_id = 1;
  std::uint64_t next_order = 1;
  std::map<MarketAsset, U128> deposited;
  std::map<MarketAsset, U128> usd_prices;

  U128 balance(const MarketAccount& account, MarketAsset asset) const;
  const MarketPool* pool(Pair pair) const;
  const MarketOrder* order(OrderId id) const;
  friend bool operator==(const Market&, const Market&) = default;
};

using PriceMap = std::map<MarketAsset, U128>;

struct MarketError {
  enum class Kind : std::uint8_t {
    ArithmeticOverflow,
    ZeroAmount,
    SameAsset,
    AssetNotInPair,
    NoPool,
    PoolExists,
    NotEnough,
    PoolNotOpen,
    PoolPaused,
    NoLiquidity,
    PreOpeningFreeze,
    WindowClosed,
    FirstDepositNeedsBoth,
    NoReferencePrice,
    OffReference,
    NoSlvbDepositsUnderCaps,
    OutsideGuardBand,
    PriceMoveTooLarge,
    PoolCannotSupply,
    TooSmall,
    SlippageLimit,
    NoRoute,
    UnknownPosition,
    NotOwner,
    TimeWentBackwards,
    NoUsdPrice,
    TooManyOrders,
    BadExpiry,
    UnknownOrder,
    QuoteStale,
    DevFundNoLiquidity,
    ZeroPrice,
  };
  Kind kind = Kind::ArithmeticOverflow;
  // The values a variant carries; the others stay at their defaults.
  MarketAsset asset = MarketAsset::Slvb;
  MarketAsset asset2 = MarketAsset::Slvb;
  Pair pair{};
  U128 a = 0;
  U128 b = 0;
  U128 c = 0;
  std::uint64_t id = 0;
  MarketAccount account{};

  static MarketError overflow() { return {Kind::ArithmeticOverflow}; }
  static MarketError plain(Kind k) { return {k}; }
  static MarketError with_asset(Kind k, MarketAsset x) { return {.kind = k, .asset = x}; }
  static MarketError with_pair(Kind k, Pair p) { return {.kind = k, .pair = p}; }
  static MarketError not_enough(MarketAsset x, U128 need, U128 have) {
    return {.kind = Kind::NotEnough, .asset = x, .a = need, .b = have};
  }
  static MarketError numbers(Kind k, U128 x, U128 y = 0) { return {.kind = k, .a = x, .b = y}; }
  static MarketError no_route(MarketAsset from, MarketAsset to) {
    return {.kind = Kind::NoRoute, .asset = from, .asset2 = to};
  }
  static MarketError with_id(Kind k, std::uint64_t v) { return {.kind = k, .id = v}; }
  static MarketError not_owner(const MarketAccount& who) { return {.kind = Kind::NotOwner, .account = who}; }

  // The sentence shown to the user.
  std::string text() const;
  friend bool operator==(const MarketError&, const MarketError&) = default;
};

template <class T>
using MarketResult = Result<T, MarketError>;

// Checked 128-bit steps; every overflow is an error.
inline MarketResult<U128> add(U128 x, U128 y) {
  U128 r;
  if (__builtin_add_overflow(x, y, &r)) return fail(MarketError::overflow());
  return r;
}
inline MarketResult<U128> sub(U128 x, U128 y) {
  if (y > x) return fail(MarketError::overflow());
  return x - y;
}
inline MarketResult<U128> mul(U128 x, U128 y) {
  U128 r;
  if (__builtin_mul_overflow(x, y, &r)) return fail(MarketError::overflow());
  return r;
}
inline MarketResult<U128> mul_div(U128 x, U128 y, U128 d) {
  auto r = amount::mul_div_u128(x, y, d);
  if (!r) return fail(MarketError::overflow());
  return *r;
}
inline MarketResult<U128> mul_div_ceil(U128 x, U128 y, U128 d) {
  auto r = amount::mul_div_ceil_u128(x, y, d);
  if (!r) return fail(MarketError::overflow());
  return *r;
}

}  // namespace solvenby::market
