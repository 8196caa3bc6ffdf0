// Watching swap locks on the own chain: the locks followed, the coins paid
// to them and how each was spent, and the secrets claims revealed.
//
// Coins reach swap_coins in two ways: the block sync records the
// transactions of every block it applies (record_swap_coins), and a lock
// registered for a height already synced sets "swap_rescan_from", from
// which scan_swap_locks reads the chain again once the sync has caught up,
// checking each header, filter and fetched block and downloading only the
// blocks whose filter matches a watched lock or unspent swap coin. A scan
// writes everything it found in one transaction, or nothing.
//
// Node failures are Network errors, chain data that does not check out is
// BadChainData, database failures Database. One thread at a time, like the
// Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "node_api/node_api.h"

namespace solvenby {

struct SwapCoinSpend {
  Transaction tx;
  std::uint32_t input = 0;
  std::uint64_t height = 0;
  std::optional<std::array<std::uint8_t, 32>> secret;  // when the input claims this lock
};

struct LockedSwapCoin {
  OutPoint outpoint;
  TxOutput output;
  std::uint64_t height = 0;
  std::uint64_t confirmations = 0;  // tip + 1 - height, 0 above the tip
  bool coinbase = false;
  std::optional<SwapCoinSpend> spend;
  bool coin_before_ref = false;   // tip reached the reference and coin below it
  bool spend_before_ref = false;  // tip reached the reference and spend below it
};

namespace wallet {

// Adds a lock or lowers its from-height; (was watched, previous height).
Result<std::pair<bool, std::uint64_t>, WalletError> upsert_swap_watch(Wallet& w,
                                                                      const Hash256& lock,
                                                                      std::uint64_t from_height);
// The own lock of swap n, watched from the next block; n counts as used.
Result<void, WalletError> watch_own_swap_lock(Wallet& w, std::uint32_t n, const Hash256& lock);
// The other side's lock from height h; a synced h sets (or lowers) the
// rescan marker.
Result<void, WalletError> watch_swap_lock(Wallet& w, const Hash256& lock, std::uint64_t h);
// Stops following a lock and drops its coins, in one transaction.
Result<void, WalletError> forget_swap_lock(Wallet& w, const Hash256& lock);
// The watched locks, then each unspent swap coin as txid + vout (u32 LE).
Result<std::vector<Bytes>, WalletError> swap_watch_list(Wallet& w);
// Records a transaction of height h against the watched locks and swap
// coins (inside the caller's transaction); true when it spent a swap coin.
Result<bool, WalletError> record_swap_coins(Wallet& w, const Transaction& tx, const Hash256& txid,
                                            std::uint64_t h);
// The rescan from "swap_rescan_from" to the synced tip; no marker: nothing.
Result<void, WalletError> scan_swap_locks(Wallet& w, NodeApi& node);
// The coins of a lock by height, txid, vout, judged against reference
// height r.
Result<std::vector<LockedSwapCoin>, WalletError> swap_coins_of_lock(Wallet& w, const Hash256& lock,
                                                                    std::uint64_t r);
// Before claiming the other side's lock: the coin's transaction is in the
// wallet's block at h, not rejected by votes, has inputs, and pays exactly
// `amount` as a plain payment to the condition's lock.
Result<void, WalletError> check_swap_lock_on_chain(Wallet& w, NodeApi& node,
                                                   const OutPoint& outpoint, std::uint64_t h,
                                                   const HashLockCondition& condition,
                                                   std::uint64_t amount);

}  // namespace wallet
}  // namespace solvenby
