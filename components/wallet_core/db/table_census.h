// The census of a wallet database: per table its name, row count and a
// SHA-256 digest of its whole content, so that a sealed copy can be shown to
// hold exactly the data of its source.
//
// The content is every row in the order of all its columns (ORDER BY 1, 2,
// ..., so the physical order of rows does not matter), each value encoded as
// a tag byte and its bytes: NULL 0; INTEGER 1 and 8 bytes little-endian;
// REAL 2 and the IEEE 754 bits, 8 bytes little-endian; TEXT 3, BLOB 4, each
// with a u64 little-endian length and the bytes. Rows are streamed into the
// digest, never held. An empty table has the digest of no bytes.
//
// The first failing statement ends the call with its Database error; nothing
// partial is returned. The connection must not be written meanwhile. Not
// thread-safe: one caller per connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::wallet {

struct CensusEntry {
  std::string name;
  std::int64_t rows = 0;
  Hash256 digest{};
  bool operator==(const CensusEntry&) const = default;
};

// The name between double quotes, each inner double quote doubled.
std::string quote_identifier(std::string_view name);

// The database's own tables (not sqlite_*), by name.
Result<std::vector<std::string>, WalletError> list_tables(sqlite3* db);

// (name, rows) for each name, in order.
Result<std::vector<std::pair<std::string, std::int64_t>>, WalletError> count_table_rows(
    sqlite3* db, const std::vector<std::string>& names);

// The census entries of the counted tables, in order.
Result<std::vector<CensusEntry>, WalletError> digest_tables(
    sqlite3* db, const std::vector<std::pair<std::string, std::int64_t>>& counted);

}  // namespace solvenby::wallet
