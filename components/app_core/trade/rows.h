// The rows the test market's replies are made of: the wallet's balance
// lines, the two sides of an order book, the fee of each hop of a quoted
// trade and the views of the wallet's waiting orders.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app_core/trade/names.h"
#include "app_core/trade/records.h"
#include "market/types.h"

namespace solvenby::trade {

inline constexpr std::size_t kBookLevels = 10;

// Seven lines in asset order: the wallet's balance of each, with the dollar
// price of one coin (SLVB's as given, 18 decimals; the others fixed).
std::vector<MarketBalance> balance_lines(const market::Market& m, std::optional<U128> slvb_usd);
// Level price (18 decimals) to total in base units; at most kBookLevels
// levels, asks from the lowest price up, bids from the highest down.
std::vector<BookLevel> ask_levels(const std::map<U128, U128>& levels, MarketAsset base);
std::vector<BookLevel> bid_levels(const std::map<U128, U128>& levels, MarketAsset base);
// One fee per hop, in route order.
std::vector<TradeFee> fee_lines(const std::vector<market::TradeHop>& hops);
// The wallet's waiting orders in id order, their days left counted at `time`.
std::vector<OrderView> order_views(const market::Market& m, std::uint64_t time);

}  // namespace solvenby::trade
