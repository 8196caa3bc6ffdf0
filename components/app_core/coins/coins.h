// Coins: the wallets of the other coins beside the own chain, held as
// coin services (coin_service.h) in one array in their order: Bitcoin,
// Litecoin, Monero, Solana, Ethereum. Bitcoin and Litecoin are the twin
// coin wallets (btc_ltc/twin_wallets.h), reached through twins(); Monero,
// Solana and Ethereum through their own classes, which keep each coin's
// own operations. What is asked of every coin (on, its receive address,
// its price, opening and closing) is asked here by the coin's name.
//
// Thread-safety: any thread may call any operation; each takes the coin's
// own locks as its class says (after the session's wallet lock when that
// is held). The stand-in lock is a leaf, let go before a coin is asked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/twin_commands.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/coin_notices.h"
#include "app_core/coins/coin_service.h"
#include "app_core/coins/eth/ethereum.h"
#include "app_core/coins/sol/solana.h"
#include "app_core/coins/venpay/venpay.h"
#include "app_core/coins/xmr/monero.h"
#include "app_core/context/app_context.h"
#include "app_core/context/coin_slots.h"
#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby::app {

class Coins {
 public:
  // Makes the coin services over the context and the wallet session.
  // `record_notices` keeps a coin's security notices; it is only called
  // once the core is built.
  Coins(AppContext& context, WalletSession& session, RecordCoinNotices record_notices,
        XmrNodeSource xmr_nodes, SolTransportMaker sol_transport = {},
        EthTransportMaker eth_transports = http_eth_transport);
  Coins(const Coins&) = delete;
  Coins& operator=(const Coins&) = delete;
  app::TwinWallets& twins() { return *twins_; }
  const app::TwinWallets& twins() const { return *twins_; }
  // The page's Bitcoin and Litecoin commands over the twins.
  app::TwinCommands& twin_commands() { return *twin_commands_; }
  // Monero (xmr/monero.h): its state, scan records, tick and views.
  app::Monero& monero() { return *monero_; }
  const app::Monero& monero() const { return *monero_; }
  // Solana (sol/solana.h): its state, tick, views and price slot.
  app::Solana& solana() { return *solana_; }
  const app::Solana& solana() const { return *solana_; }
  // Ethereum and USDC (eth/ethereum.h): its state, tick and views.
  app::Ethereum& ethereum() { return *ethereum_; }
  const app::Ethereum& ethereum() const { return *ethereum_; }
  // The point-of-sale till's commands.
  app::VenPay& venpay() { return *venpay_; }
  // The Bitcoin and Litecoin payments over the twins.
  app::TwinPayments& payments() { return *payments_; }

  // The coins in their order; the index of each is its FeatureSlot's.
  static constexpr std::size_t kCoins = 5;
  static constexpr std::array<FeatureSlot, kCoins> kOrder{FeatureSlot::bitcoin, FeatureSlot::litecoin,
                                                          FeatureSlot::monero, FeatureSlot::solana,
                                                          FeatureSlot::ethereum};

  // Whether the coin is on: its availability rule passes (false for a
  // slot that is no coin).
  bool on(FeatureSlot coin) const EXCLUDES(stand_in_mu_);
  // The address the coin's receive command hands out, or none (none for a
  // slot that is no coin).
  std::optional<std::string> receive_address(FeatureSlot coin) const EXCLUDES(stand_in_mu_);
  // The latest price the price feed handed over for a coin, kept whatever
  // its state, and a new one (none and nothing for a slot that is no coin).
  std::optional<CoinPrice> price(FeatureSlot coin) const EXCLUDES(stand_in_mu_);
  void set_price(FeatureSlot coin, CoinPrice price) EXCLUDES(stand_in_mu_);
  // +1 whenever the Monero state is closed.
  std::uint64_t monero_generation() const { return monero_ ? monero_->generation() : 0; }

  // When the wallet is locked: the Solana, Monero (raising
  // monero_generation) and Ethereum states closed, then both twin coin
  // wallets dropped; a test's stand-ins go too. Never fails.
  void close_all() EXCLUDES(stand_in_mu_);
  ~Coins();

 private:
  friend struct app_core_testing::CoinStandIns;

  // The coin's service, or a test's stand-in for it; null for a slot that
  // is no coin.
  CoinService* service(FeatureSlot coin) const EXCLUDES(stand_in_mu_);

  // The coin services, in kOrder.
  std::array<CoinService*, kCoins> coins_{};
  mutable Mutex stand_in_mu_;
  // Tests' stand-ins (testing/coin_stand_ins.h) by kOrder's index, until
  // the wallet is locked, and every one ever put (none is dropped before
  // the coins go).
  std::array<CoinService*, kCoins> standing_in_ GUARDED_BY(stand_in_mu_){};
  std::vector<std::unique_ptr<CoinService>> stand_ins_ GUARDED_BY(stand_in_mu_);
  std::unique_ptr<app::TwinWallets> twins_;
  std::unique_ptr<app::TwinCommands> twin_commands_;
  std::unique_ptr<app::Monero> monero_;
  std::unique_ptr<app::Solana> solana_;
  std::unique_ptr<app::Ethereum> ethereum_;
  std::unique_ptr<app::VenPay> venpay_;
  std::unique_ptr<app::TwinPayments> payments_;
};

}  // namespace solvenby::app
