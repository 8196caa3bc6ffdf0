// The price thread's stage and the hand-over of prices and disputes to the
// coins' slots and the open wallet.
#include <string>
#include <vector>

#include "app_core/prices/prices_and_pools.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {

namespace {

constexpr price::Usd kU64Max = UINT64_MAX;

}  // namespace

void app::PricesAndPools::log_failed_price_sources(const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::string line = "Price sources not answering: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ", ";
    line += names[i];
  }
  context_.app_log().push(line);
}

void app::PricesAndPools::set_usdc_price(price::Usd price) {
  if (price > kU64Max) return;
  (void)session_.with_open(
      [&](Wallet& w) { (void)wallet::note_price(w, "USDC", static_cast<std::uint64_t>(price)); });
}

void app::PricesAndPools::set_btc_price(price::Usd price, std::uint64_t time) {
  peers_.set_price(FeatureSlot::bitcoin, CoinPrice{price, time});
  if (price > kU64Max) return;
  (void)session_.with_open(
      [&](Wallet& w) { (void)wallet::note_price(w, "BTC", static_cast<std::uint64_t>(price)); });
}

void app::PricesAndPools::set_ltc_price(price::Usd price, std::uint64_t time) {
  peers_.set_price(FeatureSlot::litecoin, CoinPrice{price, time});
  if (price > kU64Max) return;
  (void)session_.with_open(
      [&](Wallet& w) { (void)wallet::note_price(w, "LTC", static_cast<std::uint64_t>(price)); });
}

void app::PricesAndPools::set_sol_price(price::Usd price, std::uint64_t time) {
  peers_.set_price(FeatureSlot::solana, CoinPrice{price, time});
  if (price > kU64Max) return;
  (void)session_.with_open(
      [&](Wallet& w) { (void)wallet::note_price(w, "SOL", static_cast<std::uint64_t>(price)); });
}

void app::PricesAndPools::set_eth_price(price::Usd price, std::uint64_t time) {
  peers_.set_price(FeatureSlot::ethereum, CoinPrice{price, time});
  if (price > kU64Max) return;
  (void)session_.with_open(
      [&](Wallet& w) { (void)wallet::note_price(w, "ETH", static_cast<std::uint64_t>(price)); });
}

void app::PricesAndPools::set_xmr_price(price::Usd price, std::uint64_t time) {
  peers_.set_price(FeatureSlot::monero, CoinPrice{price, time});
  if (price > kU64Max) return;
  (void)session_.with_open(
      [&](Wallet& w) { (void)wallet::note_price(w, "XMR", static_cast<std::uint64_t>(price)); });
}

void app::PricesAndPools::note_price_dispute(std::string_view asset) {
  (void)session_.with_open([&](Wallet& w) { (void)wallet::note_price_dispute(w, asset); });
}

std::optional<CoinPrice> app::PricesAndPools::coin_price(FeatureSlot coin) const {
  return peers_.price(coin);
}

void app::PricesAndPools::price_tick() {
  // Which coins are on: a coin whose slot is filled; Solana, Ether (with
  // USDC) and Monero on the test networks only.
  struct Priced {
    price::Coin coin;
    std::string_view asset;
    std::string_view name;  // in the disagreement line
  };
  const bool test_network = !context_.on_main_network();
  std::vector<Priced> coins;
  if (peers_.coin_on(FeatureSlot::bitcoin))
    coins.push_back({price::Coin::bitcoin, "BTC", "Bitcoin"});
  if (peers_.coin_on(FeatureSlot::litecoin))
    coins.push_back({price::Coin::litecoin, "LTC", "Litecoin"});
  if (test_network && peers_.coin_on(FeatureSlot::solana))
    coins.push_back({price::Coin::solana, "SOL", "SOL"});
  if (test_network && peers_.coin_on(FeatureSlot::ethereum)) {
    coins.push_back({price::Coin::ether, "ETH", "ETH"});
    coins.push_back({price::Coin::usdc, "USDC", "USDC"});
  }
  if (test_network && peers_.coin_on(FeatureSlot::monero))
    coins.push_back({price::Coin::monero, "XMR", "XMR"});
  if (coins.empty()) return;

  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const std::uint64_t last = last_price_fetch_.load();
  if (last != kNeverFetched && (now > last ? now - last : 0) < price::kFetchSpacing) return;

  // A choice that can't be read counts as off.
  const auto feed_on = session_.with_open([](Wallet& w) {
    auto on = wallet::price_feed_on(w);
    return on && *on;
  });
  if (!feed_on || !*feed_on) return;
  last_price_fetch_.store(now);

  for (const Priced& c : coins) {
    // stop() waits for this stage: the coins left are not asked for.
    if (context_.stop_requested()) return;
    const price::FetchResult got = price::fetch_price(
        context_.http_client(), price::sources(c.coin, context_.services().prices));
    log_failed_price_sources(got.failed);
    switch (got.outcome.kind) {
      case price::PriceOutcome::Kind::agreed:
        switch (c.coin) {
          case price::Coin::bitcoin:
            set_btc_price(got.outcome.price, now);
            break;
          case price::Coin::litecoin:
            set_ltc_price(got.outcome.price, now);
            break;
          case price::Coin::solana:
            set_sol_price(got.outcome.price, now);
            break;
          case price::Coin::ether:
            set_eth_price(got.outcome.price, now);
            break;
          case price::Coin::usdc:
            set_usdc_price(got.outcome.price);
            break;
          case price::Coin::monero:
            set_xmr_price(got.outcome.price, now);
            break;
        }
        break;
      case price::PriceOutcome::Kind::disagree:
        context_.app_log().push("Price sources disagree: no new " + std::string(c.name) +
                                " price taken");
        note_price_dispute(c.asset);
        break;
      case price::PriceOutcome::Kind::too_few:
        break;
    }
  }
}

}  // namespace solvenby
