// The peer table's edits and reads over real connections, and the light
// client's selections.
#include "light/peer/peer_table.h"

#include <gtest/gtest.h>

#include "light/peer/testing/scripted_node.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using test::kTestMagic;
using test::NodeScript;
using test::NodeSession;
using test::ScriptedNode;

// The message handler does nothing, so a peer learns about this node only from the scripted hello.
std::unique_ptr<ScriptedNode> node_of_version(std::uint32_t version) {
  NodeScript s;
  s.hello_version = version;
  s.hello_word = 0;
  return std::make_unique<ScriptedNode>([](const Message&, NodeSession&) {}, s);
}

// EXPECT_TRUE records a failed connection but doesn't stop the test, and the caller then gets
// null. Check the result before using it, as SetUp does.
std::shared_ptr<LightPeer> dial(const ScriptedNode& node) {
  auto p = LightPeer::connect(node.endpoint(), kTestMagic, 1, false);
  EXPECT_TRUE(p) << (p ? "" : p.error().message());
  return p ? *p : nullptr;
}

class PeerTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order fixes the indices the tests rely on: 0 is version 29, 1 and 2 are version 31.
    for (std::uint32_t v : {29u, 31u, 31u}) {
      nodes.push_back(node_of_version(v));
      peers.push_back(dial(*nodes.back()));
      ASSERT_TRUE(peers.back());
    }
    // The closed peer stays in the table, so the tests start with an entry that has yet to be
    // pruned or filtered out.
    peers[1]->shutdown();  // version 31, closed
  }
  // Declared before the peers, so on teardown the table lets go of its connections before the
  // nodes are destroyed.
  std::vector<std::unique_ptr<ScriptedNode>> nodes;
  PeerTable peers;  // v29 open, v31 closed, v31 open
};

TEST_F(PeerTableTest, PruneDropsClosedAndOnlyWhenAskedOldVersions) {
  // The copy holds the same peer pointers, so a connection closed through it also shows as closed
  // in the fixture's table.
  PeerTable table = peers;
  std::vector<NodeEndpoint> dropped;
  // Without the version flag only the closed peer 1 goes, and its address isn't reported. Peer 0
  // stays open despite its older version.
  peer_table::prune(table, false, dropped);
  EXPECT_EQ(table, (PeerTable{peers[0], peers[2]}));
  EXPECT_TRUE(dropped.empty());
  EXPECT_FALSE(peers[0]->closed());

  table = peers;
  // With the flag the open version 29 peer is removed, closed and reported. Peer 1 goes too, again
  // without being listed in dropped.
  peer_table::prune(table, true, dropped);
  EXPECT_EQ(table, PeerTable{peers[2]});
  EXPECT_EQ(dropped, std::vector<NodeEndpoint>{peers[0]->address()});
  EXPECT_TRUE(peers[0]->closed());
}

TEST_F(PeerTableTest, ReadsListOnlyOpenConnections) {
  EXPECT_EQ(peer_table::open_peers(peers), (PeerTable{peers[0], peers[2]}));
  EXPECT_EQ(peer_table::open_addresses(peers),
            (std::vector<NodeEndpoint>{nodes[0]->endpoint(), nodes[2]->endpoint()}));
  const auto open = peer_table::open_nodes(peers);
  ASSERT_EQ(open.size(), 2u);
  // Peer 1 is closed, so the second open entry is node 2: table order is kept and positions close
  // up.
  EXPECT_EQ(open[1].first, nodes[2]->endpoint());
  EXPECT_EQ(open[1].second, nodes[2]->key());
  EXPECT_TRUE(peer_table::open_peers({}).empty());
}

TEST_F(PeerTableTest, RemoveAndKeepByAddress) {
  // Peer 0 is listed twice, since removing an address must take out each entry that has it, not
  // just the first.
  PeerTable table = {peers[0], peers[2], peers[0]};
  peer_table::remove_address(table, nodes[0]->endpoint());
  EXPECT_EQ(table, PeerTable{peers[2]});

  // Peer 1 is closed but kept, as only the address counts here. The map's keys decide, so a mapped
  // value of 0 doesn't drop a peer.
  table = peers;
  peer_table::keep_addresses(
      table, std::map<NodeEndpoint, int>{{nodes[1]->endpoint(), 0}, {nodes[2]->endpoint(), 0}});
  EXPECT_EQ(table, (PeerTable{peers[1], peers[2]}));
  peer_table::keep_addresses(table, std::map<NodeEndpoint, int>{});
  EXPECT_TRUE(table.empty());
}

TEST(NodeEndpointTest, EqualityTextAndParse) {
  std::array<std::uint8_t, 16> b{};
  b[15] = 1;
  const NodeEndpoint v6{IpAddress::v6(b), 9333, 0, 0};
  NodeEndpoint flow = v6;
  flow.flow_info = 7;
  NodeEndpoint scope = v6;
  scope.scope_id = 2;
  // Flow info and scope id take part in equality: endpoints with the same address and port still
  // differ by them.
  EXPECT_NE(v6, flow);
  EXPECT_NE(v6, scope);
  EXPECT_EQ(v6.to_string(), "[::1]:9333");
  EXPECT_EQ(NodeEndpoint::parse("[::1]:9333"), v6);
  const NodeEndpoint v4 = NodeEndpoint::v4(IpAddress::v4(10, 0, 0, 7), 80);
  EXPECT_EQ(v4.to_string(), "10.0.0.7:80");
  EXPECT_EQ(NodeEndpoint::parse("10.0.0.7:80"), v4);
  // In turn: no port, an empty port, a port above 65535, no colon after the bracket, a host that
  // isn't an IP address, and empty text.
  for (const char* bad : {"10.0.0.7", "10.0.0.7:", "10.0.0.7:70000", "[::1]9333", "x:1", ""}) {
    EXPECT_FALSE(NodeEndpoint::parse(bad)) << bad;
  }
  sockaddr_storage sa{};
  // The endpoint with scope id 2 makes the round trip, so a conversion that lost the scope would
  // fail the comparison.
  const socklen_t len = scope.to_sockaddr(sa);
  EXPECT_EQ(NodeEndpoint::from_sockaddr(reinterpret_cast<sockaddr*>(&sa), len), scope);
}

TEST(LightSelectTest, RecentAddressesKeepUnderAnHour) {
  const Clock::TimePoint now = Clock::TimePoint(10'000s);
  auto at = [](std::uint8_t last) { return NodeEndpoint::v4(IpAddress::v4(10, 0, 0, last), 1); };
  // The limit is strict: an age of exactly 3600 s is dropped, while 3599 s and 3599.001 s are
  // kept. A time 50 s ahead of now counts as recent too.
  const std::map<NodeEndpoint, Clock::TimePoint> map = {
      {at(1), now - 3600s}, {at(2), now - 3599s}, {at(3), now + 50s}, {at(4), now - 3599s - 1ms}};
  EXPECT_EQ(light_select::recent_addresses(map, now),
            (std::vector<NodeEndpoint>{at(2), at(3), at(4)}));
}

TEST(LightSelectTest, AgreeingExtrasCollectPairsOfEqualAnswers) {
  StatusReply chosen;
  chosen.height = 5;
  chosen.amount_a = 10;
  // Differs from the chosen answer only by its extra pair, which must not count when answers are
  // compared.
  StatusReply same_with = chosen;
  same_with.extra = StatusAmounts{5, 1};
  StatusReply other_with = chosen;
  other_with.amount_b = 1;
  other_with.extra = StatusAmounts{6, 1};
  StatusReply flag_differs = same_with;
  flag_differs.rewards_live = true;
  // The chosen answer agrees with itself but carries no pair, and the other has a pair but
  // disagrees, so nothing is collected.
  EXPECT_TRUE(light_select::agreeing_extras({chosen, other_with}, chosen).empty());
  // Equal pairs aren't merged: the agreeing reply is passed twice and gives {5, 1} twice. The
  // reply with only its flag changed is left out.
  EXPECT_EQ(light_select::agreeing_extras({same_with, other_with, flag_differs, same_with}, chosen),
            (std::vector<StatusAmounts>{{5, 1}, {5, 1}}));
}

TEST(LightSelectTest, MissingOutpointsAndUnbondingOutputs) {
  // An outpoint member is all the selection needs of a record.
  struct Rec {
    OutPoint outpoint;
  };
  Hash256 t;
  t.bytes.fill(3);
  const std::vector<Rec> recs = {{{t, 0}}, {{t, 1}}, {{t, 2}}};
  EXPECT_EQ(light_select::missing_outpoints(recs, {OutPoint{t, 1}}),
            (std::vector<OutPoint>{{t, 0}, {t, 2}}));
  EXPECT_EQ(light_select::missing_outpoints(recs, {}).size(), 3u);

  Transaction tx;
  // Indices and amounts differ on purpose: the unbonding outputs sit at 1 and 3 with amounts 2 and
  // 4, so a row with the two swapped would fail.
  tx.outputs = {TxOutput{1, {}, OutputKind::Payment{}}, TxOutput{2, {}, OutputKind::Unbonding{}},
                TxOutput{3, {}, OutputKind::Stake{}}, TxOutput{4, {}, OutputKind::Unbonding{}}};
  using Row = std::tuple<Hash256, std::uint32_t, std::uint64_t>;
  EXPECT_EQ(light_select::unbonding_outputs(tx, t), (std::vector<Row>{{t, 1, 2}, {t, 3, 4}}));
}

}  // namespace
}  // namespace solvenby
