/*
 * Reads single columns of a query's current row and turns a wrong type or range into a database
 * error, so a damaged row is not taken for a default value. Blob and text readers ask SQLite for
 * the stored type first, while the integer readers add a range check to the statement's own read.
 * None of them steps the statement, so the caller must already have it on a row.
 */
#include "light/headers/row_readers.h"

#include <fmt/format.h>

#include "common/utf8.h"

namespace solvenby::headers {

SqliteError column_error(const sql::Statement& s, int col, const char* want) {
  // SQLite returns a null name when the column is out of range or memory runs out.
  const char* name = sqlite3_column_name(s.raw(), col);
  return SqliteError{SQLITE_MISMATCH,
                     fmt::format("column {} ({}) is not {}", col, name ? name : "?", want)};
}

LightResult<Bytes> col_blob(const sql::Statement& s, int col) {
  if (sqlite3_column_type(s.raw(), col) != SQLITE_BLOB)
    return fail(LightError::database(column_error(s, col, "a blob")));
  auto b = s.blob(col);
  if (!b) return fail(LightError::database(b.error()));
  return std::move(*b);
}

LightResult<std::optional<Bytes>> col_opt_blob(const sql::Statement& s, int col) {
  if (sqlite3_column_type(s.raw(), col) == SQLITE_NULL) return std::optional<Bytes>{};
  auto b = col_blob(s, col);
  if (!b) return fail(std::move(b).error());
  return std::optional<Bytes>{std::move(*b)};
}

LightResult<std::string> col_text(const sql::Statement& s, int col) {
  if (sqlite3_column_type(s.raw(), col) != SQLITE_TEXT)
    return fail(LightError::database(column_error(s, col, "a text")));
  auto t = s.opt_text(col);
  if (!t) return fail(LightError::database(t.error()));
  // SQLite stores text without checking its encoding.
  if (!utf8::is_valid(**t)) return fail(LightError::database(column_error(s, col, "valid UTF-8")));
  return std::move(**t);
}

LightResult<std::uint8_t> col_small(const sql::Statement& s, int col) {
  auto v = s.int64(col);
  if (!v) return fail(LightError::database(v.error()));
  // Without this the cast would turn 256 into 0.
  if (*v < 0 || *v > 255)
    return fail(LightError::database(column_error(s, col, "an integer from 0 to 255")));
  return static_cast<std::uint8_t>(*v);
}

LightResult<std::uint64_t> col_count(const sql::Statement& s, int col) {
  auto v = s.int64(col);
  if (!v) return fail(LightError::database(v.error()));
  // Without this the cast would turn -1 into the largest unsigned value.
  if (*v < 0) return fail(LightError::database(column_error(s, col, "a height that is not negative")));
  return static_cast<std::uint64_t>(*v);
}

}  // namespace solvenby::headers
