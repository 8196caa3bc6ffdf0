// What the node tells the status views of its network, on a staked regtest
// chain with voting open: whether its next block waits for stake votes on
// the tip (how many it holds, from when a block may come without them),
// the nodes it knows by address, and its peers' longest chain.
#include <gtest/gtest.h>

#include "node/api/node_reads.h"
#include "node/mempool/block_template.h"
#include "node/testing/stake_net.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::StakeNet;

TEST(NetworkNotes, TheNextBlockWaitsForVotesUntilEnoughArriveOrTheLongestWaitIsOver) {
  StakeNet net;
  auto& m = net.add_node();
  NodeChainReads reads(m.node);
  const auto tip = reads.view_tip();
  ASSERT_TRUE(tip);
  const std::uint64_t t = tip->time;
  const std::uint64_t wait = StakeNet::regtest().vote_wait_max;

  // A block just made has had no time for votes: nothing told yet.
  EXPECT_FALSE(reads.network_notes(t + 59).vote_wait);
  // Past the old half-hour stall mark it still only waits.
  const ports::VoteWait waiting{tip->height + 1, 0, vote::kVotesNeeded, t + wait};
  EXPECT_EQ(reads.network_notes(t + 1'801).vote_wait, waiting);
  EXPECT_EQ(reads.network_notes(t + wait - 1).vote_wait, waiting);
  // From then on a block may come without them: no wait to tell.
  EXPECT_FALSE(reads.network_notes(t + wait).vote_wait);

  // The votes as they arrive, until there are enough for a block.
  auto duties = m.node->block_votes().vote_duties();
  ASSERT_TRUE(duties) << duties.error().message();
  ASSERT_GE(duties->due.size(), vote::kVotesNeeded);
  for (std::uint64_t held = 1; held <= vote::kVotesNeeded; ++held) {
    const Vote v = net.signed_vote(duties->due[held - 1], duties->tip);
    ASSERT_TRUE(m.node->block_votes().handle_vote(v, std::nullopt));
    const auto notes = reads.network_notes(t + 120);
    if (held < vote::kVotesNeeded) {
      ASSERT_TRUE(notes.vote_wait) << held;
      EXPECT_EQ(notes.vote_wait->votes, held);
    } else {
      EXPECT_FALSE(notes.vote_wait) << "enough votes: the block may come";
    }
  }

  // Known nodes and the peers' chain: none and 0 alone; a linked node on
  // the same chain is no longer chain.
  EXPECT_EQ(reads.network_notes(t + 120).best_peer_height, 0u);
  auto& other = net.add_node();
  ASSERT_TRUE(StakeNet::link(m, other));
  ASSERT_TRUE(eventually([&] { return reads.view_peer_count() == 1; }));
  EXPECT_EQ(reads.network_notes(t + 120).best_peer_height, tip->height);
  EXPECT_TRUE(reads.network_notes(t + 120).known_nodes.has_value());
}

}  // namespace
}  // namespace solvenby
