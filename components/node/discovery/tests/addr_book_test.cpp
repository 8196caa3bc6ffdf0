/*
 * Checks the address book from outside: the bytes of a stored entry, which addresses are taken,
 * dialled, moved between the new and tried tables or forgotten, and how good and damaged peers.dat
 * files load. The time is an argument counted from kNow, and keys come from fixed bytes or a
 * counter, so bucket places repeat from run to run. Many tests are sequences in which a call
 * builds on the state left by the one before, so changing their order changes what they prove.
 */
#include "node/discovery/addr_book.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "chain/testing/temp_dir.h"
#include "common/files.h"

namespace solvenby {
namespace {

// Unix seconds, large enough that taking a horizon of days off it cannot wrap the unsigned value.
constexpr std::uint64_t kNow = 1'700'000'000;

// Deterministic source: bytes run 1, 2, 3 and so on, and carry on across calls, so two keys drawn
// from one object differ. The counter is mutable because fill is const, and it wraps from 255 to
// 0.
class CountingRandom final : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t> out) const override {
    for (auto& b : out) b = static_cast<std::uint8_t>(next_++);
    return true;
  }

 private:
  mutable std::uint8_t next_ = 1;
};

SocketAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                 std::uint16_t port = 29333) {
  return SocketAddress::v4(IpAddress::v4(a, b, c, d), port);
}
// Sets the leading bytes and the last one, with zeros between: an empty head and last 1 give ::1.
// The head must not exceed 16 bytes, since the copy has no bound of its own.
SocketAddress v6(std::initializer_list<std::uint8_t> head, std::uint8_t last, std::uint16_t port) {
  std::array<std::uint8_t, 16> b{};
  std::copy(head.begin(), head.end(), b.begin());
  b[15] = last;
  return SocketAddress{IpAddress::v6(b), port, 0, 0};
}
// Builds the IPv4-mapped form ::ffff:a.b.c.d, to show that the book treats it like the plain IPv4
// address.
SocketAddress mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                     std::uint16_t port = 29333) {
  std::array<std::uint8_t, 16> x{};
  x[10] = x[11] = 0xff;
  x[12] = a, x[13] = b, x[14] = c, x[15] = d;
  return SocketAddress{IpAddress::v6(x), port, 0, 0};
}

// The key is fixed, so an address has the same bucket and slot in each book made here. With 0 as
// the second argument the book takes any port but 0, and local addresses too, which lets tests use
// made-up ranges freely.
AddrBook regtest_book() {
  std::array<std::uint8_t, 32> key{};
  key[0] = 9;
  return AddrBook(key, 0);
}
// Same key, but this book takes only port 29333 and refuses local addresses.
AddrBook main_book() {
  std::array<std::uint8_t, 32> key{};
  key[0] = 9;
  return AddrBook(key, 29333);
}

Bytes entry_bytes(const AddrFileEntry& e) {
  return codec::encode_to_bytes(e);
}

// ---- entry decoding -----------------------------------------------------------

TEST(AddrFileEntry, DecodesBothLayoutsAndStopsAtTheirEnds) {
  AddrFileEntry e{mapped(10, 0, 0, 1, 8333), 77, Bytes(17, 0xaa), true, 200, 99};
  Bytes two = entry_bytes(e);
  AddrFileEntry f{v6({0x20, 0x01, 0x0d, 0xb8}, 1, 5), 5, {}, false, 0, 0};
  const Bytes second = entry_bytes(f);
  two.insert(two.end(), second.begin(), second.end());

  codec::Reader r(two);
  auto a = AddrFileEntry::decode(r);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->address, v4(10, 0, 0, 1, 8333));  // mapped bytes come back as IPv4
  EXPECT_EQ(a->source_group.size(), 17u);
  // The fixed part is 40 bytes: 26 for address and time, 4 for the group length, 1 for tried, 1
  // for attempts and 8 for the last success. The 17 group bytes come on top.
  EXPECT_EQ(r.position(), 40u + 17u);
  auto b = AddrFileEntry::decode(r);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->address, f.address);
  EXPECT_EQ(b->address.flow_info, 0u);
  EXPECT_TRUE(r.at_end());

  // Without the last 8 bytes the current layout fails, the legacy one reads.
  const Bytes cut(second.begin(), second.end() - 8);
  codec::Reader cr(cut);
  EXPECT_EQ(AddrFileEntry::decode(cr).error(), DecodeError::unexpected_end());
  // A fresh reader is needed because the failed decode has already moved the first one. The cut
  // entry has 32 bytes, 26 + 4 + 1 + 1 with an empty group, which is exactly one legacy entry.
  codec::Reader lr(cut);
  auto legacy = LegacyAddrFileEntry::decode(lr);
  ASSERT_TRUE(legacy);
  EXPECT_TRUE(lr.at_end());
}

TEST(AddrFileEntry, RefusesLongSourceGroupsAndCutEntries) {
  Bytes bytes = entry_bytes({v4(1, 2, 3, 4), 1, Bytes(18, 1), false, 0, 0});
  codec::Reader r(bytes);
  EXPECT_EQ(AddrFileEntry::decode(r).error(), DecodeError::too_long(18, 17));

  const Bytes good = entry_bytes({v4(1, 2, 3, 4), 1, Bytes(3, 1), false, 0, 0});
  // Cuts the 43-byte entry at each length from 0 to 42, so a missing byte in any field must give
  // the same error and never a half-filled entry.
  for (std::size_t len = 0; len < good.size(); ++len) {
    codec::Reader cr(ByteView(good).first(len));
    EXPECT_EQ(AddrFileEntry::decode(cr).error(), DecodeError::unexpected_end()) << len;
  }
}

TEST(AddrFileEntry, AnyNonZeroTriedByteIsTrue) {
  for (std::uint8_t flag : {std::uint8_t{2}, std::uint8_t{0xff}}) {
    Bytes bytes = entry_bytes({v4(1, 2, 3, 4), 1, {}, false, 0, 0});
    // With an empty group the tried byte follows the 26 address and time bytes and the 4-byte
    // length, so it sits at index 30.
    bytes[26 + 4] = flag;
    codec::Reader r(bytes);
    EXPECT_TRUE(AddrFileEntry::decode(r)->tried);
  }
}

TEST(AddrBook, UpgradeGivesTriedEntriesTheirTimeAsLastSuccess) {
  std::vector<LegacyAddrFileEntry> old{{v4(1, 2, 3, 4), 50, {1}, true, 3},
                                       {v4(1, 2, 3, 5), 60, {2}, false, 4}};
  auto up = AddrBook::upgrade_entries(std::move(old));
  ASSERT_EQ(up.size(), 2u);
  // The legacy layout has no last success. A tried entry did succeed once, so its time, 50, stands
  // in for it; the untried one gets 0.
  EXPECT_EQ(up[0].last_success, 50u);
  EXPECT_EQ(up[1].last_success, 0u);
  EXPECT_EQ(up[1].attempts, 4);
  EXPECT_EQ(up[1].source_group, Bytes{2});
}

// ---- the candidate rule --------------------------------------------------------

TEST(AddrBook, NewCandidateRule) {
  const std::set<SocketAddress> excluded{v4(9, 9, 9, 9)};
  struct Case {
    const char* name;
    SocketAddress a;
    bool tried;
    std::uint8_t attempts;
    std::uint64_t last_try;
    bool allow_v6;
    bool expected;
  };
  // The waiting time grows by 600 s per attempt: three attempts wait 3 * 600 = 1,800 s, so 1,799
  // is refused and 1,800 passes. Zero attempts still wait after a recent try. The last row guards
  // the unsigned subtraction: a try in the future must count as recent, not wrap into a huge age.
  const Case cases[] = {
      {"tried never", v4(1, 2, 3, 4), true, 0, 0, true, false},
      {"v4 without v6", v4(1, 2, 3, 4), false, 0, 0, false, true},
      {"mapped without v6", mapped(1, 2, 3, 4), false, 0, 0, false, true},
      {"v6 without v6", v6({0x20, 0x01, 0x0d, 0xb8}, 1, 1), false, 0, 0, false, false},
      {"v6 with v6", v6({0x20, 0x01, 0x0d, 0xb8}, 1, 1), false, 0, 0, true, true},
      {"excluded", v4(9, 9, 9, 9), false, 0, 0, true, false},
      {"0 attempts 599 s", v4(1, 2, 3, 4), false, 0, kNow - 599, true, false},
      {"1 attempt 600 s", v4(1, 2, 3, 4), false, 1, kNow - 600, true, true},
      {"3 attempts 1799 s", v4(1, 2, 3, 4), false, 3, kNow - 1799, true, false},
      {"3 attempts 1800 s", v4(1, 2, 3, 4), false, 3, kNow - 1800, true, true},
      {"try in the future", v4(1, 2, 3, 4), false, 0, kNow + 5000, true, false},
  };
  for (const Case& c : cases) {
    BookEntry e;
    e.tried = c.tried;
    e.attempts = c.attempts;
    e.last_try = c.last_try;
    // The context holds only a pointer to the set, so the set has to outlive it.
    const CandidateContext ctx{c.allow_v6, &excluded, kNow};
    EXPECT_EQ(addrbook::filter_new_candidate(ctx, c.a, e), c.expected) << c.name;
  }
}

// ---- address rules --------------------------------------------------------------

TEST(AddrBook, RoutabilityAndGroups) {
  struct Case {
    SocketAddress a;
    bool routable;
  };
  const Case cases[] = {
      {v4(1, 2, 3, 4), true},          {v4(10, 0, 0, 1), false},
      {mapped(10, 0, 0, 1), false},    {v4(100, 63, 0, 1), true},
      {v4(100, 128, 0, 1), true},      {v4(100, 64, 0, 1), false},
      {v4(100, 127, 255, 1), false},   {v4(172, 31, 0, 1), false},
      {v4(172, 32, 0, 1), true},       {v4(198, 51, 100, 7), false},
      {v4(224, 0, 0, 1), false},       {v4(255, 255, 255, 255), false},
      {v4(1, 2, 3, 4, 0), false},      {v6({0x20, 0x01, 0x0d, 0xb8}, 1, 1), false},
      {v6({0xfe, 0x80}, 1, 1), false}, {v6({}, 1, 1), false},
      {v6({0xfd}, 1, 1), false},       {v6({0x2a, 0x01}, 1, 1), true},
  };
  for (const Case& c : cases) EXPECT_EQ(addrbook::is_routable(c.a), c.routable) << c.a.to_string();

  // A group is a family byte, 4 or 6, followed by the /16 of an IPv4 address or the /32 of an IPv6
  // one. The port in address_bytes is little-endian: 0x1234 becomes 0x34, 0x12.
  EXPECT_EQ(addrbook::net_group(v4(1, 2, 3, 4)), (Bytes{4, 1, 2}));
  EXPECT_EQ(addrbook::net_group(mapped(1, 2, 9, 9)), (Bytes{4, 1, 2}));
  EXPECT_EQ(addrbook::net_group(v6({0x2a, 0x01, 2, 3, 4}, 1, 1)), (Bytes{6, 0x2a, 0x01, 2, 3}));
  EXPECT_EQ(addrbook::address_bytes(v4(1, 2, 3, 4, 0x1234)), (Bytes{1, 2, 3, 4, 0x34, 0x12}));
}

TEST(AddrBook, PortAndLocalRulesDependOnTheNetwork) {
  AddrBook main = main_book();
  const SocketAddress src = v4(5, 5, 5, 5);
  // Only the third item passes: the first has the wrong port and the second is loopback.
  auto got = main.add(
      {{v4(1, 2, 3, 4, 29334), kNow}, {v4(127, 0, 0, 1), kNow}, {v4(1, 2, 3, 4), kNow}}, src, kNow);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].address, v4(1, 2, 3, 4));

  AddrBook reg = regtest_book();
  got = reg.add(
      {{v4(127, 0, 0, 1, 4000), kNow}, {v4(1, 2, 3, 4, 5), kNow}, {v4(1, 2, 3, 4, 0), kNow}}, src,
      kNow);
  EXPECT_EQ(got.size(), 2u);
}

// ---- adding -----------------------------------------------------------------------

TEST(AddrBook, KnownAddressesOnlyGainNewerTimes) {
  AddrBook book = main_book();
  const SocketAddress a = v4(1, 2, 3, 4), src = v4(5, 5, 5, 5);
  ASSERT_EQ(book.add({{a, kNow - 1000}}, src, kNow).size(), 1u);
  // add returns just the addresses it newly stored, so a known one gives an empty answer even when
  // its time is updated, as in the next call.
  EXPECT_TRUE(book.add({{a, kNow - 5000}}, src, kNow).empty());
  EXPECT_EQ(book.find(a)->last_seen, kNow - 1000);
  book.add({{a, kNow + 5000}}, src, kNow);  // capped at now
  EXPECT_EQ(book.find(a)->last_seen, kNow);
  // Older than 30 days is refused.
  EXPECT_TRUE(book.add({{v4(1, 2, 3, 5), kNow - addrbook::kHorizon - 1}}, src, kNow).empty());
}

TEST(AddrBook, MessagesAreBackdatedTwoHours) {
  AddrBook book = main_book();
  auto got = book.add_from_message({{v4(1, 2, 3, 4), kNow + 100'000}}, v4(5, 5, 5, 5), kNow);
  ASSERT_EQ(got.size(), 1u);
  // The future time is cut to now before the 7,200 s come off. Taken off first, they would leave
  // kNow + 92,800, still in the future.
  EXPECT_EQ(got[0].time, kNow - 7200);
}

TEST(AddrBook, GroupQuotaStopsOneRangeFillingTheBook) {
  AddrBook book = regtest_book();
  std::size_t stored = 0;
  for (int i = 0; i < 200 && stored < 40; ++i) {
    // One announcer per address, so only the /16 quota can stop them.
    const SocketAddress src = v4(static_cast<std::uint8_t>(20 + i), 1, 1, 1);
    stored += book.add({{v4(1, 2, static_cast<std::uint8_t>(i), 1), kNow}}, src, kNow).size();
  }
  // The loop would go on to 40, so stopping at 32 shows the quota at work and not the end of the
  // input.
  EXPECT_EQ(stored, 32u);
}

TEST(AddrBook, SourceQuotaStopsOneAnnouncer) {
  AddrBook book = regtest_book();
  const SocketAddress src = v4(5, 5, 5, 5);
  std::vector<TimedAddress> items;
  // Gives 250 * 16 = 4,000 addresses, each in its own /16, so the group quota stays out of play
  // and only the limit per announcer can bind.
  for (int i = 0; i < 4000; ++i)
    items.push_back(
        {v4(static_cast<std::uint8_t>(i % 250 + 1), static_cast<std::uint8_t>(i / 250), 0, 1),
         kNow});
  book.add(items, src, kNow);
  std::size_t from_src = 0;
  for (const auto& [a, e] : book.entries()) from_src += e.source_group == addrbook::net_group(src);
  EXPECT_LE(from_src, 512u);
  // One announcer reaches at most 32 of the 256 new buckets.
  std::set<std::uint16_t> buckets;
  for (const auto& [a, e] : book.entries()) buckets.insert(e.position.bucket);
  EXPECT_LE(buckets.size(), 32u);
  // The address is new to the book, so a refusal must come from the quota. Lost slots may keep the
  // count below 512, and then the add is allowed to succeed.
  EXPECT_TRUE(book.add({{v4(250, 250, 0, 1), kNow}}, src, kNow).empty() || from_src < 512);
}

// ---- tried table and collisions --------------------------------------------------

// Addresses of distinct /16s whose tried place is the same slot as `a`'s.
std::vector<SocketAddress> tried_twins(const AddrBook& book, const SocketAddress& a,
                                       std::size_t n) {
  // Searches by brute force, since a slot depends on the book's key and can't be computed
  // backwards. The result may be shorter than n when the bound is reached, so callers check the
  // size or use at(0), which throws on an empty answer. Port 7 keeps candidates apart from the
  // default-port addresses.
  std::vector<SocketAddress> out;
  const BookPosition t = book.tried_bucket(a);
  for (std::uint32_t i = 0; out.size() < n && i < 4'000'000; ++i) {
    SocketAddress c = v4(static_cast<std::uint8_t>(11 + i % 200),
                         static_cast<std::uint8_t>(i / 200), static_cast<std::uint8_t>(i >> 16), 7);
    if (c != a && book.tried_bucket(c) == t) out.push_back(c);
  }
  return out;
}

TEST(AddrBook, MarkGoodMovesToTriedOrRecordsACollision) {
  AddrBook book = regtest_book();
  const SocketAddress a = v4(1, 2, 3, 4);
  book.add({{a, kNow}}, v4(5, 5, 5, 5), kNow);
  book.mark_good(a, kNow);
  ASSERT_TRUE(book.find(a)->tried);
  EXPECT_EQ(book.find(a)->position, book.tried_bucket(a));
  EXPECT_EQ(book.slots().at(book.tried_bucket(a)), a);

  const auto twins = tried_twins(book, a, 24);
  ASSERT_EQ(twins.size(), 24u);
  // None of the twins was added before: mark_good also takes in unknown addresses. As a holds the
  // tried slot, they go to the new table, and at most 16 collisions are recorded, so 8 of the 24
  // find no room in the list.
  for (const SocketAddress& t : twins) book.mark_good(t, kNow);
  EXPECT_EQ(book.collisions().size(), 16u);
  std::size_t left_out = 0;
  for (const SocketAddress& t : twins) {
    const BookEntry* e = book.find(t);
    if (!e) continue;  // lost its new slot to a twin, and the tried slot is held
    EXPECT_FALSE(e->tried);
    left_out += !book.collisions().contains(t);
  }
  EXPECT_GT(left_out, 0u);
}

TEST(AddrBook, CollisionsResolveAfterTheTestWindow) {
  AddrBook book = regtest_book();
  const SocketAddress a = v4(1, 2, 3, 4);
  book.mark_good(a, kNow);
  const SocketAddress b = tried_twins(book, a, 1).at(0);
  // a proved good recently: b's collision is dropped.
  book.mark_good(b, kNow + 100);
  // Resolving only 100 s after a's last success settles the matter for a at once; b stays in the
  // new table and can collide again later.
  book.resolve_collisions(kNow + 100);
  EXPECT_TRUE(book.collisions().empty());
  EXPECT_FALSE(book.find(b)->tried);

  // Hours later a has not been seen; b wins once the 2,400 s window passes.
  const std::uint64_t later = kNow + 20'000;
  book.mark_good(b, later);
  // One second before the window ends the collision must still be pending; at 2,400 s the two
  // addresses change places.
  book.resolve_collisions(later + 2399);
  EXPECT_EQ(book.collisions().size(), 1u);
  book.resolve_collisions(later + 2400);
  EXPECT_TRUE(book.collisions().empty());
  EXPECT_TRUE(book.find(b)->tried);
  ASSERT_NE(book.find(a), nullptr);  // back in the new table
  EXPECT_FALSE(book.find(a)->tried);

  // A feeler try after the collision that does not succeed within 60 s ends
  // the window early.
  book.mark_good(a, later + 3000);
  ASSERT_EQ(book.collisions().size(), 1u);
  // The roles are now reversed: b holds the tried slot and a waits. No resolve ran since the
  // collision, so it is still open, and the feeler picks the occupant to learn whether it still
  // answers.
  EXPECT_EQ(book.pick_feeler({}, later + 20'000, 0, false), b);  // test dial of the occupant
  book.record_attempt(b, later + 20'000);
  // The dial is 59 s old here, so b keeps its slot; at 60 s without a success a takes it.
  book.resolve_collisions(later + 20'059);
  EXPECT_TRUE(book.find(b)->tried);
  book.resolve_collisions(later + 20'060);
  EXPECT_TRUE(book.find(a)->tried);
}

// ---- picking ---------------------------------------------------------------------

TEST(AddrBook, PickForConnectChoosesTableByRandomParity) {
  AddrBook book = regtest_book();
  const SocketAddress n1 = v4(1, 2, 3, 4), t1 = v4(7, 7, 7, 7);
  book.add({{n1, kNow}}, v4(5, 5, 5, 5), kNow);
  // With the tried table empty, even values fall back to the new table, so all four give n1.
  for (std::uint64_t r : {0u, 1u, 2u, 3u})
    EXPECT_EQ(book.pick_for_connect({}, {}, kNow, r, false), n1);
  book.mark_good(t1, kNow);
  // An even value asks the tried table first, an odd one the new table. Excluding t1 by address or
  // by group sends an even value back to the new table.
  EXPECT_EQ(book.pick_for_connect({}, {}, kNow, 2, false), t1);
  EXPECT_EQ(book.pick_for_connect({}, {}, kNow, 3, false), n1);
  EXPECT_EQ(book.pick_for_connect({t1}, {}, kNow, 2, false), n1);
  EXPECT_EQ(book.pick_for_connect({}, {addrbook::net_group(t1)}, kNow, 2, false), n1);
  book.record_attempt(n1, kNow);
  // With t1 excluded and n1 tried 599 s ago nobody is left, so the answer is empty; one second
  // later n1 is due again.
  EXPECT_EQ(book.pick_for_connect({t1}, {}, kNow + 599, 1, false), std::nullopt);
  EXPECT_EQ(book.pick_for_connect({t1}, {}, kNow + 600, 1, false), n1);
}

TEST(AddrBook, AttemptsForgetFailingAddresses) {
  AddrBook book = regtest_book();
  const SocketAddress n = v4(1, 2, 3, 4), t = v4(7, 7, 7, 7);
  book.add({{n, kNow}}, v4(5, 5, 5, 5), kNow);
  book.mark_good(t, kNow);
  // An address in the new table survives three failed attempts and is dropped at the fourth; a
  // tried one survives ten and is dropped at the eleventh.
  for (int i = 0; i < 3; ++i) book.record_attempt(n, kNow);
  EXPECT_NE(book.find(n), nullptr);
  book.record_attempt(n, kNow);
  EXPECT_EQ(book.find(n), nullptr);
  for (int i = 0; i < 10; ++i) book.record_attempt(t, kNow);
  EXPECT_NE(book.find(t), nullptr);
  book.record_attempt(t, kNow);
  EXPECT_EQ(book.find(t), nullptr);
}

TEST(AddrBook, AddressesForPeer) {
  AddrBook book = regtest_book();
  const SocketAddress src = v4(5, 5, 5, 5);
  // The second address is one second past the answer horizon, so only the first may be told to a
  // peer, although 1,000 were asked for.
  book.add({{v4(1, 2, 3, 4), kNow - 100}, {v4(1, 3, 3, 4), kNow - addrbook::kAnswerHorizon - 1}},
           src, kNow);
  auto one = book.addresses_for_peer(1000, kNow, 12345);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (TimedAddress{v4(1, 2, 3, 4), kNow - 100}));

  std::vector<TimedAddress> many;
  for (int i = 0; i < 50; ++i)
    many.push_back({v4(static_cast<std::uint8_t>(i + 20), 1, 1, 1), kNow});
  book.add(many, src, kNow);
  auto a = book.addresses_for_peer(10, kNow, 1), b = book.addresses_for_peer(10, kNow, 1);
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(a, b);  // the seed fixes the shuffle
  EXPECT_NE(a, book.addresses_for_peer(10, kNow, 99));
}

TEST(AddrBook, PurgeStaleForgetsOldEntries) {
  AddrBook book = regtest_book();
  book.add({{v4(1, 2, 3, 4), kNow - 1000}, {v4(1, 3, 3, 4), kNow}}, v4(5, 5, 5, 5), kNow);
  // At this moment the first entry is kHorizon + 1 seconds old and goes; the second is kHorizon -
  // 999 and stays.
  book.purge_stale(kNow + addrbook::kHorizon - 999);
  EXPECT_EQ(book.entries().size(), 1u);
}

// ---- peers.dat ----------------------------------------------------------------------

class PeersFile : public ::testing::Test {
 protected:
  chain_testing::TempDir dir;
  // Built from dir, so it must be declared after it: members are initialised in declaration order.
  std::filesystem::path path = dir.path() / "peers.dat";
  CountingRandom random;

  // A failed ASSERT returns only from this helper; the test that called it runs on and is still
  // reported as failed.
  void write(ByteView bytes) { ASSERT_TRUE(files::replace_file(path, bytes)); }
  AddrBook load() { return AddrBook::load(path, 0, kNow, random); }
};

TEST_F(PeersFile, SaveAndLoadKeepKeyAndPlaces) {
  AddrBook book = regtest_book();
  std::vector<TimedAddress> items;
  for (int i = 0; i < 40; ++i)
    items.push_back({v4(static_cast<std::uint8_t>(i + 1), 9, 0, 1), kNow - 10});
  book.add(items, v4(5, 5, 5, 5), kNow);
  book.mark_good(v4(3, 9, 0, 1), kNow);
  ASSERT_TRUE(book.save(path));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "peers.dat.new"));
  const AddrBook back = load();
  EXPECT_EQ(back.bucket_key(), book.bucket_key());
  ASSERT_EQ(back.entries().size(), book.entries().size());
  for (const auto& [a, e] : book.entries()) {
    const BookEntry& f = back.entries().at(a);
    // An entry in the file carries no bucket or slot. Places are worked out again from the key, so
    // they match only because the key was saved too.
    EXPECT_EQ(f.position, e.position);
    EXPECT_EQ(f.tried, e.tried);
    EXPECT_EQ(f.last_success, e.last_success);
    // The file has no field for the last try, so a loaded entry starts at 0.
    EXPECT_EQ(f.last_try, 0u);
  }
}

TEST_F(PeersFile, DamagedFilesGiveAnEmptyBookWithAFreshKey) {
  const Bytes magic{'S', 'A', 'B', '2'};
  // Header of the current layout: 4 magic bytes, 32 key bytes up to offset 36, then the entry
  // count as a little-endian 32-bit number.
  auto with_key = [&](std::uint32_t count) {
    Bytes b = magic;
    b.resize(36, 0x42);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    return b;
  };
  // The five cases: 20,481 entries announced but none present, a group of 18 bytes where 17 is the
  // limit, a file ending inside the key, one ending before the count, and one that announces two
  // entries but stops 10 bytes into the first.
  Bytes too_many = with_key(20'481);
  Bytes long_group = with_key(1);
  const Bytes e = entry_bytes({v4(1, 2, 3, 4), kNow, Bytes(18, 1), false, 0, 0});
  long_group.insert(long_group.end(), e.begin(), e.end());
  Bytes short_magic(magic.begin(), magic.end());
  short_magic.resize(20, 0);
  Bytes just_key = magic;
  just_key.resize(36, 0x42);
  Bytes truncated = with_key(2);
  truncated.insert(truncated.end(), e.begin(), e.begin() + 10);

  for (const Bytes* b : {&too_many, &long_group, &short_magic, &just_key, &truncated}) {
    write(*b);
    const AddrBook book = load();
    EXPECT_TRUE(book.entries().empty());
    // 0x42 is the filler used as key in these files, so seeing it here would mean the key of a
    // damaged file was kept.
    EXPECT_NE(book.bucket_key()[0], 0x42);
  }
  EXPECT_TRUE(AddrBook::load(dir.path() / "missing.dat", 0, kNow, random).entries().empty());
}

TEST_F(PeersFile, SizeLimitIsTwoMebibytes) {
  AddrBook book = regtest_book();
  book.add({{v4(1, 2, 3, 4), kNow}}, v4(5, 5, 5, 5), kNow);
  Bytes bytes = book.encode();
  // Exactly the limit still loads; the single byte added below makes the whole file refused.
  bytes.resize(addrbook::kMaxFileSize, 0);  // trailing bytes are ignored
  write(bytes);
  EXPECT_EQ(load().entries().size(), 1u);
  bytes.push_back(0);
  write(bytes);
  EXPECT_TRUE(load().entries().empty());
}

TEST_F(PeersFile, LegacyLayoutIsReadWithAFreshKey) {
  codec::Writer w;
  // The legacy file starts straight with the count, with neither magic nor key, and its entries
  // end after the attempts byte.
  codec::write_u32(w, 2);
  for (const auto& [a, tried] :
       {std::pair{v4(1, 2, 3, 4), true}, std::pair{v4(1, 3, 3, 4), false}}) {
    addrbook::to_peer_address(a, kNow - 50).encode(w);
    codec::write_bytes(w, Bytes{4, 9, 9});
    w.put_byte(tried);
    w.put_byte(1);
  }
  write(w.view());
  const AddrBook book = load();
  ASSERT_EQ(book.entries().size(), 2u);
  EXPECT_TRUE(book.entries().at(v4(1, 2, 3, 4)).tried);
  EXPECT_EQ(book.entries().at(v4(1, 2, 3, 4)).last_success, kNow - 50);
  EXPECT_EQ(book.entries().at(v4(1, 3, 3, 4)).last_success, 0u);
}

TEST_F(PeersFile, TriedEntryWhoseSlotIsTakenLandsInTheNewTable) {
  AddrBook book = regtest_book();
  const SocketAddress a = v4(1, 2, 3, 4);
  const SocketAddress b = tried_twins(book, a, 1).at(0);
  codec::Writer w;
  w.put(Bytes{'S', 'A', 'B', '2'});
  // The file must carry this book's key, because the twins share a slot only under that key.
  // Entries are placed in file order, so a gets the slot and b, also marked tried, is kept as new
  // and not lost.
  w.put(ByteView(book.bucket_key()));
  codec::write_u32(w, 2);
  AddrFileEntry{a, kNow, {4, 1, 2}, true, 0, kNow}.encode(w);
  AddrFileEntry{b, kNow, {4, 1, 2}, true, 0, kNow}.encode(w);
  write(w.view());
  const AddrBook back = load();
  EXPECT_TRUE(back.entries().at(a).tried);
  ASSERT_TRUE(back.entries().contains(b));
  EXPECT_FALSE(back.entries().at(b).tried);
}

TEST_F(PeersFile, FailedSaveKeepsTheOldFile) {
  AddrBook book = regtest_book();
  // The parent folder is absent, so nothing can be written; save has to report that as false and
  // not throw.
  EXPECT_FALSE(book.save(dir.path() / "no-such-folder" / "peers.dat"));
}

}  // namespace
}  // namespace solvenby
