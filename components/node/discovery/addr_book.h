// The node's book of peer addresses, its file "peers.dat", and the rules for
// choosing whom to dial.
//
// Addresses sit in two bucketed tables: "new" (256 x 64 slots, heard of) and
// "tried" (64 x 64 slots, proved good). A new-table place depends on a secret
// per-install key, the address's network group and the announcer's group, so
// no single announcer or range can fill the book; a full slot is taken over
// only from an occupant that has gone stale or keeps failing. At most 20,480
// entries and 16 pending tried-slot collisions, so memory stays bounded
// whatever peers announce.
//
// Times are Unix seconds supplied by the caller; ages count as 0 when a time
// lies in the future. Not thread-safe: the node keeps the book behind one
// mutex and every caller holds it for a whole operation.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/files.h"
#include "common/random.h"
#include "common/result.h"
#include "node/peer/addresses.h"
#include "wire/payload_records.h"

namespace solvenby {

// An address with a time: the in-memory form of a peer address entry.
struct TimedAddress {
  SocketAddress address;
  std::uint64_t time = 0;
  bool operator==(const TimedAddress&) const = default;
};

namespace addrbook {

inline constexpr std::uint64_t kHorizon = 2'592'000;      // 30 days
inline constexpr std::uint64_t kAnswerHorizon = 604'800;  // 7 days
inline constexpr std::uint64_t kRetryStep = 600;          // per failed attempt
inline constexpr std::size_t kMaxEntries = 20'480;
inline constexpr std::size_t kMaxFileSize = 2'097'152;
inline constexpr std::uint32_t kMaxSourceGroup = 17;
inline constexpr std::size_t kMaxCollisions = 16;

// IPv4 (and ::ffff:a.b.c.d): 0x04, a, b. Other IPv6: 0x06 and the first four
// address bytes. The port plays no part.
Bytes net_group(const SocketAddress& a);
// The address bytes in network order, then the port little-endian (6 or 18).
Bytes address_bytes(const SocketAddress& a);
// False for port 0, private, loopback, link-local, documentation, shared,
// multicast and reserved ranges; mapped IPv4 is judged as IPv4.
bool is_routable(const SocketAddress& a);
// IPv4, or IPv6 mapping IPv4.
bool is_ipv4_like(const SocketAddress& a);

SocketAddress from_peer_address(const PeerAddress& p);
PeerAddress to_peer_address(const SocketAddress& a, std::uint64_t time);

}  // namespace addrbook

// A place in one of the two tables, ordered by table, bucket, slot.
struct BookPosition {
  std::uint8_t table = 0;  // 0 new, 1 tried
  std::uint16_t bucket = 0;
  std::uint8_t slot = 0;
  std::uint32_t packed() const {
    return bucket | (std::uint32_t{slot} << 16) | (std::uint32_t{table} << 24);
  }
  auto operator<=>(const BookPosition&) const = default;
  bool operator==(const BookPosition&) const = default;
};

struct BookEntry {
  Bytes source_group;
  std::uint64_t last_seen = 0;
  std::uint64_t last_try = 0;  // not stored in the file
  std::uint64_t last_success = 0;
  BookPosition position;
  bool tried = false;
  std::uint8_t attempts = 0;
};

// One entry of "peers.dat" in the current layout: the wire peer address
// (26 bytes), the source group (u32 length, at most 17 bytes), the tried
// byte (any non-zero value is true), attempts, last success (u64).
struct AddrFileEntry {
  SocketAddress address;
  std::uint64_t time = 0;
  Bytes source_group;
  bool tried = false;
  std::uint8_t attempts = 0;
  std::uint64_t last_success = 0;

  void encode(codec::Writer& w) const;
  // Consumes exactly the entry's bytes; the first failing read's error.
  static Decoded<AddrFileEntry> decode(codec::Reader& r);
  bool operator==(const AddrFileEntry&) const = default;
};

// The older layout's entry: the same without last success.
struct LegacyAddrFileEntry {
  SocketAddress address;
  std::uint64_t time = 0;
  Bytes source_group;
  bool tried = false;
  std::uint8_t attempts = 0;

  static Decoded<LegacyAddrFileEntry> decode(codec::Reader& r);
};

// What the new-candidate rule looks at besides the entry.
struct CandidateContext {
  bool allow_ipv6 = false;
  const std::set<SocketAddress>* excluded = nullptr;  // may be null: nothing excluded
  std::uint64_t now = 0;
};

namespace addrbook {
// A new-table entry that may be tried now: not tried, IPv6 only when allowed,
// not excluded, and at least max(1, attempts) x 600 s since its last try.
bool filter_new_candidate(const CandidateContext& ctx, const SocketAddress& a, const BookEntry& e);
}  // namespace addrbook

class AddrBook {
 public:
  static constexpr std::size_t kNewBuckets = 256;
  static constexpr std::size_t kTriedBuckets = 64;
  static constexpr std::size_t kSlots = 64;

  // An empty book. `required_port` 0 (regtest) accepts any port and local
  // addresses.
  AddrBook(std::array<std::uint8_t, 32> bucket_key, std::uint16_t required_port);
  // An empty book with a key from `random` (all zero if the source fails).
  static AddrBook fresh(std::uint16_t required_port, const RandomSource& random);

  // Reads "peers.dat" in either layout. Never fails: a missing, oversized
  // (over 2 MiB) or malformed file gives an empty book with a fresh key.
  static AddrBook load(const std::filesystem::path& path, std::uint16_t required_port,
                       std::uint64_t now, const RandomSource& random = os_random_source());
  // The same over bytes already read.
  static AddrBook from_bytes(ByteView data, std::uint16_t required_port, std::uint64_t now,
                             const RandomSource& random = os_random_source());
  // The current layout of the whole book.
  Bytes encode() const;
  // Replaces `path` through "<name>.new-<random>"; the old file stays intact
  // on failure.
  Result<void, FileError> save(const std::filesystem::path& path) const;

  // Stores the acceptable, not too old items announced by `source` that fit
  // the group and source quotas; the items stored, with their stored times.
  std::vector<TimedAddress> add(const std::vector<TimedAddress>& items, const SocketAddress& source,
                                std::uint64_t now);
  // add, with every time first set to min(t, now) - 2 h (floored at 0).
  std::vector<TimedAddress> add_from_message(std::vector<TimedAddress> items,
                                             const SocketAddress& source, std::uint64_t now);
  // The peer at `a` proved good: into the tried table when its slot is free,
  // else a pending collision (at most 16).
  void mark_good(const SocketAddress& a, std::uint64_t now);
  std::optional<SocketAddress> pick_for_connect(const std::set<SocketAddress>& connected,
                                                const std::set<Bytes>& excluded_groups,
                                                std::uint64_t now, std::uint64_t random,
                                                bool allow_ipv6) const;
  std::optional<SocketAddress> pick_feeler(const std::set<SocketAddress>& connected,
                                           std::uint64_t now, std::uint64_t random,
                                           bool allow_ipv6) const;
  void resolve_collisions(std::uint64_t now);
  void purge_stale(std::uint64_t now);
  std::optional<BookEntry> remove(const SocketAddress& a);
  std::vector<TimedAddress> addresses_for_peer(std::size_t max, std::uint64_t now,
                                               std::uint64_t seed) const;
  // Counts a dial attempt on `a` (attempts + 1, last try = now) and forgets
  // the address after more than 3 (new) or 10 (tried) attempts.
  void record_attempt(const SocketAddress& a, std::uint64_t now);

  const std::map<SocketAddress, BookEntry>& entries() const { return entries_; }
  const std::map<BookPosition, SocketAddress>& slots() const { return slots_; }
  const std::map<SocketAddress, std::uint64_t>& collisions() const { return collisions_; }
  const std::array<std::uint8_t, 32>& bucket_key() const { return bucket_key_; }
  BookEntry* find(const SocketAddress& a);

  // The places of the hashing scheme (exposed for tests).
  std::uint64_t tagged_hash(std::initializer_list<ByteView> parts) const;
  BookPosition new_position(const SocketAddress& a, ByteView source_group) const;
  BookPosition tried_bucket(const SocketAddress& a) const;
  BookPosition bucket_position(std::uint8_t table, std::uint16_t bucket,
                               const SocketAddress& a) const;
  bool acceptable(const SocketAddress& a) const;

  static Decoded<std::vector<AddrFileEntry>> decode_entries(codec::Reader& r);
  static Decoded<std::vector<LegacyAddrFileEntry>> decode_legacy_entries(codec::Reader& r);
  // The older entries in the current form: last success = time when tried.
  static std::vector<AddrFileEntry> upgrade_entries(std::vector<LegacyAddrFileEntry> old);

 private:
  enum class PlaceResult : std::uint8_t { Placed, Kept };
  struct Placement {
    PlaceResult result = PlaceResult::Placed;
    std::optional<std::pair<SocketAddress, BookEntry>> evicted;
  };
  Placement place_new(const SocketAddress& a, BookEntry entry, std::uint64_t now);
  void set_position(const SocketAddress& a, BookPosition t);
  bool worth_keeping(const BookEntry& e, std::uint64_t now) const;

  std::map<SocketAddress, BookEntry> entries_;
  std::map<BookPosition, SocketAddress> slots_;
  std::map<SocketAddress, std::uint64_t> collisions_;
  std::array<std::uint8_t, 32> bucket_key_{};
  std::uint16_t required_port_ = 0;
  bool allow_local_ = false;
};

}  // namespace solvenby
