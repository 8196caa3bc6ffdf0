// Coins: the wallets of the other coins beside the own chain (Bitcoin,
// Litecoin, Monero, Solana, Ethereum), one slot per coin, each behind a
// lock of its own. Every slot is empty so far: an empty slot answers as the
// coin being off (no wallet, no receive address, no price) and the work
// that would use it is skipped. Each coin's feature fills its slot with
// that coin's own state.
//
// Thread-safety: any thread may call any operation. Each operation takes
// one slot's lock alone, after the session's wallet lock when that is held,
// and nothing under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

  // Whether the coin's slot is filled (false for a slot that is no coin).
  bool on(FeatureSlot coin) const EXCLUDES(btc_mu_, ltc_mu_, xmr_mu_, sol_mu_, eth_mu_);
  // The address the coin's wallet hands out for receiving (Bitcoin and
  // Litecoin so far), or none.
  std::optional<std::string> receive_address(FeatureSlot coin) const EXCLUDES(btc_mu_, ltc_mu_);
  // The latest price kept in a coin's slot (none while it is empty), and a
  // price put into a filled one (an empty slot keeps none).
  std::optional<CoinPrice> price(FeatureSlot coin) const
      EXCLUDES(btc_mu_, ltc_mu_, xmr_mu_, sol_mu_, eth_mu_);
  void set_price(FeatureSlot coin, CoinPrice price)
      EXCLUDES(btc_mu_, ltc_mu_, xmr_mu_, sol_mu_, eth_mu_);
  // +1 whenever the Monero state is closed.
  std::uint64_t monero_generation() const { return xmr_generation_.load(); }
  // When the wallet is locked: the Bitcoin, Litecoin, Solana and Ethereum
  // slots dropped. The Monero state is closed by its own thread, which
  // raises monero_generation. Never fails.
  void close() EXCLUDES(btc_mu_, ltc_mu_, sol_mu_, eth_mu_);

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
  std::atomic<std::uint64_t> xmr_generation_{0};
};

}  // namespace solvenby::app
