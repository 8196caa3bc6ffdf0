// The history's vote tallies: which rows get one, that a block read once is
// not read again, that a failed read is tried again, and that the cache is
// emptied whole once it is past 4,095 entries.
#include "app_core/explorer/history_tallies.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace solvenby::explorer {
namespace {

Hash256 block(std::uint32_t n) {
  Hash256 h;
  h.bytes.fill(0);
  for (int i = 0; i < 4; ++i) h.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
  h.bytes[31] = 0xEE;
  return h;
}

app::HistoryItem row(std::uint64_t height, bool mined, bool reward = false) {
  app::HistoryItem r;
  r.height = height;
  r.mined = mined;
  r.staking_reward = reward;
  return r;
}

// Blocks with their approving votes; reads are counted, some fail.
struct ScriptedVotes {
  std::map<Hash256, std::optional<app::VoteTally>> blocks;
  std::set<Hash256> failing;
  std::map<Hash256, int> reads;
  TallyRead reader() {
    return [this](const Hash256& id) -> Result<std::optional<app::VoteTally>, std::string> {
      ++reads[id];
      if (failing.contains(id)) return fail(std::string("the block can't be read"));
      auto it = blocks.find(id);
      return it == blocks.end() ? std::optional<app::VoteTally>() : it->second;
    };
  }
};

TEST(HistoryTallies, MinedRowsShowTheApprovalsOfTheNextBlockOutOfFive) {
  ScriptedVotes votes;
  votes.blocks[block(11)] = app::VoteTally{3, 4};  // votes about height 10
  votes.blocks[block(21)] = std::nullopt;          // a block without votes
  votes.blocks[block(31)] = app::VoteTally{5, 5};
  std::vector<app::HistoryItem> rows = {row(10, true), row(20, true), row(30, true, true),
                                        row(40, false), row(50, true)};
  // No target for height 50: its block is the tip.
  const std::vector<std::pair<std::uint64_t, Hash256>> targets = {
      {10, block(11)}, {20, block(21)}, {30, block(31)}, {40, block(41)}};
  TallyCache cache;
  fill_history_votes(rows, targets, cache, votes.reader());
  EXPECT_EQ(rows[0].votes, (app::VoteTally{3, 5}));
  EXPECT_FALSE(rows[1].votes);  // no votes, nothing stored
  EXPECT_FALSE(rows[2].votes);  // a staking reward keeps its own
  EXPECT_FALSE(rows[3].votes);  // not mined
  EXPECT_FALSE(rows[4].votes);  // in the tip block
  EXPECT_EQ(cache.size(), 2u);
}

TEST(HistoryTallies, ABlockIsReadOnceAndAFailedReadAgain) {
  ScriptedVotes votes;
  votes.blocks[block(2)] = app::VoteTally{2, 2};
  votes.blocks[block(3)] = app::VoteTally{1, 3};
  votes.failing = {block(3)};
  TallyCache cache;
  const std::vector<std::pair<std::uint64_t, Hash256>> targets = {{1, block(2)}, {2, block(3)}};
  for (int round = 0; round < 3; ++round) {
    if (round == 2) votes.failing.clear();
    std::vector<app::HistoryItem> rows = {row(1, true), row(2, true)};
    fill_history_votes(rows, targets, cache, votes.reader());
    EXPECT_EQ(rows[0].votes, (app::VoteTally{2, 5})) << round;
    EXPECT_EQ(rows[1].votes.has_value(), round == 2) << round;
  }
  EXPECT_EQ(votes.reads[block(2)], 1);
  EXPECT_EQ(votes.reads[block(3)], 3);
}

TEST(HistoryTallies, TheCacheIsEmptiedWholePast4095Entries) {
  TallyCache cache;
  for (std::uint32_t i = 0; i < 4096; ++i) cache.store(block(i), 1);
  // 4,096 entries: stored while it held 4,095, so nothing was emptied yet.
  EXPECT_EQ(cache.size(), 4096u);
  EXPECT_TRUE(cache.find(block(0)));
  // The next store finds it past 4,095 and empties it first.
  cache.store(block(5000), 4);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_FALSE(cache.find(block(0)));
  EXPECT_EQ(cache.find(block(5000)), 4u);

  // Through the history: the block read after the 4,096th finds an empty
  // cache, and the older blocks are read again when shown again.
  TallyCache full;
  for (std::uint32_t i = 0; i < 4096; ++i) full.store(block(i), 2);
  ScriptedVotes votes;
  votes.blocks[block(9000)] = app::VoteTally{4, 5};
  votes.blocks[block(7)] = app::VoteTally{2, 5};
  std::vector<app::HistoryItem> rows = {row(8999, true)};
  fill_history_votes(rows, {{8999, block(9000)}}, full, votes.reader());
  EXPECT_EQ(full.size(), 1u);
  EXPECT_EQ(rows[0].votes, (app::VoteTally{4, 5}));
  rows = {row(6, true)};
  fill_history_votes(rows, {{6, block(7)}}, full, votes.reader());
  EXPECT_EQ(votes.reads[block(7)], 1);
  EXPECT_EQ(full.size(), 2u);
}

}  // namespace
}  // namespace solvenby::explorer
