// Prepared statements of one connection kept for reuse, at most 16 idle
// ones, the least recently used dropped first. A statement is lent out by
// take() and comes back, reset and unbound, when its lease ends; a text
// already lent out is prepared once more, so nested uses never share one.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "sqlite/sqlite_db.h"

namespace solvenby::messaging {

class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 16;

  class Lease {
   public:
    Lease(StatementCache* cache, std::string text, sql::Statement st)
        : cache_(cache), text_(std::move(text)), st_(std::move(st)) {}
    Lease(Lease&& o) noexcept : cache_(std::exchange(o.cache_, nullptr)), text_(std::move(o.text_)), st_(std::move(o.st_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (cache_) cache_->give_back(std::move(text_), std::move(st_));
    }
    sql::Statement* operator->() { return &st_; }
    sql::Statement& operator*() { return st_; }

   private:
    StatementCache* cache_;
    std::string text_;
    sql::Statement st_;
  };

  explicit StatementCache(sqlite3* db) : db_(db) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  Result<Lease, SqliteError> take(std::string_view text);
  std::size_t idle() const { return idle_.size(); }

 private:
  void give_back(std::string text, sql::Statement st);

  sqlite3* db_;
  std::list<std::pair<std::string, sql::Statement>> idle_;  // most recent first
};

}  // namespace solvenby::messaging
