// Typed reads of the wallet's tables.
#include "wallet_core/db/row_readers.h"

#include <fmt/core.h>

#include <limits>

#include "wallet_core/text/text_classes.h"

namespace solvenby::rows {
namespace {

// Reads SQLite columns with strict type checks and runs single statements, reporting failures as
// the wallet's Database error with an SQLite code and a text. Control runs from prepare() through
// bind() to step(), and a Row then reads the row the statement stands on. The integer readers all
// go through i64() and add their own range check; the optional ones test for NULL first and then
// use the plain reader. no_row() and is_no_row() share the text below, so it must be changed only
// here.
constexpr std::string_view kNoRow = "query returned no rows";

WalletError db_error(int code, std::string text) {
  return WalletError::database(SqliteError{code, std::move(text)});
}

const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    case SQLITE_NULL:
      return "NULL";
    default:
      return "an unknown type";
  }
}

WalletError wrong_type(int col, int found) {
  return db_error(SQLITE_MISMATCH,
                  fmt::format("invalid column type at index {}: found {}", col, type_name(found)));
}

WalletError out_of_range(int col, std::int64_t v) {
  return db_error(SQLITE_RANGE, fmt::format("integer out of range at index {}: {}", col, v));
}

// A column that is missing (no value) or of another type.
[[gnu::cold]] WalletError column_error(int col, sqlite3_value* v) {
  // A null value stands for a column the statement does not have, which is a different error from
  // a column holding SQL NULL (reported as a wrong type, "found NULL").
  if (v == nullptr) return db_error(SQLITE_RANGE, fmt::format("invalid column index {}", col));
  return wrong_type(col, sqlite3_value_type(v));
}

}  // namespace

// The column's value as stepped, read with the sqlite3_value_* calls: one
// lookup of the column for its type and its value. Blobs and integers are
// read as they are stored, so the value is never converted. Nothing for a
// column the statement does not have.
sqlite3_value* Row::value(int col) const {
  sqlite3_stmt* s = st_.raw();
  // SQLite leaves the result for an index outside the row undefined, so the bound is checked
  // before the column is touched.
  if (col < 0 || col >= sqlite3_column_count(s)) return nullptr;
  return sqlite3_column_value(s, col);
}

bool Row::is_null(int col) const {
  return sqlite3_column_type(st_.raw(), col) == SQLITE_NULL;
}

// The view points into SQLite's own memory for the current row; use bytes() for a copy that
// outlives the next step.
Result<ByteView, WalletError> Row::blob(int col) const {
  sqlite3_value* v = value(col);
  if (v == nullptr || sqlite3_value_type(v) != SQLITE_BLOB) return fail(column_error(col, v));
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
  const int n = sqlite3_value_bytes(v);
  // SQLite returns a null pointer for a zero-length BLOB, so an empty value is a success with an
  // empty view, not an error.
  if (p == nullptr || n <= 0) return ByteView{};
  return ByteView(p, static_cast<std::size_t>(n));
}

Result<Bytes, WalletError> Row::bytes(int col) const {
  const ByteView v = SOLVENBY_TRY(blob(col));
  return Bytes(v.begin(), v.end());
}

Result<std::string, WalletError> Row::text(int col) const {
  sqlite3_stmt* s = st_.raw();
  if (col < 0 || col >= sqlite3_column_count(s))
    return fail(db_error(SQLITE_RANGE, fmt::format("invalid column index {}", col)));
  // The type is read before the text call, because sqlite3_column_text may convert the value and
  // the type is undefined after a conversion.
  const int t = sqlite3_column_type(s, col);
  if (t != SQLITE_TEXT) return fail(wrong_type(col, t));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  // Must follow sqlite3_column_text: the count is then that of the UTF-8 form just returned.
  // Building the string from this length also keeps embedded zero bytes.
  const int n = sqlite3_column_bytes(s, col);
  std::string out(p != nullptr ? p : "", p != nullptr && n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!text::is_valid_utf8(out))
    return fail(db_error(SQLITE_MISMATCH, fmt::format("invalid UTF-8 text at index {}", col)));
  return out;
}

// No conversion takes place: a TEXT "12" or a REAL 3.0 is a type error, not 12 or 3.
Result<std::int64_t, WalletError> Row::i64(int col) const {
  sqlite3_value* v = value(col);
  if (v == nullptr || sqlite3_value_type(v) != SQLITE_INTEGER) return fail(column_error(col, v));
  return static_cast<std::int64_t>(sqlite3_value_int64(v));
}

Result<bool, WalletError> Row::boolean(int col) const {
  return SOLVENBY_TRY(i64(col)) != 0;
}

Result<std::uint32_t, WalletError> Row::u32(int col) const {
  const std::int64_t v = SOLVENBY_TRY(i64(col));
  // 4294967295 passes; 4294967296 and -1 fail here instead of wrapping in the cast below.
  if (v < 0 || v > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
    return fail(out_of_range(col, v));
  return static_cast<std::uint32_t>(v);
}

Result<std::uint64_t, WalletError> Row::u64(int col) const {
  const std::int64_t v = SOLVENBY_TRY(i64(col));
  // SQLite integers are signed 64-bit, so the largest value this can return is 2^63-1.
  if (v < 0) return fail(out_of_range(col, v));
  return static_cast<std::uint64_t>(v);
}

// Only NULL reads as absent. A value of another wrong type still fails in bytes(), and an empty
// BLOB is present but empty.
Result<std::optional<Bytes>, WalletError> Row::opt_bytes(int col) const {
  if (is_null(col)) return std::optional<Bytes>{};
  return std::optional<Bytes>{SOLVENBY_TRY(bytes(col))};
}

Result<std::optional<std::string>, WalletError> Row::opt_text(int col) const {
  if (is_null(col)) return std::optional<std::string>{};
  return std::optional<std::string>{SOLVENBY_TRY(text(col))};
}

Result<std::optional<std::int64_t>, WalletError> Row::opt_i64(int col) const {
  if (is_null(col)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{SOLVENBY_TRY(i64(col))};
}

Result<std::optional<std::uint64_t>, WalletError> Row::opt_u64(int col) const {
  if (is_null(col)) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{SOLVENBY_TRY(u64(col))};
}

Result<sql::Statement, WalletError> prepare(sqlite3* db, std::string_view text) {
  // SQLite takes the length as an int; a longer text would be cut or turn negative in the cast.
  // The check covers the cast of the remaining text below too.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail(db_error(SQLITE_TOOBIG, "statement text is too long"));
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &raw, &tail);
  if (rc != SQLITE_OK) {
    if (raw != nullptr) sqlite3_finalize(raw);
    return fail(WalletError::database(sql::last_error(db, rc)));
  }
  sql::Statement st(db, raw);
  // Empty text, or text of only white space and comments, compiles without error to a null
  // statement.
  if (raw == nullptr) return fail(db_error(SQLITE_MISUSE, "the query holds no statement"));
  // Only white space and comments may follow: a second statement would be
  // silently skipped by a caller that runs just the first.
  const std::size_t used = static_cast<std::size_t>(tail - text.data());
  if (used < text.size()) {
    const std::string_view rest = text.substr(used);
    sqlite3_stmt* next = nullptr;
    // Compiling the rest lets SQLite itself decide what counts as blank. After "SELECT 1;" a
    // trailing "-- x" gives no statement and passes, a trailing "SELECT 2" gives one and is
    // refused, and text that does not compile is refused as well.
    const int rc2 =
        sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    const bool more = rc2 != SQLITE_OK || next != nullptr;
    if (next != nullptr) sqlite3_finalize(next);
    if (more) return fail(db_error(SQLITE_MISUSE, "the query holds more than one statement"));
  }
  return st;
}

Result<void, WalletError> bind(sql::Statement& st, std::span<const Param> params) {
  // SQLite reports the largest parameter index, so a statement using ?1 twice takes one parameter.
  const int want = sqlite3_bind_parameter_count(st.raw());
  if (static_cast<std::size_t>(want) != params.size())
    return fail(db_error(SQLITE_RANGE,
                         fmt::format("wrong number of parameters: the statement takes {}, {} given",
                                     want, params.size())));
  // SQLite numbers parameters from 1, while Row counts columns from 0.
  int i = 1;
  for (const Param& p : params) {
    Result<void, SqliteError> r;
    if (const auto* v = std::get_if<std::int64_t>(&p.value))
      r = st.bind(i, *v);
    else if (const auto* b = std::get_if<ByteView>(&p.value))
      r = st.bind(i, *b);
    else if (const auto* t = std::get_if<std::string_view>(&p.value))
      r = st.bind_text(i, *t);
    else
      r = st.bind_null(i);
    if (!r) return fail(WalletError::database(std::move(r).error()));
    ++i;
  }
  return {};
}

Result<sql::Statement, WalletError> statement(sqlite3* db, std::string_view text, Params params) {
  auto st = SOLVENBY_TRY(prepare(db, text));
  SOLVENBY_TRY(bind(st, params));
  return st;
}

Result<bool, WalletError> step(sql::Statement& st) {
  auto r = st.step();
  if (!r) return fail(WalletError::database(std::move(r).error()));
  return *r;
}

Result<std::int64_t, WalletError> run(sqlite3* db, std::string_view text, Params params) {
  auto st = SOLVENBY_TRY(statement(db, text, params));
  // Rows are dropped, but the statement must be stepped to its end for the write to complete.
  while (SOLVENBY_TRY(step(st))) {
  }
  // SQLite counts the latest INSERT, UPDATE or DELETE on the connection; other statements leave
  // the count as it was, so the result means something only for those three.
  return static_cast<std::int64_t>(sqlite3_changes64(db));
}

Result<bool, WalletError> exists(sqlite3* db, std::string_view text, Params params) {
  auto st = SOLVENBY_TRY(statement(db, text, params));
  return step(st);
}

WalletError no_row() {
  return db_error(SQLITE_DONE, std::string(kNoRow));
}

// Both code and text must match, so another Database error is not mistaken for an empty result.
bool is_no_row(const WalletError& e) {
  if (e.kind != WalletError::Kind::Database) return false;
  const auto* s = std::get_if<SqliteError>(&e.wrapped);
  return s != nullptr && s->code == SQLITE_DONE && s->text == kNoRow;
}

}  // namespace solvenby::rows
