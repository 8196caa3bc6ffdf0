// app::PricesAndPools: the mining pool of this network as the wallet sees
// it (its endpoint, the miner's target, the pool row, the links of the
// wallet's coin addresses and what the pool holds) and the price thread's
// stage with the hand-over of prices and disputes to the coins' slots and
// the open wallet. The pure rules are in pool_endpoints.h, pool_stats.h,
// pool_links.h and price_feed.h.
//
// Built by the AppCore at its construction (no thread, no I/O, never
// fails) and reached as core.prices(). Every request goes through the app
// core's one HTTP client (AppContext::http_client()), blocks the caller's thread
// and is made with no lock held. Thread-safety: any thread may call any
// operation; the coin slots and their locks stay the AppCore's, the last
// fetch time is an atomic written only by price_tick, and the wallet is
// reached only through the session.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/context/app_context.h"
#include "app_core/context/coin_slots.h"
#include "app_core/context/context_types.h"
#include "app_core/prices/pool_endpoints.h"
#include "app_core/prices/pool_links.h"
#include "app_core/prices/pool_stats.h"
#include "app_core/prices/price_feed.h"
#include "app_core/session/wallet_session.h"
#include "common/result.h"

namespace solvenby {
namespace app {

// What the pools and prices reach of the services above them: the coins'
// slots (coins/coins.h), each call taking its slot's lock, and the mining
// address (mining/mining.h), which takes the wallet lock.
struct PricesPeers {
  // Whether the coin's slot is filled.
  std::function<bool(FeatureSlot coin)> coin_on;
  // The Bitcoin or Litecoin receive address; none while the slot is empty.
  std::function<std::optional<std::string>(FeatureSlot coin)> receive_address;
  // The latest price kept in the coin's slot, and a new one kept there.
  std::function<std::optional<CoinPrice>(FeatureSlot coin)> price;
  std::function<void(FeatureSlot coin, CoinPrice price)> set_price;
  std::function<MessageOr<std::string>()> mining_address;
};

class PricesAndPools {
 public:
  // `context` and `session` outlive this.
  PricesAndPools(AppContext& context, WalletSession& session, PricesPeers peers);
  PricesAndPools(const PricesAndPools&) = delete;
  PricesAndPools& operator=(const PricesAndPools&) = delete;

  // ---- Pools (pools.cpp) ----
  // The pool of this network (SOLVENBY_POOL_STATS read now) and the
  // miner's target for a pool text on it (pool::miner_pool_config).
  pool::PoolEndpoint pool_endpoint() const;
  MessageOr<pool::PoolTarget> pool_target(std::string_view text) const;
  // (mining_address is with mining control.)
  // The pool row (empty without a pool); a disagreement of the built-in
  // pool's statistics with this release's facts is logged once.
  MessageOr<std::vector<pool::MiningPoolView>> mining_pools();
  // What the pool holds for the mining address (first, with its link's
  // token; left out while locked) and the other linked addresses, at most
  // four; none when the pool can't tell. Takes the wallet lock to read the
  // mining address.
  MessageOr<std::optional<std::vector<pool::PoolCoinHolding>>> pool_holdings();
  // The link of the mining address as this wallet and the pool know it.
  // Takes the wallet lock, then the Bitcoin and Litecoin slots' locks, one
  // at a time.
  MessageOr<pool::PoolLinkState> pool_link();
  // Links the wallet's Bitcoin and Litecoin receive addresses to the mining
  // address at the pool: the signed text shown through the approval gate,
  // signed with the mining address's key, posted, and the pool's token
  // kept in "pool-links.json". The sentences of pool_links.h on failure.
  // Takes the same locks as pool_link, one at a time.
  MessageOr<pool::PoolLinkState> link_pool_addresses(Approver& approver);

  // ---- Prices (prices.cpp) ----
  // The price thread's stage: at most every 300 s on the wall clock, while
  // a wallet is open with its price feed on, each coin that is on (its slot
  // filled; Solana, Ether with USDC and Monero on the test networks only)
  // is priced by its three services; an agreed price is handed to the coin
  // and the wallet, a disagreement logged and recorded as a dispute. Takes
  // the wallet lock and the coin slots' locks, one at a time.
  void price_tick();
  // "Price sources not answering: a, b" when `names` is not empty.
  void log_failed_price_sources(const std::vector<std::string>& names);
  // A coin's latest price: kept in its slot (when filled, under the slot's
  // lock) and, when it fits 64 bits, noted in the open wallet (under the
  // wallet lock, after the slot's is let go); wallet errors are dropped.
  void set_btc_price(price::Usd price, std::uint64_t time);
  void set_ltc_price(price::Usd price, std::uint64_t time);
  void set_sol_price(price::Usd price, std::uint64_t time);
  void set_eth_price(price::Usd price, std::uint64_t time);
  void set_xmr_price(price::Usd price, std::uint64_t time);
  // USDC has no slot: noted in the wallet only (takes the wallet lock).
  void set_usdc_price(price::Usd price);
  // The open wallet's price mark of the asset ("BTC", "ETH", "USDC" ...)
  // marked disputed; nothing while locked, errors dropped. Takes the
  // wallet lock.
  void note_price_dispute(std::string_view asset);
  // The latest price kept in a coin's slot; none while the slot is empty.
  std::optional<CoinPrice> coin_price(FeatureSlot coin) const;

 private:
  AppContext& context_;
  WalletSession& session_;
  const PricesPeers peers_;
  // Unix seconds of the last price fetch, kNeverFetched before the first;
  // written only by price_tick.
  static constexpr std::uint64_t kNeverFetched = UINT64_MAX;
  std::atomic<std::uint64_t> last_price_fetch_{kNeverFetched};
};

}  // namespace app
}  // namespace solvenby
