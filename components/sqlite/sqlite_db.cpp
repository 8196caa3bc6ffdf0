/*
 * Wraps SQLite's C calls so that failures come back as SqliteError values and handles are released
 * by destructors. prepare() yields a Statement, which is bound, stepped and read column by column,
 * then reset() for another round. The column readers check the stored type first, so SQLite's
 * silent conversions don't happen. Transaction runs its BEGIN, COMMIT and ROLLBACK through exec(),
 * and its db_ is non-null only while it still has something to roll back.
 */
#include "sqlite/sqlite_db.h"

#include <fmt/core.h>

#include <utility>

namespace solvenby::sql {

SqliteError last_error(sqlite3* db, int code) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  // The connection's message is used only if it belongs to this code; a later call may have
  // replaced it, and then the code's generic text is given.
  if (msg == nullptr || (db != nullptr && sqlite3_errcode(db) != code)) msg = sqlite3_errstr(code);
  return SqliteError{code, msg != nullptr ? msg : "unknown error"};
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// Nulling the source's handles keeps its destructor from finalizing the statement a second time.
Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement held so far is finalized first, or its handle would leak when overwritten.
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

namespace {
Result<void, SqliteError> check(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(last_error(db, rc));
}
}  // namespace

Result<void, SqliteError> Statement::bind(int i, std::int64_t v) {
  return check(db_, sqlite3_bind_int64(stmt_, i, v));
}
Result<void, SqliteError> Statement::bind(int i, ByteView v) {
  // A zero-length blob still binds as a BLOB, not as NULL.
  static const std::uint8_t kEmpty = 0;
  // SQLite binds a null data pointer as NULL whatever the length, hence the pointer to a real
  // byte.
  const void* p = v.empty() ? static_cast<const void*>(&kEmpty) : v.data();
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's buffer may go away
  // before step().
  return check(db_, sqlite3_bind_blob64(stmt_, i, p, v.size(), SQLITE_TRANSIENT));
}
Result<void, SqliteError> Statement::bind_text(int i, std::string_view v) {
  return check(db_, sqlite3_bind_text64(stmt_, i, v.empty() ? "" : v.data(), v.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}
Result<void, SqliteError> Statement::bind_null(int i) {
  return check(db_, sqlite3_bind_null(stmt_, i));
}

Result<bool, SqliteError> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code is a failure, SQLITE_BUSY included; nothing is retried here.
  return fail(last_error(db_, rc));
}

Result<void, SqliteError> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(r.error());
    if (!*r) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bound values, so without this a parameter left unbound next time would
  // reuse the old one.
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

SqliteError Statement::type_error(int col, const char* want) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return SqliteError{SQLITE_MISMATCH,
                     fmt::format("column {} is not {}", name != nullptr ? name : "?", want)};
}

Result<std::int64_t, SqliteError> Statement::int64(int col) const {
  // The type is read before the value, because sqlite3_column_int64 would turn the text "abc" into
  // 0 instead of failing.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return fail(type_error(col, "an integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>, SqliteError> Statement::opt_int64(int col) const {
  const int t = sqlite3_column_type(stmt_, col);
  if (t == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (t != SQLITE_INTEGER) return fail(type_error(col, "an integer"));
  return std::optional<std::int64_t>{sqlite3_column_int64(stmt_, col)};
}

Result<Bytes, SqliteError> Statement::blob(int col) const {
  const int t = sqlite3_column_type(stmt_, col);
  if (t == SQLITE_NULL) return Bytes{};
  if (t != SQLITE_BLOB) return fail(type_error(col, "a blob"));
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  // SQLite returns a null pointer for a zero-length blob.
  if (p == nullptr || n <= 0) return Bytes{};
  return Bytes(p, p + n);
}

Result<std::optional<Bytes>, SqliteError> Statement::opt_blob(int col) const {
  // NULL is caught here because blob() would fold it into empty bytes; a stored empty BLOB thus
  // yields a present, empty value.
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<Bytes>{};
  auto b = blob(col);
  if (!b) return fail(b.error());
  return std::optional<Bytes>{std::move(*b)};
}

Result<std::optional<std::string>, SqliteError> Statement::opt_text(int col) const {
  const int t = sqlite3_column_type(stmt_, col);
  if (t == SQLITE_NULL) return std::optional<std::string>{};
  if (t != SQLITE_TEXT) return fail(type_error(col, "a text"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  // The explicit length keeps text with embedded zero bytes whole.
  return std::optional<std::string>{std::string(p != nullptr ? p : "", p != nullptr ? n : 0)};
}

Result<Statement, SqliteError> prepare(sqlite3* db, std::string_view text) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a zero byte.
  const int rc = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError e = last_error(db, rc);
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return fail(std::move(e));
  }
  return Statement(db, stmt);
}

Result<void, SqliteError> exec(sqlite3* db, const char* batch) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, batch, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  SqliteError e{rc, err != nullptr ? err : sqlite3_errstr(rc)};
  // The message came from SQLite's allocator and is freed only after `e` has copied it.
  sqlite3_free(err);
  return fail(std::move(e));
}

Result<Transaction, SqliteError> Transaction::begin(sqlite3* db) {
  // IMMEDIATE takes the write lock now, so contention shows up here rather than at the first
  // write.
  auto r = exec(db, "BEGIN IMMEDIATE");
  if (!r) return fail(r.error());
  return Transaction(db);
}

Result<Transaction, SqliteError> Transaction::begin_read(sqlite3* db) {
  auto r = exec(db, "BEGIN DEFERRED");
  if (!r) return fail(r.error());
  return Transaction(db);
}

Transaction::~Transaction() {
  // A destructor can't report failure, so the result is dropped.
  if (db_ != nullptr) (void)exec(db_, "ROLLBACK");
}

Result<void, SqliteError> Transaction::commit() {
  auto r = exec(db_, "COMMIT");
  if (!r) return r;  // the destructor still rolls back
  // Disarms the destructor's ROLLBACK.
  db_ = nullptr;
  return {};
}

}  // namespace solvenby::sql
