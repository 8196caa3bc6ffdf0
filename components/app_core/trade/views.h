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
Result<std::vector<MarketView>, std::string> markets(TestMarket& tm, std::uint64_t now);
Result<std::vector<MarketBalance>, std::string> market_balances(TestMarket& tm, std::uint64_t now);
Result<MarketBook, std::string> market_book(TestMarket& tm, std::uint64_t now, std::string_view market);
Result<std::vector<MarketOpening>, std::string> market_opening(TestMarket& tm, std::uint64_t now);
Result<std::vector<OrderView>, std::string> my_orders(TestMarket& tm, std::uint64_t now);

}  // namespace solvenby::trade
