// The test market's read-only views: its fee rates, its markets, the
// wallet's test balances, one market's order book, the pools still in their
// opening and the wallet's waiting orders. All but market_info first bring
// the market up to `now` (expiries, settlements, fills).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/trade/records.h"
#include "app_core/trade/test_market.h"
#include "common/result.h"

namespace solvenby::trade {

MarketInfo market_info(const TestMarket& tm);
MessageOr<std::vector<MarketView>> markets(TestMarket& tm, std::uint64_t now);
MessageOr<std::vector<MarketBalance>> market_balances(TestMarket& tm, std::uint64_t now);
MessageOr<MarketBook> market_book(TestMarket& tm, std::uint64_t now, std::string_view market);
MessageOr<std::vector<MarketOpening>> market_opening(TestMarket& tm, std::uint64_t now);
MessageOr<std::vector<OrderView>> my_orders(TestMarket& tm, std::uint64_t now);

}  // namespace solvenby::trade
