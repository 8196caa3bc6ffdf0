// A scripted light client on the wire's light-peer reader asks a running
// node of a staked regtest chain (voting open, finality on) for block
// summaries, filters, the state pages of a voter period and its finality
// snapshot, and checks each answer against the node's own chain state.
#include <gtest/gtest.h>

#include "consensus/block/block_filter.h"
#include "node/testing/light_wire_peer.h"
#include "node/testing/stake_net.h"

namespace solvenby {
namespace {

using node_testing::LightWirePeer;
using node_testing::StakeNet;

class LightAnswersTest : public ::testing::Test {
 protected:
  StakeNet net_;
  StakeNet::Member& node_ = net_.add_node();
};

TEST_F(LightAnswersTest, SummariesAndFiltersOfTheActiveChain) {
  LightWirePeer light(node_.address.port);
  ASSERT_TRUE(light.ok());
  const auto [tip, height] = node_.node->with_chain(
      [](ChainState& c) { return std::pair{c.tip(), c.tip_height()}; });

  // Summaries of the tip and of a block halfway, as the chain stores them.
  for (const std::uint64_t h : {height, height / 2}) {
    SCOPED_TRACE(h);
    const Hash256 id = node_.node->with_chain([&](ChainState& c) { return c.active_id_at(h); });
    const ServeVotes stored = node_.node->with_chain(
        [&](ChainState& c) { return c.read_block_summary(id).value().value(); });
    auto got = light.ask<Message::BlockSummary>(Message(Message::GetBlockSummary{id}));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->block_id, id);
    EXPECT_EQ(got->summary, stored.summary);
    EXPECT_EQ(got->votes, stored.votes);
    EXPECT_EQ(got->flag, stored.cancels_parent);
  }
  EXPECT_EQ(node_.node->with_chain([&](ChainState& c) { return c.active_id_at(height); }), tip);

  // The filters of the last ten blocks and one past the tip: one entry per
  // active block, each the block's own filter.
  auto filters = light.ask<Message::Filters>(Message(Message::GetFilters{height - 9, 11}));
  ASSERT_TRUE(filters.has_value());
  EXPECT_EQ(filters->start_height, height - 9);
  ASSERT_EQ(filters->filters.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    const Block b = node_.node->with_chain(
        [&](ChainState& c) { return *c.read_block(c.active_id_at(height - 9 + i)).value(); });
    EXPECT_EQ(filters->filters[i].block_id, b.id());
    EXPECT_EQ(filters->filters[i].filter, filter::block_filter(b));
  }

  // An unknown block gets no summary; the connection stays usable.
  Hash256 unknown;
  unknown.bytes.fill(0x5a);
  EXPECT_FALSE(light.ask<Message::BlockSummary>(Message(Message::GetBlockSummary{unknown}),
                                                std::chrono::milliseconds(500)));
  EXPECT_TRUE(light.ask<Message::Filters>(Message(Message::GetFilters{1, 1})).has_value());
}

// A voter period's stake state: every page up to the one marked last, and
// its finality snapshot, named by the stake root of the period's start.
TEST_F(LightAnswersTest, StatePagesAndTheFinalitySnapshotOfAPeriod) {
  // The newest period start whose state the node keeps.
  const auto period = node_.node->with_chain([](ChainState& c) -> std::optional<Hash256> {
    auto heights = ChainState::stake_chunk_heights(c.tip_height(), c.params());
    for (auto it = heights.rbegin(); it != heights.rend(); ++it) {
      if (*it >= c.active_ids().size()) continue;
      const Hash256 root = c.index_entry(c.active_id_at(*it))->header.stake_root;
      auto page = c.stake_chunk(root, 0);
      if (page && *page) return root;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(period.has_value()) << "no period state kept";
  const Hash256 root = *period;

  LightWirePeer light(node_.address.port);
  ASSERT_TRUE(light.ok());
  std::size_t stakes = 0;
  bool last = false;
  for (std::uint32_t i = 0; !last && i < 64; ++i) {
    SCOPED_TRACE(i);
    const StatePageRecord stored =
        node_.node->with_chain([&](ChainState& c) { return c.stake_chunk(root, i).value().value(); });
    auto got = light.ask<Message::StatePage>(Message(Message::GetStatePage{root, i}));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->block_id, root);
    EXPECT_EQ(got->page, i);
    EXPECT_EQ(got->last, stored.last);
    EXPECT_EQ(got->voting_stakes, stored.voting_stakes);
    EXPECT_EQ(got->other_stakes, stored.other_stakes);
    EXPECT_EQ(got->delegation, stored.delegation);
    EXPECT_EQ(got->ffg, stored.ffg);
    stakes += got->voting_stakes.size() + got->other_stakes.size();
    last = got->last;
  }
  EXPECT_TRUE(last);
  EXPECT_GT(stakes, 0u);

  auto snapshot = light.ask<Message::FinalitySnapshot>(Message(Message::GetFinalitySnapshot{root}));
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->block_id, root);
  const auto stored =
      node_.node->with_chain([&](ChainState& c) { return c.finality_snapshot_of_root(root).value(); });
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(snapshot->snapshot, stored);
}

}  // namespace
}  // namespace solvenby
