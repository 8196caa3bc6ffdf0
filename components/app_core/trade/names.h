// The test market's words for the user: tickers and decimals of its assets,
// pair names, prices per whole coin against the engine's prices between base
// units, their short text, amounts read and written at an asset's decimals,
// the built-in US-dollar prices, and the sentence of each engine failure.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "contract/message.h"
#include "market/types.h"

namespace solvenby::trade {

using market::MarketAsset;
using market::U128;

inline constexpr contract::FixedMessage kTestNetworksOnlySaid{"refusals.marketTestOnly"};
inline constexpr contract::FixedMessage kMarketUnknownSaid{"refusals.marketUnknown"};

std::string_view ticker(MarketAsset a);
unsigned decimals(MarketAsset a);

// The asset whose ticker the text is, exactly; else "{text} isn't traded here.".
MessageOr<MarketAsset> parse_asset(std::string_view text);
// "BASE/QUOTE" with white space allowed around each ticker, base the lower
// index; else the asset's error or kMarketUnknownSaid.
MessageOr<std::pair<MarketAsset, MarketAsset>> parse_market(std::string_view text);
// "{a}/{b}" in the order given.
std::string market_name(MarketAsset a, MarketAsset b);

// A price per whole coin (18 decimals) as the engine's price between base
// units, rounded up or down where decimals are dropped; nothing on overflow.
std::optional<U128> price_to_units(U128 price, MarketAsset base, MarketAsset quote, bool upward);
// The engine's price as a price per whole coin, rounded down; nothing on
// overflow.
std::optional<U128> price_from_units(U128 price, MarketAsset base, MarketAsset quote);
// A value with 18 decimals in at most 10 significant digits.
std::string format_amount(U128 value);

// An amount of the asset in its decimals.
std::string amount_text(U128 units, MarketAsset a);
// Reads an amount or price with the market's rule (a "+" and zero
// accepted); `message` is the whole refusal.
MessageOr<U128> read_units(std::string_view text, unsigned decimals, const contract::Message& message);

// The built-in US-dollar prices, micro-dollars per whole coin.
const market::PriceMap& usd_prices();
// floor(dollars x 10^6 x 10^decimals / price); the engine's overflow error.
market::MarketResult<U128> amount_for_dollars(MarketAsset a, U128 dollars);

// The sentence shown for an engine failure, with its phrase.
contract::Message error_text(const market::MarketError& e);

}  // namespace solvenby::trade
