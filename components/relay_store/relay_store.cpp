/*
 * Admits envelopes into an encrypted SQLite database. put_envelope checks size and, for public
 * rooms, a first stamp level and the message before it takes the lock; under the lock it purges,
 * applies the source limits and the current difficulty, counts the put and passes it to
 * store_mailbox or insert_with_quota. Those two write in one transaction and update total_items_
 * and total_bytes_ only after the commit. Fullness, and with it the stamp difficulty, is worked
 * out from these totals, so every change to the items table must be matched there. open keys the
 * database, creates the tables and loads the totals before it hands out the store.
 */
#include "relay_store/relay_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/checked_math.h"
#include "common/hex.h"
#include "common/secret.h"
#include "wire/room_posts.h"
#include "wire/swap_board.h"

namespace solvenby {
namespace {

using checked::sat_add;
using checked::sat_mul;
using checked::sat_sub;
using relay::db_int;
using relay::from_db_int;

constexpr std::uint64_t kMinPublicBytes = 32;
constexpr std::uint64_t kMaxPostBytes = 2112;
constexpr std::uint64_t kMaxBoardBytes = 512;
constexpr std::uint64_t kMinMailboxBytes = 32;
// 365 days in seconds.
constexpr std::uint64_t kDevChannelAge = 31'536'000;
// Seconds a message is kept in board rooms 0, 1 and 2: 7 days and 1 hour, 1 day, and 15 minutes.
// The array's size also bounds the room numbers that Kind::of accepts.
constexpr std::array<std::uint64_t, 3> kBoardRoomAge = {608'400, 86'400, 900};
constexpr std::uint64_t kPurgeEverySecs = 60;

// AUTOINCREMENT keeps SQLite from reusing the seq of a deleted row, which the fetch cursor relies
// on. `envelope` may be NULL because an owner's drop empties a row without deleting it. The index
// on (relay_id, hash) is not unique, so the insert paths look for duplicates themselves. UNIQUE on
// fetched.relay_id is what the ON CONFLICT clause of the fetch note needs.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS items ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " relay_id BLOB NOT NULL,"
    " hash BLOB NOT NULL,"
    " envelope BLOB,"
    " size INTEGER NOT NULL,"
    " received INTEGER NOT NULL,"
    " expires INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS items_by_envelope ON items (relay_id, hash);"
    "CREATE INDEX IF NOT EXISTS items_by_mailbox ON items (relay_id, seq);"
    "CREATE INDEX IF NOT EXISTS items_by_expiry ON items (expires);"
    "CREATE TABLE IF NOT EXISTS fetched ("
    " relay_id BLOB NOT NULL UNIQUE,"
    " at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS fetched_by_at ON fetched (at);";

RelayStoreError db_error(std::string detail) {
  return {RelayStoreError::Kind::Database, std::move(detail)};
}

Result<std::int64_t, SqliteError> read_int(relay::Query& q, int col) {
  return q.row().int64(col);
}

// The two numbers a COUNT/SUM query gives.
Result<std::pair<std::uint64_t, std::uint64_t>, SqliteError> two_numbers(relay::Query& q) {
  auto row = q.step();
  if (!row) return fail(row.error());
  if (!*row) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  auto a = read_int(q, 0);
  if (!a) return fail(a.error());
  auto b = read_int(q, 1);
  if (!b) return fail(b.error());
  return std::pair{from_db_int(*a), from_db_int(*b)};
}

}  // namespace

std::string RelayStoreError::message() const {
  switch (kind) {
    case Kind::Database:
      return "the relay store could not be opened: " + detail;
    case Kind::NoCipher:
      return "the relay store needs SQLite with encryption (SQLCipher)";
    case Kind::BadConfig:
      return "the relay store's network must be 0, 1, 2 or 255";
    case Kind::NoRandom:
      return "the random source failed";
  }
  return "the relay store could not be opened";
}

namespace relay {

// The one proof of ownership behind both fetching and dropping; nullopt opens no mailbox.
std::optional<Hash256> owner_relay_id(const RelayRef& ref, const Hash256& relay_key,
                                      const Hash256& handshake_hash) {
  // Strict Ed25519 over the 119-byte open request; a zero signature never
  // verifies.
  return chat_relay::check_signed_ref(ref, relay_key, handshake_hash);
}

}  // namespace relay

// What a relay id names for this store.
struct RelayStore::Kind {
  bool is_public = false;
  bool is_board = false;
  std::uint8_t number = 0;  // channel or board room
  std::uint64_t min_size = kMinMailboxBytes;
  std::uint64_t max_size = kMaxEnvelopeBytes;
  // Stays 0 for a mailbox: store_mailbox takes the lifetime from retention_secs instead.
  std::uint64_t max_age = 0;

  // Sorts an id into channel, board room or mailbox. An id that matches no room is a mailbox, and
  // without a network every id is one.
  static Kind of(const RelayConfig& config, const Hash256& relay_id) {
    Kind k;
    if (config.network == kNoNetwork) return k;
    const auto n = static_cast<Network>(config.network);
    if (auto c = room::channel_of_room(n, relay_id)) {
      k.is_public = true;
      k.number = static_cast<std::uint8_t>(*c);
      k.min_size = kMinPublicBytes;
      k.max_size = kMaxPostBytes;
      k.max_age = *c == Channel::dev ? kDevChannelAge : config.retention_secs;
    } else if (auto r = swap_board::kind_of_room(n, relay_id); r && *r < kBoardRoomAge.size()) {
      k.is_public = true;
      k.is_board = true;
      k.number = *r;
      k.min_size = kMinPublicBytes;
      k.max_size = kMaxBoardBytes;
      k.max_age = kBoardRoomAge[*r];
    }
    return k;
  }
};

Result<std::unique_ptr<RelayStore>, RelayStoreError> RelayStore::open(
    const std::filesystem::path& path, ByteView db_key, const Hash256& relay_key,
    const RelayConfig& config, const RandomSource& random, std::uint64_t now) {
  if (config.network > 2 && config.network != kNoNetwork)
    return fail(RelayStoreError{RelayStoreError::Kind::BadConfig, {}});
  if (db_key.size() != 32) return fail(db_error("the database key must be 32 bytes"));

  sqlite3* raw = nullptr;
  // NOMUTEX turns off SQLite's own lock on the connection, so each use of db_ must hold mu_.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Wrapped before rc is looked at, because SQLite can hand back a handle even when opening fails
  // and that handle must be closed. From here each early return closes it.
  relay::Connection db(raw);
  if (rc != SQLITE_OK) return fail(db_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));

  // A raw 256-bit key, so no passphrase derivation runs. The statement text
  // holds the key's hex digits, so it lives in a wiped buffer.
  {
    constexpr std::string_view head = "PRAGMA key = \"x'";
    constexpr std::string_view tail = "'\"";
    // 16 + 64 + 2 + 1 = 83 bytes for a 32-byte key.
    Secret pragma(head.size() + 2 * db_key.size() + tail.size() + 1);  // zero-filled: ends in NUL
    std::uint8_t* p = std::copy(head.begin(), head.end(), pragma.data());
    hex::encode_into(db_key, std::span(p, 2 * db_key.size()));
    std::copy(tail.begin(), tail.end(), p + 2 * db_key.size());
    // Must come before anything reads or writes the database. A wrong key does not show here but
    // when the file's pages are first read.
    if (auto k = sql::exec(db.raw(), reinterpret_cast<const char*>(pragma.data())); !k)
      return fail(db_error(k.error().text));
  }
  {
    auto v = db.query("PRAGMA cipher_version", {});
    if (!v) return fail(db_error(v.error().text));
    auto row = v->step();
    if (!row || !*row || v->row().is_null(0))
      return fail(RelayStoreError{RelayStoreError::Kind::NoCipher, {}});
  }
  if (auto s = sql::exec(db.raw(), "PRAGMA journal_mode = WAL"); !s)
    return fail(db_error(s.error().text));
  if (auto s = sql::exec(db.raw(), kSchema); !s) return fail(db_error(s.error().text));

  // Each rate sketch gets its own random key, new at every open, so sources that collide in one
  // need not collide in the other. The sketches start empty, so no old columns have to match.
  std::array<siphash::Key, 2> keys{};
  for (siphash::Key& k : keys)
    if (!random.fill(k)) return fail(RelayStoreError{RelayStoreError::Kind::NoRandom, {}});

  std::unique_ptr<RelayStore> store(new RelayStore(relay_key, config, std::move(db), keys, now));
  // Takes the lock itself, so it must finish before the block below takes it.
  auto counted = store->counted_totals();
  if (!counted) return fail(db_error(counted.error().text));
  {
    MutexLock lock(store->mu_);
    store->total_items_ = counted->items;
    store->total_bytes_ = counted->bytes;
    store->fetched_rows_ = counted->fetched_rows;
  }
  return store;
}

// The rate sketches and the load ring start empty at each open, so source limits and burst bits
// begin afresh after a restart. Only the totals are restored, by open.
RelayStore::RelayStore(const Hash256& relay_key, const RelayConfig& config, relay::Connection db,
                       const std::array<siphash::Key, 2>& keys, std::uint64_t now)
    : relay_key_(relay_key),
      config_(config),
      all_puts_(keys[0], now),
      public_puts_(keys[1], now),
      load_ring_(now / 60),
      db_(std::move(db)) {}

RelayStore::Totals RelayStore::totals() const {
  MutexLock lock(mu_);
  return {total_items_, total_bytes_, fetched_rows_};
}

// Counts every row, expired and emptied ones included, since those too stay in the running totals
// until they are deleted.
Result<RelayStore::Totals, SqliteError> RelayStore::counted_totals() const {
  MutexLock lock(mu_);
  Totals t;
  {
    // A negative size counts as 0, row by row, just as from_db_int reads it when a row is removed.
    auto q = db_.query("SELECT COUNT(*), COALESCE(SUM(MAX(size, 0)), 0) FROM items", {});
    if (!q) return fail(q.error());
    auto n = two_numbers(*q);
    if (!n) return fail(n.error());
    t.items = n->first;
    t.bytes = n->second;
  }
  // The constant 0 is there because two_numbers reads two columns.
  auto q = db_.query("SELECT COUNT(*), 0 FROM fetched", {});
  if (!q) return fail(q.error());
  auto n = two_numbers(*q);
  if (!n) return fail(n.error());
  t.fetched_rows = n->first;
  return t;
}

// Extra stamp bits for a filling store, from bytes or items, whichever gives more. With a maximum
// of 1,000, 499 used gives 0, 500 gives 2 and 750 gives 4. Multiplying instead of dividing avoids
// rounding, and a maximum of 0 counts as full.
std::uint32_t RelayStore::fullness_step() const {
  auto step = [](std::uint64_t used, std::uint64_t max) -> std::uint32_t {
    if (sat_mul(4, used) >= sat_mul(3, max)) return 4;
    if (sat_mul(2, used) >= max) return 2;
    return 0;
  };
  return std::max(step(total_bytes_, config_.max_total_bytes),
                  step(total_items_, config_.max_total_items));
}

// Adds the fullness bits, the configured base and the burst bits: 2 + 10 + 3 gives 15, capped at
// kMaxStampBits. hello narrows the result to a byte, so that cap must stay below 256. The caller
// holds mu_.
std::uint32_t RelayStore::difficulty() const {
  const std::uint64_t d = sat_add(sat_add(fullness_step(), config_.base_stamp_bits),
                                  load_ring_.load_steps(config_.load_floor));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(d, kMaxStampBits));
}

// The difficulty is a snapshot. put_envelope works it out again, so a put stamped for this figure
// can still get BadStamp if the load or fullness has risen since.
RelayInfo RelayStore::hello(const Hash256& handshake_hash) const {
  RelayInfo info;
  info.relay_key = relay_key_;
  info.binding = handshake_hash;
  {
    MutexLock lock(mu_);
    info.difficulty = static_cast<std::uint8_t>(difficulty());
  }
  info.max_envelope = kMaxEnvelopeBytes;
  info.retention_secs = config_.retention_secs;
  return info;
}

void RelayStore::purge_expired(std::uint64_t now) {
  // At most one run per 60 seconds, unless the clock has gone back, which allows a run at once.
  if (last_purge_ && now >= *last_purge_ && now - *last_purge_ < kPurgeEverySecs) return;
  // Set before the work, so a failed purge also waits for the next interval instead of being
  // retried by each put.
  last_purge_ = now;
  auto tx = sql::Transaction::begin(db_.raw());
  if (!tx) return;
  std::pair<std::uint64_t, std::uint64_t> gone;
  {
    // The rows are summed and then deleted under the same condition in one transaction, so what is
    // taken off the totals is exactly what went. On an early return the rows and the totals both
    // stay.
    auto q =
        db_.query("SELECT COUNT(*), COALESCE(SUM(MAX(size, 0)), 0) FROM items WHERE expires <= ?1",
                  {db_int(now)});
    if (!q) return;
    auto n = two_numbers(*q);
    if (!n) return;
    gone = *n;
  }
  if (gone.first == 0) return;
  if (!relay::execute(db_, "DELETE FROM items WHERE expires <= ?1", {db_int(now)})) return;
  if (!tx->commit()) return;
  total_items_ = sat_sub(total_items_, gone.first);
  total_bytes_ = sat_sub(total_bytes_, gone.second);
}

PostResult RelayStore::put_envelope(const IpAddress& source, const Hash256& relay_id,
                                    ByteView envelope, std::uint64_t nonce, std::uint64_t now) {
  const Kind kind = Kind::of(config_, relay_id);
  if (envelope.size() < kind.min_size || envelope.size() > kind.max_size)
    return PostResult::BadSize;
  // Worked out once, before the lock, and compared with up to two thresholds below.
  const unsigned stamp = chat_relay::stamp_bits(relay_id, envelope, nonce);

  bool post_ok = true;
  if (kind.is_public) {
    // A cheap first test against the base bits alone, so a public put without that much work costs
    // no message verification. The full difficulty needs the lock and is checked further down.
    if (stamp < room::required_stamp_bits(config_.base_stamp_bits)) return PostResult::BadStamp;
    const auto n = static_cast<Network>(config_.network);
    // Stops at 0 when max_age is greater than `now`.
    const std::uint64_t oldest = sat_sub(now, kind.max_age);
    // Verified outside the lock so other calls need not wait for it. The result is only remembered
    // here and acted on after the put has been counted.
    post_ok = kind.is_board
                  ? swap_board::verify_message(envelope, n, kind.number, now, oldest).has_value()
                  : room::verify_post(envelope, n, static_cast<Channel>(kind.number), now, oldest)
                        .has_value();
  }

  MutexLock lock(mu_);
  // Comes first so that space freed by expired rows already lowers the fullness used for the
  // difficulty.
  purge_expired(now);

  // keys_for may restart the window, so it must run before below. Both limits are tested before
  // either sketch is raised, so a put refused by one uses up nothing in the other.
  const SourceKeys all_keys = all_puts_.keys_for(source, now);
  if (!all_puts_.below(all_keys, config_.source_limit)) return PostResult::RateLimited;
  SourceKeys public_keys;
  if (kind.is_public) {
    public_keys = public_puts_.keys_for(source, now);
    if (!public_puts_.below(public_keys, config_.public_source_limit))
      return PostResult::RateLimited;
  }

  // The ring must reach the current minute before difficulty reads it. The put itself is counted
  // later, so it does not raise its own price.
  load_ring_.move_to(now);
  const std::uint32_t d = difficulty();
  const std::uint32_t required =
      kind.is_public ? room::required_stamp_bits(d) : chat_relay::required_stamp_bits(d, envelope);
  if (stamp < required) return PostResult::BadStamp;

  // Reached only with enough stamp bits, so a put with a weak stamp leaves the counters alone.
  all_puts_.add(all_keys);
  if (kind.is_public) public_puts_.add(public_keys);
  load_ring_.count_put();

  // Refused after counting, so a stamped but invalid post still uses up the source's allowance.
  if (!post_ok) return PostResult::Refused;
  if (!kind.is_public) return store_mailbox(relay_id, envelope, now);
  auto r = insert_with_quota(relay_id, envelope, now, kind.max_age);
  return r ? *r : PostResult::Failed;
}

// Stores a mailbox envelope or refuses it; unlike insert_with_quota it never pushes out live
// messages to make room. The caller holds mu_.
PostResult RelayStore::store_mailbox(const Hash256& relay_id, ByteView envelope,
                                     std::uint64_t now) {
  const Hash256 h = wire::sha256(envelope);
  const std::uint64_t len = envelope.size();
  // Working totals that follow the statements below and reach the members only after the commit.
  std::uint64_t n = total_items_;
  std::uint64_t b = total_bytes_;
  auto tx = sql::Transaction::begin(db_.raw());
  if (!tx) return PostResult::Failed;

  // Separates answers from errors: any PostResult, even a refusal, goes on to the commit, while a
  // database error rolls everything back.
  auto decide = [&]() REQUIRES(mu_) -> Result<PostResult, SqliteError> {
    std::optional<std::pair<std::int64_t, std::uint64_t>> expired;
    {
      // Purging runs at intervals, so an expired copy of this envelope may still be here. It is
      // removed first, or the next lookup would take it for a held one.
      auto q = db_.query(
          "SELECT seq, size FROM items\n"
          "WHERE relay_id = ?1 AND hash = ?2 AND expires <= ?3",
          {relay_id.view(), h.view(), db_int(now)});
      if (!q) return fail(q.error());
      auto row = q->step();
      if (!row) return fail(row.error());
      if (*row) {
        auto seq = read_int(*q, 0);
        if (!seq) return fail(seq.error());
        auto size = read_int(*q, 1);
        if (!size) return fail(size.error());
        expired = std::pair{*seq, from_db_int(*size)};
      }
    }
    if (expired) {
      auto del = relay::execute(db_, "DELETE FROM items WHERE seq = ?1", {expired->first});
      if (!del) return fail(del.error());
      n = sat_sub(n, 1);
      b = sat_sub(b, expired->second);
    }
    {
      // Also matches a row whose envelope the owner has dropped.
      auto q = db_.query("SELECT 1 FROM items WHERE relay_id = ?1 AND hash = ?2",
                         {relay_id.view(), h.view()});
      if (!q) return fail(q.error());
      auto row = q->step();
      if (!row) return fail(row.error());
      if (*row) return PostResult::AlreadyHeld;
    }
    auto usage = relay::quota_usage(db_, relay_id, now);
    if (!usage) return fail(usage.error());
    const std::uint64_t u = sat_add(usage->bytes, len);
    // Past the idle allowance a mailbox must have been fetched within the window. With an
    // allowance of 1,000 and 900 bytes held, a 200-byte envelope makes 1,100 and needs a recent
    // fetch, while a 100-byte one does not.
    if (u > config_.mailbox_idle_bytes) {
      auto fetched = relay::fetched_since(db_, relay_id, sat_sub(now, config_.fetch_window_secs));
      if (!fetched) return fail(fetched.error());
      if (!*fetched) return PostResult::MailboxFull;
    }
    if (usage->count >= config_.mailbox_max_items || u > config_.mailbox_max_bytes)
      return PostResult::MailboxFull;
    // The store-wide limits use n and b, which include expired rows not yet purged, unlike the
    // mailbox's own usage above.
    if (n >= config_.max_total_items || sat_add(b, len) > config_.max_total_bytes)
      return PostResult::RelayFull;
    auto ins =
        relay::execute(db_,
                       "INSERT INTO items (relay_id, hash, envelope, size, received, expires)\n"
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       {relay_id.view(), h.view(), envelope, db_int(len), db_int(now),
                        db_int(sat_add(now, config_.retention_secs))});
    if (!ins) return fail(ins.error());
    n = sat_add(n, 1);
    b = sat_add(b, len);
    return PostResult::Stored;
  };

  auto answer = decide();
  if (!answer) return PostResult::Failed;  // the guard rolls back
  if (!tx->commit()) return PostResult::Failed;
  // The deletion of an expired copy stands with every answer.
  total_items_ = n;
  total_bytes_ = b;
  return *answer;
}

// Stores a public message, deleting the room's oldest rows when it is over its limits. The caller
// holds mu_.
Result<PostResult, SqliteError> RelayStore::insert_with_quota(const Hash256& relay_id,
                                                              ByteView envelope, std::uint64_t now,
                                                              std::uint64_t max_age) {
  const Hash256 h = wire::sha256(envelope);
  const std::uint64_t len = envelope.size();
  auto tx = sql::Transaction::begin(db_.raw());
  if (!tx) return fail(tx.error());

  // Rows are first chosen and only deleted once every limit is known to hold, so a RelayFull
  // answer costs the room nothing.
  std::vector<std::pair<std::int64_t, std::uint64_t>> doomed;  // (seq, size)
  {
    auto q = db_.query("SELECT seq, size, expires FROM items WHERE relay_id = ?1 AND hash = ?2",
                       {relay_id.view(), h.view()});
    if (!q) return fail(q.error());
    auto row = q->step();
    if (!row) return fail(row.error());
    if (*row) {
      auto seq = read_int(*q, 0);
      if (!seq) return fail(seq.error());
      auto size = read_int(*q, 1);
      if (!size) return fail(size.error());
      auto expires = read_int(*q, 2);
      if (!expires) return fail(expires.error());
      // An expired copy instead becomes the first doomed row, to be replaced by the new one.
      if (*expires > db_int(now)) return PostResult::AlreadyHeld;
      doomed.emplace_back(*seq, from_db_int(*size));
    }
  }

  std::uint64_t count = 0, bytes = 0;
  {
    auto q = db_.query("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM items WHERE relay_id = ?1",
                       {relay_id.view()});
    if (!q) return fail(q.error());
    auto nb = two_numbers(*q);
    if (!nb) return fail(nb.error());
    std::tie(count, bytes) = *nb;
  }

  // A shared room gets at most what the other shared rooms leave of a quarter of the store. With
  // 4,000 bytes in total and 700 in the others, the cap is 1,000 - 700 = 300, or room_max_bytes if
  // that is lower. Other rooms have room_max_bytes alone.
  std::uint64_t cap = config_.room_max_bytes;
  const std::vector<Hash256> shared = relay::public_room_ids(config_.network);
  if (std::find(shared.begin(), shared.end(), relay_id) != shared.end()) {
    std::uint64_t others = 0;
    for (const Hash256& id : shared) {
      if (id == relay_id) continue;
      auto q =
          db_.query("SELECT COALESCE(SUM(size), 0) FROM items WHERE relay_id = ?1", {id.view()});
      if (!q) return fail(q.error());
      auto row = q->step();
      if (!row) return fail(row.error());
      if (!*row) continue;
      auto sum = read_int(*q, 0);
      if (!sum) return fail(sum.error());
      others = sat_add(others, from_db_int(*sum));
    }
    cap = std::min(cap, sat_sub(config_.max_total_bytes / 4, others));
  }
  // Such an envelope would not fit even in an emptied room, so nothing is chosen for deletion.
  if (cap < len) return PostResult::RelayFull;

  if (!doomed.empty()) {
    count = sat_sub(count, 1);
    bytes = sat_sub(bytes, doomed.front().second);
  }
  if (count >= config_.room_max_items || sat_add(bytes, len) > cap) {
    auto q = db_.query("SELECT seq, size FROM items WHERE relay_id = ?1 ORDER BY seq",
                       {relay_id.view()});
    if (!q) return fail(q.error());
    // Goes from the lowest seq up and stops as soon as the message fits. With a cap of 1,000, rows
    // of 300, 400 and 200 and a new 250, the sum is 1,150; dropping the 300 gives 850 and ends the
    // loop, if the item count allows.
    while (count >= config_.room_max_items || sat_add(bytes, len) > cap) {
      auto row = q->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto seq = read_int(*q, 0);
      if (!seq) return fail(seq.error());
      auto size = read_int(*q, 1);
      if (!size) return fail(size.error());
      // The expired copy was already taken off count and bytes; a second time would make the room
      // look emptier than it is.
      if (!doomed.empty() && doomed.front().first == *seq) continue;
      doomed.emplace_back(*seq, from_db_int(*size));
      count = sat_sub(count, 1);
      bytes = sat_sub(bytes, from_db_int(*size));
    }
  }

  std::uint64_t n = total_items_;
  std::uint64_t b = total_bytes_;
  // The store-wide limits are tested as they will stand after the planned deletions.
  for (const auto& [seq, size] : doomed) {
    n = sat_sub(n, 1);
    b = sat_sub(b, size);
  }
  if (n >= config_.max_total_items || sat_add(b, len) > config_.max_total_bytes)
    return PostResult::RelayFull;

  for (const auto& [seq, size] : doomed) {
    auto del = relay::execute(db_, "DELETE FROM items WHERE seq = ?1", {seq});
    if (!del) return fail(del.error());
  }
  auto ins =
      relay::execute(db_,
                     "INSERT INTO items (relay_id, hash, envelope, size, received, expires)\n"
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     {relay_id.view(), h.view(), envelope, db_int(len), db_int(now),
                      db_int(sat_add(now, max_age))});
  if (!ins) return fail(ins.error());
  if (auto c = tx->commit(); !c) return fail(c.error());
  // Reached only after the commit; the error returns above leave both totals as they were.
  total_items_ = sat_add(n, 1);
  total_bytes_ = sat_add(b, len);
  return PostResult::Stored;
}

}  // namespace solvenby
