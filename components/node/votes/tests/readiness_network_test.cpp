// The node's signing readiness over its real peer table: nodes on loopback
// over one staked regtest chain, whose sessions announce their tips. Only
// outbound full-node peers count; known node keys come from the node's
// options.
#include <gtest/gtest.h>

#include <algorithm>

#include "node/testing/stake_net.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::StakeNet;

NodeKey key_of(StakeNet::Member& m) {
  NodeKey k{};
  const noise::PublicKey& pub = m.node->public_key();
  std::copy(pub.begin(), pub.end(), k.begin());
  return k;
}

// Mines a template of `m` with the votes due on its tip and waits until
// every node of `all` has the block as tip.
void mine(StakeNet& net, StakeNet::Member& m, std::initializer_list<StakeNet::Member*> all) {
  auto duties = m.node->block_votes().vote_duties();
  ASSERT_TRUE(duties) << duties.error().message();
  for (const StakeEntry& s : duties->due) {
    (void)m.node->block_votes().handle_vote(net.signed_vote(s, duties->tip), std::nullopt);
  }
  Block b = net.sealed_template(m);
  ASSERT_TRUE(m.node->work().submit_block(b));
  const Hash256 id = b.id();
  ASSERT_TRUE(eventually([&] {
    return std::all_of(all.begin(), all.end(), [&](StakeNet::Member* x) { return StakeNet::tip(*x) == id; });
  }));
}

TEST(ReadinessOverNode, OnlyOutboundFullNodePeersInStepCount) {
  StakeNet net;
  auto& b = net.add_node();
  auto& c = net.add_node();
  auto& d = net.add_node();
  NodeOptions options;
  options.known_node_keys = std::set<NodeKey>{key_of(b), key_of(c), key_of(d)};
  auto& a = net.add_node(std::move(options));

  // Nothing dialled yet: no group, no known node, no conflict.
  EXPECT_TRUE(a.node->has_known_keys());
  EXPECT_EQ(a.node->in_step_groups(), 0u);
  EXPECT_EQ(a.node->in_step_known_keys(), 0u);
  EXPECT_EQ(a.node->known_key_peers(), 0u);

  ASSERT_TRUE(StakeNet::link(a, b));
  ASSERT_TRUE(StakeNet::link(a, c));
  ASSERT_TRUE(StakeNet::link(d, a));  // inbound at a: never counts
  // The opening messages carry each peer's tip; all of them share 127/16.
  EXPECT_TRUE(eventually([&] { return a.node->in_step_known_keys() == 2; }));
  EXPECT_EQ(a.node->in_step_groups(), 1u);
  EXPECT_EQ(a.node->known_key_peers(), 2u);
  EXPECT_FALSE(a.node->branch_conflict());
  // The inbound side counts its own outbound peer only.
  EXPECT_TRUE(eventually([&] { return d.node->in_step_groups() == 1; }));
  EXPECT_FALSE(d.node->has_known_keys());
  EXPECT_EQ(d.node->in_step_known_keys(), 0u);

  // Seven blocks on: the first announced tips would be out of step by now,
  // so the counts hold only because every peer announced each new tip.
  for (int i = 0; i < 7; ++i) mine(net, a, {&a, &b, &c, &d});
  EXPECT_TRUE(eventually([&] { return a.node->in_step_known_keys() == 2; }));
  EXPECT_EQ(a.node->in_step_groups(), 1u);

  // The regression-test network uses no network peers: peer checks are
  // never wanted there.
  struct Case {
    ReadinessFlags flags;
    SigningReadinessKind want;
  };
  const Case cases[] = {
      {{true, false, false}, SigningReadinessKind::Clear},
      {{false, false, false}, SigningReadinessKind::Clear},
      {{true, true, true}, SigningReadinessKind::WatchedClear},
      {{false, true, false}, SigningReadinessKind::WatchedClear},
  };
  EXPECT_FALSE(a.node->needs_peers());
  for (const Case& k : cases) EXPECT_EQ(a.node->signing_readiness(k.flags).kind, k.want);
}

}  // namespace
}  // namespace solvenby
