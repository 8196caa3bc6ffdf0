/*
 * Epoch boundaries are run on a small hand-made state, checking what happens to nodes, their
 * delegations and the totals. The fixture holds a delegation state and the list of stakes; helpers
 * add nodes and delegations straight into them, without records or signatures, and `boundary`
 * processes one height and changes the state in place. Tests that call it several times depend on
 * rising heights, because tombs, grace and low-stake counts carry over. The last tests cover the
 * duty counts that feed the offline marks, and the dropping of delegations to a set of nodes.
 */
#include "consensus/stake/stake_epoch.h"

#include <gtest/gtest.h>

#include <limits>

#include "consensus/stake/voter_draw.h"
#include "consensus/testing/stake_fixtures.h"

namespace solvenby {
namespace {

using testing_stakes::filled;
using testing_stakes::key_of;
using testing_stakes::make_entry;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}  // epoch 20, age 20

constexpr std::uint64_t kCoin = 100'000'000;
// Minted totals that put the minimum self stake at 100 and 150 coins.
constexpr std::uint64_t kMint100 = 2'000 * 100 * kCoin;
// The minimum is the minted total divided by 2,000, so 300,000 coins minted give 150.
constexpr std::uint64_t kMint150 = 2'000 * 150 * kCoin;

class EpochBoundary : public ::testing::Test {
 protected:
  // A qualified node whose own stake (entry id 1000 + n) holds `self` coins.
  PublicKey add_node(std::uint32_t n, std::uint64_t self_coins, std::uint32_t seq = 1) {
    const PublicKey k = key_of(n);
    ServiceNodeRecord r;
    r.sequence = seq;
    r.qualified = true;
    // The node starts out bound to the old minimum of 100 coins. Tests that mint more raise the
    // demand above this value, which is what brings the grace period into play.
    r.required_self_stake = 100 * kCoin;
    r.commission = 100;
    s.put_node(k, r);
    if (self_coins > 0) {
      StakeEntry e = make_entry(1000 + n, self_coins * kCoin);
      e.voting_key = e.effective_voting_key = k;
      stakes.push_back(e);
    }
    return k;
  }
  // Returns a reference to the fixture's single scratch copy, not to the stored node, so changes
  // take effect only after `commit`. Finish one node before editing another, as the next call
  // overwrites the copy. The node must exist, since the lookup result is dereferenced.
  ServiceNodeRecord& edit(const PublicKey& k) {
    held = *s.node(k);
    return held;
  }
  void commit(const PublicKey& k) { s.put_node(k, held); }
  // Adds a 10-coin stake with its delegation record. The number must not repeat within a test, or
  // two stakes would share an outpoint and one record.
  OutPoint delegate(std::uint32_t n, std::optional<PublicKey> current, PendingChange pending) {
    StakeEntry e = make_entry(n, 10 * kCoin);
    stakes.push_back(e);
    s.upsert(e.outpoint, DelegationRecord{1, current, pending});
    return e.outpoint;
  }
  Result<void, RecordError> boundary(std::uint64_t h, std::uint64_t minted = kMint100) {
    return stake::process_stake_epoch_light(s, stakes, h, minted, regtest());
  }

  DelegationState s;
  std::vector<StakeEntry> stakes;
  ServiceNodeRecord held;
};

TEST_F(EpochBoundary, OfflineMarks) {
  struct Case {
    std::uint32_t drawn, signed_count;
    bool offline_before;
    std::uint8_t streak_before;
    bool offline;
    std::uint8_t streak;
  };
  // Four draws without a signature mark a node offline and lengthen its streak. Three are too few
  // to judge and leave flag and streak alone, and so does no draw at all. A single signature, as
  // in 9 drawn and 1 signed, clears both.
  const Case cases[] = {
      {3, 0, false, 0, false, 0}, {3, 0, true, 1, true, 1},  {4, 0, false, 0, true, 1},
      {4, 0, true, 1, true, 2},   {9, 1, true, 2, false, 0}, {0, 0, true, 2, true, 2},
      {4, 0, true, 255, true, 0},  // saturates at 255, then the long-absence reset
  };
  for (const Case& c : cases) {
    s = DelegationState{};
    stakes.clear();
    const PublicKey k = add_node(1, 100);
    ServiceNodeRecord& n = edit(k);
    n.drawn = c.drawn;
    n.signed_count = c.signed_count;
    n.offline = c.offline_before;
    n.offline_streak = c.streak_before;
    commit(k);
    ASSERT_TRUE(boundary(40));
    const ServiceNodeRecord& got = *s.node(k);
    EXPECT_EQ(got.offline, c.offline) << c.drawn << "/" << c.signed_count;
    EXPECT_EQ(got.offline_streak, c.streak) << c.drawn << "/" << c.signed_count;
    // The counters start again from zero after each boundary, so one epoch's duties do not weigh
    // on the next.
    EXPECT_EQ(got.drawn, 0u);
    EXPECT_EQ(got.signed_count, 0u);
  }
}

TEST_F(EpochBoundary, RetiringNodeLeavesIntoATombForOneEpoch) {
  const PublicKey k = add_node(1, 100, 4);
  const PublicKey other = add_node(2, 100);
  edit(k).retiring = true;
  commit(k);
  const OutPoint current = delegate(1, k, PendingChange::none());
  const OutPoint moving = delegate(2, other, PendingChange::to(k));
  s.put_tomb(key_of(9), 3);  // an older tomb is cleared
  ASSERT_TRUE(boundary(40));
  EXPECT_EQ(s.node(k), nullptr);
  // The tomb takes over the node's last number, 4, given to `add_node` above.
  EXPECT_EQ(s.tomb(k), 4u);
  EXPECT_EQ(s.tomb(key_of(9)), std::nullopt);
  EXPECT_EQ(s.find(current)->current_node, std::nullopt);
  // The node is gone before the move would happen: it keeps its node.
  EXPECT_EQ(s.find(moving)->current_node, other);
  EXPECT_EQ(s.find(moving)->pending, PendingChange::none());
  // The minimum of 100 coins is recorded in base units, and the count covers nodes left after the
  // removal, here just `other`.
  EXPECT_EQ(s.totals(), (DelegationTotals{10'000'000'000, 1}));
  ASSERT_TRUE(boundary(60));
  EXPECT_EQ(s.tomb(k), std::nullopt);
}

TEST_F(EpochBoundary, LongOfflineDropsDelegationsButKeepsTheNode) {
  const PublicKey k = add_node(1, 100);
  const PublicKey other = add_node(2, 100);
  ServiceNodeRecord& n = edit(k);
  n.offline = true;
  // Four missed duties raise this streak from 2 to 3, which is where delegations are dropped. The
  // streak then restarts at 0 while the node stays offline.
  n.offline_streak = 2;
  n.drawn = 4;
  commit(k);
  const OutPoint current = delegate(1, k, PendingChange::none());
  const OutPoint moving = delegate(2, other, PendingChange::to(k));
  const OutPoint away = delegate(3, k, PendingChange::to(other));
  ASSERT_TRUE(boundary(40));
  const ServiceNodeRecord& got = *s.node(k);
  EXPECT_EQ(got.offline_streak, 0);
  EXPECT_TRUE(got.offline);
  EXPECT_TRUE(got.qualified);
  EXPECT_EQ(s.find(current)->current_node, std::nullopt);
  EXPECT_EQ(s.find(moving)->current_node, other);  // its move to k was dropped
  EXPECT_EQ(s.find(away)->current_node, other);    // moves away still happen
}

TEST_F(EpochBoundary, PendingNodeChangesAndMoves) {
  const PublicKey k = add_node(1, 100);
  const PublicKey later = add_node(2, 100);
  ServiceNodeRecord& n = edit(k);
  // The first change is due at exactly 40 and applies at that boundary; the one for `later` is due
  // at 41 and has to wait. New terms have no height and apply at the next boundary.
  n.pending_commission = PendingCommission{300, 40};
  n.pending_terms = PendingTerms{filled(0x99), 5, to_bytes("renamed")};
  commit(k);
  edit(later).pending_commission = PendingCommission{700, 41};
  commit(later);
  const OutPoint withdraw = delegate(1, k, PendingChange::withdraw());
  const OutPoint to_k = delegate(2, std::nullopt, PendingChange::to(k));
  const OutPoint to_missing = delegate(3, later, PendingChange::to(key_of(77)));
  ASSERT_TRUE(boundary(40));
  const ServiceNodeRecord& a = *s.node(k);
  EXPECT_EQ(a.commission, 300);
  EXPECT_EQ(a.pending_commission, std::nullopt);
  EXPECT_EQ(a.reward_lock, filled(0x99));
  EXPECT_EQ(a.name, to_bytes("renamed"));
  EXPECT_EQ(a.pending_terms, std::nullopt);
  EXPECT_EQ(s.node(later)->commission, 100);  // not yet due
  EXPECT_TRUE(s.node(later)->pending_commission);
  EXPECT_EQ(s.find(withdraw)->current_node, std::nullopt);
  EXPECT_EQ(s.find(to_k)->current_node, k);
  // No node has key 77, so the move cannot happen. The stake stays where it was and the pending
  // change is discarded, not tried again.
  EXPECT_EQ(s.find(to_missing)->current_node, later);
  for (const OutPoint& o : {withdraw, to_k, to_missing}) {
    EXPECT_EQ(s.find(o)->pending, PendingChange::none());
  }
}

TEST_F(EpochBoundary, GraceWhenTheMinimumRises) {
  const PublicKey k = add_node(1, 120);
  // Epochs 2, 3, 4 pass (grace to epoch 4), 5, 6 fail, 7 removes.
  struct Step {
    std::uint64_t h;
    bool present, qualified;
    std::uint8_t low;
  };
  // The epoch is the height divided by 20, so 100 is epoch 5, the first after the grace. The state
  // carries over between steps, so they must run in this order; the third low epoch in a row
  // removes the node.
  const Step steps[] = {{40, true, true, 0},   {60, true, true, 0},   {80, true, true, 0},
                        {100, true, false, 1}, {120, true, false, 2}, {140, false, false, 0}};
  for (const Step& st : steps) {
    ASSERT_TRUE(boundary(st.h, kMint150));
    const ServiceNodeRecord* n = s.node(k);
    ASSERT_EQ(n != nullptr, st.present) << st.h;
    if (!n) continue;
    EXPECT_EQ(n->qualified, st.qualified) << st.h;
    EXPECT_EQ(n->low_stake_epochs, st.low) << st.h;
    if (st.h == 40) {
      EXPECT_EQ(n->grace_epoch, 4u);
    }
  }
  // Removal for low stake leaves a tomb just as retiring does, holding the node's number 1.
  EXPECT_EQ(s.tomb(k), 1u);
  EXPECT_EQ(s.totals(), (DelegationTotals{15'000'000'000, 0}));
}

TEST_F(EpochBoundary, RecoveringSelfStakeEndsTheGrace) {
  const PublicKey k = add_node(1, 120);
  ASSERT_TRUE(boundary(40, kMint150));
  EXPECT_EQ(s.node(k)->grace_epoch, 2u + 2u);
  // The extra 40 coins bring self stake to 160, above 150. Only `voting_key` is set to the node,
  // which is enough: self stake goes by that key and not by the effective one.
  stakes.push_back([&] {
    StakeEntry e = make_entry(5, 40 * kCoin);
    e.voting_key = k;
    return e;
  }());
  ASSERT_TRUE(boundary(60, kMint150));
  EXPECT_EQ(s.node(k)->grace_epoch, std::nullopt);
  EXPECT_EQ(s.node(k)->required_self_stake, 150 * kCoin);
}

TEST_F(EpochBoundary, YoungOrDelegatedStakeIsNotSelfStake) {
  const PublicKey k = add_node(1, 0);
  edit(k).qualified = false;
  commit(k);
  // Created at 25 and needing an age of 20, this stake counts from 45 on: not at boundary 40, but
  // at 60.
  StakeEntry young = make_entry(1, 200 * kCoin, 25);  // 25 + 20 > 40
  young.voting_key = k;
  StakeEntry away = make_entry(2, 200 * kCoin);
  away.voting_key = k;
  // This assignment replaces the whole list, so it must come before the second `add_node`, whose
  // own stake would otherwise be lost.
  stakes = {young, away};
  const PublicKey other = add_node(2, 100);
  s.upsert(away.outpoint, DelegationRecord{1, other, {}});
  ASSERT_TRUE(boundary(40));
  EXPECT_FALSE(s.node(k)->qualified);
  EXPECT_EQ(s.node(k)->low_stake_epochs, 1);
  ASSERT_TRUE(boundary(60));  // now the young stake is old enough
  EXPECT_TRUE(s.node(k)->qualified);
}

TEST_F(EpochBoundary, SelfStakeOverflowFails) {
  // Each amount is 2^63, so two of them make 2^64, one more than 64 bits can hold. Either one
  // alone would fit.
  StakeEntry a = make_entry(1, std::numeric_limits<std::uint64_t>::max() / 2 + 1);
  StakeEntry b = make_entry(2, std::numeric_limits<std::uint64_t>::max() / 2 + 1);
  // Sharing a key puts both amounts into one sum. No node is registered for it, so the error does
  // not depend on there being one.
  b.voting_key = a.voting_key;
  stakes = {a, b};
  EXPECT_EQ(boundary(40).error(), RecordError::Overflow);
}

TEST(CountDuties, DrawnAndSignedPerNode) {
  DelegationState s;
  const PublicKey node = key_of(500);
  s.put_node(node, ServiceNodeRecord{});
  std::vector<StakeEntry> v;
  for (std::uint32_t n = 0; n < 8; ++n) v.push_back(make_entry(n, 100));
  StakeList list = StakeList::from(v, true);
  const Hash256 seed = filled(4);
  // Drawn here to learn which stakes the count will meet for this list and seed. The keys are
  // changed only afterwards, so the expected counts also rely on the draw not depending on them.
  const auto five = vote::draw_voters(list, seed, 5);
  // Two of the five vote through the node, a third is the node's own stake.
  for (StakeEntry& e : list.entries) {
    if (e.outpoint == five[0].outpoint || e.outpoint == five[1].outpoint) {
      e.effective_voting_key = node;
    }
    if (e.outpoint == five[2].outpoint) e.voting_key = e.effective_voting_key = node;
  }
  std::vector<Vote> votes(1);
  // One vote from a stake that votes through the node gives one signature against three draws.
  // Votes are matched by stake; the other fields stay at their defaults.
  votes[0].stake = five[1].outpoint;
  stake::count_duties_light(s, list, seed, votes);
  EXPECT_EQ(s.node(node)->drawn, 3u);
  EXPECT_EQ(s.node(node)->signed_count, 1u);
  EXPECT_EQ(s.nodes().size(), 1u);  // stakes without a node count nothing
}

TEST(DeactivateDelegations, EmptySetChangesNothing) {
  DelegationState s;
  s.upsert(make_entry(1, 0).outpoint, DelegationRecord{1, key_of(1), PendingChange::to(key_of(2))});
  const DelegationState before = s;
  StateDelegationView v(s);
  // The view writes through to `s`, so comparing `s` with the copy shows whether a call changed
  // something. The call that does change it has to come last.
  stake::deactivate_delegations(v, {}, 1);
  EXPECT_EQ(s, before);
  stake::deactivate_delegations(v, {key_of(2)}, 0);  // mode 0 leaves pending moves
  EXPECT_EQ(s, before);
  stake::deactivate_delegations(v, {key_of(2)}, 1);
  EXPECT_EQ(s.find(make_entry(1, 0).outpoint)->pending, PendingChange::none());
  // Only the node in the set is affected: the pending move to key 2 is dropped, while the present
  // delegation to key 1 stays.
  EXPECT_EQ(s.find(make_entry(1, 0).outpoint)->current_node, key_of(1));
}

}  // namespace
}  // namespace solvenby
