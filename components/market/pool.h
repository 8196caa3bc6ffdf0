// One pool's own rules: its prices, the end of a swap step with its limits,
// fee accrual and the positions' entitlement, the opening window with its
// depositor caps and settlement, proportional deposits into an open pool and
// the pool's part of the clock step. Pure functions over a MarketPool; one
// that changes the pool either does all of its change or fails and leaves
// the pool (and the id counter it is given) as it was.
#pragma once

#include <optional>
#include <vector>

#include "market/types.h"

namespace solvenby::market {

// floor(a * 10^18 / b); nothing when b is zero or the quotient overflows.
std::optional<U128> price_of(U128 a, U128 b);
// The distance in bps between the price a/b (scaled by 10^18) and reference.
MarketResult<U128> deviation_bps(U128 a, U128 b, U128 reference);

}  // namespace solvenby::market

namespace solvenby::market::pool {

inline constexpr U128 kMaxPriceMoveBps = 2'000;
inline constexpr std::uint64_t kFreezeBlocks = 1'440;
inline constexpr std::uint64_t kExtensionBlocks = 11'880;
inline constexpr std::uint64_t kWarmUpSeconds = 86'400;
inline constexpr U128 kReferenceLimitBps = 50;

// The side (0 lo, 1 hi) of an asset in the pool, if it is one.
std::optional<int> side_of(const MarketPool& pool, MarketAsset asset);

// Price of one lo base unit in hi base units, scaled by 10^18.
std::optional<U128> pool_price(const MarketPool& pool);

// The fee threshold of account trading asset into pool: its earning share
// of that asset's reserve.
MarketResult<U128> earning_liquidity_value(const MarketPool& pool, const MarketAccount& account, MarketAsset asset);

// Adds the pool part of a fee paid on side; a zero amount flushes fees
// waiting for weight.
MarketResult<void> accrue_fee(MarketPool& pool, int side, U128 amount, bool record);
// floor(weight * delta / 10^18).
MarketResult<U128> fee_for_weight(U128 weight, const U256& delta);
// Brings a position's owed fees up to the pool's accumulators.
MarketResult<void> bring_up_to_date(const Accumulators& fee_per_weight, LiquidityPosition& position);
// Per side, owed plus what bringing the position up to date would add.
MarketResult<Amounts> position_fees(const MarketPool& pool, LotId id);

// The step's limits and its hop; the pool is not changed.
MarketResult<TradeHop> finish_swap(const MarketPool& pool, int in_side, U128 gross_in, U128 net_in, U128 out,
                                   const FeeSplit& fee);

// Opening window.
MarketResult<void> add_window_deposit(MarketPool& pool, const MarketAccount& account, Amounts amounts,
                                      std::uint64_t height, std::uint64_t now);
MarketResult<Amounts> depositor_caps(const MarketPool& pool, U128 pct);

struct Refund {
  MarketAccount account{};
  U128 amount = 0;
  MarketAsset asset = MarketAsset::Slvb;
  friend bool operator==(const Refund&, const Refund&) = default;
};
struct NewPosition {
  MarketAccount account{};
  U128 shares = 0;
  std::uint64_t deposited_at = 0;
  friend bool operator==(const NewPosition&, const NewPosition&) = default;
};
struct OpeningSettlement {
  Amounts totals{};
  Amounts reserves{};
  std::array<std::uint64_t, 2> counted{};
  std::vector<Refund> refunds;
  std::vector<NewPosition> positions;
  friend bool operator==(const OpeningSettlement&, const OpeningSettlement&) = default;
};
MarketResult<std::optional<OpeningSettlement>> settle_window(const MarketPool& pool, Amounts minimums, U128 pct);

struct AddedPosition {
  U128 shares = 0;
  Amounts used{};
};
// Mints a position under id for a deposit of up to amounts.
MarketResult<AddedPosition> add_to_open_pool(MarketPool& pool, LotId id, const MarketAccount& account,
                                             Amounts amounts, std::optional<U128> reference, std::uint64_t now);

struct WindowRules {
  U128 max_depositor_share_pct = 25;
  std::uint64_t depositors_needed = 10;
};
// The pool's part of a clock step: opening or extending the window, tier
// ends and warm-ups, the flush of waiting fees. Gives the refunds to credit.
MarketResult<std::vector<Refund>> pool_tick(MarketPool& pool, std::uint64_t height, std::uint64_t now,
                                            std::uint64_t& next_position_id, bool ready, Amounts minimums,
                                            const WindowRules& rules);

}  // namespace solvenby::market::pool
