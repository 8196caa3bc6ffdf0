// HistoryTable: the internal part of HistoryStore that wallet_core's sync,
// spend, stake and inheritance code write and look up the transaction list
// through: the "history" table and the "incoming" table (payments to us
// still in the node's queue).
//
// Reached through wallet_internal.h; not part of the wallet's interface.
// Each operation is one statement unless it says otherwise and joins the
// caller's transaction. Both tables are CoinStore::kBalanceTables: every
// write here runs on the wallet's connection, and the incoming refresh
// clears its scratch table row by row. Amounts and times are written as the
// caller capped them. Errors: Database for a failed statement or a column
// of the wrong type, Damaged for a stored txid that does not decode. Not
// thread-safe: used through its Wallet, one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// A transaction of ours as the block scan records it (confirmed, no
// pending change).
struct ConfirmedEntry {
  std::int64_t height = 0;
  std::int64_t time = 0;
  std::int64_t received = 0;
  std::int64_t sent = 0;
  std::optional<std::int64_t> fee;
  std::optional<std::string_view> label;
  std::optional<std::int64_t> moved;
};

// A transaction we sent, recorded unconfirmed with its received amount as
// pending change.
struct SentEntry {
  std::int64_t time = 0;
  std::int64_t received = 0;
  std::int64_t sent = 0;
  std::optional<std::int64_t> fee;
  std::optional<Hash256> recipient;
  std::optional<std::string_view> label;
  std::optional<std::int64_t> moved;
};

class HistoryTable {
 public:
  explicit HistoryTable(wallet_detail::WalletParts& parts) : p_(parts) {}
  HistoryTable(const HistoryTable&) = delete;
  HistoryTable& operator=(const HistoryTable&) = delete;

  // The block scan's statement, prepared once per block and dropped before
  // the block's transaction commits.
  class BlockScan {
   public:
    // Records `txid` confirmed (a known one takes the new values and loses
    // its pending change).
    Result<void, WalletError> put(const Hash256& txid, const ConfirmedEntry& e);

   private:
    friend class HistoryTable;
    BlockScan() = default;
    sql::Statement put_history_;
  };
  Result<BlockScan, WalletError> block_scan();

  // A block undone at `height` (`whole_tail`: every block from it up): its
  // received-only transactions forgotten, then the others made unconfirmed
  // with their received amount as pending change.
  Result<void, WalletError> undo_blocks(std::int64_t height, bool whole_tail);

  // Records a sent transaction (replacing a stored one).
  Result<void, WalletError> record_sent(const Hash256& txid, const SentEntry& e);

  // --- Unconfirmed ------------------------------------------------------
  // The txids of the unconfirmed transactions.
  Result<std::vector<Hash256>, WalletError> unconfirmed() const;
  // How many transactions are unconfirmed.
  Result<std::uint64_t, WalletError> unconfirmed_count() const;
  // Forgets `txid` when it is unconfirmed.
  Result<void, WalletError> forget_unconfirmed(const Hash256& txid);
  // What the unconfirmed `txid` takes from the wallet (sent less
  // received, 0 below 0); nothing when it is not unconfirmed.
  Result<std::optional<std::uint64_t>, WalletError> unconfirmed_outflow(const Hash256& txid) const;

  // Whether a txid is in the history; prepared once for many lookups.
  class KnownLookup {
   public:
    Result<bool, WalletError> known(const Hash256& txid);

   private:
    friend class HistoryTable;
    KnownLookup() = default;
    sql::Statement st_;
  };
  Result<KnownLookup, WalletError> known_lookup() const;

  // Replaces the incoming payments with `kept` (txid, amount): a new one is
  // first seen at `now`, a known one takes the new amount and keeps its
  // time, the others are forgotten. Runs in the caller's transaction, with
  // the scratch table incoming_now (TEMP) emptied row by row first.
  Result<void, WalletError> replace_incoming(
      const std::vector<std::pair<Hash256, std::int64_t>>& kept, std::int64_t now);

  // --- Sums -------------------------------------------------------------------
  // The pending change of the unconfirmed transactions and the amount of
  // the incoming payments, each summed one row at a time (negative rows
  // count against it): 0 below 0, capped at 2^64 - 1.
  Result<std::uint64_t, WalletError> pending_change() const;
  Result<std::uint64_t, WalletError> incoming_amount() const;
  // What left the wallet in the transactions after `time` (sent minus
  // received where that is positive, inheritance records aside), an
  // addition that would overflow left out.
  Result<std::uint64_t, WalletError> sent_after(std::int64_t time) const;
  // The same, the transactions `skip` names left out.
  Result<std::uint64_t, WalletError> sent_after(
      std::int64_t time, const std::function<bool(const Hash256&)>& skip) const;

  // --- Inheritance claims ---------------------------------------------------
  // Forgets the claim record of `txid` (label "inheritance", no amounts).
  Result<void, WalletError> forget_claim_entry(const Hash256& txid);
  // Records a claim transaction confirmed at `height` under `label`, no
  // amounts (a known txid stays as it is).
  Result<void, WalletError> add_claim_entry(const Hash256& txid, std::int64_t height,
                                            std::int64_t time, std::string_view label);

  // --- Reads for payments and rewards --------------------------------------
  // How many transactions paid `recipient`.
  Result<std::uint64_t, WalletError> payments_to(const Hash256& recipient) const;
  // Calls `visit` with each distinct stored recipient, as stored, until it
  // returns true (read one row at a time; the first row that does not read
  // fails the walk).
  Result<void, WalletError> each_recipient(
      const std::function<Result<bool, WalletError>(const Bytes&)>& visit) const;
  // The received sum of confirmed receive-only transactions from `time` on
  // that are rewards (label "reward" or a coinbase coin).
  Result<std::optional<std::int64_t>, WalletError> reward_received_since(std::int64_t time) const;

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
