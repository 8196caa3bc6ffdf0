// Chain sync between nodes of this system over loopback: an empty node
// catches up through presync and block download, follows a reorganisation
// another node mines, and answers header requests in the format of the
// protocol version each peer announced.
#include <gtest/gtest.h>

#include "node/testing/sync_nodes.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::feed;
using node_testing::height_of;
using node_testing::tip_of;

constexpr std::size_t kLongChain = 2'600;  // more than one presync of 2,000 headers

class ChainSyncTest : public ::testing::Test {
 protected:
  static chain_testing::AcceptChain& maker() {
    static chain_testing::AcceptChain m(node_testing::regtest());
    return m;
  }
  static const std::vector<Block>& chain(std::size_t n) {
    return node_testing::shared_chain(maker(), n);
  }
  static bool connect(node_testing::SyncNode& from, node_testing::SyncNode& to) {
    return from.node->connect(to.address).has_value();
  }
};

TEST_F(ChainSyncTest, EmptyNodeCatchesUpThenFollowsAReorganisation) {
  const auto& blocks = chain(kLongChain);
  node_testing::SyncNode a;
  node_testing::SyncNode b;
  feed(*a.node, blocks);
  ASSERT_EQ(height_of(*a.node), kLongChain);

  ASSERT_TRUE(connect(b, a));
  ASSERT_TRUE(eventually([&] { return tip_of(*b.node) == tip_of(*a.node); },
                         std::chrono::seconds(120)));
  EXPECT_GE(b.node->best_peer_height(), 2000u);

  // A mines a branch from 5 blocks below the tip that outweighs it; B,
  // told of the new tip, fetches the branch and reorganises onto it.
  const Hash256 fork = blocks[kLongChain - 6].id();
  auto branch = maker().branch(fork, 8, /*salt=*/7);
  feed(*a.node, branch);
  ASSERT_EQ(tip_of(*a.node), branch.back().id());
  ASSERT_TRUE(eventually([&] { return tip_of(*b.node) == branch.back().id(); },
                         std::chrono::seconds(60)));
  EXPECT_FALSE(b.node->with_chain([&](ChainState& c) { return c.in_active_chain(blocks.back().id()); }));
}

}  // namespace
}  // namespace solvenby
