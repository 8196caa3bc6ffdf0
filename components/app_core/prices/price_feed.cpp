#include "app_core/prices/price_feed.h"

#include <algorithm>
#include <string>
#include <utility>

#include "http/json_answer.h"

namespace solvenby::price {

namespace {

using Json = nlohmann::json;

constexpr Usd kUsdMax = ~Usd(0);
constexpr std::size_t kMaxWholeDigits = 12;
constexpr std::size_t kMaxFractionDigits = 18;
constexpr std::size_t kCountedFractionDigits = 6;

// A key of an object; null for anything else.
const Json* member(const Json* v, const char* key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  const auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}

// The first element of a non-empty array; null for anything else.
const Json* first(const Json* v) {
  if (v == nullptr || !v->is_array() || v->empty()) return nullptr;
  return &(*v)[0];
}

std::string joined(const std::string& base, std::string_view path) {
  std::string url = base;
  if (url.ends_with('/')) url.pop_back();
  url += path;
  return url;
}

PriceSource spot(const PriceService& s, const char* pair) {
  return {s.name, joined(s.base_url, std::string("/v2/prices/") + pair + "/spot"),
          [](const Json& j) { return member(member(&j, "data"), "amount"); }, false};
}

// The ticker is asked for one pair name and answers under another.
PriceSource ticker(const PriceService& s, const char* asked, std::string answered) {
  return {s.name, joined(s.base_url, std::string("/0/public/Ticker?pair=") + asked),
          [answered = std::move(answered)](const Json& j) {
            return first(member(member(member(&j, "result"), answered.c_str()), "c"));
          },
          false};
}

PriceSource last_price(const PriceService& s, const char* pair) {
  return {s.name, joined(s.base_url, std::string("/api/v2/ticker/") + pair + "/"),
          [](const Json& j) { return member(&j, "last"); }, false};
}

// The text a price is read from: a string, or with number_ok a number's
// shortest decimal text.
std::optional<std::string> price_text(const Json& v, bool number_ok) {
  if (v.is_string()) return v.get<std::string>();
  if (!number_ok) return std::nullopt;
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number()) return v.dump();  // negative or a fraction: parse_usd judges it
  return std::nullopt;
}

std::optional<Usd> fetch_one(const http::HttpClient& client, const PriceSource& source,
                             std::chrono::milliseconds timeout) {
  http::RequestOptions options;
  options.timeout = timeout;
  options.max_body = kMaxAnswer;
  options.plain_http = http::PlainHttp::never;
  const auto answer = client.get(source.url, options);
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  // A ticker's figures may be negative (a day's change) beside the price.
  const auto json = http::read_json_answer(ByteView(answer->body), {.negative_integers = true});
  if (!json || !source.extract) return std::nullopt;
  const Json* value = source.extract(*json);
  if (value == nullptr) return std::nullopt;
  const auto text = price_text(*value, source.number_ok);
  if (!text) return std::nullopt;
  return parse_usd(*text);
}

}  // namespace

std::vector<PriceSource> sources(Coin coin, const PriceServices& s) {
  switch (coin) {
    case Coin::bitcoin:
      return {spot(s.spot, "BTC-USD"), ticker(s.ticker, "XBTUSD", "XXBTZUSD"),
              last_price(s.last_price, "btcusd")};
    case Coin::litecoin:
      return {spot(s.spot, "LTC-USD"), ticker(s.ticker, "LTCUSD", "XLTCZUSD"),
              last_price(s.last_price, "ltcusd")};
    case Coin::solana:
      return {spot(s.spot, "SOL-USD"), ticker(s.ticker, "SOLUSD", "SOLUSD"),
              last_price(s.last_price, "solusd")};
    case Coin::ether:
      return {spot(s.spot, "ETH-USD"), ticker(s.ticker, "ETHUSD", "XETHZUSD"),
              last_price(s.last_price, "ethusd")};
    case Coin::usdc:
      return {spot(s.spot, "USDC-USD"), ticker(s.ticker, "USDCUSD", "USDCUSD"),
              last_price(s.last_price, "usdcusd")};
    case Coin::monero: {
      PriceSource array{s.array_ticker.name, joined(s.array_ticker.base_url, "/v2/ticker/tXMRUSD"),
                        [](const Json& j) -> const Json* {
                          if (!j.is_array() || j.size() <= 6) return nullptr;
                          return &j[6];
                        },
                        true};
      PriceSource book{s.order_book.name,
                       joined(s.order_book.base_url,
                              "/api/v1/market/orderbook/level1?symbol=XMR-USDT"),
                       [](const Json& j) { return member(member(&j, "data"), "price"); }, false};
      return {ticker(s.ticker, "XMRUSD", "XXMRZUSD"), std::move(array), std::move(book)};
    }
  }
  return {};
}

std::optional<Usd> parse_usd(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() || whole.size() > kMaxWholeDigits || fraction.size() > kMaxFractionDigits)
    return std::nullopt;
  const auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(fraction)) return std::nullopt;
  Usd price = 0;
  for (const char c : whole) price = price * 10 + static_cast<unsigned>(c - '0');
  for (std::size_t i = 0; i < kCountedFractionDigits; ++i) {
    price = price * 10 + (i < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0u);
  }
  if (price == 0) return std::nullopt;
  return price;
}

PriceOutcome agree(std::vector<Usd> prices) {
  if (prices.size() < 2) return {PriceOutcome::Kind::too_few, 0};
  std::sort(prices.begin(), prices.end());
  const std::size_t n = prices.size();
  Usd median = prices[n / 2];
  if (n % 2 == 0) {
    const Usd a = prices[n / 2 - 1];
    const Usd b = prices[n / 2];
    median = a / 2 + b / 2 + (a % 2 + b % 2) / 2;
  }
  if (median > kUsdMax / 200) return {PriceOutcome::Kind::disagree, 0};
  const Usd tolerance = median * 200 / 10'000;
  for (const Usd p : prices) {
    const Usd off = p > median ? p - median : median - p;
    if (off > tolerance) return {PriceOutcome::Kind::disagree, 0};
  }
  return {PriceOutcome::Kind::agreed, median};
}

FetchResult fetch_price(const http::HttpClient& client, const std::vector<PriceSource>& sources,
                        std::chrono::milliseconds timeout) {
  FetchResult result;
  std::vector<Usd> prices;
  for (const PriceSource& source : sources) {
    if (const auto p = fetch_one(client, source, timeout)) {
      prices.push_back(*p);
    } else {
      result.failed.push_back(source.name);
    }
  }
  result.outcome = agree(std::move(prices));
  return result;
}

}  // namespace solvenby::price
