// Admission keys and counts, eviction of unregistered inbound connections,
// the peer-table limits and the choice of a peer to drop.
#include "node/net/admission.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "node/net/eviction.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

IpAddress v6(std::initializer_list<std::uint16_t> groups) {
  std::array<std::uint8_t, 16> b{};
  std::size_t i = 0;
  for (std::uint16_t g : groups) {
    b[i++] = static_cast<std::uint8_t>(g >> 8);
    b[i++] = static_cast<std::uint8_t>(g);
  }
  return IpAddress::v6(b);
}

IpAddress mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  std::array<std::uint8_t, 16> x{};
  x[10] = x[11] = 0xff;
  x[12] = a;
  x[13] = b;
  x[14] = c;
  x[15] = d;
  return IpAddress::v6(x);
}

TEST(AdmissionKeys, Slash64IsOneAddressAndSlash48OneGroup) {
  const IpAddress a = v6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 5});
  const IpAddress b = v6({0x2001, 0xdb8, 1, 2, 0, 0, 0, 9});
  const IpAddress c = v6({0x2001, 0xdb8, 1, 3, 0, 0, 0, 5});
  EXPECT_EQ(PeerIp::of(a), PeerIp::of(b));
  EXPECT_NE(PeerIp::of(a), PeerIp::of(c));
  EXPECT_EQ(ConnectionGroup::of(a), ConnectionGroup::of(c));
  EXPECT_EQ(PeerIp::of(mapped(1, 2, 3, 4)), PeerIp::of(IpAddress::v4(1, 2, 3, 4)));
  EXPECT_EQ(ConnectionGroup::of(IpAddress::v4(1, 2, 3, 4)),
            ConnectionGroup::of(IpAddress::v4(1, 2, 200, 9)));
  EXPECT_EQ(PeerKey::inbound(mapped(1, 2, 3, 4)), PeerKey::inbound(IpAddress::v4(1, 2, 3, 4)));
}

// A connected socket pair: the first end is what admission holds.
struct Conn {
  Socket mine;
  Socket far;
  Conn() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    mine = Socket(fds[0]);
    far = Socket(fds[1]);
  }
};

TEST(Admission, InboundLimitsPerGroupPerAddressAndInTotal) {
  Admission adm;
  std::vector<Conn> conns(40);
  std::vector<ConnectionSlot> slots;
  for (int i = 0; i < 4; ++i) {
    auto s = adm.admit(IpAddress::v4(7, 7, 0, static_cast<std::uint8_t>(i)), &conns[i].mine);
    ASSERT_TRUE(s.has_value());
    slots.push_back(std::move(*s));
  }
  // A fifth unregistered connection of the /16 is refused...
  EXPECT_FALSE(adm.admit(IpAddress::v4(7, 7, 9, 9), &conns[4].mine).has_value());
  // ...but a registered one no longer counts there.
  slots[0].settle();
  auto fifth = adm.admit(IpAddress::v4(7, 7, 9, 9), &conns[4].mine);
  ASSERT_TRUE(fifth.has_value());
  EXPECT_EQ(adm.inbound_count(), 5u);
  slots.clear();
  fifth.reset();
  EXPECT_EQ(adm.inbound_count(), 0u);
  EXPECT_EQ(adm.unregistered_count(), 0u);
}

// A group whose four unfinished places are held past kUnfinishedHold lets a
// newcomer in: the oldest of the four is cut off for it, the others stay,
// and the newcomer itself is safe from the next newcomer while it is young.
TEST(Admission, AStaleUnfinishedConnectionGivesWayToANewcomerOfItsGroup) {
  ManualClock clock;
  Admission adm(clock);
  std::vector<Conn> conns(7);
  std::vector<ConnectionSlot> slots;
  for (int i = 0; i < 4; ++i) {
    auto s = adm.admit(IpAddress::v4(7, 7, 0, static_cast<std::uint8_t>(i)), &conns[i].mine);
    ASSERT_TRUE(s.has_value());
    slots.push_back(std::move(*s));
    clock.advance(std::chrono::milliseconds(100));
  }
  clock.advance(Admission::kUnfinishedHold - std::chrono::milliseconds(500));
  // The oldest has been unfinished for just under the hold: refused.
  EXPECT_FALSE(adm.admit(IpAddress::v4(7, 7, 9, 9), &conns[4].mine).has_value());
  clock.advance(std::chrono::milliseconds(100));
  auto fifth = adm.admit(IpAddress::v4(7, 7, 9, 9), &conns[4].mine);
  ASSERT_TRUE(fifth.has_value());
  EXPECT_TRUE(node_testing::closed_by_peer(conns[0].far, std::chrono::milliseconds(2'000)));
  for (int i = 1; i < 4; ++i) {
    EXPECT_FALSE(node_testing::closed_by_peer(conns[i].far, std::chrono::milliseconds(20))) << i;
  }
  EXPECT_EQ(adm.unregistered_count(), 4u);
  // The next oldest is not yet stale; another group is not touched at all.
  EXPECT_FALSE(adm.admit(IpAddress::v4(7, 7, 9, 10), &conns[5].mine).has_value());
  EXPECT_TRUE(adm.admit(IpAddress::v4(8, 8, 0, 1), &conns[6].mine).has_value());
  // A registered connection is never cut for a newcomer.
  for (auto& s : slots) s.settle();
  clock.advance(Admission::kUnfinishedHold * 10);
  EXPECT_FALSE(node_testing::closed_by_peer(conns[1].far, std::chrono::milliseconds(20)));
}

TEST(Admission, SixteenPerAddress) {
  Admission adm;
  std::vector<Conn> conns(17);
  std::vector<ConnectionSlot> slots;
  for (int i = 0; i < 16; ++i) {
    auto s = adm.admit(IpAddress::v4(3, 3, 3, 3), &conns[i].mine);
    ASSERT_TRUE(s.has_value());
    s->settle();
    slots.push_back(std::move(*s));
  }
  EXPECT_FALSE(adm.admit(IpAddress::v4(3, 3, 3, 3), &conns[16].mine).has_value());
}

TEST(Admission, The33rdUnregisteredEvictsTheOldestOfTheLargestGroup) {
  Admission adm;
  std::vector<Conn> conns(33);
  std::vector<ConnectionSlot> slots;
  // 8 groups of 4; group 5 gets the oldest id of all only if it is largest,
  // so make group 0 hold ids 0..3 and every group equally large: the tie
  // goes to the group whose oldest is oldest.
  for (int i = 0; i < 32; ++i) {
    const IpAddress ip =
        IpAddress::v4(20, static_cast<std::uint8_t>(i / 4), 1, static_cast<std::uint8_t>(i));
    auto s = adm.admit(ip, &conns[i].mine);
    ASSERT_TRUE(s.has_value()) << i;
    slots.push_back(std::move(*s));
  }
  auto extra = adm.admit(IpAddress::v4(30, 0, 0, 1), &conns[32].mine);
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(adm.unregistered_count(), 32u);
  // The oldest connection was shut down through admission's own handle.
  EXPECT_TRUE(node_testing::closed_by_peer(conns[0].far, std::chrono::milliseconds(2'000)));
  EXPECT_FALSE(node_testing::closed_by_peer(conns[1].far, std::chrono::milliseconds(20)));
  // Its slot still counts until its thread lets it go.
  EXPECT_EQ(adm.inbound_count(), 33u);
  slots.clear();
  extra.reset();
  EXPECT_EQ(adm.inbound_count(), 0u);
}

PeerProfile inbound_full(IpAddress ip) {
  return {false, false, true, PeerIp::of(ip), ConnectionGroup::of(ip)};
}

TEST(RoomFor, LimitsByKind) {
  std::vector<PeerProfile> peers;
  for (int i = 0; i < 24; ++i) peers.push_back(inbound_full(IpAddress::v4(1, 1, 1, 1)));
  EXPECT_FALSE(room_for(peers, inbound_full(IpAddress::v4(2, 2, 2, 2))));
  PeerProfile outbound = inbound_full(IpAddress::v4(2, 2, 2, 2));
  outbound.inbound = false;
  EXPECT_TRUE(room_for(peers, outbound));
  PeerProfile client = inbound_full(IpAddress::v4(2, 2, 2, 2));
  client.client = true;
  for (int i = 0; i < 4; ++i) peers.push_back(client);
  EXPECT_FALSE(room_for(peers, client));
  client.second_role = true;
  EXPECT_TRUE(room_for(peers, client));
}

std::vector<EvictionCandidate> full_table(const std::vector<IpAddress>& inbound) {
  std::vector<EvictionCandidate> t;
  std::uint64_t n = 1;
  // Outbound full nodes fill the rest of the 32.
  for (; n <= 32 - inbound.size(); ++n) {
    PeerProfile p = inbound_full(IpAddress::v4(100, static_cast<std::uint8_t>(n), 0, 1));
    p.inbound = false;
    t.push_back({n, 0, p});
  }
  for (const IpAddress& ip : inbound) t.push_back({n++, 0, inbound_full(ip)});
  return t;
}

TEST(MakeRoom, EvictsTheYoungestOfTheCrowdedGroup) {
  const std::array<std::uint8_t, 32> key{};
  std::vector<IpAddress> inbound;
  // Four protected groups, each a single peer, then eight more of which
  // five share 9.9.0.0/16.
  for (std::uint8_t g = 0; g < 4; ++g) inbound.push_back(IpAddress::v4(50, g, 0, 1));
  for (std::uint8_t i = 0; i < 3; ++i) inbound.push_back(IpAddress::v4(60, i, 0, 1));
  for (std::uint8_t i = 0; i < 5; ++i) inbound.push_back(IpAddress::v4(9, 9, i, 1));
  const auto table = full_table(inbound);
  const RoomDecision d = make_room(table, inbound_full(IpAddress::v4(77, 7, 7, 7)), key);
  ASSERT_EQ(d.kind, RoomDecision::Kind::Evict);
  EXPECT_EQ(d.evict, table.back().peer_number);
  EXPECT_EQ(table.back().profile.group, ConnectionGroup::of(IpAddress::v4(9, 9, 0, 0)));

  PeerProfile outbound = inbound_full(IpAddress::v4(77, 7, 7, 7));
  outbound.inbound = false;
  EXPECT_EQ(make_room(table, outbound, key).kind, RoomDecision::Kind::Refuse);
}

TEST(MakeRoom, RefusesWhenEveryCandidateIsProtected) {
  const std::array<std::uint8_t, 32> key{};
  std::vector<IpAddress> inbound;
  for (std::uint8_t g = 0; g < 5; ++g) inbound.push_back(IpAddress::v4(50, g, 0, 1));
  EXPECT_EQ(make_room(full_table(inbound), inbound_full(IpAddress::v4(77, 7, 7, 7)), key).kind,
            RoomDecision::Kind::Refuse);
}

TEST(MakeRoom, ALightClientOnlyDisplacesALightClient) {
  const std::array<std::uint8_t, 32> key{};
  std::vector<EvictionCandidate> t;
  std::uint64_t n = 1;
  for (std::uint8_t i = 0; i < 24; ++i)
    t.push_back({n++, 0, inbound_full(IpAddress::v4(5, i, 0, 1))});
  for (std::uint8_t i = 0; i < 64; ++i) {
    PeerProfile c = inbound_full(IpAddress::v4(6, static_cast<std::uint8_t>(i % 8), i, 1));
    c.client = true;
    t.push_back({n++, 0, c});
  }
  PeerProfile newcomer = inbound_full(IpAddress::v4(7, 7, 7, 7));
  newcomer.client = true;
  const RoomDecision d = make_room(t, newcomer, key);
  ASSERT_EQ(d.kind, RoomDecision::Kind::Evict);
  EXPECT_GT(d.evict, 24u);
}

}  // namespace
}  // namespace solvenby
