// The wallet store: a Bitcoin or Litecoin wallet's whole state in one
// SQLite database ("btc.db", "ltc.db", or ":memory:"), given as an open
// connection on which the store sets no pragma. Its tables, their schema
// families and the migration steps are the file format; a file at any
// earlier version opens and is brought up to date inside the load.
//
// load and write are each one transaction (BEGIN DEFERRED ... COMMIT); a
// failure of any statement or value conversion rolls the whole of it back
// and returns the database error (conversions: SQLITE_MISMATCH with a text
// naming the column). Every value is bound as a named parameter. No lock of
// its own: one caller at a time on the connection.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "btc/primitives/tx_arena.h"
#include "btc/store/wallet_change_set.h"
#include "common/result.h"
#include "sqlite/sqlite_db.h"

namespace solvenby::btc::wallet_store {

// Brings the four schema families up to date ("bdk_wallet",
// "bdk_localchain", "bdk_txgraph", "bdk_keychaintxout") and reads every
// table into one change set; a new file gives an empty one.
Result<WalletChangeSet, SqliteError> load(sqlite3* db);

// What load() reads, with the transactions and the anchors kept apart:
// the transactions in their compact form (one block for all, their bytes
// as stored) rather than parsed, in id order, one per id, as the change set
// would hold them; the anchors in the order of their rows.
struct StoredWallet {
  WalletChangeSet rest;  // txs and anchors empty
  std::vector<std::pair<Hash256, TxRef>> txs;
  std::vector<Anchor> anchors;
  bool empty() const { return txs.empty() && anchors.empty() && rest.empty(); }
};
Result<StoredWallet, SqliteError> load_stored(sqlite3* db);

// The write statements of one connection (at most sixteen texts), each
// prepared at its first use and reset for every later one, so that the
// writes of an open wallet prepare nothing after their first. Dropped
// before the connection closes; given another connection it starts again.
class WriteStatements {
 public:
  Result<sql::Statement*, SqliteError> get(sqlite3* db, std::string_view text);
  void reset_all();
  std::size_t size() const { return entries_.size(); }

 private:
  sqlite3* db_ = nullptr;
  std::deque<std::pair<std::string, sql::Statement>> entries_;
};

// Writes a change set: the wallet row (a stored value is never replaced),
// locks, blocks, transactions, the three times, floating outputs, anchors
// (each behind a bare transaction row), last revealed indices, derived
// scripts. Times and amounts above 2^63 - 1 fail the write. With
// `statements`, the statements are taken from and kept in it; without,
// they live for this write only.
Result<void, SqliteError> write(sqlite3* db, const WalletChangeSet& changes,
                                WriteStatements* statements = nullptr);

// The network names a store may hold.
bool is_network_name(std::string_view name);

}  // namespace solvenby::btc::wallet_store
