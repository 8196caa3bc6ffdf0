// The schema of "wallet.db" and the checked readers of stored values.
#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/codec.h"
#include "wallet_core/db/coin_totals.h"
#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {
namespace {

// Tables that rescanning rebuilds; dropped when the schema version changes.
constexpr const char* kDropDerived =
    "DROP TABLE IF EXISTS addresses; DROP TABLE IF EXISTS coins; DROP TABLE IF EXISTS history;"
    "DROP TABLE IF EXISTS blocks; DROP TABLE IF EXISTS incoming; DROP TABLE IF EXISTS dropped;"
    "DROP TABLE IF EXISTS plan_notes; DROP TABLE IF EXISTS swap_coins;"
    "DROP TABLE IF EXISTS swap_notes;";

constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = FULL;"
    // Every page read from the sealed file is decrypted again once it leaves
    // the cache. 32 MiB keeps the query indexes of a large wallet decrypted:
    // at 100,000 coins and as many history rows the whole file is about
    // 48 MiB, of which the balance sums read about 1 MiB and a page of coins
    // or history a few pages; only a read of every coin and every history
    // row cycles the cache (the next balance then decrypts its index again).
    "PRAGMA cache_size = -32768;"
    // The kept coin total's delete trigger must see the rows an INSERT OR
    // REPLACE removes (coin_totals.h).
    "PRAGMA recursive_triggers = ON;"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS addresses (chain INTEGER NOT NULL, idx INTEGER NOT NULL,"
    " lock BLOB NOT NULL UNIQUE, used INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (chain, idx));"
    "CREATE TABLE IF NOT EXISTS coins (txid BLOB NOT NULL, vout INTEGER NOT NULL,"
    " amount INTEGER NOT NULL, lock BLOB NOT NULL, height INTEGER NOT NULL,"
    " coinbase INTEGER NOT NULL, kind INTEGER NOT NULL, output BLOB NOT NULL, spent_txid BLOB,"
    " spent_height INTEGER, reward INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (txid, vout));";

// The history table, made between the two halves of the schema batch, and
// also inside the drop's transaction when sends on their way get their rows
// back there.
constexpr const char* kHistoryTable =
    "CREATE TABLE IF NOT EXISTS history (txid BLOB PRIMARY KEY, height INTEGER,"
    " time INTEGER NOT NULL, received INTEGER NOT NULL, sent INTEGER NOT NULL, fee INTEGER,"
    " change INTEGER NOT NULL DEFAULT 0, recipient BLOB, label TEXT, moved INTEGER);";

constexpr const char* kSchemaAfterHistory =
    "CREATE TABLE IF NOT EXISTS blocks (height INTEGER PRIMARY KEY, hash BLOB NOT NULL,"
    " filter_root BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS incoming (txid BLOB PRIMARY KEY, amount INTEGER NOT NULL,"
    " first_seen INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dropped (dropped_txid BLOB NOT NULL, txid BLOB NOT NULL,"
    " vout INTEGER NOT NULL, PRIMARY KEY (dropped_txid, txid, vout));"
    "CREATE TABLE IF NOT EXISTS plan_notes (note BLOB PRIMARY KEY, txid BLOB NOT NULL,"
    " height INTEGER);"
    "CREATE TABLE IF NOT EXISTS burned_keys (key BLOB PRIMARY KEY, height INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ffg_signed (target_epoch INTEGER PRIMARY KEY,"
    " source_epoch INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ffg_signer (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " enabled INTEGER NOT NULL, watch_from INTEGER, stopped INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS withdrawable (txid BLOB NOT NULL, vout INTEGER NOT NULL,"
    " epoch INTEGER NOT NULL, PRIMARY KEY (txid, vout));"
    "CREATE TABLE IF NOT EXISTS swap_watch (lock BLOB PRIMARY KEY, from_height INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS swap_coins (txid BLOB NOT NULL, vout INTEGER NOT NULL,"
    " lock BLOB NOT NULL, height INTEGER NOT NULL, coinbase INTEGER NOT NULL,"
    " output BLOB NOT NULL, spent_tx BLOB, spent_input INTEGER, spent_height INTEGER,"
    " secret BLOB, PRIMARY KEY (txid, vout));"
    "CREATE TABLE IF NOT EXISTS swap_notes (txid BLOB PRIMARY KEY, counter INTEGER NOT NULL,"
    " vout INTEGER NOT NULL, lock BLOB NOT NULL, height INTEGER NOT NULL, note BLOB NOT NULL,"
    " mac BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS swap_secrets (hash BLOB PRIMARY KEY, secret BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS address_book (lock BLOB PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS address_labels (lock BLOB PRIMARY KEY, label TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS stake_names (txid TEXT PRIMARY KEY, name TEXT NOT NULL);"
    // Kept across rescans, like the tables above: the signed bytes of the
    // own sends on their way are nowhere in the chain yet. An older wallet
    // gains the table empty on open.
    "CREATE TABLE IF NOT EXISTS pending_sends (txid BLOB PRIMARY KEY, tx BLOB NOT NULL,"
    " spend_id INTEGER, failed INTEGER NOT NULL DEFAULT 0, amount INTEGER NOT NULL DEFAULT 0);";

// The unconfirmed history row of a send on its way, carried across the
// drop of the derived tables. The rescan cannot learn it again (the send is
// in no block yet), and without it the unconfirmed pass would neither keep
// the send nor mark its coins spent, and would forget its kept bytes.
struct KeptSendRow {
  Bytes txid;
  std::int64_t time = 0, received = 0, sent = 0, change = 0;
  std::optional<std::int64_t> fee, moved;
  std::optional<Bytes> recipient;
  std::optional<std::string> label;
};

// The rows to carry: none when the file has no table of sends on their way
// (a fresh or an older file) or its history has columns of another shape.
std::vector<KeptSendRow> kept_send_rows(sqlite3* db) {
  auto both = rows::one(
      db,
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
      "('history', 'pending_sends')",
      {}, rows::i64_0);
  if (!both || *both != 2) return {};
  auto kept = rows::list(
      db,
      "SELECT txid, time, received, sent, fee, change, recipient, label, moved FROM history "
      "WHERE height IS NULL AND txid IN (SELECT txid FROM pending_sends WHERE failed = 0) "
      "ORDER BY txid",
      {}, [](const rows::Row& r) -> Result<KeptSendRow, WalletError> {
        KeptSendRow k;
        k.txid = SOLVENBY_TRY(r.bytes(0));
        k.time = SOLVENBY_TRY(r.i64(1));
        k.received = SOLVENBY_TRY(r.i64(2));
        k.sent = SOLVENBY_TRY(r.i64(3));
        k.fee = SOLVENBY_TRY(r.opt_i64(4));
        k.change = SOLVENBY_TRY(r.i64(5));
        k.recipient = SOLVENBY_TRY(r.opt_bytes(6));
        k.label = SOLVENBY_TRY(r.opt_text(7));
        k.moved = SOLVENBY_TRY(r.opt_i64(8));
        return k;
      });
  if (!kept) return {};
  return std::move(*kept);
}

Result<void, WalletError> put_back(sqlite3* db, const std::vector<KeptSendRow>& kept) {
  auto opt = [](const auto& v) -> rows::Param {
    if (!v) return nullptr;
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, Bytes>)
      return ByteView(*v);
    else
      return *v;
  };
  for (const KeptSendRow& k : kept)
    SOLVENBY_TRY(rows::run(db,
                           "INSERT OR IGNORE INTO history (txid, height, time, received, sent, fee,"
                           " change, recipient, label, moved) VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6,"
                           " ?7, ?8, ?9)",
                           {ByteView(k.txid), k.time, k.received, k.sent, opt(k.fee), k.change,
                            opt(k.recipient), opt(k.label), opt(k.moved)}));
  return {};
}

// The query indexes: each serves one query's WHERE and ORDER BY as written,
// so the coin list and history pages read only their rows and the balances
// sum one index. Only indexes are ever added here: an existing wallet gains
// them on open and its tables stay as they are; one stored with other text
// (an older wallet's expression) is built again.
struct QueryIndex {
  const char* name;
  std::string definition;  // what follows the name in CREATE INDEX
};

std::vector<QueryIndex> query_indexes() {
  using wallet::kLockPrefix;
  using wallet::kPlainPayment;
  return {
      {"coins_unspent_by_amount", "ON coins (amount DESC, txid, vout) WHERE spent_txid IS NULL"},
      // spent_txid is listed (always NULL, one header byte) so the sums can
      // read the index alone.
      {"coins_unspent_sums",
       fmt::format("ON coins ({}, coinbase, height, {}, amount, spent_txid) WHERE spent_txid IS "
                   "NULL",
                   kPlainPayment, kLockPrefix)},
      // The plain payments by lock prefix: the few on lost or claimed locks
      // are found without reading the others.
      {"coins_unspent_plain_by_lock",
       fmt::format("ON coins ({}, {}) WHERE spent_txid IS NULL", kPlainPayment, kLockPrefix)},
      // The plain payments' amounts alone, for the one sum that reads every
      // unspent coin: under half the pages of coins_unspent_sums (about
      // 1 MiB at 100,000 coins), so the sum steps fewer pages and parses
      // shorter records.
      {"coins_unspent_plain_amounts",
       fmt::format("ON coins (amount) WHERE spent_txid IS NULL AND {} = 1", kPlainPayment)},
      {"history_by_height", "ON history (height DESC, time DESC, txid)"},
      {"incoming_by_time", "ON incoming (first_seen DESC, txid)"},
  };
}

// Creates the query indexes a wallet lacks and builds again each one whose
// stored text is not today's (SQLite keeps it as "CREATE INDEX <name> ...").
Result<void, WalletError> apply_indexes(sqlite3* db) {
  for (const QueryIndex& index : query_indexes()) {
    const std::string stored_text = fmt::format("CREATE INDEX {} {}", index.name, index.definition);
    const auto stored = SOLVENBY_TRY(
        rows::optional(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1",
                       {std::string_view(index.name)},
                       [](const rows::Row& r) { return r.text(0); }));
    if (stored && *stored != stored_text)
      WALLET_DB(sql::exec(db, fmt::format("DROP INDEX {}", index.name).c_str()));
    WALLET_DB(sql::exec(
        db, fmt::format("CREATE INDEX IF NOT EXISTS {} {}", index.name, index.definition).c_str()));
  }
  return {};
}

// A stored chain of another genesis block: forget what came from it, keep
// the addresses (their keys are still ours) and every kept table. The
// balance tables are emptied row by row (WHERE true), so their change
// count sees it.
constexpr const char* kClearChain =
    "DELETE FROM coins WHERE true; DELETE FROM history WHERE true;"
    " DELETE FROM blocks WHERE true; DELETE FROM incoming WHERE true;"
    "DELETE FROM dropped; DELETE FROM plan_notes; DELETE FROM swap_coins;"
    "DELETE FROM swap_notes; DELETE FROM pending_sends; UPDATE addresses SET used = 0;";

}  // namespace

namespace wallet {

Result<void, WalletError> apply_schema(sqlite3* db) {
  const std::int64_t version =
      SOLVENBY_TRY(rows::optional(db, "PRAGMA user_version", {}, rows::i64_0)).value_or(0);
  if (version != kWalletSchemaVersion) {
    // One transaction: a crash mid-way leaves the old version, so the next
    // open runs the whole drop again.
    auto tx = WALLET_DB(sql::Transaction::begin(db));
    const std::vector<KeptSendRow> kept = kept_send_rows(db);
    WALLET_DB(sql::exec(db, kDropDerived));
    if (!kept.empty()) {
      WALLET_DB(sql::exec(db, kHistoryTable));
      SOLVENBY_TRY(put_back(db, kept));
    }
    WALLET_DB(sql::exec(db, fmt::format("PRAGMA user_version = {}", kWalletSchemaVersion).c_str()));
    WALLET_DB(tx.commit());
  }
  WALLET_DB(sql::exec(db, kSchema));
  WALLET_DB(sql::exec(db, kHistoryTable));
  WALLET_DB(sql::exec(db, kSchemaAfterHistory));
  SOLVENBY_TRY(apply_indexes(db));
  return apply_coin_totals(db);
}

Result<void, WalletError> check_genesis(sqlite3* db, const GenesisRow& genesis) {
  auto tx = WALLET_DB(sql::Transaction::begin(db));
  // A stored genesis hash that is not a BLOB is a damaged row, not another
  // chain: it fails the open rather than clearing the tables.
  const auto stored =
      SOLVENBY_TRY(rows::optional(db, "SELECT hash FROM blocks WHERE height = 0", {}, rows::bytes0));
  if (stored && !std::ranges::equal(*stored, genesis.id.bytes))
    WALLET_DB(sql::exec(db, kClearChain));
  SOLVENBY_TRY(rows::run(db,
                         "INSERT OR IGNORE INTO blocks (height, hash, filter_root) VALUES (0, ?1, ?2)",
                         {genesis.id.view(), genesis.filter_root.view()}));
  WALLET_DB(tx.commit());
  return {};
}

Result<Hash256, WalletError> lock_from_blob(ByteView blob) {
  if (blob.size() != 32) return fail(WalletError::damaged("address lock has the wrong length"));
  return Hash256::from(blob);
}

Result<Hash256, WalletError> hash32_from_blob(ByteView blob) {
  codec::Reader r(blob);
  auto h = Hash256::decode(r);
  if (!h) return fail(WalletError::damaged(h.error()));
  if (!r.at_end()) return fail(WalletError::damaged(DecodeError::trailing_bytes()));
  return *h;
}

Result<void, WalletError> write_restored_flag(sqlite3* db) {
  const std::uint8_t one = 1;
  SOLVENBY_TRY(rows::run(db,
                         "INSERT INTO meta (key, value) VALUES ('restored', ?1) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         {ByteView(&one, 1)}));
  return {};
}

}  // namespace wallet

}  // namespace solvenby
