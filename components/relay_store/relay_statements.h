// The relay store's one database connection and the statement routines its
// storage steps share. Every value reaches SQLite as a bound parameter:
// relay ids, hashes and envelopes as blobs, numbers as signed 64-bit
// integers. Not thread-safe: the store's lock covers every call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "sqlite/sqlite_db.h"

namespace solvenby {

// The network number meaning "no public rooms": every put is a mailbox put.
inline constexpr std::uint8_t kNoNetwork = 255;

namespace relay {

inline constexpr std::int64_t kDbIntMax = INT64_MAX;

// A u64 as the database stores it: capped at 2^63 - 1.
constexpr std::int64_t db_int(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(kDbIntMax) ? kDbIntMax : static_cast<std::int64_t>(v);
}
// A stored integer read back: 0 when negative.
constexpr std::uint64_t from_db_int(std::int64_t v) {
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

using SqlValue = std::variant<std::int64_t, ByteView>;

class Connection;

// A cached statement in use: bound, stepped, then reset and unbound when
// dropped, so no read stays open past its use.
class Query {
 public:
  Query(Query&& o) noexcept : st_(o.st_) { o.st_ = nullptr; }
  Query& operator=(Query&&) = delete;
  ~Query() {
    if (st_ != nullptr) st_->reset();
  }
  Result<bool, SqliteError> step() { return st_->step(); }
  const sql::Statement& row() const { return *st_; }
  sql::Statement& statement() { return *st_; }

 private:
  friend class Connection;
  explicit Query(sql::Statement* st) : st_(st) {}
  sql::Statement* st_;
};

// Owns the sqlite3 handle and a cache of prepared statements by text.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection();
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;

  sqlite3* raw() const { return db_; }

  // The statement of `text`, prepared once, with `values` bound to ?1, ?2, ...
  // A count of values other than the statement's parameters is an error.
  Result<Query, SqliteError> query(std::string_view text, std::initializer_list<SqlValue> values);

 private:
  void close();
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<sql::Statement>, std::less<>> cache_;
};

// Runs a statement that returns no rows; gives the number of rows changed.
Result<std::uint64_t, SqliteError> execute(Connection& db, std::string_view text,
                                           std::initializer_list<SqlValue> values);

struct QuotaUsage {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};
// Live rows and live bytes of a mailbox at `now`.
Result<QuotaUsage, SqliteError> quota_usage(Connection& db, const Hash256& relay_id,
                                            std::uint64_t now);
// Whether the mailbox's owner fetched later than `after`.
Result<bool, SqliteError> fetched_since(Connection& db, const Hash256& relay_id,
                                        std::uint64_t after);

// The rooms that share a quarter of the store's bytes: channels 1 to 3 and
// board rooms 0 to 2 of `network` (channel 0 stands apart).
std::vector<Hash256> public_room_ids(std::uint8_t network);

}  // namespace relay
}  // namespace solvenby
