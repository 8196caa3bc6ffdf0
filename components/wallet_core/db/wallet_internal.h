// The inside of the wallet handle, for wallet_core's own code (sync, spend,
// stake, swap, inheritance, labels) and its tests; not part of the wallet's
// interface. It hands out the stores of the wallet's tables, never the raw
// connection: that stays private to the db folder's implementation files
// (wallet_connection.h), so every statement lives in the store of its
// table and every write runs where the balance tables' count sees it.
#pragma once

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/checked_math.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/secret.h"
#include "sqlite/sqlite_db.h"
#include "sqlite/table_changes.h"
#include "wallet_core/db/address_table.h"
#include "wallet_core/db/block_store.h"
#include "wallet_core/db/coin_table.h"
#include "wallet_core/db/finality_store.h"
#include "wallet_core/db/history_table.h"
#include "wallet_core/db/label_store.h"
#include "wallet_core/db/pending_sends.h"
#include "wallet_core/db/plan_note_store.h"
#include "wallet_core/db/swap_store.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/vault/at_rest_db.h"

namespace solvenby::wallet_detail {

template <class T>
Result<T, WalletError> lift(Result<T, SqliteError>&& r) {
  if (!r) return fail(WalletError::database(std::move(r).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

// Everything a handle owns, on the heap so the stores' references to it and
// to each other survive moves of the handle.
struct WalletParts {
  WalletParts()
      : meta(*this),
        addresses(*this),
        coins(*this),
        history(*this),
        safety(*this),
        address_table(*this),
        coin_table(*this),
        history_table(*this),
        blocks(*this),
        finality(*this),
        labels(*this),
        plan_notes(*this),
        swaps(*this),
        pending_sends(*this) {}
  WalletParts(const WalletParts&) = delete;
  WalletParts& operator=(const WalletParts&) = delete;

  static WalletParts& of(const Wallet& w) { return *w.parts_; }
  const NetworkParams& params() const { return NetworkParams::of(network); }
  // True while the connection holds a transaction.
  bool in_open_transaction() const { return sqlite3_get_autocommit(connection.get()) == 0; }
  // A transaction on the connection, rolled back unless committed;
  // Database when one is already open or BEGIN fails.
  Result<sql::Transaction, WalletError> begin() const {
    return lift(sql::Transaction::begin(connection.get()));
  }

 private:
  // Reached only through ConnectionAccess (wallet_connection.h), which
  // only the db folder's files include.
  friend struct ConnectionAccess;
  SqliteDb connection;

 public:
  Network network = Network::regtest;
  GenesisRow genesis;
  WalletKeys keys;
  std::filesystem::path folder;
  std::filesystem::path keystore_path;
  bool history_sealed = false;
  bool version3 = false;
  bool keystore_checked = false;
  const WallClock* wall_clock = &system_wall_clock();
  const Clock* clock = &steady_clock();
  Wallet* owner = nullptr;  // the handle, kept current across its moves

  // --- Stake keys -----------------------------------------------------------
  // The stake public keys derived so far, in index order (grown by the
  // stake-key lookups, never shrunk while the wallet is open).
  std::vector<PublicKey> stake_keys;

  // --- Balance tables -------------------------------------------------------
  // The rows written through the connection to CoinStore::kBalanceTables;
  // it holds the connection's update hook (the only one set on it). Set up
  // once the connection is open, and declared after it so it is dropped
  // (and the hook cleared) before the connection closes.
  std::optional<sql::TableChanges> balance_tables;

  MetaStore meta;
  AddressStore addresses;
  CoinStore coins;
  HistoryStore history;
  SafetyStore safety;
  // The stores of wallet_core's own bookkeeping, not part of the handle's
  // interface.
  AddressTable address_table;
  CoinTable coin_table;
  HistoryTable history_table;
  BlockStore blocks;
  FinalityStore finality;
  LabelStore labels;
  PlanNoteStore plan_notes;
  SwapStore swaps;
  PendingSends pending_sends;
};

// The parts of a handle.
inline WalletParts& parts(const Wallet& w) {
  return WalletParts::of(w);
}

// Amounts read back from the database: negatives count as 0.
inline std::uint64_t clamp0(std::int64_t v) {
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

// Amounts written are capped at the largest signed 64-bit value.
inline std::int64_t cap_i64(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(v);
}

// An addition that would overflow keeps the previous value.
inline void add_or_keep(std::uint64_t& sum, std::uint64_t v) {
  if (sum <= std::numeric_limits<std::uint64_t>::max() - v) sum += v;
}

// Runs `body` in a transaction unless the caller already holds one, so a
// multi-step change lands whole.
template <class F>
Result<void, WalletError> in_transaction(const WalletParts& p, F&& body) {
  if (p.in_open_transaction()) return body();
  auto tx = p.begin();
  if (!tx) return fail(std::move(tx).error());
  SOLVENBY_TRY(body());
  return lift(tx->commit());
}
template <class F>
Result<void, WalletError> in_transaction(const Wallet& w, F&& body) {
  return in_transaction(WalletParts::of(w), std::forward<F>(body));
}

// A transaction on the wallet's connection, rolled back unless committed;
// Database when one is already open or BEGIN fails.
inline Result<sql::Transaction, WalletError> begin_transaction(const Wallet& w) {
  return WalletParts::of(w).begin();
}

// Stores the helper node's secret under helper_key::kMetaKey in meta
// (helper_key::store_in_meta); the SQLite error text on failure.
Result<void, std::string> store_helper_key(const Wallet& w, const Secret& secret);

}  // namespace solvenby::wallet_detail

namespace solvenby::wallet {

// True when an unspent coin's row reads back without error and is exactly a
// payment of its `amount` column (below the cap) to its `lock` column, so a
// balance needs nothing but the columns: the output's first 8 bytes, its
// little-endian amount, read from the last byte to the first in hex are the
// column's 16 hex digits. Stored in indexes, so queries must use this exact
// text (a wallet whose indexes hold another text has them built again on
// open); the rows where it is false are decoded one by one.
inline constexpr const char* kPlainPayment =
    "(kind = 0 AND typeof(output) = 'blob' AND length(output) = 41 AND"
    " substr(output, 41, 1) = x'00' AND substr(output, 9, 32) = lock AND typeof(txid) = 'blob'"
    " AND length(txid) = 32 AND typeof(vout) = 'integer' AND vout BETWEEN 0 AND 4294967295"
    " AND typeof(height) = 'integer' AND coinbase IN (0, 1) AND typeof(amount) = 'integer'"
    " AND amount BETWEEN 0 AND 9223372036854775806 AND printf('%016X', amount) ="
    " hex(substr(output, 8, 1)) || hex(substr(output, 7, 1)) || hex(substr(output, 6, 1)) ||"
    " hex(substr(output, 5, 1)) || hex(substr(output, 4, 1)) || hex(substr(output, 3, 1)) ||"
    " hex(substr(output, 2, 1)) || hex(substr(output, 1, 1)))";
// The first 8 bytes of a coin's lock, kept in the same index in place of
// the whole lock (a quarter of the width): enough to pick out the few
// coins of given locks, which are then checked one by one.
inline constexpr const char* kLockPrefix = "substr(lock, 1, 8)";
inline constexpr std::size_t kLockPrefixSize = 8;

// A stored 32-byte lock or hash; Damaged for any other length.
Result<Hash256, WalletError> lock_from_blob(ByteView blob);
Result<Hash256, WalletError> hash32_from_blob(ByteView blob);

}  // namespace solvenby::wallet

// Propagates a database failure as the wallet's Database error.
#define WALLET_DB(expr) SOLVENBY_TRY(::solvenby::wallet_detail::lift(expr))
