// The one typed way the wallet reads its tables: prepare one statement on a
// connection, bind its parameters by position, and turn rows into values.
//
// Column kinds: bytes (BLOB), text (TEXT, UTF-8), bool (INTEGER, true when
// not 0), u32 (INTEGER 0..2^32-1), u64 (INTEGER from 0), i64 (INTEGER) and
// the optional forms, which read NULL as absent. Any other SQLite type, a
// text that is not UTF-8 or an integer outside the kind's range is an
// error naming the column's index and what was found, so a damaged row is
// always a WalletError and never a wrong value.
//
// Every failure is the wallet's Database error ("wallet database error: "
// and the text). A statement must be exactly one SQL statement, and the
// number of parameters given must be the number it takes. one() fails with
// the "no row" error (is_no_row) when the statement yields nothing;
// optional() reads that as absent. list() reads every row or fails with the
// first row that does not read: no partial list is returned.
//
// Statements live only for the call. Not thread-safe: one caller per
// connection, as for the connection itself.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::rows {

// One bound parameter: NULL, an INTEGER, a BLOB or a TEXT. Byte views and
// texts must outlive the call that binds them.
struct Param {
  std::variant<std::monostate, std::int64_t, ByteView, std::string_view> value;

  Param(std::nullptr_t) {}  // NOLINT: NULL
  Param(std::int64_t v) : value(v) {}
  Param(std::int32_t v) : value(std::int64_t{v}) {}
  Param(std::uint32_t v) : value(std::int64_t{v}) {}
  Param(std::uint8_t v) : value(std::int64_t{v}) {}
  Param(ByteView v) : value(v) {}
  Param(std::string_view v) : value(v) {}
  Param(const char* v) : value(std::string_view(v)) {}
  Param(const std::string& v) : value(std::string_view(v)) {}
};

using Params = std::initializer_list<Param>;

// The current row of a statement, read column by column (from 0).
class Row {
 public:
  explicit Row(const sql::Statement& st) : st_(st) {}

  Result<Bytes, WalletError> bytes(int col) const;
  // The same bytes in place, with bytes()'s checks: valid until the
  // statement steps, is reset or is dropped.
  Result<ByteView, WalletError> blob(int col) const;
  Result<std::string, WalletError> text(int col) const;
  Result<bool, WalletError> boolean(int col) const;
  Result<std::uint32_t, WalletError> u32(int col) const;
  Result<std::uint64_t, WalletError> u64(int col) const;
  Result<std::int64_t, WalletError> i64(int col) const;
  Result<std::optional<Bytes>, WalletError> opt_bytes(int col) const;
  Result<std::optional<std::string>, WalletError> opt_text(int col) const;
  Result<std::optional<std::int64_t>, WalletError> opt_i64(int col) const;
  Result<std::optional<std::uint64_t>, WalletError> opt_u64(int col) const;

  // The raw statement, for readers that stream (the table census).
  const sql::Statement& statement() const { return st_; }

 private:
  bool is_null(int col) const;
  sqlite3_value* value(int col) const;
  const sql::Statement& st_;
};

// Prepares exactly one statement; a text holding a second statement is
// refused.
Result<sql::Statement, WalletError> prepare(sqlite3* db, std::string_view text);
// Binds `params` as ?1, ?2, ...; the wrong-parameter-count error, naming
// both counts, when the statement takes another number.
Result<void, WalletError> bind(sql::Statement& st, std::span<const Param> params);
inline Result<void, WalletError> bind(sql::Statement& st, Params params) {
  return bind(st, std::span<const Param>(params.begin(), params.size()));
}
// Prepares and binds.
Result<sql::Statement, WalletError> statement(sqlite3* db, std::string_view text, Params params);
// Steps once: true with a row, false when done.
Result<bool, WalletError> step(sql::Statement& st);

// Runs a statement that returns no rows (a write); returns the number of
// rows it changed.
Result<std::int64_t, WalletError> run(sqlite3* db, std::string_view text, Params params = {});
// True when the statement yields a row; no column is read.
Result<bool, WalletError> exists(sqlite3* db, std::string_view text, Params params = {});

// The "no row" error of one().
WalletError no_row();
bool is_no_row(const WalletError& e);

template <class F>
using RowValue = typename std::invoke_result_t<F, const Row&>::value_type;

// The first row, read by `read` (Row -> Result<T, WalletError>).
template <class F>
Result<RowValue<F>, WalletError> one(sqlite3* db, std::string_view text, Params params, F&& read) {
  auto st = SOLVENBY_TRY(statement(db, text, params));
  if (!SOLVENBY_TRY(step(st))) return fail(no_row());
  return read(Row(st));
}

// As one(), with no row read as absent.
template <class F>
Result<std::optional<RowValue<F>>, WalletError> optional(sqlite3* db, std::string_view text,
                                                         Params params, F&& read) {
  auto st = SOLVENBY_TRY(statement(db, text, params));
  if (!SOLVENBY_TRY(step(st))) return std::optional<RowValue<F>>{};
  return std::optional<RowValue<F>>{SOLVENBY_TRY(read(Row(st)))};
}

// Every row in the statement's order.
template <class F>
Result<std::vector<RowValue<F>>, WalletError> list(sqlite3* db, std::string_view text,
                                                   Params params, F&& read) {
  auto st = SOLVENBY_TRY(statement(db, text, params));
  std::vector<RowValue<F>> out;
  while (SOLVENBY_TRY(step(st))) out.push_back(SOLVENBY_TRY(read(Row(st))));
  return out;
}

// Readers of a single column 0, for one(), optional() and list().
inline Result<Bytes, WalletError> bytes0(const Row& r) {
  return r.bytes(0);
}
inline Result<std::string, WalletError> text0(const Row& r) {
  return r.text(0);
}
inline Result<std::uint32_t, WalletError> u32_0(const Row& r) {
  return r.u32(0);
}
inline Result<std::uint64_t, WalletError> u64_0(const Row& r) {
  return r.u64(0);
}
inline Result<std::int64_t, WalletError> i64_0(const Row& r) {
  return r.i64(0);
}
inline Result<bool, WalletError> bool0(const Row& r) {
  return r.boolean(0);
}
// Columns 0 and 1 as (txid, vout): the txid's bytes followed by the vout,
// four bytes little-endian, the key the unspent-outpoint lists hand out.
inline Result<Bytes, WalletError> outpoint_key01(const Row& r) {
  Bytes item = SOLVENBY_TRY(r.bytes(0));
  const std::uint32_t vout = SOLVENBY_TRY(r.u32(1));
  for (int i = 0; i < 4; ++i) item.push_back(static_cast<std::uint8_t>(vout >> (8 * i)));
  return item;
}

}  // namespace solvenby::rows
