// Coins: the wallets of the other coins beside the own chain (Bitcoin,
// Litecoin, Monero, Solana, Ethereum), one slot per coin, each behind a
// lock of its own. Bitcoin and Litecoin are the twin coin wallets
// (btc_ltc/twin_wallets.h), reached through twins(); their prices sit in
// slots of their own that locking leaves alone. The other slots are empty
// so far: an empty slot answers as the coin being off (no wallet, no
// receive address, no price) and the work that would use it is skipped.
// The Bitcoin and Litecoin slots below stand in for the twins in tests.
//
// Thread-safety: any thread may call any operation. Each operation takes
// one slot's lock alone, after the session's wallet lock when that is held,
// and nothing under it; the twins' own order is in their header.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app_core/coins/btc_ltc/twin_commands.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/sol/solana.h"
#include "app_core/coins/eth/ethereum.h"
#include "app_core/coins/xmr/monero.h"
#include "app_core/coins/venpay/venpay.h"
#include "app_core/core/core_types.h"
#include "app_core/core/feature_slots.h"
#include "app_core/session/wallet_session.h"
#include "common/mutex.h"

namespace solvenby::app {

class Coins {
 public:
  Coins() = default;
  Coins(const Coins&) = delete;
  Coins& operator=(const Coins&) = delete;

  // Makes the twin coin wallets over the core; once, from its constructor.
  void attach(AppCore& core, XmrNodeSource xmr_nodes, SolTransportMaker sol_transport = {},
              EthTransportMaker eth_transports = http_eth_transport);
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

  // Whether the coin is on: for Bitcoin, Litecoin, Monero, Solana and
  // Ethereum their availability rule passes, or the test slot is filled
  // (false for a slot that is no coin).
  bool on(FeatureSlot coin) const EXCLUDES(btc_mu_, ltc_mu_, xmr_mu_, sol_mu_, eth_mu_);
  // The address the coin's wallet hands out for receiving (Bitcoin and
  // Litecoin so far: their receive command's), or none.
  std::optional<std::string> receive_address(FeatureSlot coin) const EXCLUDES(btc_mu_, ltc_mu_);
  // The latest price kept in a coin's slot (none while it is empty), and a
  // price put into a filled one (an empty slot keeps none). Bitcoin's and
  // Litecoin's are kept whatever their wallets' state.
  std::optional<CoinPrice> price(FeatureSlot coin) const
      EXCLUDES(btc_mu_, ltc_mu_, xmr_mu_, sol_mu_, eth_mu_);
  void set_price(FeatureSlot coin, CoinPrice price)
      EXCLUDES(btc_mu_, ltc_mu_, xmr_mu_, sol_mu_, eth_mu_);
  // +1 whenever the Monero state is closed.
  std::uint64_t monero_generation() const { return monero_ ? monero_->generation() : 0; }
  // When the wallet is locked: the coin wallets and states dropped, the
  // Ethereum state closed, the Monero state closed (raising monero_generation). Never fails.
  void close() EXCLUDES(btc_mu_, ltc_mu_, sol_mu_, eth_mu_);
  ~Coins();

 private:
  friend struct app_core_testing::SlotAccess;

  mutable Mutex btc_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<BitcoinSlot> btc_ GUARDED_BY(btc_mu_);
  mutable Mutex ltc_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<LitecoinSlot> ltc_ GUARDED_BY(ltc_mu_);
  mutable Mutex xmr_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<MoneroSlot> xmr_ GUARDED_BY(xmr_mu_);
  mutable Mutex sol_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<SolanaSlot> sol_ GUARDED_BY(sol_mu_);
  mutable Mutex eth_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<EthereumSlot> eth_ GUARDED_BY(eth_mu_);
  mutable Mutex twin_price_mu_ ACQUIRED_AFTER(btc_mu_, ltc_mu_);
  // Bitcoin's, Litecoin's and Monero's prices, kept whatever their state.
  std::optional<CoinPrice> twin_prices_[3] GUARDED_BY(twin_price_mu_);
  std::unique_ptr<app::TwinWallets> twins_;
  std::unique_ptr<app::TwinCommands> twin_commands_;
  std::unique_ptr<app::Monero> monero_;
  std::unique_ptr<app::Solana> solana_;
  std::unique_ptr<app::Ethereum> ethereum_;
  std::unique_ptr<app::VenPay> venpay_;
  std::unique_ptr<app::TwinPayments> payments_;
};

}  // namespace solvenby::app
