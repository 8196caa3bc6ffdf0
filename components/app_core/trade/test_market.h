// The app's holder of the one test market: the engine state with the
// height and time every engine call gets, the one pending preview and the
// id of the next. Built and seeded on the first market command of a test
// network; lives in memory only, until the program exits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_core/trade/names.h"
#include "common/result.h"
#include "contract/phrase.h"
#include "market/market.h"

namespace solvenby::trade {

// The wallet's own account; the seeding depositors are users 100 and up.
inline const market::MarketAccount kWalletAccount = market::MarketAccount::of_user(1);
inline constexpr std::uint64_t kFirstDepositor = 100;
inline constexpr std::uint64_t kMarketHeight = 2016;
// A preview may be confirmed this many seconds after it was made.
inline constexpr std::uint64_t kPreviewLifeSeconds = 120;

// What confirming an order preview places.
struct OrderBody {
  market::OrderRequest request{};
  std::string sentence;
  Phrase phrase{};  // the sentence's, for the approval
};
// What confirming a trade preview carries out.
struct TradeBody {
  U128 pay = 0;
  U128 minimum = 0;
  std::vector<MarketAsset> route;
  MarketAsset from = MarketAsset::Slvb;
  MarketAsset to = MarketAsset::Slvb;
};

struct PendingPreview {
  std::uint64_t id = 0;
  std::uint64_t made_at = 0;
  std::variant<OrderBody, TradeBody> body;
};

struct TestMarket {
  std::optional<PendingPreview> pending;
  market::Market market;
  std::uint64_t height = kMarketHeight;
  // Unix seconds: the latest wall-clock reading any command brought.
  std::uint64_t time = 0;
  std::uint64_t next_preview_id = 1;

  // The next preview id; 0 is never given.
  std::uint64_t take_preview_id();
};

// The clock every engine call of one command is given.
struct MarketMoment {
  std::uint64_t height = 0;
  std::uint64_t time = 0;
};

// A new market with its five seeded pools and the wallet's starting grants,
// or the sentence of the first failure (kTestNetworksOnlySaid off the test
// networks).
MessageOr<TestMarket> open_test_market(bool test_network, std::uint64_t now);
// `passes` pairs of depositors, from `counter` on: one brings 10,000 SLVB,
// the other `dollars` worth of `asset`, into the pool SLVB/asset's window.
market::MarketResult<void> seed_pool(std::uint64_t& counter, market::Market& m, MarketAsset asset,
                                     std::uint64_t passes, U128 dollars, std::uint64_t now);
// Moves the holder's time to `now` when that is later and refreshes the
// engine (expiries, settlements, order fills); the moment to act at.
MessageOr<MarketMoment> advance_market(TestMarket& tm, std::uint64_t now);

}  // namespace solvenby::trade
