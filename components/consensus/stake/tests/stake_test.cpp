#include "consensus/stake/stake.h"

#include <gtest/gtest.h>

#include <limits>

#include "consensus/testing/stake_fixtures.h"

namespace solvenby {
namespace {

using testing_stakes::key_of;
using testing_stakes::make_entries;
using testing_stakes::make_entry;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}
const NetworkParams& mainnet() {
  return NetworkParams::of(Network::mainnet);
}

TEST(SnapshotHeight, GoverningPeriods) {
  struct Case {
    Network net;
    std::uint64_t height;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {Network::regtest, 0, std::nullopt},
      {Network::regtest, 19, std::nullopt},
      {Network::regtest, 20, 10},
      {Network::regtest, 29, 10},
      {Network::regtest, 30, 20},
      {Network::regtest, 39, 20},
      {Network::mainnet, 20'159, std::nullopt},
      {Network::mainnet, 20'160, 20'016},
      {Network::mainnet, 20'303, 20'016},
      {Network::mainnet, 20'304, 20'160},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stake::snapshot_height(c.height, NetworkParams::of(c.net)), c.want) << c.height;
  }
}

TEST(SnapshotHeight, ZeroIntervalHasNone) {
  NetworkParams p = regtest();
  p.snapshot_interval = 0;
  EXPECT_EQ(stake::snapshot_height(100, p), std::nullopt);
}

TEST(LastDrawnAfterSpend, ThroughThePeriodTheTipsSnapshotGoverns) {
  // Regtest: periods of 10 blocks, stake epoch 20. A snapshot taken at a
  // period's first block d governs the blocks d + 10 to d + 19; an unstake
  // in the block after the tip leaves the stake in the snapshot of the
  // tip's period when the stake is old enough for it.
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  ASSERT_EQ(p.snapshot_interval, 10u);
  struct Case {
    std::uint64_t tip, counts_from;
    std::optional<std::uint64_t> until;
  };
  const Case cases[] = {
      {55, 40, 69},
      {50, 40, 69},            // spent after the snapshot at 50 was taken
      {59, 60, 69},            // counts for the snapshot at 50 (built for 60)
      {59, 61, std::nullopt},  // too young for it, and spent before the next
      {60, 40, 79},
      {5, 0, std::nullopt},    // no block of the next period votes yet
  };
  for (const Case& c : cases)
    EXPECT_EQ(stake::last_drawn_after_spend(c.tip, c.counts_from, p), c.until) << c.tip << " " << c.counts_from;
}

TEST(FirstVotingHeight, PerNetwork) {
  EXPECT_EQ(stake::first_voting_height(mainnet()), 20'160u);
  EXPECT_EQ(stake::first_voting_height(NetworkParams::of(Network::testnet)), 2'016u);
  EXPECT_EQ(stake::first_voting_height(regtest()), 20u);
}

TEST(VotingSnapshot, KeepsOnlyAgedStakesInOutpointOrder) {
  std::vector<StakeEntry> v = make_entries(4, 1000);
  v.push_back(make_entry(9, 500, 100));  // created at 100; stake_age 20
  const StakeList at110 = stake::voting_snapshot_light(v, 110, regtest());
  const StakeList at120 = stake::voting_snapshot_light(v, 120, regtest());
  EXPECT_EQ(at110.size(), 4u);
  EXPECT_EQ(at120.size(), 5u);
  EXPECT_NE(at120.find(make_entry(9, 500, 100).outpoint), nullptr);
  EXPECT_EQ(at110.find(make_entry(9, 500, 100).outpoint), nullptr);
  EXPECT_EQ(at120.total_weight(), 1000u + 1001 + 1002 + 1003 + 500);
  for (std::size_t i = 1; i < at120.entries.size(); ++i) {
    EXPECT_LT(at120.entries[i - 1].outpoint, at120.entries[i].outpoint);
  }
  EXPECT_TRUE(at120.active);
}

TEST(VotingSnapshot, ActiveNeedsMinimumStakesAndHeight) {
  const std::uint64_t s = 30'000;
  EXPECT_FALSE(stake::voting_snapshot_light(make_entries(15, 1), s, mainnet()).active);
  EXPECT_TRUE(stake::voting_snapshot_light(make_entries(16, 1), s, mainnet()).active);
  // Below stake_epoch on regtest even with enough stakes.
  EXPECT_FALSE(stake::voting_snapshot_light(make_entries(5, 1), 19, regtest()).active);
  // Below voting_start by the period start on mainnet.
  EXPECT_FALSE(stake::voting_snapshot_light(make_entries(20, 1), 20'159, mainnet()).active);
}

TEST(StakeListTotal, OverflowGivesZero) {
  std::vector<StakeEntry> v = make_entries(2, 0);
  v[0].amount = std::numeric_limits<std::uint64_t>::max();
  v[1].amount = 1;
  EXPECT_EQ(StakeList::from(v, true).total_weight(), 0u);
  v[1].amount = 0;
  EXPECT_EQ(StakeList::from(v, true).total_weight(), std::numeric_limits<std::uint64_t>::max());
}

TEST(StakeEntryCodec, LayoutAndRoundTrip) {
  StakeEntry e = make_entry(7, 0x0102030405060708, 99);
  e.finality_key.fill(0xaa);
  e.deposit_signature.fill(0xbb);
  e.effective_voting_key = key_of(1234);
  e.commission = 0x0304;
  e.node_reward_lock = testing_stakes::filled(0xcc);
  codec::Writer w;
  e.encode(w);
  ASSERT_EQ(w.size(), StakeEntry::kEncodedSize);
  const Bytes& b = w.bytes();
  EXPECT_EQ(b[36], 0x08);   // amount, little-endian
  EXPECT_EQ(b[141], 0xaa);  // finality key
  EXPECT_EQ(b[189], 0xbb);  // deposit signature
  EXPECT_EQ(b[285], 99);    // height
  EXPECT_EQ(b[326], 0x04);  // commission
  EXPECT_EQ(b[328], 0xcc);  // node reward lock
  EXPECT_EQ(codec::decode_whole(w.view(), StakeEntry::decode), e);
  auto shortened = codec::decode_whole(ByteView(b).first(359), StakeEntry::decode);
  EXPECT_EQ(shortened.error(), DecodeError::unexpected_end());
}

TEST(PayoutEntryCodec, RoundTrip) {
  PayoutEntry p{testing_stakes::filled(1), 700, testing_stakes::filled(2)};
  codec::Writer w;
  p.encode(w);
  ASSERT_EQ(w.size(), PayoutEntry::kEncodedSize);
  EXPECT_EQ(codec::decode_whole(w.view(), PayoutEntry::decode), p);
}

// Weight changes under each delegation shape: (self of the voting key,
// delegated of node A, delegated of node B) after adding a stake of 100.
TEST(MergeChanges, WhereTheWeightCounts) {
  const PublicKey a = key_of(900), b = key_of(901);
  struct Case {
    const char* name;
    DelegationChange d;
    std::uint64_t self, at_a, at_b;
  };
  const Case cases[] = {
      {"undelegated", {}, 100, 0, 0},
      {"pending move to A", {std::nullopt, PendingChange::to(a)}, 100, 100, 0},
      {"pending withdraw, no node", {std::nullopt, PendingChange::withdraw()}, 100, 0, 0},
      {"current A", {a, PendingChange::none()}, 0, 100, 0},
      {"current A, withdraw pending", {a, PendingChange::withdraw()}, 0, 100, 0},
      {"current A, move to B", {a, PendingChange::to(b)}, 0, 100, 100},
      {"current A, move to A", {a, PendingChange::to(a)}, 0, 100, 0},
  };
  const StakeEntry e = make_entry(1, 100);
  for (const Case& c : cases) {
    KeyWeights w;
    stake::merge_changes(w, e, c.d, true);
    EXPECT_EQ(w.self_stake(e.voting_key), c.self) << c.name;
    EXPECT_EQ(w.delegated(a), c.at_a) << c.name;
    EXPECT_EQ(w.delegated(b), c.at_b) << c.name;
    stake::merge_changes(w, e, c.d, false);
    EXPECT_EQ(w.total_stake(e.voting_key) + w.total_stake(a) + w.total_stake(b), 0u) << c.name;
  }
}

TEST(KeyWeights, SaturatesBothWays) {
  KeyWeights w;
  const PublicKey k = key_of(5);
  w.change(true, k, 10, false);
  EXPECT_EQ(w.self_stake(k), 0u);
  EXPECT_TRUE(w.self_map().contains(k));  // inserted with 0, never removed
  w.change(true, k, std::numeric_limits<std::uint64_t>::max(), true);
  w.change(true, k, 5, true);
  EXPECT_EQ(w.self_stake(k), std::numeric_limits<std::uint64_t>::max());
  w.change(false, k, 7, true);
  EXPECT_EQ(w.total_stake(k), std::numeric_limits<std::uint64_t>::max());
}

TEST(KeyWeights, UndoRestoresExactValues) {
  KeyWeights w;
  const StakeEntry old_stake = make_entry(1, 300);
  stake::apply_changes(w, old_stake);
  const KeyWeights before = w;
  w.start_log();
  const StakeEntry fresh = make_entry(2, 50);
  stake::apply_changes(w, fresh);
  stake::merge_changes(w, old_stake, {}, false);
  stake::merge_changes(w, old_stake, {std::nullopt, PendingChange::to(key_of(77))}, true);
  w.change(true, old_stake.voting_key, 1000, false);
  EXPECT_TRUE(w.logging());
  EXPECT_EQ(w.log().size(), 5u);
  stake::apply_pending(w);
  EXPECT_FALSE(w.logging());
  EXPECT_TRUE(w.log().empty());
  EXPECT_EQ(w.self_stake(old_stake.voting_key), 300u);
  // Keys first seen under the log are back at 0, still present.
  EXPECT_EQ(w.self_stake(fresh.voting_key), 0u);
  EXPECT_TRUE(w.self_map().contains(fresh.voting_key));
  EXPECT_EQ(w.delegated(key_of(77)), 0u);
  // The copy taken before the log never saw any of it.
  EXPECT_FALSE(before.self_map().contains(fresh.voting_key));
}

TEST(KeyWeights, StopDropsTheLog) {
  KeyWeights w;
  w.start_log();
  w.change(true, key_of(1), 5, true);
  w.stop_log();
  w.change(true, key_of(1), 5, true);
  EXPECT_TRUE(w.log().empty());
  w.undo_log();
  EXPECT_EQ(w.self_stake(key_of(1)), 10u);
}

}  // namespace
}  // namespace solvenby
