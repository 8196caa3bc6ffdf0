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

// A peer's refused votes count against it as the kind says: a vote on the
// previous tip is ordinary, a forged one or a finality vote naming no single
// signer is invalid, and the 21st invalid one gets the peer banned.
TEST(VotesNetwork, InvalidVotesFromAPeerGetItBannedOrdinaryOnesDoNot) {
  StakeNet net;
  auto& node = net.add_node();
  auto context = node.node->with_chain(
      [&](ChainState& c) { return node.node->block_votes().vote_context(c); });
  ASSERT_TRUE(context && context->voters && context->voters->size() >= 2);
  const StakeEntry& first = context->voters->front();
  const Hash256 tip = StakeNet::tip(node);
  const Hash256 parent = node.node->with_chain(
      [&](ChainState& c) { return c.block_index.at(tip).header.prev_id; });

  Vote forged = net.signed_vote(first, tip);
  forged.signature[7] ^= 1;
  Message::Attestation no_signer;
  no_signer.attestation.aggregation_bits = Bytes{0, 0};

  struct Case {
    const char* name;
    Message message;
    bool banned;
  };
  const Case cases[] = {
      {"vote on the parent", Message(Message::Vote{net.signed_vote(first, parent)}), false},
      {"forged vote", Message(Message::Vote{forged}), true},
      {"finality vote with no signer", Message(no_signer), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StakeNet::Member& receiver = net.add_node();
    StakeNet::Member& from = net.add_node();
    ASSERT_TRUE(StakeNet::link(from, receiver));
    for (int i = 0; i < 20; ++i) from.node->relay(c.message, std::nullopt);
    // A good vote behind them shows the twenty were read.
    const StakeEntry& second = (*context->voters)[1];
    from.node->relay(Message(Message::Vote{net.signed_vote(second, tip)}), std::nullopt);
    ASSERT_TRUE(eventually([&] { return pending_on_tip(receiver) == 1; }));
    EXPECT_EQ(receiver.node->peer_list().size(), 1u);
    from.node->relay(c.message, std::nullopt);
    if (c.banned) {
      EXPECT_TRUE(eventually([&] { return receiver.node->peer_list().empty(); }));
      EXPECT_TRUE(receiver.node->is_banned(PeerKey::inbound(IpAddress::v4(127, 0, 0, 1))));
    } else {
      // Still connected: one more good vote is taken.
      from.node->relay(Message(Message::Vote{net.signed_vote(first, tip)}), std::nullopt);
      EXPECT_TRUE(eventually([&] { return pending_on_tip(receiver) == 2; }));
      EXPECT_EQ(receiver.node->peer_list().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace solvenby
