/*
 * Runs read-only queries against a real chain state in a temporary directory. Each test starts
 * from a fresh regtest chain of eight connected blocks, built by the fixture, and compares the
 * answers with the blocks the chain helper made. Queries about unknown blocks are expected to
 * succeed with an empty or false answer, not to fail.
 */
#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using chain_testing::move_to;
using chain_testing::MoveChain;

class ChainQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", NetworkParams::of(Network::regtest),
                                     TipMoveHooks{});  // a chain without stakes
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    chain.emplace(*cs);
    // The first id is the block at height 1, so ids[i] has height i + 1. Extending does not move
    // the tip; move_to connects the blocks.
    ids = chain->extend(cs->genesis_id(), 8, 1);
    ASSERT_TRUE(move_to(*cs, ids.back()));
  }
  // Declared first so that it is destroyed last, after the chain state that keeps its files there.
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<MoveChain> chain;
  std::vector<Hash256> ids;
};

TEST_F(ChainQueries, NoStakingBeforeVotingStarts) {
  auto info = cs->staking_info();
  ASSERT_TRUE(info) << info.error().debug();
  EXPECT_EQ(*info, (ChainState::StakingInfo{0, 0}));
  auto reward = cs->coinbase_rewards({}, false);
  ASSERT_TRUE(reward) << reward.error().debug();
  EXPECT_EQ(*reward, RewardLimits{});
}

TEST_F(ChainQueries, VotesOnBlocks) {
  // Blocks without votes cancel nothing; the tip, unknown and side-branch
  // blocks answer false.
  EXPECT_EQ(*cs->votes_on_block(ids[3]), false);
  EXPECT_EQ(*cs->votes_on_block(cs->tip()), false);
  EXPECT_EQ(*cs->votes_on_block(Hash256{{0xEE}}), false);
  // The branch forks at height 3, so side[0] sits at height 4 beside the active ids[3].
  auto side = chain->extend(ids[2], 3, 9);
  EXPECT_EQ(*cs->votes_on_block(side[0]), false);
}

TEST_F(ChainQueries, CoinsBlocksAndFilterRoot) {
  // The fund locks hold coinbase outputs of every block; nobody pays zeros.
  auto funds = cs->coins_of_address(cs->params().dev_fund_lock);
  ASSERT_TRUE(funds) << funds.error().debug();
  EXPECT_FALSE(funds->empty());
  for (const auto& [op, coin] : *funds) EXPECT_EQ(coin.output.lock, cs->params().dev_fund_lock);
  EXPECT_TRUE(cs->coins_of_address(Hash256{})->empty());

  auto bytes = cs->read_block_bytes(ids[4]);
  // The outer value tells whether the read worked, the inner one whether the block was found; both
  // must hold before the double dereference.
  ASSERT_TRUE(bytes && *bytes);
  EXPECT_EQ(**bytes, chain->block(ids[4]).encode());
  EXPECT_FALSE(*cs->read_block_bytes(Hash256{{0xEE}}));
  EXPECT_EQ(cs->tip_filter_root(), chain->block(cs->tip()).header.filter_root);
}

}  // namespace
}  // namespace solvenby
