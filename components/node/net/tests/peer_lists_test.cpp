/*
 * Checks the functions that pick peers out of a table, using a fixture of six peers that differ in
 * direction, role, version, address and announced tip. The tips sit in a map beside the table, and
 * best() hands them to the code under test as a lookup. A last test uses an empty table.
 */
#include "node/net/peer_lists.h"

#include <gtest/gtest.h>

#include <set>

namespace solvenby {
namespace {

struct PeerSpec {
  std::uint8_t last_octet;
  std::uint8_t second_octet;
  Direction direction;
  ClientRole role;
  std::uint32_t version;
  std::optional<std::uint8_t> tip;  // best block id's first byte
};

class PeerTableFixture : public ::testing::Test {
 protected:
  peers::PeerTable table;
  // Keyed by the handle's address, which stays valid while the table shares ownership of the
  // handle.
  std::map<const PeerHandle*, std::optional<Hash256>> tips;

  void add(std::uint64_t id, const PeerSpec& s) {
    PeerHandleInit init;
    init.address = SocketAddress::v4(IpAddress::v4(1, s.second_octet, 0, s.last_octet), 29333);
    init.static_key[0] = s.last_octet;
    init.version = s.version;
    init.direction = s.direction;
    init.role = s.role;
    auto p = std::make_shared<PeerHandle>(std::move(init));
    if (s.tip) {
      Hash256 h;
      h.bytes[0] = *s.tip;
      tips[p.get()] = h;
    } else {
      tips[p.get()] = std::nullopt;
    }
    table.emplace(id, std::move(p));
  }
  peers::BestBlockOf best() {
    // at() throws for a handle that add() never filed, instead of passing it off as a peer without
    // a tip.
    return [this](const PeerHandle& p) { return tips.at(&p); };
  }
  static noise::PublicKey key(std::uint8_t b) {
    noise::PublicKey k{};
    k[0] = b;
    return k;
  }

  void SetUp() override {
    using D = Direction;
    using R = ClientRole;
    add(1, {1, 1, D::Outbound, R::None, 31, 7});             // in step
    add(2, {2, 1, D::Outbound, R::None, 29, 9});             // same /16, out of step, legacy
    add(3, {3, 2, D::Inbound, R::None, 31, 7});              // inbound full node
    add(4, {4, 3, D::Outbound, R::LightClient, 30, 7});      // client
    add(5, {5, 4, D::Outbound, R::None, 30, std::nullopt});  // no tip
    add(6, {6, 1, D::Outbound, R::None, 31, 7});             // in step, /16 of peer 1
  }
};

TEST_F(PeerTableFixture, FullNodesAndOutboundKeys) {
  std::vector<std::uint8_t> full;
  for (const auto& p : peers::full_node_handles(table)) full.push_back(p->static_key[0]);
  EXPECT_EQ(full, (std::vector<std::uint8_t>{1, 2, 3, 5, 6}));

  const std::vector<noise::PublicKey> listed{key(3), key(4), key(5), key(1)};
  // Peer 3 is inbound and peer 4 a light client, so both drop out. Key 1 comes first although
  // `listed` names key 5 before it.
  EXPECT_EQ(peers::listed_outbound_keys(table, listed), (std::vector{key(1), key(5)}));
}

TEST_F(PeerTableFixture, InStepCountsSkipMissingAndStaleTips) {
  const peers::BlockTest in_sync = [](const Hash256& h) { return h.bytes[0] == 7; };
  const auto key_tips = peers::outbound_key_tips(table, best());
  ASSERT_EQ(key_tips.size(), 4u);  // peers 1, 2, 5, 6
  const std::vector<noise::PublicKey> listed{key(1), key(2), key(5), key(3)};
  // Peer 2 fails on tip 9, peer 5 has no tip and peer 3 is not outbound; peer 6 is in step but not
  // listed.
  EXPECT_EQ(peers::listed_keys_in_sync(key_tips, listed, in_sync), (std::vector{key(1)}));

  const auto addr_tips = peers::outbound_address_tips(table, best());
  const auto groups = peers::in_sync_net_groups(addr_tips, in_sync);
  EXPECT_EQ(groups.size(), 2u);  // peers 1 and 6
  // The two peers share a /16, so their entries are equal: the function returns one per peer and
  // does not merge duplicates.
  EXPECT_EQ(std::set<Bytes>(groups.begin(), groups.end()).size(), 1u);
}

TEST_F(PeerTableFixture, LegacyPeersAreVersion29AndBelow) {
  // Peers 4 and 5, at version 30, sit just above the limit.
  EXPECT_EQ(peers::legacy_peer_ids(table), (std::vector<std::uint64_t>{2}));
}

TEST(PeerLists, EmptyTableGivesEmptyLists) {
  const peers::PeerTable empty;
  EXPECT_TRUE(peers::full_node_handles(empty).empty());
  EXPECT_TRUE(peers::legacy_peer_ids(empty).empty());
}

}  // namespace
}  // namespace solvenby
