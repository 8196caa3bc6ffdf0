// The engine's operations over the whole Market: the clock step, prices and
// deposits under the US-dollar caps, pools and liquidity, orders, quotes and
// trades. Every mutating operation but settle_orders makes its whole change
// or fails and leaves the market as it was: the dated ones copy it, run the
// clock step, do their work and commit the copy only on success; apply_hops
// and apply_quote hold their changes back until every step has passed.
#pragma once

#include <optional>
#include <vector>

#include "market/fee.h"
#include "market/pool.h"
#include "market/types.h"

namespace solvenby::market {

inline constexpr std::uint64_t kPricesFreshSeconds = 3'600;
inline constexpr std::uint64_t kDefaultExpirySeconds = 2'592'000;
inline constexpr std::uint64_t kMinExpirySeconds = 86'400;
inline constexpr std::uint64_t kMaxExpirySeconds = 7'776'000;
inline constexpr std::size_t kMaxOpenOrders = 50;
inline constexpr U128 kHighImpactBps = 499;

// Clock step (run on a copy by every mutating operation).
MarketResult<void> tick(Market& market, std::uint64_t height, std::uint64_t now);
// Installs new prices, runs the clock step and settles every pool's orders.
MarketResult<void> refresh(Market& market, const PriceMap& usd_prices, std::uint64_t height, std::uint64_t now);

struct CreditOutcome {
  U128 credited = 0;
  U128 refused = 0;
  friend bool operator==(const CreditOutcome&, const CreditOutcome&) = default;
};
MarketResult<CreditOutcome> deposit(Market& market, const MarketAccount& account, MarketAsset asset, U128 amount,
                                    const PriceMap& prices, std::uint64_t height, std::uint64_t now);
MarketResult<void> debit(Market& market, const MarketAccount& account, MarketAsset asset, U128 amount);
MarketResult<void> credit(Market& market, const MarketAccount& account, MarketAsset asset, U128 amount);

struct Holdings {
  U128 mine = 0;
  U128 all = 0;
  friend bool operator==(const Holdings&, const Holdings&) = default;
};
MarketResult<Holdings> holdings_usd(const Market& market, UserId user, const PriceMap& prices);

MarketResult<U128> usd_value(const PriceMap& prices, MarketAsset asset, U128 amount);
MarketResult<U128> usd_value_ceil(const PriceMap& prices, MarketAsset asset, U128 amount);
MarketResult<U128> amount_for_usd(const PriceMap& prices, MarketAsset asset, U128 usd);
MarketResult<U128> amount_for_usd_ceil(const PriceMap& prices, MarketAsset asset, U128 usd);
bool prices_fresh(const Market& market, std::uint64_t now);

// Pools.
MarketResult<void> create_pool(Market& market, MarketAsset lo, MarketAsset hi);
MarketResult<void> apply_hops(Market& market, const std::vector<TradeHop>& hops);

// Liquidity and the opening window.
struct DepositOutcome {
  enum class Kind : std::uint8_t { Window, Position };
  Kind kind = Kind::Window;
  LotId lot{};
  U128 shares = 0;
  Amounts taken{};
  friend bool operator==(const DepositOutcome&, const DepositOutcome&) = default;
};
MarketResult<DepositOutcome> add_liquidity(Market& market, const MarketAccount& account, MarketAsset lo,
                                           MarketAsset hi, Amounts amounts, std::optional<U128> reference,
                                           std::uint64_t height, std::uint64_t now);
struct Readiness {
  bool ready = false;
  Amounts minimums{};
};
Readiness opening_ready(const Market& market, const MarketPool& pool, std::uint64_t height, std::uint64_t now);
struct OpeningStatus {
  Amounts totals{};
  Amounts reserves{};
  std::array<std::uint64_t, 2> counted{};
  friend bool operator==(const OpeningStatus&, const OpeningStatus&) = default;
};
MarketResult<std::optional<OpeningStatus>> opening_status(const Market& market, MarketAsset lo, MarketAsset hi,
                                                          std::uint64_t now);

// Orders.
MarketResult<OrderId> place_order(Market& market, const MarketAccount& account, const OrderRequest& request,
                                  std::uint64_t height, std::uint64_t now);
MarketResult<U128> cancel_order(Market& market, const MarketAccount& account, OrderId id, std::uint64_t height,
                                std::uint64_t now);
MarketResult<void> settle_orders(Market& market, Pair pair);

// Trades.
MarketResult<TradeQuote> quote_route(const Market& market, const MarketAccount& account,
                                     const std::vector<MarketAsset>& route, bool exact_output, U128 amount);
MarketResult<TradeQuote> best_route(const Market& market, const MarketAccount& account, MarketAsset from,
                                    MarketAsset to, bool exact_output, U128 amount);
MarketResult<void> apply_quote(Market& market, const MarketAccount& account, const TradeQuote& quote);
MarketResult<TradeQuote> execute_trade(Market& market, const MarketAccount& account,
                                       const std::vector<MarketAsset>& route, bool exact_output, U128 amount,
                                       U128 limit, std::uint64_t height, std::uint64_t now);

}  // namespace solvenby::market
