/*
 * Drives FfgState through epoch boundaries and evidence and compares the resulting fields with
 * exact expected values. A state is built from active stakes, or from deposits and unstakes passed
 * to spend_stakes; process_epoch(p, a, chain) then closes epoch a - 1 and enters a, so the tests
 * call it with rising a. Later tests hand the lists from spend_stakes to apply_evidence, and those
 * lists with the resulting burns to revert_spends, because a burn inside a cancelled block has to
 * be undone. SignedEvidence turns the check flag on and uses real BLS keys; the plain evidence
 * tests leave it off.
 */
#include <gtest/gtest.h>

#include "consensus/finality/ffg_committee.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/testing/ffg_fixtures.h"

namespace solvenby {
namespace {

using namespace ffg_test;
namespace m = ffg_marks;

const NetworkParams& p() {
  return NetworkParams::of(Network::regtest);
}  // epochs of 5 blocks

// Derives block ids from the height alone, so a test can compute the id it expects with
// IdChain::id without building blocks. Just the low byte of the height enters the hash, so heights
// 256 apart, such as 5 and 261, share an id. Under regtest epoch e starts at height 5 * e, which
// is why epoch 8 is paired with id(40) further down.
class IdChain : public FfgChainView {
 public:
  std::optional<Hash256> block_id_at(std::uint64_t h) const override { return id(h); }
  std::optional<Hash256> draw_seed_at(std::uint64_t) const override { return std::nullopt; }
  static Hash256 id(std::uint64_t h) { return hash_of(static_cast<std::uint8_t>(h)); }
};
const IdChain chain;

// `n` validators, each with one activated stake of `amount`.
FfgState with_validators(int n, std::uint64_t amount) {
  FfgState s;
  for (int i = 0; i < n; ++i)
    add_active_stake(s, op(static_cast<std::uint8_t>(i)), key_of(i), amount);
  return s;
}

// Overwrites the whole mark byte of each validator instead of adding to it. The record is copied,
// changed and handed back through set_validator.
void mark_all(FfgState& s, std::uint8_t marks) {
  for (std::uint32_t i = 0; i < s.validators.size(); ++i) {
    FfgValidator v = *s.validator(i);
    v.marks = marks;
    s.set_validator(i, v);
  }
}

TEST(FfgEpoch, BoundariesIntoEpochsZeroAndOneChangeNothing) {
  FfgState s = with_validators(3, 2'000'000'000);
  // 0x05 is binary 101, and one shift gives 1010, which is 0x0A. A shift at boundary 0 or 1 would
  // already break the equality with s.
  s.justification_bits = 0x05;
  mark_all(s, m::kCurTarget);
  for (std::uint64_t a : {0, 1}) {
    FfgState t = s;
    t.process_epoch(p(), a, chain);
    EXPECT_EQ(t, s) << a;
  }
  FfgState t = s;
  t.process_epoch(p(), 2, chain);
  EXPECT_EQ(t.justification_bits, 0x0A);  // bits shift, nothing is justified
  // Votes for the epoch being closed live on as previous-target marks, and kCurTarget is cleared
  // to take the votes of the epoch being entered.
  EXPECT_EQ(t.validator(0)->marks, m::kPrevTarget);
}

TEST(FfgEpoch, FinalitySwitchesOnAfterTwoBoundaries) {
  struct Case {
    int validators;
    std::uint64_t each;
    std::optional<std::uint64_t> first_on;
  };
  // The last two rows fail one condition each: two validators hold 1e10 units but are one too few,
  // and three times 999,999,999 is 2,999,999,997, three units short of 3e9.
  const Case cases[] = {
      {3, 1'000'000'000, 3},  // 3 validators, 3e9 units: on at the second boundary
      {2, 5'000'000'000, std::nullopt},
      {3, 999'999'999, std::nullopt},
  };
  for (const Case& c : cases) {
    FfgState s = with_validators(c.validators, c.each);
    s.process_epoch(p(), 2, chain);
    EXPECT_FALSE(s.finality_on);
    EXPECT_EQ(s.switch_count, c.first_on ? 1 : 0);
    s.process_epoch(p(), 3, chain);
    EXPECT_EQ(s.finality_on, c.first_on.has_value()) << c.validators;
    EXPECT_EQ(s.first_on_epoch, c.first_on);
    // Switching on resets the counter, so it reads 0 both for a state that is on and for one that
    // never qualified; finality_on tells them apart.
    EXPECT_EQ(s.switch_count, 0);
  }
}

TEST(FfgEpoch, MainnetSwitchOnAfterEightBoundaries) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  for (int n : {16, 15}) {
    FfgState s = with_validators(n, 625'000'000'000);  // 16 of them: 1e13 units
    for (std::uint64_t a = 2; a <= 8; ++a) {
      s.process_epoch(main, a, chain);
      EXPECT_FALSE(s.finality_on);
      // Into epoch a, a - 1 boundaries have qualified: 1 at a = 2 and 7 at a = 8, so the eighth is
      // a = 9. Fifteen validators hold 9.375e12 units and their count stays at 0.
      EXPECT_EQ(s.switch_count, n == 16 ? a - 1 : 0) << n << " " << a;
    }
    s.process_epoch(main, 9, chain);
    EXPECT_EQ(s.finality_on, n == 16);
    EXPECT_EQ(s.first_on_epoch, n == 16 ? std::optional<std::uint64_t>(9) : std::nullopt);
  }
}

TEST(FfgEpoch, FinalisesTheEpochJustifiedBefore) {
  FfgState s = with_validators(3, 1'000'000'000);
  s.finality_on = true;
  s.first_on_epoch = 3;
  s.current_justified = {8, IdChain::id(40), 30};
  s.previous_justified = {7, IdChain::id(35), 25};
  // Bit 0 stands for the last closed epoch, here 8. Entering 10 moves it to bit 1 and sets bit 0
  // for epoch 9, giving 0x03: two neighbouring epochs are justified, which finalizes the earlier
  // one.
  s.justification_bits = 0x01;
  s.finalized = {6, IdChain::id(30), 0};
  mark_all(s, m::kCurTarget);  // everyone voted for epoch 9's target
  s.process_epoch(p(), 10, chain);
  EXPECT_EQ(s.current_justified.epoch, 9u);
  // The old current checkpoint moves over whole, with 30 in its third field, while the finalized
  // copy of the same epoch carries 0 there.
  EXPECT_EQ(s.previous_justified, (Checkpoint{8, IdChain::id(40), 30}));
  EXPECT_EQ(s.justification_bits, 0x03);
  EXPECT_EQ(s.finalized, (Checkpoint{8, IdChain::id(40), 0}));
}

TEST(FfgEpoch, InactivityLeak) {
  struct Case {
    std::uint64_t a;
    std::uint64_t score_after;
  };
  // Finalized at epoch 3: into epoch 10, 10 - 2 - 3 = 5 > 4 leaks (+4, no
  // recovery); into epoch 9 it does not (+4 - 16).
  const Case cases[] = {{10, 104}, {9, 88}};
  for (const Case& c : cases) {
    FfgState s = with_validators(3, 1'000'000'000);
    s.finality_on = true;
    s.first_on_epoch = 3;
    s.finalized = {3, IdChain::id(15), 0};
    for (std::uint32_t i = 0; i < 3; ++i) {
      FfgValidator v = *s.validator(i);
      v.inactivity_score = 100;
      // Validator 0 alone has voted. Its score drops by 1 where the others gain 4: 100 - 1 = 99
      // during the leak, and 100 - 1 - 16 = 83 when recovery applies.
      v.marks = i == 0 ? m::kPrevTarget : 0;
      s.set_validator(i, v);
    }
    s.process_epoch(p(), c.a, chain);
    EXPECT_EQ(s.validator(1)->inactivity_score, c.score_after) << c.a;
    EXPECT_EQ(s.validator(1)->missed_epochs, 1);
    EXPECT_EQ(s.validator(0)->inactivity_score, c.a == 10 ? 99u : 83u);
  }
}

TEST(FfgEpoch, OfflineEjectedAndReinstated) {
  FfgState s = with_validators(3, 1'000'000'000);
  // Validators 0 and 2 vote, 1 misses twice: offline (offline_after 2), and ejected
  // at once because the empty exit queue leaves the whole churn to ejection.
  for (std::uint64_t a = 2; a <= 3; ++a) {
    for (std::uint32_t i : {0, 2}) {
      FfgValidator v = *s.validator(i);
      // The vote has to be marked again before each boundary, since a boundary looks at the vote
      // for one epoch; |= keeps whatever marks the boundary before has left.
      v.marks |= m::kPrevTarget;
      s.set_validator(i, v);
    }
    s.process_epoch(p(), a, chain);
  }
  EXPECT_EQ(s.validator(1)->missed_epochs, 2);
  // Ejection replaces the offline mark, so a search by kOffline alone passes an ejected validator
  // by.
  EXPECT_EQ(s.validator(1)->marks & (m::kEjected | m::kOffline), m::kEjected);
  EXPECT_EQ(s.validator(0)->marks & (m::kEjected | m::kOffline), 0);
  // An ejected validator's weight is left out of justification.
  EXPECT_EQ(static_cast<std::uint64_t>(s.attesting_weight(p(), 3, 0xFF).total), 2'000'000'000u);
  // Voting again makes it returning; while finality has never been on it is
  // reinstated at the same boundary.
  FfgValidator v = *s.validator(1);
  v.marks |= m::kPrevTarget;
  s.set_validator(1, v);
  s.process_epoch(p(), 4, chain);
  EXPECT_EQ(s.validator(1)->marks & (m::kEjected | m::kReturning), 0);
  // kWasEjected outlasts reinstatement, while the ejected and returning marks and offline_epochs
  // are cleared.
  EXPECT_EQ(s.validator(1)->marks & m::kWasEjected, m::kWasEjected);
  EXPECT_EQ(s.validator(1)->offline_epochs, 0);
}

TEST(FfgEpoch, ActivationAfterSettlingAndAgeing) {
  FfgState s;
  // Deposited at height 0 under a key that has no validator yet. Into epoch 5 the waiting
  // condition reads 0 + 20 > (5 - 1) * 5, or 20 > 20, which is false, so the stake activates there
  // and its key gets validator index 0.
  ASSERT_TRUE(s.spend_stakes(p(), 0, std::vector{deposit(op(1), 500, key_of(1))}));
  s.process_epoch(p(), 4, chain);  // 0 + 20 > (4 - 1) * 5
  EXPECT_EQ(s.stakes.find(op(1))->status, StakeStatus::Deposited);
  s.process_epoch(p(), 5, chain);
  const ffg::Stake* st = s.stakes.find(op(1));
  EXPECT_EQ(st->status, StakeStatus::Activated);
  // Activation at the boundary into a takes effect at a + 1, so the weights of epoch 6 are the
  // first to hold the 500 units.
  EXPECT_EQ(st->activation_epoch, 6u);
  EXPECT_EQ(s.lookup_key(key_of(1)), 0u);
  EXPECT_EQ(s.epoch_weights(6), (std::vector<std::uint64_t>{500}));
}

TEST(FfgEpoch, NeverActivatedStakeLeavesWithoutChurn) {
  FfgState s;
  ASSERT_TRUE(s.spend_stakes(p(), 1, std::vector{deposit(op(1), 500, key_of(1))}));
  // The unstake arrives before activation, so the stake never carries weight. It therefore uses no
  // churn and has no unbonding delay: its exit and withdrawable epochs are both 3, the epoch being
  // entered, and exit_balance stays at 0.
  ASSERT_TRUE(s.spend_stakes(p(), 3, std::vector{unstake(2, {op(1)}, {{op(2), 500}})}));
  s.process_epoch(p(), 2, chain);  // settled height 0: not yet
  EXPECT_EQ(s.stakes.find(op(1))->status, StakeStatus::UnstakeRequested);
  s.process_epoch(p(), 3, chain);  // settled height 5 >= 3
  const ffg::Stake* st = s.stakes.find(op(1));
  EXPECT_EQ(st->status, StakeStatus::Exited);
  EXPECT_EQ(st->exit_epoch, 3u);
  EXPECT_EQ(st->withdrawable_epoch, 3u);
  EXPECT_EQ(s.exit_balance, 0u);
  // Its unbonding output became withdrawable at 3 and was pruned then.
  EXPECT_FALSE(s.unbonding.contains(op(2)));
  s.process_epoch(p(), 4, chain);
  EXPECT_TRUE(s.stakes.contains(op(1)));
  s.process_epoch(p(), 5, chain);  // two epochs after its exit epoch
  EXPECT_FALSE(s.stakes.contains(op(1)));
}

TEST(FfgEpoch, ExitQueueWaitsForChurn) {
  FfgState s = with_validators(1, 3'000'000'000);
  // A second stake under the key of op(0), so one validator carries both and the weight is
  // 3,000,000,001. Integer halving gives 1,500,000,000 for a boundary; two of them add up to
  // exactly 3e9, which the large exit uses up.
  add_active_stake(s, op(9), key_of(0), 1);
  ASSERT_TRUE(
      s.spend_stakes(p(), 10, std::vector{unstake(20, {op(0)}, {{op(20), 3'000'000'000}})}));
  ASSERT_TRUE(s.spend_stakes(p(), 11, std::vector{unstake(21, {op(9)}, {{op(21), 1}})}));
  // Into epoch 5 the requests are settled (25 - 10 >= 11). The churn is
  // half the weight (1.5e9): the large stake exits at the second boundary
  // and the small one, queued behind it, finds the balance spent and waits
  // one more.
  std::vector<StakeStatus> first, second;
  for (std::uint64_t a = 5; a <= 7; ++a) {
    s.process_epoch(p(), a, chain);
    first.push_back(s.stakes.find(op(0))->status);
    second.push_back(s.stakes.find(op(9))->status);
  }
  using S = StakeStatus;
  EXPECT_EQ(first, (std::vector{S::ExitQueued, S::Exited, S::Exited}));
  EXPECT_EQ(second, (std::vector{S::ExitQueued, S::ExitQueued, S::Exited}));
  const ffg::Stake* st = s.stakes.find(op(0));
  // The stake leaves at the boundary into 6 and its exit counts from 7. The delay of 4 epochs runs
  // from there, and the unbonding output, created back when the unstake was spent, gets the same
  // withdrawable epoch as its stake.
  EXPECT_EQ(st->exit_epoch, 7u);
  EXPECT_EQ(st->withdrawable_epoch, 7u + 4u);
  EXPECT_EQ(s.unbonding.find(op(20))->withdrawable_epoch, 11u);
}

TEST(FfgEpoch, FlaggedValidatorsMostOfflineFirst) {
  FfgState s = with_validators(4, 10);
  const std::uint8_t marks[] = {m::kOffline, m::kOffline | m::kEjected, m::kOffline, m::kOffline};
  // Validator 1 has been offline longest but is already ejected, and validator 3 has a banned key
  // and no weight in w, so neither is listed. The others come by falling offline count: 2 with 3
  // epochs, then 0 with 1.
  const std::uint8_t offline[] = {1, 9, 3, 3};
  for (std::uint32_t i = 0; i < 4; ++i)
    s.set_validator(i,
                    FfgValidator{key_of(static_cast<std::uint8_t>(i)), 0, marks[i], 0, offline[i]});
  s.banned_keys.insert_or_assign(key_of(3), ffg::Unit{});
  const std::vector<std::uint64_t> w = {10, 20, 30};  // validator 3 is beyond w
  using F = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  EXPECT_EQ(s.flagged_validators(m::kOffline, w), (F{{2, 30}, {0, 10}}));
  // The first argument is a gate and not a filter: validator 2 reaches 3 epochs, so the reserve
  // covers the flagged weight as a whole, 30 + 10 = 40, although validator 0 has been offline for
  // just 1. The fourth argument is taken off that weight, and half the churn caps the result.
  EXPECT_EQ(s.churn_reserve(3, m::kOffline, 100, 5, w), 35u);  // min(40 - 5, 50)
  EXPECT_EQ(s.churn_reserve(3, m::kOffline, 40, 0, w), 20u);   // churn / 2
  EXPECT_EQ(s.churn_reserve(10, m::kOffline, 100, 0, w), 0u);  // none offline long enough
}

// process_epoch walks the stakes for epoch a's weights once and reuses them
// across activations, exits and the switch; stepping through with fresh
// weights at every step must give the same state.
TEST(FfgEpoch, WeightsOfTheEpochStayThroughItsSteps) {
  FfgState s = with_validators(4, 2'000'000'000);
  s.first_on_epoch = 2;  // churn-limited activations
  // One deposit brings a new key and so a fifth validator; the other adds to validator 0. The
  // reused weights have to come out right in both cases.
  ASSERT_TRUE(s.spend_stakes(
      p(), 0, std::vector{deposit(op(20), 700, key_of(20)), deposit(op(21), 800, key_of(0))}));
  ASSERT_TRUE(s.spend_stakes(p(), 1, std::vector{unstake(30, {op(1)}, {{op(30), 5}})}));
  ffg::Stake fresh;  // never activated, leaves at once
  fresh.key = key_of(2);
  fresh.amount = 9;
  fresh.status = StakeStatus::UnstakeRequested;
  fresh.unstake_height = 1;
  s.stakes.insert_or_assign(op(40), fresh);
  s.set_validator(3, FfgValidator{key_of(3), 0, m::kOffline, 9, 5});
  s.set_validator(2, FfgValidator{key_of(2), 0, m::kEjected | m::kReturning, 0, 5});

  // The steps are called directly here, so the test supplies their inputs itself. d is the settled
  // height into epoch 6: 6 * 5 - 10 = 20.
  const std::uint64_t a = 6, d = 20, churn = 3'000'000'000;
  FfgState fast = s, slow = s;
  std::vector<std::uint64_t> w = fast.epoch_weights(a);
  fast.process_activations(p(), a, d, churn, &w);
  // A new validator's stake counts from epoch 7, so its weight at 6 is 0. epoch_weights has an
  // entry for each validator, and padding with 0 makes the two vectors comparable.
  w.resize(fast.validators.size(), 0);
  EXPECT_EQ(w, fast.epoch_weights(a));
  fast.process_exits(p(), a, d, churn, &w);
  EXPECT_EQ(w, fast.epoch_weights(a));
  // Without the pointer each step works out the weights by itself. The order, activations before
  // exits, has to match the fast run.
  slow.process_activations(p(), a, d, churn);
  slow.process_exits(p(), a, d, churn);
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(slow.stakes.find(op(20))->status, StakeStatus::Activated);
  EXPECT_EQ(slow.stakes.find(op(40))->status, StakeStatus::Exited);
  // op(1) weighs 2e9 and would fit into the full churn of 3e9. A reserve of half the churn leaves
  // no more than 1.5e9, so the exit stays queued.
  EXPECT_EQ(slow.stakes.find(op(1))->status,
            StakeStatus::ExitQueued);  // churn reserved for ejection
  EXPECT_EQ(slow.validators.size(), 5u);
}

TEST(FfgEpoch, MainnetEjectionReserve) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  FfgState s = with_validators(2, 5'000'000'000'000);
  s.set_validator(1, FfgValidator{key_of(1), 0, m::kOffline, 8, 4});
  const std::vector<std::uint64_t> w = s.epoch_weights(0);
  // 1e13 units give a churn of 2e9, one part in 5000. The offline validator weighs 5e12, far more
  // than half the churn, so the cap of 1e9 decides the reserve. Four offline epochs are enough to
  // open it and three are not.
  const std::uint64_t churn = ffg::finality_churn(main, 10'000'000'000'000);
  EXPECT_EQ(churn, 2'000'000'000u);
  EXPECT_EQ(s.churn_reserve(main.eject_after, m::kOffline, churn, 0, w), 1'000'000'000u);
  s.set_validator(1, FfgValidator{key_of(1), 0, m::kOffline, 8, 3});  // three boundaries only
  EXPECT_EQ(s.churn_reserve(main.eject_after, m::kOffline, churn, 0, w), 0u);
}

// The slot lies two past the start of the target epoch, by regtest's length of 5: target 6 gives
// slot 32. The signature keeps its default value, which will do as long as the check flag is off.
IndexedVote vote(std::vector<FinalityKey> keys, std::uint64_t target) {
  IndexedVote v;
  v.keys = std::move(keys);
  v.data.target_epoch = target;
  v.data.slot = target * 5 + 2;
  return v;
}

// Both votes have the same target epoch and slot and differ in target_block. The key lists are
// separate arguments because a key is punished just when both votes name it.
Evidence evidence(std::vector<FinalityKey> k1, std::vector<FinalityKey> k2,
                  std::uint64_t target = 6) {
  Evidence e;
  e.vote1 = vote(std::move(k1), target);
  e.vote2 = vote(std::move(k2), target);
  e.vote2.data.target_block = hash_of(1);  // a double vote
  return e;
}

FfgState on_state() {
  FfgState s;
  s.finality_on = true;
  s.first_on_epoch = 5;
  add_active_stake(s, op(1), key_of(1), 100);
  add_active_stake(s, op(2), key_of(2), 200);
  return s;
}

TEST(FfgEpoch, EvidenceRefusals) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> first_on;
    std::uint64_t target;
    std::vector<FinalityKey> k1, k2;
    const char* error;
  };
  // Votes are punishable from one epoch before the switch: with first_on 5, target 4 is accepted
  // and 3 is refused. The row with 0 and 0 covers the low end, where an unsigned 0 - 1 would wrap
  // round to a huge limit and refuse the vote.
  const Case cases[] = {
      {"finality never on",
       std::nullopt,
       6,
       {key_of(1)},
       {key_of(1)},
       "evidence before finality has switched on"},
      {"votes too old",
       5,
       3,
       {key_of(1)},
       {key_of(1)},
       "evidence for votes finality never counted"},
      {"one epoch before switching on", 5, 4, {key_of(1)}, {key_of(1)}, nullptr},
      {"first on at 0", 0, 0, {key_of(1)}, {key_of(1)}, nullptr},
      {"shared keys all banned",
       5,
       6,
       {key_of(1), key_of(9)},
       {key_of(9)},
       "evidence burns nothing"},
      {"no shared key", 5, 6, {key_of(1)}, {key_of(2)}, "evidence burns nothing"},
  };
  for (const Case& c : cases) {
    FfgState s = on_state();
    s.first_on_epoch = c.first_on;
    // Key 9 is banned in each row but matters where both votes name it. In that row key 1 stands
    // in one vote alone, so no unbanned key is shared.
    s.banned_keys.insert_or_assign(key_of(9), ffg::Unit{});
    auto r =
        s.apply_evidence(p(), Hash256{}, 40, evidence(c.k1, c.k2, c.target), FfgLists{}, false);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text, c.error) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text;
    }
  }
}

TEST(FfgEpoch, EvidenceBansAndBurnsOnlyUnbannedKeys) {
  FfgState s = on_state();
  s.banned_keys.insert_or_assign(key_of(2), ffg::Unit{});
  // Height 40 falls in epoch 8. The output withdrawable at 9 is still locked and burns; the one
  // withdrawable at 8 is already free and stays. With stake op(1) the total is 100 + 7 = 107.
  s.unbonding.insert_or_assign(op(5), ffg::UnbondingEntry{hash_of(5), key_of(1), 7, 9});
  s.unbonding.insert_or_assign(op(6), ffg::UnbondingEntry{hash_of(6), key_of(1), 8, 8});  // past
  auto r =
      s.apply_evidence(p(), Hash256{}, 40, evidence({key_of(1), key_of(2)}, {key_of(1), key_of(2)}),
                       FfgLists{}, false);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, (std::vector<BurnRecord>{{op(1), 100, false}, {op(5), 7, false}}));
  EXPECT_EQ(s.burned_total, 107u);
  EXPECT_TRUE(s.is_banned(key_of(1)));
  const ffg::Stake* st = s.stakes.find(op(1));
  EXPECT_EQ(st->status, StakeStatus::Exited);
  EXPECT_EQ(st->exit_epoch, 10u);                                   // E + 2
  EXPECT_EQ(s.stakes.find(op(2))->status, StakeStatus::Activated);  // banned before: untouched
  EXPECT_FALSE(s.unbonding.contains(op(5)));
  EXPECT_TRUE(s.unbonding.contains(op(6)));

  FfgState full = on_state();
  // This leaves room for 50 more units while key 1 would burn 100; the sum is refused instead of
  // wrapping.
  full.burned_total = ~std::uint64_t{0} - 50;
  auto over = full.apply_evidence(p(), Hash256{}, 40, evidence({key_of(1)}, {key_of(1)}),
                                  FfgLists{}, false);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "burned total overflows");
}

// A block deposits under key 3 and is slashed in the same block; the next
// block's votes cancel it, which takes the burn back.
TEST(FfgEpoch, SameBlockBurnsAreTakenBackWhenCancelled) {
  const FfgState parent = on_state();
  FfgState s = parent;
  auto lists = s.spend_stakes(p(), 40, std::vector{deposit(op(3), 300, key_of(3))});
  ASSERT_TRUE(lists);
  auto burns =
      s.apply_evidence(p(), Hash256{}, 40, evidence({key_of(3)}, {key_of(3)}), *lists, false);
  ASSERT_TRUE(burns);
  EXPECT_EQ(*burns, (std::vector<BurnRecord>{{op(3), 300, true}}));
  EXPECT_EQ(s.burned_total, 300u);

  // Both outcomes start from a copy of s: the child goes from 300 to 0, while a total of 10 cannot
  // give back 300 and the revert is refused.
  FfgState child = s;
  auto back = child.revert_spends(p(), 41, *lists, *burns);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->empty());
  EXPECT_EQ(child.burned_total, 0u);
  EXPECT_FALSE(child.stakes.contains(op(3)));
  EXPECT_TRUE(child.is_banned(key_of(3)));  // evidence effects stay

  FfgState broke = s;
  broke.burned_total = 10;
  auto under = broke.revert_spends(p(), 41, *lists, *burns);
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error().text, "burned total underflows");
}

// An unstake whose stakes are banned in the same block: the unbonding output
// burns (flag 1); if that block is cancelled, the restored stakes burn.
TEST(FfgEpoch, UnstakeThenBannedInTheSameBlock) {
  FfgState s = on_state();
  // The unstake turns op(1) into the unbonding output op(7), so when the evidence arrives the 100
  // units of key 1 sit there and no longer in the stake.
  auto lists = s.spend_stakes(p(), 40, std::vector{unstake(7, {op(1)}, {{op(7), 100}})});
  ASSERT_TRUE(lists);
  auto burns =
      s.apply_evidence(p(), Hash256{}, 40, evidence({key_of(1)}, {key_of(1)}), *lists, false);
  ASSERT_TRUE(burns);
  EXPECT_EQ(*burns, (std::vector<BurnRecord>{{op(7), 100, true}}));
  auto back = s.revert_spends(p(), 41, *lists, *burns);
  ASSERT_TRUE(back);
  // The 100 of op(7) is taken back, then op(1) returns under a banned key and burns its own 100:
  // 100 - 100 + 100. Its record says false, because op(1) is older than the cancelled block.
  EXPECT_EQ(*back, (std::vector<BurnRecord>{{op(1), 100, false}}));
  EXPECT_EQ(s.burned_total, 100u);
  EXPECT_EQ(s.stakes.find(op(1))->status, StakeStatus::Exited);
  EXPECT_EQ(s.stakes.find(op(1))->exit_epoch, 10u);
}

// Evidence checks with real keys and signatures.
class SignedEvidence : public ::testing::Test {
 protected:
  SignedEvidence() {
    for (std::uint8_t i = 0; i < 2; ++i) {
      secrets_.push_back(
          *bls::SecretKey::from_seed(Bytes(32, static_cast<std::uint8_t>(0x40 + i))));
    }
    state_ = on_state();
    add_active_stake(state_, op(8), key(0), 1000);
    state_.proven_keys.insert_or_assign(key(0), 1);
  }
  FinalityKey key(int i) const { return secrets_[i].public_key(); }
  // Signs with the secrets the fixture holds; a vote key without a matching secret adds nothing to
  // the aggregate. The message is built from v.data, so the data must be final before this call,
  // and a signature for one vote does not fit the other.
  void sign(IndexedVote& v) const {
    const Hash256 msg = ffg::vote_message(p(), genesis_, v.data);
    std::vector<BlsSignature> sigs;
    for (const FinalityKey& k : v.keys) {
      for (const auto& sk : secrets_) {
        if (sk.public_key() == k) sigs.push_back(sk.sign(msg.view()));
      }
    }
    v.signature = *ffg::aggregate_signatures(sigs);
  }
  // The keys come from seeds and their byte order is not known beforehand, so they are sorted
  // before both votes receive the same list.
  Evidence make(std::vector<FinalityKey> keys) const {
    std::sort(keys.begin(), keys.end());
    Evidence e = evidence(keys, keys);
    sign(e.vote1);
    sign(e.vote2);
    return e;
  }
  // Works on a copy, so a ban from one call does not reach the next. genesis_ has to be the same
  // hash that sign puts into the message.
  auto apply(const Evidence& e) {
    FfgState s = state_;
    return s.apply_evidence(p(), genesis_, 40, e, FfgLists{}, true);
  }
  Hash256 genesis_ = hash_of(0x77);
  std::vector<bls::SecretKey> secrets_;
  FfgState state_;
};

TEST_F(SignedEvidence, ChecksInOrder) {
  ASSERT_TRUE(apply(make({key(0)})));

  Evidence e = make({key(0), key(1)});  // key 1 has no proof yet
  auto r = apply(e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "evidence names a key with no proof of possession");
  e.proofs = {InlineProof{key(1), secrets_[1].prove_possession()}};
  EXPECT_TRUE(apply(e));

  Evidence proven = e;
  proven.proofs.push_back(InlineProof{key(0), secrets_[0].prove_possession()});
  EXPECT_EQ(apply(proven).error().text, "an inline proof for a proven key");

  Evidence bad_proof = e;
  // This proof comes from the secret of key(0) but is filed under key(1), so it does not verify.
  bad_proof.proofs[0].proof = secrets_[0].prove_possession();
  EXPECT_EQ(apply(bad_proof).error().text, "evidence inline proof");

  Evidence bad_sig = e;
  // The signature is genuine but covers the target_block of vote1, not that of vote2.
  bad_sig.vote2.signature = bad_sig.vote1.signature;
  EXPECT_EQ(apply(bad_sig).error().text, "evidence signature");

  Evidence bad_key = e;
  // The added key also has no proof and was not part of the signing, so getting this error shows
  // that key validity is checked ahead of both.
  bad_key.vote2.keys.push_back(key_of(0xF0));  // not a curve point
  EXPECT_EQ(apply(bad_key).error().text, "evidence names an invalid key");

  // Without the check flag none of this is examined.
  FfgState s = state_;
  EXPECT_TRUE(s.apply_evidence(p(), genesis_, 40, bad_sig, FfgLists{}, false));
}

}  // namespace
}  // namespace solvenby
