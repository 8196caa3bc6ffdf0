// Full nodes on loopback over one staked regtest chain: block votes taken by
// one node travel through the peer sessions, are re-sent by the maintenance
// pass, and ride in another node's template into every node's chain.
#include <gtest/gtest.h>

#include <algorithm>

#include "node/testing/stake_net.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::StakeNet;

std::size_t pending_on_tip(StakeNet::Member& m) {
  const Hash256 tip = StakeNet::tip(m);
  return m.node->block_votes().pending_on(tip).size();
}

std::vector<OutPoint> stakes_of(std::vector<Vote> votes) {
  std::vector<OutPoint> out;
  for (const Vote& v : votes) out.push_back(v.stake);
  std::sort(out.begin(), out.end());
  return out;
}

// The votes of the stakes due on `m`'s tip, taken by `m` as the wallet's.
std::vector<Vote> vote_duties_on(StakeNet& net, StakeNet::Member& m) {
  auto duties = m.node->block_votes().vote_duties();
  if (!duties) throw std::runtime_error(duties.error().message());
  std::vector<Vote> cast;
  for (const StakeEntry& s : duties->due) {
    cast.push_back(net.signed_vote(s, duties->tip));
    auto r = m.node->block_votes().handle_vote(cast.back(), std::nullopt);
    if (!r) throw std::runtime_error(r.error().message());
  }
  return cast;
}

TEST(VotesNetwork, BlockVotesReachOtherNodesAndRideInATemplateEveryNodeAccepts) {
  StakeNet net;
  auto& voter = net.add_node();
  auto& hub = net.add_node();
  auto& miner = net.add_node();
  ASSERT_TRUE(StakeNet::link(voter, hub));
  ASSERT_TRUE(StakeNet::link(miner, hub));

  const std::vector<Vote> cast = vote_duties_on(net, voter);
  ASSERT_FALSE(cast.empty());
  EXPECT_EQ(pending_on_tip(voter), cast.size());
  // The miner hears of them only through the hub.
  ASSERT_TRUE(eventually([&] { return pending_on_tip(miner) == cast.size(); }));
  EXPECT_EQ(pending_on_tip(hub), cast.size());

  Block block = net.sealed_template(miner);
  EXPECT_EQ(stakes_of(block.votes), stakes_of(cast));
  auto submitted = miner.node->work().submit_block(block);
  ASSERT_TRUE(submitted) << submitted.error();
  const Hash256 id = block.id();
  EXPECT_TRUE(eventually([&] {
    return StakeNet::tip(voter) == id && StakeNet::tip(hub) == id && StakeNet::tip(miner) == id;
  }));
  for (StakeNet::Member* m : {&voter, &hub, &miner}) {
    auto stored = m->node->with_chain([&](ChainState& c) { return c.read_block(id); });
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(stakes_of((*stored)->votes), stakes_of(cast));
    // The votes were on the old tip: none is held for the new one.
    EXPECT_EQ(pending_on_tip(*m), 0u);
  }
}

TEST(VotesNetwork, TheMaintenancePassResendsHeldVotesToALaterPeer) {
  StakeNet net;
  auto& voter = net.add_node();
  const std::vector<Vote> cast = vote_duties_on(net, voter);
  ASSERT_FALSE(cast.empty());

  auto& late = net.add_node();
  ASSERT_TRUE(StakeNet::link(late, voter));
  EXPECT_EQ(pending_on_tip(late), 0u);
  voter.node->maintenance_pass();
  EXPECT_TRUE(eventually([&] { return pending_on_tip(late) == cast.size(); }));
}

}  // namespace
}  // namespace solvenby
