// Several full nodes on loopback running the real peer session: blocks and
// transactions travel between them through acceptance and relay.
#include <gtest/gtest.h>

#include "node/testing/session_net.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::SessionNet;

using node_testing::pending;

TEST(SessionNetwork, AMinedBlockReachesEveryNodeThroughTheMiddleOne) {
  SessionNet net;
  auto& hub = net.add_node();
  auto& left = net.add_node();
  auto& right = net.add_node();
  ASSERT_TRUE(SessionNet::link(left, hub));
  ASSERT_TRUE(SessionNet::link(right, hub));
  // Mined at an edge the block crosses the hub; mined at the hub it goes
  // both ways.
  for (SessionNet::Member* miner : {&left, &right, &hub}) {
    const Hash256 id = net.mine(*miner);
    EXPECT_TRUE(eventually([&] {
      return SessionNet::tip(hub) == id && SessionNet::tip(left) == id &&
             SessionNet::tip(right) == id;
    }));
  }
  const auto height = [](SessionNet::Member& m) {
    return m.node->with_chain([](ChainState& c) { return c.tip_height(); });
  };
  EXPECT_EQ(height(left), SessionNet::kBaseBlocks + 3);
  EXPECT_EQ(height(right), SessionNet::kBaseBlocks + 3);
}

TEST(SessionNetwork, ATransactionSubmittedOnOneNodeIsMinedByAnother) {
  SessionNet net;
  auto& wallet = net.add_node();
  auto& miner = net.add_node();
  ASSERT_TRUE(SessionNet::link(wallet, miner));
  Transaction tx = net.spend_coinbase(1, 50'000);
  const Hash256 txid = tx.txid();
  auto submitted = wallet.node->submit_transaction(std::move(tx));
  ASSERT_TRUE(submitted) << submitted.error().message();
  EXPECT_EQ(*submitted, txid);
  ASSERT_TRUE(eventually([&] { return pending(miner, txid); }));

  Block block = net.sealed_template(miner);
  ASSERT_EQ(block.transactions.size(), 2u);
  EXPECT_EQ(block.transactions[1].txid(), txid);
  ASSERT_TRUE(miner.node->work().submit_block(block));
  const Hash256 id = block.id();
  EXPECT_TRUE(eventually([&] { return SessionNet::tip(wallet) == id && !pending(wallet, txid); }));
  EXPECT_FALSE(pending(miner, txid));
}

TEST(SessionNetwork, ARefusedTransactionIsNotRelayed) {
  SessionNet net;
  auto& wallet = net.add_node();
  auto& other = net.add_node();
  ASSERT_TRUE(SessionNet::link(wallet, other));
  Transaction tx = net.spend_coinbase(1, 50'000);
  tx.inputs[0].prevout.index = 7;  // a coin that doesn't exist
  const Hash256 txid = tx.txid();
  EXPECT_FALSE(wallet.node->submit_transaction(std::move(tx)));
  EXPECT_FALSE(pending(wallet, txid));
  // A block crosses after it: had the transaction been relayed it would
  // have arrived first.
  const Hash256 id = net.mine(wallet);
  ASSERT_TRUE(eventually([&] { return SessionNet::tip(other) == id; }));
  EXPECT_FALSE(pending(other, txid));
}

// Six tip changes whose blocks trail the clock by two hours raise the
// warning once; a block on time clears it.
TEST(BlockAcceptance, BlockTimesTrailingRealTimeAreWarnedOfOnceAndCleared) {
  SessionNet net;
  auto& node = net.add_node();
  constexpr std::uint64_t kLag = 7'200;
  const auto header_time = [&] {
    return node.node->with_chain(
        [](ChainState& c) { return c.block_index().at(c.tip()).header.time; });
  };
  net.clock().set_unix_seconds(header_time() + kLag);
  const auto mine_at = [&](std::uint64_t time) {
    Block b = net.sealed_template(node);  // moves the clock on a minute
    b.header.time = time;
    ASSERT_TRUE(pow::grind_nonce(b.header, node_testing::regtest(), 1'000'000));
    auto r = node.node->accept_block(b);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->kind, AddOutcome::Connected);
  };
  const std::string warning =
      "warning: block times trail real time by 120 minutes: someone may be stamping blocks "
      "early to hold the chain's clock back (ADR 0070)\n";
  std::vector<std::string> printed;
  for (int i = 1; i <= 7; ++i) {
    ::testing::internal::CaptureStderr();
    mine_at(header_time() + 60);
    printed.push_back(::testing::internal::GetCapturedStderr());
  }
  for (int i = 0; i < 7; ++i) EXPECT_EQ(printed[i], i == 5 ? warning : "") << i;
  EXPECT_EQ(node.node->block_time_lag(), kLag);
  ::testing::internal::CaptureStderr();
  mine_at(net.clock().unix_seconds() + 60);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "block times are back in step with real time\n");
  EXPECT_EQ(node.node->block_time_lag(), std::nullopt);
}

}  // namespace
}  // namespace solvenby
