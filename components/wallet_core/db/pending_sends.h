// PendingSends: the wallet's own transactions the network took that the
// chain has not settled yet (the "pending_sends" table). Each keeps its
// signed bytes, so every unlock can hand the same transaction to the
// network again and the unconfirmed pass keeps it while the chain source's
// queue no longer holds it (a restarted node starts with an empty queue),
// and the id of the spend it holds against the limits. A send the chain
// refused (a confirmed transaction spent one of its coins) stays as failed,
// with what it would have taken from the wallet, until its notice is taken.
//
// The table is kept across rescans: only a chain of another genesis clears
// it. Internal to wallet_core (reached through wallet_internal.h). Each
// operation is one statement unless it says otherwise and joins the
// caller's transaction. Errors: Database for a failed statement or a column
// of the wrong type, Damaged for a stored txid that does not decode. Not
// thread-safe: used through its Wallet, one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// A send on its way: its id, its signed transaction and the spend it holds.
struct PendingSendRow {
  Hash256 txid{};
  Transaction tx;
  std::optional<std::uint64_t> spend_id;
};

// A send the chain refused: its id, what it would have taken from the
// wallet (sent less received), in base units, and whether it was a staking
// step (it made a stake or an unbonding output) rather than a payment.
struct FailedSend {
  Hash256 txid{};
  std::uint64_t amount = 0;
  bool staking = false;
  bool operator==(const FailedSend&) const = default;
};

class PendingSends {
 public:
  explicit PendingSends(wallet_detail::WalletParts& parts) : p_(parts) {}
  PendingSends(const PendingSends&) = delete;
  PendingSends& operator=(const PendingSends&) = delete;

  // Keeps `tx` under `txid` as on its way (a known one takes the bytes and
  // is on its way again; its spend stays).
  Result<void, WalletError> keep(const Hash256& txid, const Transaction& tx);
  // Notes the spend `txid` holds against the limits.
  Result<void, WalletError> set_spend(const Hash256& txid, std::uint64_t spend_id);
  // The sends on their way that the history holds unconfirmed, by txid
  // (a confirmed one is kept until it is deep). A row whose bytes do not
  // decode as a
  // transaction of its txid is left out: it can neither be sent again nor
  // kept by the unconfirmed pass. So is a swap lock (a transaction paying
  // a watched swap lock): whether it is still worth sending is for the
  // swap steps to judge, and the queue decides it as before.
  Result<std::vector<PendingSendRow>, WalletError> on_its_way() const;
  // Marks `txid` failed, taking `amount` from the wallet.
  Result<void, WalletError> mark_failed(const Hash256& txid, std::uint64_t amount);
  // The failed sends, oldest txid first, forgotten as they are read (in
  // one transaction).
  Result<std::vector<FailedSend>, WalletError> take_failed();
  // Forgets the sends on their way that the chain settled: confirmed at
  // least `depth` blocks below `tip`, or no longer in the history at all.
  Result<void, WalletError> forget_settled(std::int64_t depth, std::int64_t tip);

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
