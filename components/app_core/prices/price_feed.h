// US-dollar prices of the other coins from three public price services per
// coin, taken only when the services agree within 2 %.
//
// Prices are unsigned 128-bit micro-dollars (millionths of a dollar),
// never floating point. The services' hosts and names come from the
// outside services record; the request paths and the reply fields are
// fixed here. fetch_price blocks on its requests (one after another, each
// with its own overall time-out and a 65,536-byte cap); the rest is pure.
// All may run on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/context/outside_services.h"
#include "common/amount.h"
#include "http/http_client.h"

namespace solvenby::price {

using Usd = amount::U128;  // micro-dollars

inline constexpr std::size_t kMaxAnswer = 65'536;
inline constexpr std::chrono::milliseconds kRequestTimeout{10'000};
// The least time between two fetches of the price thread.
inline constexpr std::uint64_t kFetchSpacing = 300;  // seconds

// One service asked for one coin's price.
struct PriceSource {
  std::string name;  // shown when it gives no price
  std::string url;   // the service's base joined with the request path
  // The JSON value that holds the price in the parsed reply, or null.
  std::function<const nlohmann::json*(const nlohmann::json&)> extract;
  bool number_ok = false;  // a JSON number counts (else only a string does)
};

struct PriceOutcome {
  enum class Kind : std::uint8_t { agreed, disagree, too_few };
  Kind kind = Kind::too_few;
  Usd price = 0;  // agreed only
  bool operator==(const PriceOutcome&) const = default;
};

struct FetchResult {
  PriceOutcome outcome;
  std::vector<std::string> failed;  // names of the services that gave no price, in order
};

enum class Coin : std::uint8_t { bitcoin, litecoin, solana, ether, usdc, monero };

// The coin's three services, in the order they are asked.
std::vector<PriceSource> sources(Coin coin, const PriceServices& services);

// A dollar text "W[.F]": 1 to 12 digits, then at most 18 fraction digits of
// which the first six count; none for anything else, and for zero.
std::optional<Usd> parse_usd(std::string_view text);

// Fewer than two prices: too few. Otherwise the median (of an even count the
// floor of the two middle prices' mean) when every price lies within 2 % of
// it, else a disagreement.
PriceOutcome agree(std::vector<Usd> prices);

// Asks each source in order through `client` (https only); a failed request,
// an error status, an answer past the cap, one that is not one JSON value,
// or a price that is missing or does not read counts the source as failed.
FetchResult fetch_price(const http::HttpClient& client, const std::vector<PriceSource>& sources,
                        std::chrono::milliseconds timeout = kRequestTimeout);

}  // namespace solvenby::price
