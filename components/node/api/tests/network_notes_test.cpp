// What the node tells the status views of its network, on a staked regtest
// chain with voting open: whether its next block waits for stake votes on
// the tip (how many it holds, from when a block may come without them),
// the nodes it knows by address, and its peers' longest chain.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>

#include "chain/testing/stake_chain.h"
#include "chain/testing/temp_dir.h"
#include "common/random.h"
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

// Eight stakes, so that eight voters are drawn for each block, of whom a
// block may carry the votes of the first 5 + (seconds since its parent) /
// vote_wait_step: the node holds a vote of the eighth as soon as it comes,
// but a block counts it only 90 seconds after the tip.
TEST(NetworkNotes, TheWaitCountsOnlyTheVotesABlockMadeThenWouldCarry) {
  const NetworkParams& p = StakeNet::regtest();
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  {
    auto created = ChainState::create(dir / "chain", p);
    ASSERT_TRUE(created) << created.error().message();
    cs.emplace(std::move(*created));
  }
  cs->set_move_hooks(chain_tip_hooks());
  chain_testing::StakeChain builder(*cs);
  const std::set<std::uint64_t> stake_heights{110, 115, 120, 125, 130, 135, 140, 145};
  const auto voters_drawn = [&] {
    auto snapshot = cs->stake_snapshot_at(cs->tip());
    return snapshot && (*snapshot)->active ? (*snapshot)->entries.size() : 0;
  };
  while (voters_drawn() < stake_heights.size()) {
    ASSERT_LT(cs->tip_height(), 300u) << "the eighth stake never votes";
    chain_testing::StakeChain::Options o;
    o.stake = stake_heights.contains(cs->tip_height() + 1);
    auto r = builder.next(o);
    ASSERT_TRUE(r) << cs->tip_height() + 1 << ": " << r.error().message();
  }
  const std::uint64_t t = cs->block_index().at(cs->tip()).header.time;
  const std::uint64_t height = cs->tip_height();
  cs.reset();
  auto reopened = ChainState::create(dir / "chain", p);
  ASSERT_TRUE(reopened) << reopened.error().message();
  reopened->set_move_hooks(chain_tip_hooks());
  ManualClock clock(t + 60);
  NodeOptions options;
  options.clock = &clock;
  options.wall = &clock;
  std::array<std::uint8_t, 32> secret{};
  ASSERT_TRUE(os_random(secret));
  auto created = Node::create(std::move(*reopened), StaticKeypair::from_secret(secret), options);
  ASSERT_TRUE(created);
  std::shared_ptr<Node> node = std::move(*created);
  struct Stop {
    Node& n;
    ~Stop() { n.stop(); }
  } stop{*node};
  NodeChainReads reads(node);

  auto context = node->read_chain(
      [&](const ChainView& c) { return node->block_votes().vote_context(c.state()); });
  ASSERT_TRUE(context && context->voters) << "voting is open";
  ASSERT_EQ(context->voters->size(), stake_heights.size());
  const StakeEntry& last = context->voters->back();
  Vote v;
  v.stake = last.outpoint;
  v.block_id = context->tip;
  v.approve = true;
  v.signature = builder.signer().sign(builder.signer_of(last.voting_key), v.sighash(p.magic));
  auto taken = node->block_votes().handle_vote(v, std::nullopt);
  ASSERT_TRUE(taken && *taken) << "the node holds the vote of any drawn voter";
  ASSERT_EQ(node->block_votes().pending_on(context->tip).size(), 1u);

  const struct {
    std::uint64_t after;  // seconds after the tip
    std::uint64_t counted;
  } cases[] = {{60, 0}, {89, 0}, {90, 1}, {600, 1}};
  for (const auto& c : cases) {
    const auto notes = reads.network_notes(t + c.after);
    ASSERT_TRUE(notes.vote_wait) << c.after;
    EXPECT_EQ(*notes.vote_wait, (ports::VoteWait{height + 1, c.counted, vote::kVotesNeeded,
                                                 t + p.vote_wait_max}))
        << c.after;
  }
}

}  // namespace
}  // namespace solvenby
