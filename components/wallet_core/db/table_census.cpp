// Row counts and content digests of the wallet database's tables.
#include "wallet_core/db/table_census.h"

#include <bit>
#include <cstring>

#include "common/hashes.h"
#include "wallet_core/db/row_readers.h"

namespace solvenby::wallet {
namespace {

using hashes::Sha256;

// Shifting out the lowest byte first makes the digest independent of the host's byte order: 0x0102
// is hashed as 02 01 and six zero bytes.
void put_u64(Sha256& h, std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  h.update(ByteView(b, 8));
}

// The tag keeps values of different types apart: the text 'a' and the blob x'61' have the same
// length and byte and differ only here.
void put_tag(Sha256& h, std::uint8_t tag) {
  h.update(ByteView(&tag, 1));
}

// Appends the encoding of column `col` of the current row.
void put_value(Sha256& h, sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      put_tag(h, 1);
      put_u64(h, static_cast<std::uint64_t>(sqlite3_column_int64(st, col)));
      return;
    case SQLITE_FLOAT:
      put_tag(h, 2);
      put_u64(h, std::bit_cast<std::uint64_t>(sqlite3_column_double(st, col)));
      return;
    case SQLITE_TEXT: {
      const auto* p = sqlite3_column_text(st, col);
      // The length is asked after the text pointer, because sqlite3_column_text may convert the
      // value to UTF-8 and so change its size.
      const int n = sqlite3_column_bytes(st, col);
      put_tag(h, 3);
      // The length marks where a value ends; without it the neighbours 'ab', 'c' and 'a', 'bc'
      // would hash alike.
      put_u64(h, static_cast<std::uint64_t>(n));
      if (p != nullptr && n > 0) h.update(ByteView(p, static_cast<std::size_t>(n)));
      return;
    }
    case SQLITE_BLOB: {
      // SQLite returns a null pointer for an empty blob. Its tag and zero length are still hashed,
      // so it differs from NULL.
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
      const int n = sqlite3_column_bytes(st, col);
      put_tag(h, 4);
      put_u64(h, static_cast<std::uint64_t>(n));
      if (p != nullptr && n > 0) h.update(ByteView(p, static_cast<std::size_t>(n)));
      return;
    }
    default:
      put_tag(h, 0);
      return;
  }
}

}  // namespace

// Table names cannot be bound as parameters, so they are quoted into the SQL text: a"b becomes
// "a""b".
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Result<std::vector<std::string>, WalletError> list_tables(sqlite3* db) {
  return rows::list(db,
                    "SELECT name FROM sqlite_master\n"
                    "             WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                    {}, rows::text0);
}

Result<std::vector<std::pair<std::string, std::int64_t>>, WalletError> count_table_rows(
    sqlite3* db, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& name : names) {
    const std::int64_t n = SOLVENBY_TRY(
        rows::one(db, "SELECT COUNT(*) FROM " + quote_identifier(name), {}, rows::i64_0));
    out.emplace_back(name, n);
  }
  return out;
}

Result<std::vector<CensusEntry>, WalletError> digest_tables(
    sqlite3* db, const std::vector<std::pair<std::string, std::int64_t>>& counted) {
  std::vector<CensusEntry> out;
  for (const auto& [name, n] : counted) {
    const std::string table = quote_identifier(name);
    int columns = 0;
    {
      // LIMIT 0 gives the column count without reading a row, and the scope ends the probe before
      // the real query starts.
      auto probe = SOLVENBY_TRY(rows::statement(db, "SELECT * FROM " + table + " LIMIT 0", {}));
      columns = sqlite3_column_count(probe.raw());
    }
    // Builds the list of column positions, for example "1, 2, 3" for three columns.
    std::string order = "1";
    for (int i = 2; i <= columns; ++i) order += ", " + std::to_string(i);
    auto st =
        SOLVENBY_TRY(rows::statement(db, "SELECT * FROM " + table + " ORDER BY " + order, {}));
    // A table altered between the two statements would no longer match the ORDER BY list, so the
    // call fails.
    if (sqlite3_column_count(st.raw()) != columns)
      return fail(WalletError::database(
          SqliteError{SQLITE_RANGE, "invalid column index " + std::to_string(columns)}));
    Sha256 h;
    // Rows need no separator, as each has the same number of values and each value marks its own
    // end.
    while (SOLVENBY_TRY(rows::step(st)))
      for (int c = 0; c < columns; ++c) put_value(h, st.raw(), c);
    out.push_back(CensusEntry{name, n, h.finish()});
  }
  return out;
}

}  // namespace solvenby::wallet
