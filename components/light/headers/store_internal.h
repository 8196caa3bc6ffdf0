// Pieces shared by the header store's source files: the cached statement
// handle and the binding helpers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "common/hash256.h"
#include "light/headers/header_store.h"
#include "light/headers/row_readers.h"

namespace solvenby {

// A statement borrowed from the store's cache (or owned, when the cached one
// is already in use); reset and handed back when the handle goes.
class HeaderStore::Stmt {
 public:
  Stmt(Cached* cached) : cached_(cached) {}
  Stmt(sql::Statement owned) : owned_(std::move(owned)) {}
  Stmt(Stmt&& o) noexcept : cached_(o.cached_), owned_(std::move(o.owned_)) { o.cached_ = nullptr; }
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt() {
    if (cached_ != nullptr) {
      cached_->stmt.reset();
      cached_->busy = false;
    }
  }

  sql::Statement& s() { return cached_ != nullptr ? cached_->stmt : owned_; }

  LightResult<void> bind_id(int i, const Hash256& id) { return wrap(s().bind(i, ByteView(id.bytes))); }
  LightResult<void> bind_blob(int i, ByteView v) { return wrap(s().bind(i, v)); }
  LightResult<void> bind_text(int i, std::string_view v) { return wrap(s().bind_text(i, v)); }
  LightResult<void> bind_null(int i) { return wrap(s().bind_null(i)); }
  // Heights and counts are bound as signed 64-bit values; one above the
  // largest cannot be.
  LightResult<void> bind_u64(int i, std::uint64_t v) {
    if (v > static_cast<std::uint64_t>(INT64_MAX))
      return fail(LightError::database(SqliteError{SQLITE_RANGE, "a value above the largest signed 64-bit integer"}));
    return wrap(s().bind(i, static_cast<std::int64_t>(v)));
  }
  LightResult<bool> step() {
    auto r = s().step();
    if (!r) return fail(LightError::database(r.error()));
    return *r;
  }
  LightResult<void> run() { return wrap(s().run()); }

 private:
  static LightResult<void> wrap(Result<void, SqliteError> r) {
    if (!r) return fail(LightError::database(std::move(r).error()));
    return {};
  }
  Cached* cached_ = nullptr;
  sql::Statement owned_;
};

namespace headers {
// The (time, bits, lane) entry of a header.
inline LaneEntry entry_of(const BlockHeader& h) { return LaneEntry{h.time, h.bits, h.algo}; }
}  // namespace headers

}  // namespace solvenby
