// The envelope store of a chat relay: small opaque envelopes filed under
// 32-byte relay ids, for private mailboxes (read and deleted by their owners)
// and for the public rooms of one network (the chat channels and the
// swap-board rooms).
//
// The store is one SQLCipher database (tables `items` and `fetched`) plus
// in-memory totals and admission counters, all behind one mutex: every
// operation may be called from many connection threads at once. Costly
// checks (stamp hash, a public post's signature, owner proofs) run before the
// lock. Database failures are answered `PostResult::Failed` by puts and as a
// SqliteError by fetch and drop; they roll their transaction back and leave
// the totals unchanged.
//
// `total_items` and `total_bytes` count every row of `items` (live, expired
// and dropped); they change only after a successful COMMIT. Expired rows are
// deleted at most once a minute before a put, when the same envelope is put
// again, and by pruning a full public room.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/ip_address.h"
#include "common/mutex.h"
#include "common/random.h"
#include "common/result.h"
#include "relay_store/rate_sketch.h"
#include "relay_store/relay_statements.h"
#include "sqlite/sqlite_db.h"
#include "wire/relay_records.h"

namespace solvenby {

// What a relay hello answers; the record travels as the wire's greeting.
using RelayInfo = RelayGreeting;

// The store's limits, fixed when it is built.
struct RelayConfig {
  std::uint64_t retention_secs = 0;      // mailbox lifetime; age limit of channels 1-3
  std::uint64_t max_total_bytes = 0;     // a quarter bounds the public rooms together
  std::uint64_t max_total_items = 0;     // rows of `items`; rows of `fetched`
  std::uint64_t mailbox_max_items = 0;   // live envelopes per mailbox
  std::uint64_t mailbox_max_bytes = 0;   // live bytes per mailbox
  std::uint64_t mailbox_idle_bytes = 0;  // live bytes without a recent owner fetch
  std::uint64_t fetch_window_secs = 0;   // how recent that fetch must be
  std::uint64_t load_floor = 0;          // least per-10-minute puts taken as normal load
  std::uint64_t room_max_items = 0;
  std::uint64_t room_max_bytes = 0;
  std::uint32_t base_stamp_bits = 0;      // asked of a mailbox envelope when idle and empty
  std::uint32_t source_limit = 0;         // puts per source address per window
  std::uint32_t public_source_limit = 0;  // public-room puts per source per window
  std::uint8_t network = kNoNetwork;      // whose public rooms are held; 255: none
};

// Why a store could not be opened.
struct RelayStoreError {
  enum class Kind : std::uint8_t {
    Database = 0,   // the file could not be opened, keyed or set up
    NoCipher = 1,   // the SQLite library has no encryption
    BadConfig = 2,  // a network number other than 0, 1, 2 or 255
    NoRandom = 3,   // the random source failed
  };
  Kind kind = Kind::Database;
  std::string detail;
  std::string message() const;
};

// A fetched page: at most kFetchMaxRows envelopes, `more` when a limit
// stopped it.
struct RelayFetchResult {
  std::vector<RelayEnvelope> items;
  bool more = false;
};

inline constexpr std::size_t kFetchMaxRefs = 64;
inline constexpr std::size_t kFetchMaxRows = 500;
inline constexpr std::uint64_t kFetchMaxBytes = 524'288;
inline constexpr std::size_t kDropMaxHashes = 500;

namespace relay {

// The mailbox relay id that a signed reference proves on this connection
// (its Ed25519 signature over the open request, strictly verified), or
// nothing when the proof fails.
std::optional<Hash256> owner_relay_id(const RelayRef& ref, const Hash256& relay_key,
                                      const Hash256& handshake_hash);

// A reference resolved to a relay id: a private mailbox or a public room.
struct ResolvedRef {
  Hash256 relay_id;
  std::uint8_t kind = 0;  // 0 private, 1 public
  auto operator<=>(const ResolvedRef&) const = default;
};

}  // namespace relay

class RelayStore {
 public:
  struct Totals {
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    std::uint64_t fetched_rows = 0;
    bool operator==(const Totals&) const = default;
  };

  // Opens (or creates) the database at `path` under the 32-byte `db_key` and
  // counts its tables for the totals. The sketches get fresh hash keys from
  // `random`; their windows and the load ring start at `now`.
  static Result<std::unique_ptr<RelayStore>, RelayStoreError> open(
      const std::filesystem::path& path, ByteView db_key, const Hash256& relay_key,
      const RelayConfig& config, const RandomSource& random, std::uint64_t now);

  RelayStore(const RelayStore&) = delete;
  RelayStore& operator=(const RelayStore&) = delete;

  const Hash256& relay_key() const { return relay_key_; }
  const RelayConfig& config() const { return config_; }

  // The relay's greeting for a connection: its key, the connection's
  // handshake hash, the stamp bits asked now of a mailbox envelope that is no
  // first contact, the largest envelope and the retention. Never fails.
  RelayInfo hello(const Hash256& handshake_hash) const EXCLUDES(mu_);

  // One put from `source` (the peer's address without its port) to
  // `relay_id`: size, stamp, rate and the public-post checks, then storage.
  // Any code but NotRelay.
  PostResult put_envelope(const IpAddress& source, const Hash256& relay_id, ByteView envelope,
                          std::uint64_t nonce, std::uint64_t now) EXCLUDES(mu_);

  // The live rows after `since` of the mailboxes proven and the public rooms
  // named by the first 64 references, in store order, at most 500 rows and
  // about 524,288 bytes; notes the fetch of each non-empty mailbox.
  Result<RelayFetchResult, SqliteError> fetch(std::span<const RelayRef> refs,
                                              const Hash256& handshake_hash, std::uint64_t since,
                                              std::uint64_t now) EXCLUDES(mu_);

  // Tombstones the owner's envelopes named by the first 500 hashes; 0 for a
  // public or unproven reference. Returns how many were dropped.
  Result<std::uint64_t, SqliteError> drop_envelope(const RelayRef& ref,
                                                   const Hash256& handshake_hash,
                                                   std::span<const Hash256> hashes) EXCLUDES(mu_);

  // The in-memory totals.
  Totals totals() const EXCLUDES(mu_);
  // What the tables hold now, counted by the database.
  Result<Totals, SqliteError> counted_totals() const EXCLUDES(mu_);

 private:
  struct Kind;
  RelayStore(const Hash256& relay_key, const RelayConfig& config, relay::Connection db,
             const std::array<siphash::Key, 2>& keys, std::uint64_t now);

  std::vector<relay::ResolvedRef> resolve_refs(std::span<const RelayRef> refs,
                                               const Hash256& handshake_hash) const;
  std::uint32_t fullness_step() const REQUIRES(mu_);
  std::uint32_t difficulty() const REQUIRES(mu_);
  void purge_expired(std::uint64_t now) REQUIRES(mu_);
  PostResult store_mailbox(const Hash256& relay_id, ByteView envelope, std::uint64_t now)
      REQUIRES(mu_);
  Result<PostResult, SqliteError> insert_with_quota(const Hash256& relay_id, ByteView envelope,
                                                    std::uint64_t now, std::uint64_t max_age)
      REQUIRES(mu_);
  void note_fetches(const std::vector<relay::ResolvedRef>& entries, std::uint64_t now)
      REQUIRES(mu_);

  const Hash256 relay_key_;
  const RelayConfig config_;

  mutable Mutex mu_;
  std::uint64_t total_items_ GUARDED_BY(mu_) = 0;
  std::uint64_t total_bytes_ GUARDED_BY(mu_) = 0;
  SourceRateSketch all_puts_ GUARDED_BY(mu_);
  SourceRateSketch public_puts_ GUARDED_BY(mu_);
  std::uint64_t fetched_rows_ GUARDED_BY(mu_) = 0;
  RelayLoadRing load_ring_ GUARDED_BY(mu_);
  std::optional<std::uint64_t> last_purge_ GUARDED_BY(mu_);
  mutable relay::Connection db_ GUARDED_BY(mu_);
};

}  // namespace solvenby
