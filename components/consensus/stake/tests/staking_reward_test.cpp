/*
 * Follows the staking reward from the pool to the outputs. capped_staking_reward limits a block's
 * share by the total stake, block_staking_reward splits that pool over the expected voters and
 * picks the votes to pay, and voter_payouts and fund_outputs turn the resulting RewardLimits into
 * amounts. The limits also scale the miner's amount by the votes present. Divisions round down
 * throughout, so the wanted figures are exact to the unit.
 */
#include "consensus/stake/staking_reward.h"

#include <gtest/gtest.h>

#include <limits>

#include "consensus/base/subsidy.h"
#include "consensus/stake/voter_draw.h"
#include "consensus/testing/stake_fixtures.h"

namespace solvenby {
namespace {

using testing_stakes::filled;
using testing_stakes::make_entry;

const NetworkParams& mainnet() {
  return NetworkParams::of(Network::mainnet);
}

TEST(StakingPool, ClampedBetweenFloorAndCeiling) {
  const NetworkParams& p = mainnet();
  const std::uint64_t era0 = subsidy::block_subsidy(1, p).staking_share;
  ASSERT_EQ(era0, 149'828'767u);
  const std::uint64_t era10 = subsidy::block_subsidy(10 * p.halving_interval, p).staking_share;
  // Ten halvings divide the first share by 1,024: 149,828,767 / 1,024 gives 146,317.
  ASSERT_EQ(era10, 146'317u);
  struct Case {
    std::uint64_t share, total, reserve, want;
  };
  // The bounds grow with the total stake, so the same share can hit the ceiling at 10^14 and lie
  // between the bounds at 10^15. Below the floor the reserve fills the gap as far as it goes:
  // 146,317 + 100 = 146,417. The largest possible reserve must not overflow the sum, and a total
  // of 0 gives no pool.
  const Case cases[] = {
      {era0, 100'000'000'000'000, 0, 66'590'563},                 // ceiling
      {era0, 1'000'000'000'000'000, 0, era0},                     // the share itself
      {era10, 1'000'000'000'000'000, 0, 146'317},                 // below the floor, no reserve
      {era10, 1'000'000'000'000'000, 1'000'000'000, 19'025'875},  // topped up to the floor
      {era10, 1'000'000'000'000'000, 100, 146'417},               // topped up partly
      {era10, 1'000'000'000'000'000, std::numeric_limits<std::uint64_t>::max(), 19'025'875},
      {era0, 0, 1'000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reward::capped_staking_reward(c.share, c.total, c.reserve, p), c.want)
        << c.share << " " << c.total << " " << c.reserve;
  }
  NetworkParams slow = p;
  // One second longer than a year of 365 days, so not one whole block fits in a year and the pool
  // is 0.
  slow.block_time = 31'536'001;
  EXPECT_EQ(reward::capped_staking_reward(era0, 1'000'000, 0, slow), 0u);
}

// Twenty stakes of 5 * 10^13 units (T = 10^15); stake 0 delegated to a node.
class BlockReward : public ::testing::Test {
 protected:
  // Ten voters are drawn although five are expected, so that tests can also cast a vote from a
  // stake drawn too late. The member initializer has set seed before this body runs.
  BlockReward() {
    std::vector<StakeEntry> v;
    for (std::uint32_t n = 0; n < 20; ++n) v.push_back(make_entry(n, 50'000'000'000'000));
    snapshot = StakeList::from(v, true);
    drawn = vote::draw_voters(snapshot, seed, 10);
  }
  // Only the stake is filled in: the reward calculation matches votes to drawn stakes by outpoint,
  // and these votes carry no real signature.
  Vote by(std::size_t i) const {
    Vote v;
    v.stake = drawn[i].outpoint;
    return v;
  }
  RewardLimits reward(std::vector<Vote> votes, std::set<OutPoint> unrewarded = {}) const {
    return reward::block_staking_reward(snapshot, seed, votes, 149'828'767, 0, mainnet(),
                                        unrewarded);
  }
  StakeList snapshot;
  Hash256 seed = filled(3);
  std::vector<StakeEntry> drawn;
};

TEST_F(BlockReward, AmountsPerVoter) {
  const RewardLimits r = reward({by(0), by(1), by(2), by(3), by(4)});
  EXPECT_TRUE(r.active);
  EXPECT_EQ(r.expected, 5u);
  // 149,828,767 / 5 rounds down to 29,965,753. The cut is 0.5 % of that, 149,828, and is taken
  // twice, once for each fund: 29,965,753 - 2 * 149,828 = 29,666,097.
  EXPECT_EQ(r.per_voter, 29'965'753u);
  EXPECT_EQ(r.per_voter_cut, 149'828u);
  EXPECT_EQ(r.per_voter_net, 29'666'097u);
  ASSERT_EQ(r.payouts.size(), 5u);
  EXPECT_EQ(r.payouts[2], PayoutEntry::of(drawn[2]));
  EXPECT_EQ(r.scale(1000), 1000u);
  EXPECT_EQ(r.voters_total(), 5u * 29'965'753u);
}

TEST_F(BlockReward, WhichVotesArePaid) {
  struct Case {
    const char* name;
    std::vector<Vote> votes;
    std::set<OutPoint> unrewarded;
    std::vector<std::size_t> paid;  // draw indices
    std::uint64_t miner_of_1000;
  };
  // Payment stops at the first vote from outside the expected five, so by(1) after by(6) gets
  // nothing. An unrewarded stake is merely skipped and the walk goes on. The miner's part counts
  // the votes present, paid or not: three of five give 600 of 1,000.
  const Case cases[] = {
      {"two votes after an hour", {by(0), by(3)}, {}, {0, 3}, 400},
      {"three of five", {by(1), by(2), by(4)}, {}, {1, 2, 4}, 600},
      {"a later voter ends the walk", {by(0), by(6), by(1)}, {}, {0}, 600},
      {"unrewarded undelegated stake", {by(0), by(1), by(2)}, {drawn[1].outpoint}, {0, 2}, 600},
      {"no votes", {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    const RewardLimits r = reward(c.votes, c.unrewarded);
    std::vector<PayoutEntry> want;
    for (std::size_t i : c.paid) want.push_back(PayoutEntry::of(drawn[i]));
    EXPECT_EQ(r.payouts, want) << c.name;
    EXPECT_EQ(r.votes, c.votes.size()) << c.name;
    EXPECT_EQ(r.scale(1000), c.miner_of_1000) << c.name;
  }
  EXPECT_EQ(reward({}).per_voter, 0u);
}

TEST_F(BlockReward, DelegatedStakeIsPaidEvenWhenUnrewarded) {
  std::vector<StakeEntry> v = snapshot.entries;
  for (StakeEntry& e : v) {
    // Outpoints and amounts stay as they were, because the test relies on the same stake still
    // being drawn first after the snapshot is rebuilt.
    if (e.outpoint == drawn[0].outpoint) {
      e.effective_voting_key = testing_stakes::key_of(777);
      e.commission = 500;
      e.node_reward_lock = filled(0x88);
    }
  }
  snapshot = StakeList::from(v, true);
  // The stake is listed as unrewarded, which left an undelegated stake unpaid in the test above;
  // delegation overrides the listing.
  const RewardLimits r = reward({by(0)}, {drawn[0].outpoint});
  ASSERT_EQ(r.payouts.size(), 1u);
  EXPECT_EQ(r.payouts[0].commission, 500);
}

TEST_F(BlockReward, InactiveSnapshotPaysNothingAndKeepsTheMinerShare) {
  snapshot.active = false;
  const RewardLimits r = reward({by(0), by(1), by(2)});
  EXPECT_FALSE(r.active);
  EXPECT_TRUE(r.payouts.empty());
  // With an active snapshot three votes of five would leave 740.
  EXPECT_EQ(r.scale(1234), 1234u);
}

TEST(RewardScale, FewerStakesThanFiveAndTinyPools) {
  std::vector<StakeEntry> v = {make_entry(1, 1000), make_entry(2, 1000), make_entry(3, 1000)};
  const StakeList three = StakeList::from(v, true);
  std::vector<Vote> votes(2);
  votes[0].stake = vote::draw_voters(three, filled(1), 5)[0].outpoint;
  votes[1].stake = vote::draw_voters(three, filled(1), 5)[1].outpoint;
  // A pool of 0 (a tiny stake yields nothing per block): no payouts.
  const RewardLimits r =
      reward::block_staking_reward(three, filled(1), votes, 1'000'000, 0, mainnet(), {});
  // The expected number falls to the size of the snapshot, so two votes leave the miner 900 * 2 /
  // 3 = 600.
  EXPECT_EQ(r.expected, 3u);
  EXPECT_TRUE(r.payouts.empty());
  EXPECT_EQ(r.scale(900), 600u);
  // With nothing expected, scale must return 0 and not divide by zero.
  RewardLimits none;
  none.active = true;
  EXPECT_EQ(none.scale(900), 0u);  // nothing expected
}

TEST(VoterPayouts, CommissionCappedAndDroppedWhenZero) {
  RewardLimits r;
  r.active = true;
  r.per_voter = 1000;
  r.per_voter_cut = 5;
  r.per_voter_net = 990;
  r.payouts = {
      {filled(1), 0, {}},
      {filled(2), 1500, filled(0x22)},  // paid as 1,000 bp
      {filled(3), 1, filled(0x33)},     // rounds to 0: no node output
      {filled(4), 250, filled(0x44)},
  };
  // The commission comes out of the net 990, so each voter and node together receive exactly that.
  // The cap of 10 % takes 99 and leaves 891; 250 bp takes 24.75, rounded down to 24, and the voter
  // keeps 966.
  const std::vector<std::pair<Hash256, std::uint64_t>> want = {
      {filled(1), 990}, {filled(2), 891}, {filled(0x22), 99},
      {filled(3), 990}, {filled(4), 966}, {filled(0x44), 24},
  };
  EXPECT_EQ(reward::voter_payouts(r), want);
  // Funds: 0.5 % of the miner amount each, plus 5 per paid vote.
  EXPECT_EQ(*reward::fund_outputs(r, 100'000), (std::pair<std::uint64_t, std::uint64_t>{520, 520}));
  // A total past the u64 range is the block check's overflow, not a
  // saturated amount a template would pay and the check refuse.
  RewardLimits huge = r;
  // Four paid votes at half the u64 range each exceed it from the third one on.
  huge.per_voter_cut = UINT64_MAX / 2;
  EXPECT_EQ(reward::fund_outputs(huge, 100'000).error(), BlockError::reward_overflow());
}

TEST(PerVoterCut, SmallRewards) {
  // T = 10^16 puts the floor at 190,258,751 units; with no reserve a share
  // below it is the pool as it is.
  std::vector<StakeEntry> v;
  for (std::uint32_t n = 0; n < 5; ++n) v.push_back(make_entry(n, 2'000'000'000'000'000));
  const StakeList list = StakeList::from(v, true);
  std::vector<Vote> votes(1);
  votes[0].stake = vote::draw_voters(list, filled(1), 1)[0].outpoint;
  struct Case {
    std::uint64_t pool, per_voter, cut, net;
  };
  // 995 / 5 = 199, and 0.5 % of that rounds to 0, so the voter keeps it all. At 200 the cut first
  // reaches 1 and is taken twice, leaving 198. A pool of 4 gives each voter 0, and then no payout
  // is listed.
  const Case cases[] = {{5, 1, 0, 1}, {995, 199, 0, 199}, {1000, 200, 1, 198}, {4, 0, 0, 0}};
  for (const Case& c : cases) {
    const RewardLimits r =
        reward::block_staking_reward(list, filled(1), votes, c.pool, 0, mainnet(), {});
    EXPECT_EQ(r.per_voter, c.per_voter) << c.pool;
    EXPECT_EQ(r.per_voter_cut, c.cut) << c.pool;
    EXPECT_EQ(r.per_voter_net, c.net) << c.pool;
    EXPECT_EQ(r.payouts.size(), c.net > 0 ? 1u : 0u) << c.pool;
  }
}

TEST(StakingApr, YieldInBasisPoints) {
  const NetworkParams& p = mainnet();
  // Just under 35 %: the pool was rounded down to whole units, so the yearly yield falls short of
  // 3,500 and rounds down too.
  EXPECT_EQ(reward::staking_apr_bp(66'590'563, 100'000'000'000'000, p), 3'499u);
  EXPECT_EQ(reward::staking_apr_bp(1, 0, p), 0u);
  // The yield on a single unit does not fit in 64 bits and saturates.
  EXPECT_EQ(reward::staking_apr_bp(std::numeric_limits<std::uint64_t>::max(), 1, p),
            std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace solvenby
