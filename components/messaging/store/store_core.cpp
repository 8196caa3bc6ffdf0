/*
 * Gives the store's faces their common way to the database: SQL text becomes a leased cached
 * statement, values are bound to it, and SQLite errors come back as ChatErrors. The sealed, plain
 * and marker reads are all built on meta() and differ in their answer for a missing row: an error,
 * the caller's default, or 0.
 */
#include "messaging/store/store_core.h"

#include <limits>
#include <string>

#include "messaging/store/sql_args.h"

namespace solvenby::messaging {

namespace {
constexpr std::int64_t kMaxMarker = std::numeric_limits<std::int64_t>::max();
}  // namespace

using detail::bind_all;
using detail::int_bound;
using detail::run_bound;
using detail::storage;

// cache_ is declared after db_, so it is built on the connection already moved in and destroyed
// before that connection.
StoreCore::StoreCore(olm::Account account, ChatDb db, StoreKeys keys)
    : account_(std::move(account)),
      db_(std::move(db)),
      keys_(std::move(keys)),
      cache_(std::make_unique<StatementCache>(db_.get())) {}

Result<StatementCache::Lease, ChatError> StoreCore::statement(std::string_view text) const {
  auto lease = cache_->take(text);
  if (!lease) return fail(storage(lease.error()));
  return std::move(*lease);
}

Result<void, ChatError> StoreCore::exec(std::string_view text, std::initializer_list<Arg> args) {
  auto st = SOLVENBY_TRY(statement(text));
  return run_bound(*st, args);
}

Result<std::int64_t, ChatError> StoreCore::query_int(std::string_view text, std::initializer_list<Arg> args) const {
  auto st = SOLVENBY_TRY(statement(text));
  return int_bound(*st, args);
}

Result<std::optional<Bytes>, ChatError> StoreCore::meta(std::string_view key) const {
  auto st = SOLVENBY_TRY(statement("SELECT value FROM meta WHERE key = ?1"));
  SOLVENBY_TRY(bind_all(*st, {key}));
  auto row = st->step();
  if (!row) return fail(storage(row.error()));
  if (!*row) return std::optional<Bytes>();
  auto v = st->blob(0);
  if (!v) return fail(storage(v.error()));
  return std::optional<Bytes>(std::move(*v));
}

Result<Secret, ChatError> StoreCore::open_meta(std::string_view key, std::string_view label) const {
  const auto value = SOLVENBY_TRY(meta(key));
  // A missing row is an error here, unlike in the plain reads, since there is nothing to open.
  if (!value) return fail(storage(SqliteError{SQLITE_NOTFOUND, "no meta row " + std::string(key)}));
  return seal::open(keys_.seal.view(), label, *value);
}

Result<std::uint64_t, ChatError> StoreCore::plain_u64(std::string_view key, std::uint64_t absent) const {
  const auto value = SOLVENBY_TRY(meta(key));
  if (!value) return absent;
  return read_u64_at(*value, 0);
}

Result<std::int64_t, ChatError> StoreCore::marker(const std::string& key) const {
  const auto value = SOLVENBY_TRY(meta(key));
  // The length check is what allows the unchecked dereference of the eight-byte read below.
  if (!value || value->size() < 8) return 0;
  const std::uint64_t v = *read_u64_at(*value, 0);
  // Clamped because 2^63 and above do not fit the signed result: a stored 2^63 reads as 2^63 - 1,
  // not as a negative number.
  return v > static_cast<std::uint64_t>(kMaxMarker) ? kMaxMarker : static_cast<std::int64_t>(v);
}

Result<Bytes, ChatError> StoreCore::seal_under(ByteView label, ByteView plain) const {
  return seal::seal(keys_.seal.view(), label, plain, *random_);
}

}  // namespace solvenby::messaging
