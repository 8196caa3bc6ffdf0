// A thin RAII layer over one SQLite connection: statements that finalize
// themselves, every value bound as a parameter, typed column readers that
// refuse a column of an unexpected type, and a transaction guard that rolls
// back unless committed.
//
// Errors are SqliteError values (result code and the library's text). The
// layer borrows the connection (owned by the caller, e.g. a SqliteDb); a
// statement must not outlive it. Not thread-safe: one thread per connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby {

// A failed SQLite call: the result code and the library's text.
struct SqliteError {
  int code = 0;
  std::string text;
  const std::string& message() const { return text; }
  bool operator==(const SqliteError&) const = default;
};

}  // namespace solvenby

namespace solvenby::sql {

// The connection's last error, or a fixed text when there is none.
SqliteError last_error(sqlite3* db, int code);

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in "?1".
  Result<void, SqliteError> bind(int i, std::int64_t v);
  Result<void, SqliteError> bind(int i, ByteView v);
  Result<void, SqliteError> bind_text(int i, std::string_view v);
  Result<void, SqliteError> bind_null(int i);

  // True while a row is available, false once done.
  Result<bool, SqliteError> step();
  // Steps to the end (for statements that return no rows).
  Result<void, SqliteError> run();
  void reset();

  bool is_null(int col) const;
  // Columns are numbered from 0; a NULL or another type is an error.
  Result<std::int64_t, SqliteError> int64(int col) const;
  Result<std::optional<std::int64_t>, SqliteError> opt_int64(int col) const;
  // A BLOB column (an empty BLOB may read back as NULL: both give empty bytes).
  Result<Bytes, SqliteError> blob(int col) const;
  Result<std::optional<Bytes>, SqliteError> opt_blob(int col) const;
  Result<std::optional<std::string>, SqliteError> opt_text(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  SqliteError type_error(int col, const char* want) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Prepares one statement.
Result<Statement, SqliteError> prepare(sqlite3* db, std::string_view text);
// Runs a batch of statements without parameters.
Result<void, SqliteError> exec(sqlite3* db, const char* batch);

// BEGIN IMMEDIATE on construction through begin(); ROLLBACK when dropped
// without commit().
class Transaction {
 public:
  static Result<Transaction, SqliteError> begin(sqlite3* db);
  // A read transaction (BEGIN DEFERRED): every statement in it reads the
  // snapshot its first read took, whatever other connections commit
  // meanwhile. It takes no write lock until something writes; ended by
  // commit() or, dropped, by ROLLBACK (the same for one that only read).
  static Result<Transaction, SqliteError> begin_read(sqlite3* db);
  ~Transaction();
  Transaction(Transaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Result<void, SqliteError> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace solvenby::sql
