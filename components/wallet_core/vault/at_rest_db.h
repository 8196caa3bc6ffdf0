// At-rest sealing of the wallet's SQLite databases with SQLCipher.
//
// Each database is keyed with its own raw key (no key derivation inside
// SQLCipher), derived from the at-rest key and the database's file name.
// seal_database() is the one entry point: it gives an open, keyed connection
// for a sealed file, a new sealed database for a missing file, and converts a
// plain database first, in place, only after the sealed copy has passed its
// integrity check and matched the plain one table by table. A plain file is
// never changed beyond a WAL checkpoint before the final rename.
//
// Connections are opened read-write (created when missing), with URI names,
// without SQLite's own mutex (one thread at a time per connection) and with a
// 5-second busy timeout. The routines hold no locks; the caller serialises
// sealing of the same database.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "wallet_core/vault/at_rest_error.h"

namespace solvenby {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
// An open SQLite connection, closed when dropped.
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

// The at-rest key of a wallet: HKDF-SHA-256 of the 64-byte seed with the info
// "solvenby/at-rest/v1", and the network's name.
struct AtRestKey {
  std::string network;
  Secret key;  // 32 bytes
};

// One table's name, row count and SHA-256 over its rows.
struct TableDigest {
  std::string name;
  std::int64_t rows = 0;
  std::array<std::uint8_t, 32> digest{};
  bool operator==(const TableDigest&) const = default;
};

namespace at_rest {

AtRestKey derive_key(ByteView seed, std::string_view network);

// "x'" + 64 hex digits + "'": the raw key of the database named `label`
// (HKDF of the at-rest key, info "sqlcipher|{label}|{network}").
Secret sqlcipher_key(const AtRestKey& key, std::string_view label);

// True when the file's first 16 bytes are "SQLite format 3\0"; false for a
// missing or shorter file; Io for any other failure.
Result<bool, AtRestError> is_plain_sqlite(const std::filesystem::path& path);

// Removes "-wal", "-shm" and "-journal" beside `path`, in that order.
Result<void, AtRestError> side_files(const std::filesystem::path& path);

// Keys a connection for `label` and proves the key: NoSqlCipher when the
// library is plain SQLite, Damaged when the key does not open the file.
Result<void, AtRestError> open_sealed_db(const AtRestKey& key, sqlite3* db, std::string_view label);

// One entry per ordinary table, in name order; the error is SQLite's text.
Result<std::vector<TableDigest>, std::string> table_digests(sqlite3* db);

// Opens `path` sealed, sealing a plain file first unless `history_sealed`
// says a plain file must be refused (NotEncrypted, file untouched).
Result<SqliteDb, AtRestError> seal_database(const AtRestKey& key, const std::filesystem::path& path,
                                            bool history_sealed);

// Opens a connection with the settings above, without any key.
Result<SqliteDb, std::string> open_connection(const std::filesystem::path& path);

}  // namespace at_rest
}  // namespace solvenby
