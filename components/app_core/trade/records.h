// The test market's reply records as the page reads them: texts for every
// amount and price, tickers for the assets. Plain aggregates; the contract
// schema writes them, key by key in member order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvenby::trade {

struct MarketInfo {
  std::string fee_rate;
  std::string pool_fee_rate;
  std::string protocol_fee_rate;
  bool test_market = true;
  bool operator==(const MarketInfo&) const = default;
};

struct MarketView {
  std::string base;
  std::string quote;
  bool trading = false;
  std::optional<std::string> price;
  std::string reserve_base;
  std::string reserve_quote;
  std::string depth_usd;
  bool operator==(const MarketView&) const = default;
};

struct MarketBalance {
  std::string coin;
  std::string balance;
  std::optional<std::string> usd;
  bool operator==(const MarketBalance&) const = default;
};

struct BookLevel {
  std::string price;
  std::string total;
  bool operator==(const BookLevel&) const = default;
};

struct MarketBook {
  std::vector<BookLevel> asks;  // lowest price first
  std::vector<BookLevel> bids;  // highest price first
  bool operator==(const MarketBook&) const = default;
};

struct MarketOpening {
  std::string market;
  std::uint64_t open_height = 0;
  std::string slvb;
  std::string other;
  std::string other_coin;
  std::optional<std::string> price;
  std::uint64_t depositors_slvb = 0;
  std::uint64_t depositors_other = 0;
  std::uint64_t depositors_needed = 0;
  bool operator==(const MarketOpening&) const = default;
};

struct OrderView {
  std::string id;
  std::string kind;  // "limit-buy", "limit-sell", "stop-loss"
  std::string market;
  std::string amount;         // "{amount} {ticker}" of what it sells
  std::string trigger_price;  // "{price} {quote ticker}", or "—"
  std::string expires;        // "1 day", "{n} days"
  bool operator==(const OrderView&) const = default;
};

struct OrderPreview {
  std::uint64_t id = 0;
  std::string kind;
  std::string market;
  std::string holds;
  std::string holds_coin;
  std::string price;
  std::optional<std::string> trigger;
  std::uint64_t expires_days = 0;
  std::string sentence;
  bool operator==(const OrderPreview&) const = default;
};

struct TradeFee {
  std::string pool;
  std::string fee;
  std::string coin;
  bool operator==(const TradeFee&) const = default;
};

struct TradePreview {
  std::uint64_t id = 0;
  std::vector<std::string> route;
  std::string pay;
  std::string pay_coin;
  std::string receive;
  std::string receive_coin;
  std::string minimum;
  std::string rate;
  std::vector<TradeFee> fees;
  std::string price_impact_pct;
  bool impact_warning = false;
  std::string sentence;
  bool operator==(const TradePreview&) const = default;
};

struct TradeResult {
  std::string paid;
  std::string paid_coin;
  std::string received;
  std::string received_coin;
  bool operator==(const TradeResult&) const = default;
};

}  // namespace solvenby::trade
