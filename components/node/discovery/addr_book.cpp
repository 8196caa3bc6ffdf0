/*
 * Keeps three maps in step: entries_ by address, slots_ by table position, and collisions_ for
 * addresses waiting on an occupied tried slot. Positions are hashed with the book's key, and the
 * slot at an entry's position names that entry back, so code that changes one map must update the
 * other. Announced addresses enter through add; mark_good promotes one or queues a collision,
 * pick_feeler then prefers the occupant in the way, and resolve_collisions settles the contest by
 * the occupant's times. The file carries the key but no positions, last tries or collisions, so
 * from_bytes places every accepted entry anew.
 */
#include "node/discovery/addr_book.h"

#include <algorithm>
#include <string_view>

#include "common/hashes.h"

namespace solvenby {

namespace {

// Must stay four bytes long: from_bytes takes the key from offsets 4 to 35 and starts the entry
// list at 36.
constexpr std::string_view kMagic = "SAB2";
constexpr std::string_view kHashTag = "SLVB/addrbook/v1";
constexpr std::uint64_t kAnnounceDelay = 7'200;
constexpr std::uint64_t kTriedProtection = 14'400;
// Compared with a strict >, so 2,399 first passes at an age of 2,400 s (40 minutes); kFeelerGrace
// likewise first passes at 60 s.
constexpr std::uint64_t kCollisionWindow = 2'399;
constexpr std::uint64_t kFeelerGrace = 59;
// The group quota counts entries of both tables by the address's own group; the source quota
// counts only new-table entries by the announcer's group.
constexpr std::size_t kGroupQuota = 32;
constexpr std::size_t kSourceQuota = 512;

// Saturates instead of wrapping: with now = 100 and t = 160 an unsigned subtraction would give a
// huge age and make a slightly future time look ancient.
std::uint64_t age(std::uint64_t now, std::uint64_t t) {
  return now > t ? now - t : 0;
}

ByteView text_bytes(std::string_view s) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Fixed byte order, so hashed numbers give the same positions on any host: 0x0102 becomes 02 01
// followed by six zeros.
std::array<std::uint8_t, 8> le64(std::uint64_t v) {
  std::array<std::uint8_t, 8> out{};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}

bool in_v4(const IpAddress& ip, std::uint8_t a, std::uint8_t b, int prefix) {
  const std::uint32_t addr = (std::uint32_t{ip.bytes[0]} << 24) |
                             (std::uint32_t{ip.bytes[1]} << 16) |
                             (std::uint32_t{ip.bytes[2]} << 8) | ip.bytes[3];
  const std::uint32_t net = (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16);
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (addr & mask) == (net & mask);
}

bool v4_routable(const IpAddress& ip) {
  const std::uint8_t a = ip.bytes[0];
  if (a == 0 || a == 10 || a == 127 || a >= 224) return false;
  if (in_v4(ip, 172, 16, 12) || in_v4(ip, 192, 168, 16) || in_v4(ip, 169, 254, 16) ||
      in_v4(ip, 100, 64, 10))
    return false;
  // The documentation ranges are /24 networks, one octet more than in_v4 can compare.
  const auto c24 = [&](std::uint8_t x, std::uint8_t y, std::uint8_t z) {
    return ip.bytes[0] == x && ip.bytes[1] == y && ip.bytes[2] == z;
  };
  return !(c24(192, 0, 2) || c24(198, 51, 100) || c24(203, 0, 113));
}

bool v6_routable(const IpAddress& ip) {
  const auto& b = ip.bytes;
  bool all_zero_but_last =
      std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; });
  if (all_zero_but_last && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
  if (b[0] == 0xff) return false;                                     // ff00::/8
  if ((b[0] & 0xfe) == 0xfc) return false;                            // fc00::/7
  // The prefix ends two bits into the second byte, so 0x80 to 0xbf all match: 0x9f & 0xc0 is 0x80,
  // while 0xc0 & 0xc0 is not.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;            // fe80::/10
  // 2001:db8::/32, reserved for documentation.
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;
  return true;
}

}  // namespace

// ---- address helpers --------------------------------------------------------

namespace addrbook {

bool is_ipv4_like(const SocketAddress& a) {
  return a.ip.is_v4() || a.ip.is_v4_mapped();
}

Bytes net_group(const SocketAddress& a) {
  const IpAddress ip = a.ip.unmapped();
  if (ip.is_v4()) return Bytes{0x04, ip.bytes[0], ip.bytes[1]};
  return Bytes{0x06, ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]};
}

Bytes address_bytes(const SocketAddress& a) {
  Bytes out(a.ip.view().begin(), a.ip.view().end());
  out.push_back(static_cast<std::uint8_t>(a.port & 0xff));
  out.push_back(static_cast<std::uint8_t>(a.port >> 8));
  return out;
}

bool is_routable(const SocketAddress& a) {
  if (a.port == 0) return false;
  const IpAddress ip = a.ip.unmapped();
  return ip.is_v4() ? v4_routable(ip) : v6_routable(ip);
}

SocketAddress from_peer_address(const PeerAddress& p) {
  if (const auto* v4 = std::get_if<PeerAddress::Ipv4>(&p.ip))
    return SocketAddress::v4(IpAddress::v4((*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3]), p.port);
  return SocketAddress{IpAddress::v6(std::get<PeerAddress::Ipv6>(p.ip)), p.port, 0, 0};
}

// Mapped IPv4 is written as plain IPv4, so passing the result through from_peer_address yields the
// unmapped form, not the original one.
PeerAddress to_peer_address(const SocketAddress& a, std::uint64_t time) {
  PeerAddress p;
  const IpAddress ip = a.ip.unmapped();
  if (ip.is_v4()) {
    p.ip = PeerAddress::Ipv4{ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]};
  } else {
    p.ip = ip.bytes;
  }
  p.port = a.port;
  p.time = time;
  return p;
}

bool filter_new_candidate(const CandidateContext& ctx, const SocketAddress& a, const BookEntry& e) {
  if (e.tried) return false;
  if (!ctx.allow_ipv6 && !is_ipv4_like(a)) return false;
  if (ctx.excluded && ctx.excluded->contains(a)) return false;
  // An entry with no attempts still waits one step after its last try; with 3 attempts the wait is
  // 1,800 s. A last try of 0, as after loading, is normally old enough to pass.
  const std::uint64_t wait = std::max<std::uint64_t>(1, e.attempts) * kRetryStep;
  return age(ctx.now, e.last_try) >= wait;
}

}  // namespace addrbook

// ---- file entries -------------------------------------------------------------

void AddrFileEntry::encode(codec::Writer& w) const {
  addrbook::to_peer_address(address, time).encode(w);
  codec::write_bytes(w, source_group);
  w.put_byte(tried ? 1 : 0);
  w.put_byte(attempts);
  codec::write_u64(w, last_success);
}

// SOLVENBY_TRY leaves at the first failed read, so a partly filled entry is never returned.
Decoded<AddrFileEntry> AddrFileEntry::decode(codec::Reader& r) {
  AddrFileEntry e;
  const PeerAddress p = SOLVENBY_TRY(PeerAddress::decode(r));
  e.address = addrbook::from_peer_address(p);
  e.time = p.time;
  e.source_group = SOLVENBY_TRY(codec::read_vec(r, addrbook::kMaxSourceGroup));
  e.tried = SOLVENBY_TRY(codec::read_u8(r)) != 0;
  e.attempts = SOLVENBY_TRY(codec::read_u8(r));
  e.last_success = SOLVENBY_TRY(codec::read_u64(r));
  return e;
}

// Stops after attempts. Reading a last success here would eat the first eight bytes of the next
// entry.
Decoded<LegacyAddrFileEntry> LegacyAddrFileEntry::decode(codec::Reader& r) {
  LegacyAddrFileEntry e;
  const PeerAddress p = SOLVENBY_TRY(PeerAddress::decode(r));
  e.address = addrbook::from_peer_address(p);
  e.time = p.time;
  e.source_group = SOLVENBY_TRY(codec::read_vec(r, addrbook::kMaxSourceGroup));
  e.tried = SOLVENBY_TRY(codec::read_u8(r)) != 0;
  e.attempts = SOLVENBY_TRY(codec::read_u8(r));
  return e;
}

// The limit of 20,480 is the slot total, 256 x 64 + 64 x 64. The 40 is the smallest possible
// entry: 26 address bytes, 4 for an empty group's length, 1 tried, 1 attempts and 8 last success;
// the legacy list uses 32, without those last 8.
Decoded<std::vector<AddrFileEntry>> AddrBook::decode_entries(codec::Reader& r) {
  return codec::read_list<AddrFileEntry>(
      r, addrbook::kMaxEntries, 40, [](codec::Reader& in) { return AddrFileEntry::decode(in); });
}

Decoded<std::vector<LegacyAddrFileEntry>> AddrBook::decode_legacy_entries(codec::Reader& r) {
  return codec::read_list<LegacyAddrFileEntry>(r, addrbook::kMaxEntries, 32, [](codec::Reader& in) {
    return LegacyAddrFileEntry::decode(in);
  });
}

// The substituted success time matters if a tried entry later lands in the new table:
// worth_keeping then tolerates up to 9 attempts instead of 2. It also feeds the four-hour
// protection in resolve_collisions.
std::vector<AddrFileEntry> AddrBook::upgrade_entries(std::vector<LegacyAddrFileEntry> old) {
  std::vector<AddrFileEntry> out;
  out.reserve(old.size());
  for (LegacyAddrFileEntry& e : old) {
    out.push_back(AddrFileEntry{e.address, e.time, std::move(e.source_group), e.tried, e.attempts,
                                e.tried ? e.time : 0});
  }
  return out;
}

// ---- the book ---------------------------------------------------------------------

AddrBook::AddrBook(std::array<std::uint8_t, 32> bucket_key, std::uint16_t required_port)
    : bucket_key_(bucket_key), required_port_(required_port), allow_local_(required_port == 0) {}

AddrBook AddrBook::fresh(std::uint16_t required_port, const RandomSource& random) {
  std::array<std::uint8_t, 32> key{};
  if (!random.fill(key)) key.fill(0);
  return AddrBook(key, required_port);
}

BookEntry* AddrBook::find(const SocketAddress& a) {
  auto it = entries_.find(a);
  return it == entries_.end() ? nullptr : &it->second;
}

// Each part is preceded by its length, so the parts "ab", "c" and "a", "bc" hash differently. The
// result is the first eight digest bytes read as little-endian, with byte 0 lowest.
std::uint64_t AddrBook::tagged_hash(std::initializer_list<ByteView> parts) const {
  hashes::Sha256 h;
  h.update(text_bytes(kHashTag));
  h.update(ByteView(bucket_key_));
  for (ByteView p : parts) {
    const std::uint32_t n = static_cast<std::uint32_t>(p.size());
    const std::array<std::uint8_t, 4> len{
        static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
        static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    h.update(ByteView(len));
    h.update(p);
  }
  const Hash256 d = h.finish();
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | d.bytes[i];
  return v;
}

BookPosition AddrBook::bucket_position(std::uint8_t table, std::uint16_t bucket,
                                       const SocketAddress& a) const {
  const std::array<std::uint8_t, 1> t{table};
  const auto b = le64(bucket);
  const Bytes ab = addrbook::address_bytes(a);
  // Masking with 63 works as a modulo only because kSlots is a power of two; the bucket masks rely
  // on the same for their counts.
  const std::uint64_t slot = tagged_hash({text_bytes("pos"), t, b, ab}) & 63;
  return BookPosition{table, bucket, static_cast<std::uint8_t>(slot)};
}

// The first hash reduces the address group to one of 32 values and the second maps that and the
// source group to a bucket. One source group therefore reaches at most 32 of the 256 buckets, and
// all addresses of one group from that source share a single bucket of 64 slots.
BookPosition AddrBook::new_position(const SocketAddress& a, ByteView source_group) const {
  const Bytes g = addrbook::net_group(a);
  const std::uint64_t k = tagged_hash({text_bytes("new1"), g, source_group}) & 31;
  // The temporary from le64 lives until the call ends, which is long enough for the view made of
  // it; keeping such a view in a variable would leave it dangling.
  const std::uint64_t bucket = tagged_hash({text_bytes("new2"), source_group, le64(k)}) & 255;
  return bucket_position(0, static_cast<std::uint16_t>(bucket), a);
}

// Here the address itself picks one of 8 values and its group picks the bucket, so one address
// group reaches at most 8 of the 64 tried buckets. The announcer plays no part.
BookPosition AddrBook::tried_bucket(const SocketAddress& a) const {
  const Bytes g = addrbook::net_group(a);
  const std::uint64_t k = tagged_hash({text_bytes("tried1"), addrbook::address_bytes(a)}) & 7;
  const std::uint64_t bucket = tagged_hash({text_bytes("tried2"), g, le64(k)}) & 63;
  return bucket_position(1, static_cast<std::uint16_t>(bucket), a);
}

// Also applied when loading, so a book opened with another required port drops the entries that
// don't match it.
bool AddrBook::acceptable(const SocketAddress& a) const {
  if (a.port == 0) return false;
  if (required_port_ != 0 && a.port != required_port_) return false;
  return allow_local_ || addrbook::is_routable(a);
}

// Decides whether a new-table occupant holds its slot against a newcomer. One that never succeeded
// gives way from its third attempt, one that once did from its tenth; being unseen for over 30
// days loses the slot either way.
bool AddrBook::worth_keeping(const BookEntry& e, std::uint64_t now) const {
  if (e.tried) return true;
  if (age(now, e.last_seen) > addrbook::kHorizon) return false;
  return e.last_success == 0 ? e.attempts <= 2 : e.attempts < 10;
}

// The address must not be in entries_ yet: an existing entry would be overwritten while its former
// slot still named it. Kept means nothing changed and the entry passed in is dropped; otherwise
// the displaced occupant is handed back so add can correct its counts.
AddrBook::Placement AddrBook::place_new(const SocketAddress& a, BookEntry entry,
                                        std::uint64_t now) {
  Placement out;
  // Computed before entry is moved into the map, since it needs the source group.
  const BookPosition p = new_position(a, entry.source_group);
  if (auto s = slots_.find(p); s != slots_.end()) {
    // A copy, because remove erases the slot that s points to.
    const SocketAddress occupant = s->second;
    if (auto o = entries_.find(occupant); o != entries_.end()) {
      if (worth_keeping(o->second, now)) {
        out.result = PlaceResult::Kept;
        return out;
      }
      auto removed = remove(occupant);
      out.evicted.emplace(occupant, std::move(*removed));
    }
  }
  entry.position = p;
  entry.tried = false;
  slots_[p] = a;
  entries_[a] = std::move(entry);
  return out;
}

// Moves an existing entry into the tried table and ends its pending collision. Slot t is
// overwritten unchecked, so callers must make sure it is free or already holds this address; an
// unknown address is ignored.
void AddrBook::set_position(const SocketAddress& a, BookPosition t) {
  auto it = entries_.find(a);
  if (it == entries_.end()) return;
  const BookPosition old = it->second.position;
  it->second.position = t;
  it->second.tried = true;
  // The old slot is cleared only while it still names this address, so another entry's slot is
  // never erased.
  if (auto s = slots_.find(old); s != slots_.end() && s->second == a) slots_.erase(s);
  slots_[t] = a;
  collisions_.erase(a);
}

// The address is read again after the entry is erased, so callers must not pass a reference to a
// key inside entries_ or to a value in slots_; the methods here pass copies.
std::optional<BookEntry> AddrBook::remove(const SocketAddress& a) {
  auto it = entries_.find(a);
  if (it == entries_.end()) return std::nullopt;
  BookEntry e = std::move(it->second);
  entries_.erase(it);
  if (auto s = slots_.find(e.position); s != slots_.end() && s->second == a) slots_.erase(s);
  collisions_.erase(a);
  return e;
}

std::vector<TimedAddress> AddrBook::add(const std::vector<TimedAddress>& items,
                                        const SocketAddress& source, std::uint64_t now) {
  const Bytes gs = addrbook::net_group(source);
  std::map<Bytes, std::size_t> group_count;
  std::size_t source_count = 0;
  // Counts are rebuilt from the entries on each call, so there are no running totals for remove or
  // the other methods to maintain.
  for (const auto& [a, e] : entries_) {
    ++group_count[addrbook::net_group(a)];
    if (!e.tried && e.source_group == gs) ++source_count;
  }
  std::vector<TimedAddress> accepted;
  for (const TimedAddress& item : items) {
    if (!acceptable(item.address)) continue;
    const std::uint64_t t = std::min(item.time, now);
    if (age(now, t) > addrbook::kHorizon) continue;
    // A known address only has its last_seen raised, never lowered, and is not reported as
    // accepted. A repeat within the same batch ends here too.
    if (BookEntry* known = find(item.address)) {
      known->last_seen = std::max(known->last_seen, t);
      continue;
    }
    const Bytes g = addrbook::net_group(item.address);
    // Checked before placing, so the 33rd address of a group is refused even where it would have
    // replaced a stale one of the same group.
    if (group_count[g] >= kGroupQuota || source_count >= kSourceQuota) continue;
    BookEntry e;
    e.source_group = gs;
    e.last_seen = t;
    Placement placed = place_new(item.address, std::move(e), now);
    if (placed.result == PlaceResult::Kept) continue;
    // An eviction gives quota back at once: if the group stood at 31 and the evicted entry
    // belonged to it, the count goes to 30 and returns to 31 with the newcomer.
    if (placed.evicted) {
      auto& [ea, ee] = *placed.evicted;
      auto& c = group_count[addrbook::net_group(ea)];
      if (c > 0) --c;
      if (!ee.tried && ee.source_group == gs && source_count > 0) --source_count;
    }
    ++group_count[g];
    ++source_count;
    accepted.push_back(TimedAddress{item.address, t});
  }
  return accepted;
}

// Announced times are pushed back two hours, so hearsay can't look as recent as a peer this node
// reached itself. The floor at 0 avoids unsigned wrap, and such items then normally fail the
// 30-day limit in add.
std::vector<TimedAddress> AddrBook::add_from_message(std::vector<TimedAddress> items,
                                                     const SocketAddress& source,
                                                     std::uint64_t now) {
  for (TimedAddress& i : items) {
    const std::uint64_t t = std::min(i.time, now);
    i.time = t > kAnnounceDelay ? t - kAnnounceDelay : 0;
  }
  return add(items, source, now);
}

void AddrBook::mark_good(const SocketAddress& a, std::uint64_t now) {
  if (!acceptable(a)) return;
  if (!entries_.contains(a)) {
    BookEntry e;
    // No announcer is known here, so the address's own group stands in as the source.
    e.source_group = addrbook::net_group(a);
    e.last_seen = e.last_try = e.last_success = now;
    // Passes a copy, since e is needed again below. If the new slot is held by an entry worth
    // keeping, the address may go straight to a free tried slot; if that is taken as well, it
    // isn't stored at all.
    if (place_new(a, e, now).result == PlaceResult::Kept) {
      const BookPosition t = tried_bucket(a);
      if (slots_.contains(t)) return;
      e.position = t;
      e.tried = true;
      slots_[t] = a;
      entries_[a] = std::move(e);
    }
  }
  BookEntry& e = entries_.at(a);
  e.attempts = 0;
  e.last_seen = e.last_try = e.last_success = now;
  if (e.tried) return;
  const BookPosition t = tried_bucket(a);
  auto s = slots_.find(t);
  if (s == slots_.end() || s->second == a) {
    set_position(a, t);
    return;
  }
  // When 16 collisions are pending, further ones are not recorded; the address stays in the new
  // table and can collide again on its next success.
  if (collisions_.size() >= addrbook::kMaxCollisions && !collisions_.contains(a)) return;
  collisions_.emplace(a, now);  // an earlier pending time is kept
}

void AddrBook::resolve_collisions(std::uint64_t now) {
  // Works on a snapshot because set_position, remove and the erasures below all change
  // collisions_.
  const std::vector<std::pair<SocketAddress, std::uint64_t>> pending(collisions_.begin(),
                                                                     collisions_.end());
  for (const auto& [a, tc] : pending) {
    // Earlier rounds of this loop may have removed or promoted the address, so each one is looked
    // up afresh.
    auto it = entries_.find(a);
    if (it == entries_.end() || it->second.tried) {
      collisions_.erase(a);
      continue;
    }
    const BookPosition t = tried_bucket(a);
    auto s = slots_.find(t);
    if (s == slots_.end()) {
      set_position(a, t);
      continue;
    }
    const SocketAddress occupant = s->second;
    auto o = entries_.find(occupant);
    if (o == entries_.end()) {
      slots_.erase(s);
      set_position(a, t);
      continue;
    }
    const BookEntry& oe = o->second;
    // A success within four hours settles the contest for the occupant; the challenger leaves the
    // queue but keeps its new-table entry.
    if (age(now, oe.last_success) < kTriedProtection) {
      collisions_.erase(a);
      continue;
    }
    bool evict;
    // An occupant not tried since the collision, or not within 40 minutes, is given until the
    // collision is over 40 minutes old. One tried since gets 60 seconds to show a success: with tc
    // = 1,000 and a last try at 1,500 it stays at 1,559 and goes at 1,560.
    if (oe.last_try < tc || age(now, oe.last_try) > kCollisionWindow) {
      evict = age(now, tc) > kCollisionWindow;
    } else {
      evict = age(now, oe.last_try) > kFeelerGrace;
    }
    if (!evict) continue;
    // The occupant must leave before set_position overwrites its slot. It is then offered a
    // new-table slot and is lost if that one is held by an entry worth keeping. Should it displace
    // the challenger there, set_position finds no entry and does nothing.
    auto removed = remove(occupant);
    (void)place_new(occupant, std::move(*removed), now);
    set_position(a, t);
  }
}

void AddrBook::purge_stale(std::uint64_t now) {
  // Collected first, because removing inside the loop would invalidate the iterator. Tried entries
  // are purged by the same limit.
  std::vector<SocketAddress> stale;
  for (const auto& [a, e] : entries_)
    if (age(now, e.last_seen) > addrbook::kHorizon) stale.push_back(a);
  for (const SocketAddress& a : stale) remove(a);
}

void AddrBook::record_attempt(const SocketAddress& a, std::uint64_t now) {
  BookEntry* e = find(a);
  if (!e) return;
  // Without this cap a count of 255, which a loaded file may hold, would wrap to 0 and escape the
  // removal below.
  if (e->attempts < 255) ++e->attempts;
  e->last_try = now;
  if (e->attempts > (e->tried ? 10 : 3)) remove(a);
}

// Entries wait 600 s per attempt, so one with none is eligible at once. The lowest bit of random
// picks the table when both have candidates and the remaining bits pick the entry: 5 is odd, so it
// takes the new table and index 2 modulo its size.
std::optional<SocketAddress> AddrBook::pick_for_connect(const std::set<SocketAddress>& connected,
                                                        const std::set<Bytes>& excluded_groups,
                                                        std::uint64_t now, std::uint64_t random,
                                                        bool allow_ipv6) const {
  std::vector<SocketAddress> tried, fresh;
  for (const auto& [a, e] : entries_) {
    if (!allow_ipv6 && !addrbook::is_ipv4_like(a)) continue;
    if (connected.contains(a)) continue;
    if (excluded_groups.contains(addrbook::net_group(a))) continue;
    if (age(now, e.last_try) < std::uint64_t{e.attempts} * addrbook::kRetryStep) continue;
    (e.tried ? tried : fresh).push_back(a);
  }
  const std::vector<SocketAddress>* list = nullptr;
  if (!tried.empty() && (fresh.empty() || random % 2 == 0)) {
    list = &tried;
  } else if (!fresh.empty()) {
    list = &fresh;
  } else {
    return std::nullopt;
  }
  return (*list)[(random >> 1) % list->size()];
}

// Occupants blocking a pending collision come first, so that their dial result is known when
// resolve_collisions runs. Only when none is eligible is a random new-table entry chosen.
std::optional<SocketAddress> AddrBook::pick_feeler(const std::set<SocketAddress>& connected,
                                                   std::uint64_t now, std::uint64_t random,
                                                   bool allow_ipv6) const {
  const CandidateContext ctx{allow_ipv6, &connected, now};
  for (const auto& [a, tc] : collisions_) {
    auto s = slots_.find(tried_bucket(a));
    if (s == slots_.end()) continue;
    auto o = entries_.find(s->second);
    if (o == entries_.end()) continue;
    // Changes a copy; the stored entry stays tried.
    BookEntry as_new = o->second;
    as_new.tried = false;  // the same rules, applied to a tried occupant
    if (addrbook::filter_new_candidate(ctx, s->second, as_new)) return s->second;
  }
  std::vector<SocketAddress> list;
  for (const auto& [a, e] : entries_)
    if (addrbook::filter_new_candidate(ctx, a, e)) list.push_back(a);
  if (list.empty()) return std::nullopt;
  return list[random % list.size()];
}

std::vector<TimedAddress> AddrBook::addresses_for_peer(std::size_t max, std::uint64_t now,
                                                       std::uint64_t seed) const {
  std::vector<TimedAddress> list;
  for (const auto& [a, e] : entries_)
    if (age(now, e.last_seen) <= addrbook::kAnswerHorizon) list.push_back({a, e.last_seen});
  const std::size_t n = list.size();
  if (n >= 2) {
    // The xorshift generator never leaves a state of 0, so the lowest bit is forced on; seeds 4
    // and 5 thus give the same order.
    std::uint64_t x = seed | 1;
    // A Fisher-Yates shuffle. The check for two entries also keeps n - 1 from wrapping on an empty
    // list.
    for (std::size_t i = n - 1; i >= 1; --i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::swap(list[i], list[x % (i + 1)]);
    }
  }
  // Cut only after shuffling; cutting first would always offer the lowest addresses in map order.
  if (list.size() > max) list.resize(max);
  return list;
}

// ---- the file ----------------------------------------------------------------------

Bytes AddrBook::encode() const {
  // The fixed 40 bytes are 4 of magic, 32 of key and 4 of entry count.
  codec::Writer w(40 + entries_.size() * 45);
  w.put(text_bytes(kMagic));
  w.put(ByteView(bucket_key_));
  codec::write_u32(w,
                   static_cast<std::uint32_t>(std::min<std::size_t>(entries_.size(), 0xFFFFFFFF)));
  for (const auto& [a, e] : entries_) {
    AddrFileEntry{a, e.last_seen, e.source_group, e.tried, e.attempts, e.last_success}.encode(w);
  }
  return w.take();
}

Result<void, FileError> AddrBook::save(const std::filesystem::path& path) const {
  const Bytes data = encode();
  return files::replace_file(path, data, ".new");
}

AddrBook AddrBook::from_bytes(ByteView data, std::uint16_t required_port, std::uint64_t now,
                              const RandomSource& random) {
  AddrBook book = fresh(required_port, random);
  if (data.size() > addrbook::kMaxFileSize) return book;
  std::vector<AddrFileEntry> entries;
  if (data.size() >= 36 && std::equal(kMagic.begin(), kMagic.end(), data.begin())) {
    std::copy(data.begin() + 4, data.begin() + 36, book.bucket_key_.begin());
    codec::Reader r(data.subspan(36));
    auto decoded = decode_entries(r);
    // The file's key has already been copied into book, so a new book is made instead of returning
    // that one. The legacy branch below never touches the key and can return book as it is.
    if (!decoded) return fresh(required_port, random);
    entries = std::move(*decoded);
  } else {
    // The older layout has neither magic nor key, so its entries are spread anew under the fresh
    // key.
    codec::Reader r(data);
    auto decoded = decode_legacy_entries(r);
    if (!decoded) return book;
    entries = upgrade_entries(std::move(*decoded));
  }
  // Skips addresses already placed, as place_new requires. A tried entry whose tried slot is taken
  // falls through and is offered to the new table instead.
  const auto place = [&](AddrFileEntry& f) {
    if (!book.acceptable(f.address) || age(now, f.time) > addrbook::kHorizon ||
        book.entries_.contains(f.address))
      return;
    BookEntry e;
    e.source_group = std::move(f.source_group);
    e.last_seen = std::min(now, f.time);
    e.last_success = std::min(now, f.last_success);
    e.attempts = f.attempts;
    if (f.tried) {
      const BookPosition t = book.tried_bucket(f.address);
      if (!book.slots_.contains(t)) {
        e.position = t;
        e.tried = true;
        book.slots_[t] = f.address;
        book.entries_[f.address] = std::move(e);
        return;
      }
    }
    (void)book.place_new(f.address, std::move(e), now);
  };
  // Tried entries go first, so when an address occurs twice its tried record wins.
  for (AddrFileEntry& f : entries)
    if (f.tried) place(f);
  for (AddrFileEntry& f : entries)
    if (!f.tried) place(f);
  return book;
}

AddrBook AddrBook::load(const std::filesystem::path& path, std::uint16_t required_port,
                        std::uint64_t now, const RandomSource& random) {
  // The size limit is applied while reading; from_bytes checks it again because it can be called
  // directly.
  auto data = files::read_file(path, addrbook::kMaxFileSize);
  if (!data) return fresh(required_port, random);
  return from_bytes(*data, required_port, now, random);
}

}  // namespace solvenby
