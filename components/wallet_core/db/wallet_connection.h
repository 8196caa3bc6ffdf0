// The wallet's raw SQLite connection, for the db folder's implementation
// files only (the stores, the schema and the handle's open): every other
// part of wallet_core reaches the tables through the stores of
// wallet_internal.h, and tests through testing/raw_db.h.
#pragma once

#include <sqlite3.h>

#include "wallet_core/db/wallet_internal.h"

namespace solvenby::wallet_detail {

struct ConnectionAccess {
  static sqlite3* db(const WalletParts& p) { return p.connection.get(); }
  static SqliteDb& connection(WalletParts& p) { return p.connection; }
};

// The connection of `p`; valid while the handle lives.
inline sqlite3* db_of(const WalletParts& p) {
  return ConnectionAccess::db(p);
}

}  // namespace solvenby::wallet_detail

namespace solvenby::wallet {

// The schema steps on a sealed connection: the version rule (derived tables
// dropped when it is not the current one), the pragmas and the tables.
Result<void, WalletError> apply_schema(sqlite3* db);
// The genesis steps: a stored chain of another genesis block is cleared (the
// addresses stay, unused), then the genesis row is inserted if missing; one
// transaction.
Result<void, WalletError> check_genesis(sqlite3* db, const GenesisRow& genesis);

// Marks the wallet restored in meta (joins the caller's transaction).
Result<void, WalletError> write_restored_flag(sqlite3* db);

// The meta table on any connection, so that code holding its own
// transaction can use it. A missing key reads as nothing; the u64 form
// reads nothing for a value that is not exactly 8 bytes (little-endian).
// Writes are one upsert each.
Result<std::optional<Bytes>, WalletError> meta_get(sqlite3* db, std::string_view key);
Result<void, WalletError> meta_set(sqlite3* db, std::string_view key, ByteView value);
Result<std::optional<std::uint64_t>, WalletError> meta_get_u64(sqlite3* db, std::string_view key);
Result<void, WalletError> meta_set_u64(sqlite3* db, std::string_view key, std::uint64_t v);

}  // namespace solvenby::wallet
