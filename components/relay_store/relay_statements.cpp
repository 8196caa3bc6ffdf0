/*
 * Runs SQL over one connection that keeps each prepared statement under its text. A query call
 * finds or prepares the statement, resets it, binds the values and lends it out as a Query, which
 * resets it again when dropped. The other routines build on that: execute for changes, the rest
 * for reads shared by the store's steps. One text has one statement, so a caller must be done with
 * a Query before asking for the same text again.
 */
#include "relay_store/relay_statements.h"

#include "consensus/base/network_params.h"
#include "wire/room_posts.h"
#include "wire/swap_board.h"

namespace solvenby::relay {

Connection::~Connection() {
  close();
}

// The source gives up the handle, so it is closed once.
Connection::Connection(Connection&& o) noexcept : db_(o.db_), cache_(std::move(o.cache_)) {
  o.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& o) noexcept {
  // On self-assignment close() would destroy the very handle being moved.
  if (this != &o) {
    close();
    db_ = o.db_;
    cache_ = std::move(o.cache_);
    o.db_ = nullptr;
  }
  return *this;
}

void Connection::close() {
  cache_.clear();  // statements are finalized before the connection closes
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Query, SqliteError> Connection::query(std::string_view text,
                                             std::initializer_list<SqlValue> values) {
  auto it = cache_.find(text);
  if (it == cache_.end()) {
    auto st = sql::prepare(db_, text);
    if (!st) return fail(st.error());
    // Held by pointer, so its address stays put while a Query refers to it. A failed prepare is
    // not cached.
    it = cache_.emplace(std::string(text), std::make_unique<sql::Statement>(std::move(*st))).first;
  }
  sql::Statement& st = *it->second;
  // SQLite refuses to bind to a statement that is still in the middle of a run.
  st.reset();
  // Built before the checks, so an error return below resets the statement as well.
  Query q(&st);
  // SQLite would read an unbound parameter as NULL without complaint. The count is the highest
  // number used, so a text that uses ?1 twice needs one value.
  if (sqlite3_bind_parameter_count(st.raw()) != static_cast<int>(values.size()))
    return fail(SqliteError{SQLITE_RANGE, "wrong number of statement parameters"});
  int i = 1;
  for (const SqlValue& v : values) {
    auto r = std::holds_alternative<std::int64_t>(v) ? st.bind(i, std::get<std::int64_t>(v))
                                                     : st.bind(i, std::get<ByteView>(v));
    if (!r) return fail(r.error());
    ++i;
  }
  return q;
}

Result<std::uint64_t, SqliteError> execute(Connection& db, std::string_view text,
                                           std::initializer_list<SqlValue> values) {
  auto q = db.query(text, values);
  if (!q) return fail(q.error());
  // Checked before running: a SELECT would leave sqlite3_changes64 at the count of an earlier
  // statement.
  if (sqlite3_column_count(q->statement().raw()) != 0)
    return fail(SqliteError{SQLITE_MISUSE, "statement returns rows"});
  auto r = q->statement().run();
  if (!r) return fail(r.error());
  return from_db_int(sqlite3_changes64(db.raw()));
}

Result<QuotaUsage, SqliteError> quota_usage(Connection& db, const Hash256& relay_id,
                                            std::uint64_t now) {
  // Emptied and expired rows don't count. SUM over no rows is NULL, which COALESCE makes 0.
  auto q = db.query(
      "SELECT COUNT(*), COALESCE(SUM(size), 0) FROM items\n"
      "WHERE relay_id = ?1 AND envelope IS NOT NULL AND expires > ?2",
      {relay_id.view(), db_int(now)});
  if (!q) return fail(q.error());
  auto row = q->step();
  if (!row) return fail(row.error());
  if (!*row) return QuotaUsage{};
  auto count = q->row().int64(0);
  if (!count) return fail(count.error());
  auto bytes = q->row().int64(1);
  if (!bytes) return fail(bytes.error());
  return QuotaUsage{from_db_int(*count), from_db_int(*bytes)};
}

Result<bool, SqliteError> fetched_since(Connection& db, const Hash256& relay_id,
                                        std::uint64_t after) {
  auto q = db.query("SELECT 1 FROM fetched WHERE relay_id = ?1 AND at > ?2",
                    {relay_id.view(), db_int(after)});
  if (!q) return fail(q.error());
  // Whether a row came back is itself the answer.
  return q->step();
}

std::vector<Hash256> public_room_ids(std::uint8_t network) {
  std::vector<Hash256> out;
  if (network == kNoNetwork) return out;
  const auto n = static_cast<Network>(network);
  for (Channel c : {Channel::general, Channel::ideas, Channel::requests})
    out.push_back(room::room_id(n, c));
  for (std::uint8_t r = 0; r < 3; ++r) out.push_back(swap_board::room_id(n, r));
  return out;
}

}  // namespace solvenby::relay
