// SwapCoinAccess: what the swap machinery may do with an open Bitcoin or
// Litecoin coin wallet, and nothing more: its tip, spendable amount and
// client, the contract watches (watch, read a contract's facts, note an
// unconfirmed funding, stop watching), the mempool spends and secrets the
// mempool rounds found, the fee rate of a swap's own claim or refund, the
// own lock's bytes kept in the wallet (or taken back out), the choice of
// what re-announcing leaves out, and the swap builders of wallet_core over
// the coin wallet (fund, claim, refund, raise, recover).
//
// CoinAddressAccess: what the point-of-sale book may do with one: whether
// it is still catching up, the wallet's address views and the next unused
// address.
//
// Both are handed out by TwinWallets under the coin's slot lock (swap steps
// take both slots through SwapLocks, swaps/swap_locks.h) and live only for
// the body they are given to; a closed coin wallet is a null pointer.
// Not thread-safe on their own: the slot lock is the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/coin_profile.h"
#include "btc/mempool/mempool.h"
#include "btc/primitives/transaction.h"
#include "btc/wallet/btc_wallet.h"
#include "btc/watch/contract_watch.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/spend/btc_payments.h"
#include "wallet_core/swap/btc_swaps.h"

namespace solvenby::app_core_testing {
struct CoinWalletProbe;
}  // namespace solvenby::app_core_testing

namespace solvenby::app {

class CoinWallet;
class TwinWallets;
class TwinPayments;

struct MempoolRound;
struct SwapLockSets;

class SwapCoinAccess {
 public:
  SwapCoinAccess(const SwapCoinAccess&) = delete;
  SwapCoinAccess& operator=(const SwapCoinAccess&) = delete;

  // Which opening made the coin wallet (a later answer applies only to it).
  std::uint64_t generation() const;
  std::uint32_t tip_height() const;
  std::uint64_t spendable() const;
  // The coin's chain client, for asking its mempool sources with the slot
  // let go; may be null.
  std::shared_ptr<CoinChain> client() const;

  // ---- Contract watches ----
  // Watches a contract from the checkpoint at or below `start_height`
  // (CoinWallet::watch_contract); a refusal is the watches' own words.
  MessageOr<void> watch_contract(const btc::Htlc& contract, std::uint32_t start_height);
  // The watches as they stand, read only: a contract's facts (its watch,
  // fundings and spends).
  const btc::ContractWatchSet& contract_watches() const;
  // A funding known before it is mined (the own lock as sent).
  void add_unconfirmed(const btc::Transaction& tx, std::uint64_t now);
  void unwatch(const btc::Htlc& contract);

  // ---- Mempool rounds ----
  const Secret* mempool_secret(const Hash256& hash) const;
  std::optional<std::uint64_t> answering_sources(std::uint64_t now) const;
  const std::optional<MempoolRound>& last_mempool_round() const;
  void note_answering(std::uint64_t count, std::uint64_t now);
  void note_mempool_secrets(const std::vector<Hash256>& hashes, btc::MempoolWatchReport& report,
                            std::uint64_t now);

  // The fee rate of a swap's own claim or refund from what the fee cache
  // knows at `now` (the client is never asked).
  std::uint64_t swap_fee_rate(std::uint64_t now) const;
  // The same, none while the cache knows no estimate at all (the rate
  // would be the bare default).
  std::optional<std::uint64_t> known_swap_fee_rate(std::uint64_t now) const;

  // ---- The own lock's bytes in the wallet ----
  std::shared_ptr<const btc::Transaction> transaction(const Hash256& txid) const;
  // Kept as sent (its inputs spent), or taken back out after a refusal;
  // a failing save is left to the next sync, as the wallet's own sends do.
  void keep_transaction(const btc::Transaction& tx, std::uint64_t now);
  void drop_transaction(const Hash256& txid, std::uint64_t now);

  // ---- Re-announcing ----
  // Until a pass chooses, nothing of a watched contract is offered again;
  // then what CoinWallet::rebroadcast_set leaves out.
  void forget_rebroadcast_choice();
  void choose_rebroadcast(const SwapLockSets& sets, TwinCoin coin);

  // ---- The swap builders over this coin wallet (wallet_core/swap) ----
  // The own lock; `other` is the other open coin wallet (may be null),
  // whose sends count under the limits too.
  Result<PreparedCoinPayment, WalletError> fund_lock(Wallet& w, const SwapCoinAccess* other,
                                                     std::uint32_t n, const SwapDeal& deal,
                                                     std::uint64_t amount, std::uint64_t fee_rate);
  // What funding the own lock would pay in fees now (wallet::btc_swap_lock_fee).
  Result<std::uint64_t, WalletError> lock_fee(const Wallet& w, std::uint32_t n,
                                              const SwapDeal& deal, std::uint64_t amount,
                                              std::uint64_t fee_rate) const;
  Result<btc::Transaction, WalletError> claim(Wallet& w, std::uint32_t n, const btc::Htlc& contract,
                                              std::uint64_t agreed, std::uint32_t min_confirmations,
                                              ByteView secret, std::uint64_t fee_rate);
  Result<btc::Transaction, WalletError> refund(Wallet& w, std::uint32_t n,
                                               const btc::Htlc& contract, std::uint64_t agreed,
                                               std::uint64_t fee_rate);
  Result<btc::Transaction, WalletError> rebuild_spend(Wallet& w, std::uint32_t n,
                                                      const btc::Htlc& contract,
                                                      std::uint64_t agreed,
                                                      const std::vector<btc::TxOut>& earlier,
                                                      std::optional<ByteView> secret,
                                                      std::uint64_t fee_rate);
  // The swaps whose notes ride in this coin wallet's locks.
  Result<std::vector<RestoredCoinSwap>, WalletError> recover_swaps(Wallet& w);

 private:
  friend class TwinWallets;
  // A sent lock's record goes through the payments (after_coin_send).
  friend class TwinPayments;
  friend struct app_core_testing::CoinWalletProbe;
  explicit SwapCoinAccess(CoinWallet& cw) : cw_(cw) {}
  CoinWallet& cw_;
};

class CoinAddressAccess {
 public:
  CoinAddressAccess(const CoinAddressAccess&) = delete;
  CoinAddressAccess& operator=(const CoinAddressAccess&) = delete;

  // While the coin wallet has not caught up with its chain (starting, a
  // Litecoin restore running, a new Bitcoin wallet without its birthday),
  // its view of which addresses were paid can't be trusted.
  bool catching_up(TwinCoin coin) const;
  // The wallet's views of its addresses, read only.
  const btc::BtcWallet& wallet() const;
  Result<std::pair<std::uint32_t, std::string>, btc::BtcError> next_unused_address();

 private:
  friend class TwinWallets;
  explicit CoinAddressAccess(CoinWallet& cw) : cw_(cw) {}
  CoinWallet& cw_;
};

}  // namespace solvenby::app
