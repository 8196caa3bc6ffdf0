// Voters still owing a vote, the voting snapshot of a voter period, and the
// three console figures.
#include "node/pools/vote_duties.h"

#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/chain_builder.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "consensus/stake/voter_draw.h"
#include "consensus/testing/ffg_fixtures.h"

namespace solvenby {
namespace {

using ffg_test::hash_of;
using ffg_test::key_of;

// The number n fixes both the outpoint and the finality key, so a test can name a stake by
// outpoint in the vote table and by key in the burned set and still mean the same entry.
StakeEntry stake(std::uint8_t n, std::uint64_t height, std::uint64_t amount = 10) {
  StakeEntry e;
  e.outpoint = {hash_of(n), n};
  e.finality_key = key_of(n);
  e.height = height;
  e.amount = amount;
  return e;
}

// Fills only the stake, block and verdict; nothing here signs the vote, so it suits code that
// reads votes already accepted.
Vote vote_for(const StakeEntry& s, const Hash256& block, bool approve = true) {
  Vote v;
  v.stake = s.outpoint;
  v.block_id = block;
  v.approve = approve;
  return v;
}

TEST(DueVoters, SkipsVotedAndBurned) {
  const Hash256 tip = hash_of(1), parent = hash_of(2);
  const std::vector<StakeEntry> drawn = {stake(1, 0), stake(2, 0), stake(3, 0), stake(4, 0)};
  VoteTable table;
  // The table is keyed by outpoint, while the burned set below is keyed by finality key, so the
  // two exclusions are looked up differently.
  table[drawn[0].outpoint] = vote_for(drawn[0], parent);  // the parent: still owes
  table[drawn[1].outpoint] = vote_for(drawn[1], tip);     // voted
  const std::set<FinalityKey> burned = {drawn[2].finality_key};
  DueVoters due(drawn, table, tip, burned);
  // Pointers are compared, not values: the walk hands out the elements of drawn itself, so that
  // vector has to outlive it. Entry 1 has voted for the tip and entry 2 is burned, which leaves 0
  // and then 3.
  EXPECT_EQ(due.next_due_voter(), &drawn[0]);
  EXPECT_EQ(due.next_due_voter(), &drawn[3]);
  EXPECT_EQ(due.next_due_voter(), nullptr);
  // Asking again past the end keeps giving null; the walk does not start over.
  EXPECT_EQ(due.next_due_voter(), nullptr);

  const VoteTable empty;
  const std::set<FinalityKey> none;
  DueVoters all(drawn, empty, tip, none);
  for (const StakeEntry& s : drawn) EXPECT_EQ(all.next_due_voter(), &s);
}

// The voters owing a vote on the tip, drawn with the tip's own draw seed
// (its work hash), are cut by the time since the tip as the block check
// cuts them, and filtered.
TEST(DueVoters, DrawnWithTheTipsWorkHash) {
  const NetworkParams& reg = NetworkParams::of(Network::regtest);
  std::vector<StakeEntry> stakes;
  // Forty stakes are more than the 25 that get drawn, so the seed decides who is in and not just
  // the order.
  for (std::uint8_t i = 1; i <= 40; ++i) stakes.push_back(stake(i, 0, 10 + i));
  const StakeList list = StakeList::from(stakes, true);
  IndexEntry tip_entry;
  tip_entry.header.time = 1'000'000;
  tip_entry.header.prev_id = hash_of(7);
  tip_entry.work_hash = hash_of(9);
  const Hash256 tip = hash_of(8);
  const VoteTable none;
  const std::set<FinalityKey> no_keys;

  const auto drawn = vote::draw_voters(list, tip_entry.work_hash, kDrawnVoters);
  ASSERT_EQ(drawn.size(), 25u);
  // The previous block's id as seed gives another draw, so mixing up the two hashes would show
  // here.
  EXPECT_NE(drawn, vote::draw_voters(list, tip_entry.header.prev_id, kDrawnVoters));
  // By 3,600 past the tip's time the cut no longer holds anyone back, and all 25 come through in
  // draw order.
  EXPECT_EQ(due_voters(drawn, tip, tip_entry, 1'000'000 + 3'600, none, no_keys, reg), drawn);
  // Right after the tip only the first five may vote.
  const auto early = due_voters(drawn, tip, tip_entry, 1'000'000, none, no_keys, reg);
  EXPECT_EQ(early, std::vector<StakeEntry>(drawn.begin(), drawn.begin() + 5));
  // A vote for the tip and a burned key take voters out.
  VoteTable votes;
  votes[drawn[0].outpoint] = vote_for(drawn[0], tip);
  const std::set<FinalityKey> burned = {drawn[1].finality_key};
  // The time cut goes by place in the draw, before the filter: of places 0 to 4, 0 has voted and 1
  // is burned, leaving 2, 3 and 4. Place 5 does not move up to fill the gap.
  EXPECT_EQ(due_voters(drawn, tip, tip_entry, 1'000'000, votes, burned, reg),
            std::vector<StakeEntry>(drawn.begin() + 2, drawn.begin() + 5));
}

TEST(VotingSnapshot, ActiveRuleAndTotals) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  const NetworkParams& reg = NetworkParams::of(Network::regtest);
  auto many = [](std::size_t n, std::uint64_t height) {
    std::vector<StakeEntry> v;
    // Numbers run down from n to 1 and stay distinct only while n fits in a byte, that is up to
    // 255.
    for (std::size_t i = 0; i < n; ++i) v.push_back(stake(static_cast<std::uint8_t>(n - i), height));
    return v;
  };
  NetworkParams young = reg;
  young.stake_age = 5;  // smaller than the stake epoch
  struct Case {
    const char* name;
    // Held by reference, so young must be declared before the table and live as long as it.
    const NetworkParams& params;
    std::vector<StakeEntry> stakes;
    std::uint64_t p;
    std::size_t kept;
    bool active;
  };
  // Being kept and being active are separate results: too few stakes or too low a height still
  // keeps the entries but leaves the snapshot inactive. In the age boundary case at height 100,
  // the stake from 80 is 20 old and stays, while the one from 81 is 19 old and goes.
  const Case cases[] = {
      {"main, first voting height", main, many(16, 20'160 - 1'440), 20'160, 16, true},
      {"main, below the first voting height", main, many(16, 0), 20'016, 16, false},
      {"regtest, three stakes", reg, many(3, 0), 20, 3, true},
      {"regtest, two stakes", reg, many(2, 0), 20, 2, false},
      {"stake age below the stake epoch", young, many(5, 0), 10, 5, false},
      {"age boundary", reg, {stake(1, 80), stake(2, 81), stake(3, 79), stake(4, 0)}, 100, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StakeList s = stake::voting_snapshot(c.stakes, c.p, c.params);
    EXPECT_EQ(s.entries.size(), c.kept);
    EXPECT_EQ(s.active, c.active);
    EXPECT_TRUE(std::is_sorted(s.entries.begin(), s.entries.end(),
                               [](const auto& a, const auto& b) { return a.outpoint < b.outpoint; }));
    // The light variant must agree on entries, order, total and active flag alike.
    EXPECT_EQ(s, stake::voting_snapshot_light(c.stakes, c.p, c.params));
  }
  const StakeList big = stake::voting_snapshot(
      {stake(1, 0, ~std::uint64_t{0}), stake(2, 0, 1), stake(3, 0, 1)}, 20, reg);
  // The amounts exceed 64 bits by 2. A wrapped sum would read 1; the expected 0 shows that an
  // overflowing total is zeroed, while the entries are still kept.
  EXPECT_EQ(big.total, 0u);
  EXPECT_EQ(big.entries.size(), 3u);
  EXPECT_EQ(stake::voting_snapshot({stake(1, 0, 5), stake(2, 0, 7)}, 20, reg).total, 12u);
}

TEST(ConsoleFigures, Counts) {
  const NetworkParams& reg = NetworkParams::of(Network::regtest);
  const std::vector<StakeEntry> stakes = {stake(1, 81), stake(2, 82), stake(3, ~std::uint64_t{0})};
  // At 101 the stake from 81 is exactly 20 old and counts; the one from 82 is 19 old and does not.
  // The third stake's height plus 20 does not fit in 64 bits: wrapped to 19, it would wrongly
  // count here.
  EXPECT_EQ(rpc::count_eligible_stakes(stakes, 101, reg), 1u);
  EXPECT_EQ(rpc::count_eligible_stakes(stakes, ~std::uint64_t{0}, reg), 3u);
  const std::vector<Vote> votes = {vote_for(stakes[0], hash_of(1), false),
                                   vote_for(stakes[1], hash_of(1), true),
                                   vote_for(stakes[2], hash_of(1), false)};
  // Only the approve flag matters: the first and third votes reject.
  EXPECT_EQ(rpc::count_votes_rejecting_parent(votes), 2u);
  EXPECT_EQ(rpc::count_votes_rejecting_parent({}), 0u);
}

TEST(ConsoleFigures, BlockSummaries) {
  using namespace chain_testing;
  const NetworkParams& reg = NetworkParams::of(Network::regtest);
  TempDir dir;
  { ASSERT_TRUE(ChainState::create(dir / "chain", reg)); }  // writes genesis
  std::vector<BuiltBlock> blocks;
  {
    // The store lives in its own scope so that it is closed before the chain state opens the same
    // directory, since RocksDB locks an open database.
    auto store = RocksChainStore::open(dir / "chain");
    ASSERT_TRUE(store);
    blocks = extend_from_genesis(*store, reg, 100);
  }
  auto chain = ChainState::create(dir / "chain", reg);
  ASSERT_TRUE(chain) << chain.error().message();
  // Genesis plus 100 built blocks, so heights run from 0 to 100 and blocks[i] sits at height i +
  // 1.
  ASSERT_EQ(chain->active_ids().size(), 101u);
  const auto tip = rpc::block_summary_at(*chain, 100);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->id, blocks.back().id);
  EXPECT_EQ(tip->height, 100u);
  EXPECT_EQ(tip->header, blocks.back().block.header);
  EXPECT_FALSE(rpc::block_summary_at(*chain, 101));
  // blocks[49] is the block at height 50. With its index entry gone the summary comes back empty.
  // This leaves the chain state damaged, so it has to be the last step.
  chain_testing::ChainStateAccess::block_index(*chain).erase(blocks[49].id);
  EXPECT_FALSE(rpc::block_summary_at(*chain, 50));
}

}  // namespace
}  // namespace solvenby
