/*
 * Exercises the finality state: its root hash, the stake and unbonding changes a block makes
 * through spend_stakes, their reversal through undo_spends, and the queries on weights, churn,
 * keys and missed votes. Stakes, unbonding entries, key counts and banned keys sit in separate
 * maps inside one FfgState, and the root commits to them. spend_stakes edits the state in place
 * and returns lists of what it created, replaced, removed and counted; passing those lists to
 * undo_spends on the same state must bring back the earlier contents and root. The query tests
 * fill the maps directly instead.
 */
#include "consensus/finality/ffg_state.h"

#include <gtest/gtest.h>

#include "consensus/testing/ffg_fixtures.h"

namespace solvenby {
namespace {

using namespace ffg_test;

// Tests on these parameters rely on epochs of five blocks: heights 10 to 14 are epoch 2 and height
// 15 opens epoch 3. Another epoch length would shift the expected results of the height-based
// cases.
const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}
const NetworkParams& mainnet() {
  return NetworkParams::of(Network::mainnet);
}

// Roots computed independently (Python hashlib) from the record layouts.
TEST(FfgState, RootsMatchIndependentComputation) {
  EXPECT_EQ(FfgState{}.root().hex(),
            "6d7e840ce7507108596bf92348b252894675a6695872b30b19aa8b139a14c0ad");

  FfgState s;
  s.finality_on = true;
  s.switch_count = 2;
  s.first_on_epoch = 3;
  s.previous_justified = {4, hash_of(10), 11};
  s.current_justified = {5, hash_of(12), 13};
  s.justification_bits = 0x03;
  s.finalized = {3, hash_of(14), 0};
  // The five amounts from here to ejection_balance all differ, so swapping any two of them in the
  // hashed layout changes the root.
  s.burned_total = 100;
  s.activation_balance = 200;
  s.exit_balance = 300;
  s.reinstatement_balance = 400;
  s.ejection_balance = 500;
  s.settled_height = 60;
  s.previous_epoch_settled = 50;
  s.current_epoch_settled = 60;
  // The append gives key 1 index 0, and set_validator then fills that slot with non-default
  // values.
  s.append_validator(key_of(1));
  s.set_validator(0, FfgValidator{key_of(1), 7, 3, 4, 5});
  ffg::Stake a;
  a.key = key_of(1);
  a.amount = 5'000'000'000;
  a.status = StakeStatus::Activated;
  a.deposit_height = 9;
  a.activation_epoch = 3;
  ffg::Stake b;
  b.key = key_of(2);
  b.amount = 6;
  b.status = StakeStatus::UnstakeRequested;
  b.deposit_height = 9;
  b.unstake_height = 12;
  b.unstake_txid = hash_of(3);
  // Inserted out of order: the commitment follows the keys, not insertion.
  s.stakes.insert_or_assign(op(1, 1), b);
  s.stakes.insert_or_assign(op(1, 0), a);
  s.unbonding.insert_or_assign(op(3), ffg::UnbondingEntry{hash_of(3), key_of(2), 6, ffg::kNoEpoch});
  // Key 2 goes in before key 1 here too, and the counts differ, so a count hashed with the wrong
  // key would show up.
  s.proven_keys.insert_or_assign(key_of(2), 1);
  s.proven_keys.insert_or_assign(key_of(1), 2);
  s.banned_keys.insert_or_assign(key_of(9), ffg::Unit{});
  EXPECT_EQ(s.root().hex(), "6ab14e49a23c2dfeda0643d2fcac34b7e51ac3e74e22f5952252167643908815");
  // Hashing the checkpoints with the list roots must equal root(), so a caller that holds only
  // those parts can still compute the state hash.
  EXPECT_EQ(FfgState::state_hash(s.checkpoints(), s.list_roots()), s.root());
}

TEST(FfgState, DepositsRecordStakesAndCountKeysPerTransaction) {
  FfgState s;
  const std::vector<ffg::FfgChange> changes = {
      deposit(op(1, 0), 10, key_of(1)),
      deposit(op(1, 1), 0, key_of(1)),   // one tx: +1
      deposit(op(2, 0), 20, key_of(1)),  // another: +1
      deposit(op(2, 1), 30, key_of(2)),
  };
  const Hash256 before = s.root();
  // The height is 2^32 + 5. Cutting it to 32 bits would store 5, which is why the checks below
  // expect the largest u32.
  auto lists = s.spend_stakes(regtest(), 0x1'0000'0005, changes);
  ASSERT_TRUE(lists);
  EXPECT_EQ(*s.proven_keys.find(key_of(1)), 2u);
  EXPECT_EQ(*s.proven_keys.find(key_of(2)), 1u);
  // One entry per increment, not per deposit: four deposits give three entries, because the two
  // outputs of transaction 1 share key 1. The undo can then take off exactly what was added.
  EXPECT_EQ(lists->counted_keys, (std::vector{key_of(1), key_of(1), key_of(2)}));
  EXPECT_EQ(lists->created_stakes.size(), 4u);
  const ffg::Stake* zero = s.stakes.find(op(1, 1));
  ASSERT_NE(zero, nullptr);  // a deposit of 0 units is recorded like any other
  EXPECT_EQ(zero->amount, 0u);
  EXPECT_EQ(zero->status, StakeStatus::Deposited);
  EXPECT_EQ(zero->deposit_height, 0xFFFFFFFFu);  // heights beyond u32 saturate
  // No unstake took place, so here the largest u32 marks an unset height rather than a saturated
  // one.
  EXPECT_EQ(zero->unstake_height, 0xFFFFFFFFu);
  EXPECT_EQ(zero->activation_epoch, ffg::kNoEpoch);

  s.undo_spends(*lists);
  // A count that falls back to zero has to leave the map. An entry kept with the value 0 would
  // make the map differ from the one the block started with.
  EXPECT_TRUE(s.proven_keys.empty());
  EXPECT_TRUE(s.stakes.empty());
  EXPECT_EQ(s.root(), before);
}

TEST(FfgState, SpendStakesRefusals) {
  FfgState base;
  // Two outputs of the same transaction with different keys, so the "two keys" case fails on the
  // keys alone.
  add_active_stake(base, op(1, 0), key_of(1), 100);
  add_active_stake(base, op(1, 1), key_of(2), 100);
  base.banned_keys.insert_or_assign(key_of(9), ffg::Unit{});
  // Withdrawable from epoch 3: refused at height 14 (14 / 5 = 2) and accepted at height 15 (15 / 5
  // = 3).
  ffg::UnbondingEntry later{hash_of(5), key_of(1), 7, 3};
  base.unbonding.insert_or_assign(op(5), later);
  // With no withdrawable epoch set, no height in the cases is late enough, not even 1000, which is
  // epoch 200.
  ffg::UnbondingEntry unset{hash_of(6), key_of(1), 7, ffg::kNoEpoch};
  base.unbonding.insert_or_assign(op(6), unset);

  struct Case {
    const char* name;
    std::uint64_t height;
    std::vector<ffg::FfgChange> changes;
    const char* error;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"banned key, even after a valid deposit",
       5,
       {deposit(op(7), 1, key_of(3)), deposit(op(8), 1, key_of(9))},
       "a stake with a burned key"},
      {"stake and ordinary coin",
       5,
       {unstake(9, {op(1, 0), op(42)}, {})},
       "an unknown stake spent"},
      {"two keys",
       5,
       {unstake(9, {op(1, 0), op(1, 1)}, {})},
       "an unstake spends stakes of several keys"},
      {"no inputs", 5, {unstake(9, {}, {{op(9), 1}})}, "an unstake of nothing"},
      {"epoch before withdrawable",
       14,
       {spend(op(5))},
       "an Unbonding output spent before its withdrawable epoch"},
      {"withdrawable epoch not set",
       1000,
       {spend(op(6))},
       "an Unbonding output spent before its withdrawable epoch"},
      {"at the withdrawable epoch", 15, {spend(op(5))}, nullptr},
      {"neither stake nor unbonding", 0, {spend(op(77)), spend(op(1, 0))}, nullptr},
      {"stakes of any status",
       5,
       {unstake(9, {op(1, 0)}, {}), unstake(10, {op(1, 0)}, {})},
       nullptr},
  };
  for (const Case& c : cases) {
    // Each case starts from its own copy, so the changes of one case can't leak into the next.
    FfgState s = base;
    auto r = s.spend_stakes(regtest(), c.height, c.changes);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, BlockError::Kind::BadFinalityData) << c.name;
      EXPECT_EQ(r.error().text, c.error) << c.name;
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() isn't called on a
      // successful result.
      ASSERT_TRUE(r) << c.name << ": " << r.error().text;
      s.undo_spends(*r);
      EXPECT_EQ(s, base) << c.name;
    }
    EXPECT_EQ(base.root(), FfgState(base).root());
  }
  // Runs the accepted spend once more without undoing it, to look at the effect itself: the entry
  // leaves the map, and the returned list keeps its outpoint and old value, which the undo needs
  // to put it back.
  FfgState s = base;
  auto r = s.spend_stakes(regtest(), 15, std::vector{spend(op(5))});
  ASSERT_TRUE(r);
  EXPECT_FALSE(s.unbonding.contains(op(5)));
  ASSERT_EQ(r->removed_unbonding.size(), 1u);
  EXPECT_EQ(r->removed_unbonding[0], (FfgUnbonding{op(5), later}));
}

TEST(FfgState, UnstakeMarksStakesAndCreatesUnbonding) {
  FfgState s;
  add_active_stake(s, op(1, 0), key_of(1), 100);
  add_active_stake(s, op(1, 1), key_of(1), 50);
  const FfgState parent = s;
  // Two stakes of one key may be unstaked together. They hold 100 + 50 = 150 while the output
  // carries 140, and the change is accepted: spend_stakes records the output amount and doesn't
  // require the sums to match.
  auto r = s.spend_stakes(regtest(), 12,
                          std::vector{unstake(9, {op(1, 0), op(1, 1)}, {{op(9, 1), 140}})});
  ASSERT_TRUE(r);
  const ffg::Stake* st = s.stakes.find(op(1, 1));
  EXPECT_EQ(st->status, StakeStatus::UnstakeRequested);
  EXPECT_EQ(st->unstake_height, 12u);
  EXPECT_EQ(st->unstake_txid, hash_of(9));
  EXPECT_EQ(st->activation_epoch, 0u);  // epochs untouched
  EXPECT_EQ(*s.unbonding.find(op(9, 1)),
            (ffg::UnbondingEntry{hash_of(9), key_of(1), 140, ffg::kNoEpoch}));
  // The lists keep each stake as it was before the change, in the order spent, so the first record
  // equals the parent's entry for op(1, 0).
  ASSERT_EQ(r->replaced_stakes.size(), 2u);
  EXPECT_EQ(r->replaced_stakes[0].stake, *parent.stakes.find(op(1, 0)));
  // The parent's copy is untouched by the child's changes.
  EXPECT_EQ(parent.stakes.find(op(1, 1))->status, StakeStatus::Activated);
  EXPECT_TRUE(parent.unbonding.empty());
}

// A block that deposits a stake, unstakes it and spends an old unbonding
// output comes back to the parent's state and root after the undo.
TEST(FfgState, UndoRestoresTheParentExactly) {
  FfgState s;
  add_active_stake(s, op(1), key_of(1), 100);
  s.unbonding.insert_or_assign(op(4), ffg::UnbondingEntry{hash_of(4), key_of(1), 3, 1});
  // The key starts with a count of 4, so the undo has to step from 5 back to 4. Erasing the entry,
  // as is right for a key first seen in the block, would be wrong here.
  s.proven_keys.insert_or_assign(key_of(2), 4);
  const FfgState parent = s;
  // op(2) is created and then replaced twice within one block. The undo must end with it gone;
  // putting a replaced record back after removing the created one would leave a stake the parent
  // never had.
  const std::vector<ffg::FfgChange> changes = {
      spend(op(4)),
      deposit(op(2), 10, key_of(2)),
      unstake(3, {op(2), op(2)}, {{op(3), 10}}),  // the same stake twice
      unstake(5, {op(1)}, {{op(5), 100}}),
  };
  auto r = s.spend_stakes(regtest(), 10, changes);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*s.proven_keys.find(key_of(2)), 5u);
  s.undo_spends(*r);
  EXPECT_EQ(s.root(), parent.root());
  EXPECT_EQ(s.unbonding, parent.unbonding);
  EXPECT_EQ(*s.proven_keys.find(key_of(2)), 4u);
  EXPECT_EQ(s, parent);
}

TEST(FfgState, ProvenCountSaturates) {
  FfgState s;
  // Starts at the largest u32, where one more deposit would wrap the count to 0 and make a proven
  // key look unproven.
  s.proven_keys.insert_or_assign(key_of(1), 0xFFFFFFFFu);
  auto r = s.spend_stakes(regtest(), 1, std::vector{deposit(op(1), 1, key_of(1))});
  ASSERT_TRUE(r);
  EXPECT_EQ(*s.proven_keys.find(key_of(1)), 0xFFFFFFFFu);
}

TEST(FfgState, EpochWeightsAndAttestingWeight) {
  FfgState s;
  // The last argument is the activation epoch, which is 0 when left out. Stakes of one key add up
  // under one validator: 1000 + 600 = 1600.
  add_active_stake(s, op(1, 0), key_of(1), 1000, 2);
  add_active_stake(s, op(1, 1), key_of(1), 600, 2);  // same validator
  add_active_stake(s, op(2), key_of(2), 800, 3);
  add_active_stake(s, op(3), key_of(3), 400);
  add_active_stake(s, op(4), key_of(4), 200);
  ffg::Stake leaving = *s.stakes.find(op(4));
  // The exit epoch is the first one without weight: this stake still counts 200 in epoch 2 and
  // nothing in epoch 3.
  leaving.exit_epoch = 3;
  leaving.status = StakeStatus::Exited;
  s.stakes.insert_or_assign(op(4), leaving);
  ffg::Stake orphan;  // a key with no validator adds nothing
  orphan.key = key_of(5);
  orphan.amount = 99;
  orphan.activation_epoch = 0;
  s.stakes.insert_or_assign(op(5), orphan);

  // Weights are listed by validator index, so the orphan stake gets no fifth slot. Activation is
  // inclusive: key 2 has 0 in epoch 2 and its full 800 in epoch 3.
  EXPECT_EQ(s.epoch_weights(2), (std::vector<std::uint64_t>{1600, 0, 400, 200}));
  EXPECT_EQ(s.epoch_weights(3), (std::vector<std::uint64_t>{1600, 800, 400, 0}));

  FfgValidator v0 = *s.validator(0);
  v0.inactivity_score = regtest().inactivity_scale;  // counts half
  v0.marks = ffg_marks::kPrevTarget;
  s.set_validator(0, v0);
  FfgValidator v1 = *s.validator(1);
  v1.marks = ffg_marks::kEjected | ffg_marks::kPrevTarget;
  s.set_validator(1, v1);
  s.banned_keys.insert_or_assign(key_of(3), ffg::Unit{});
  // Only validator 0 is left in both sums: 1600 halved is 800. Validator 1 is ejected, key 3 is
  // banned and key 4 has exited. Validator 1 carries the target mark too, so the result also shows
  // that ejection outweighs a mark.
  const auto w = s.attesting_weight(regtest(), 3, ffg_marks::kPrevTarget);
  EXPECT_EQ(static_cast<std::uint64_t>(w.total), 800u);
  EXPECT_EQ(static_cast<std::uint64_t>(w.attesting), 800u);

  // Adding 5 to the largest u64 would wrap to 4; the sum has to stop at the maximum.
  FfgState sat;
  add_active_stake(sat, op(1, 0), key_of(1), ~std::uint64_t{0});
  add_active_stake(sat, op(1, 1), key_of(1), 5);
  EXPECT_EQ(sat.epoch_weights(0)[0], ~std::uint64_t{0});
}

TEST(FfgState, ChurnAndWithdrawalHorizon) {
  // On mainnet the churn is a 5000th of the weight, 10^13 / 5000 = 2 * 10^9, with a floor of 10^9
  // that applies when nothing is staked.
  EXPECT_EQ(ffg::finality_churn(mainnet(), 10'000'000'000'000), 2'000'000'000u);
  EXPECT_EQ(ffg::finality_churn(mainnet(), 0), 1'000'000'000u);
  EXPECT_EQ(ffg::finality_churn(regtest(), ~std::uint64_t{0}), ~std::uint64_t{0} / 2);

  FfgState s;
  // With nothing staked only the fixed part is left: 504 * 20 = 10'080.
  EXPECT_EQ(s.withdrawal_horizon(mainnet(), 0), 10'080u);
  EXPECT_EQ(s.withdrawal_horizon(regtest(), 0), 20u);
  add_active_stake(s, op(1), key_of(1), 10'000'000'000'000);
  // The queue part grows with stake: 10^13 over a churn of 2 * 10^9 is 5000, and a twentieth of
  // that is the 250 added to 504.
  EXPECT_EQ(s.withdrawal_horizon(mainnet(), 100), (504u + 250u) * 20u);
  // Copied by value, so the edits below stay out of the shared mainnet parameters.
  NetworkParams odd = mainnet();
  odd.withdrawal_delay = ~std::uint64_t{0};
  EXPECT_EQ(s.withdrawal_horizon(odd, 100), ~std::uint64_t{0});
  odd = mainnet();
  odd.min_churn = 0;
  odd.churn_rate = 0;  // a zero churn is taken as 1
  // With a churn of 1 the queue part is 10^13 / 20 = 500'000'000'000.
  EXPECT_EQ(s.withdrawal_horizon(odd, 0), (504u + 500'000'000'000u) * 20u);
}

TEST(FfgState, KeyQueries) {
  const NetworkParams& p = regtest();
  FfgState s;
  add_active_stake(s, op(1), key_of(3), 100);
  add_active_stake(s, op(2), key_of(1), 100);
  add_active_stake(s, op(3), key_of(2), 100);
  ffg::Stake exited = *s.stakes.find(op(3));
  // Queued for exit and with no unbonding entry, key 2 drops out of the slashable keys below.
  exited.status = StakeStatus::ExitQueued;
  s.stakes.insert_or_assign(op(3), exited);
  s.unbonding.insert_or_assign(op(4), ffg::UnbondingEntry{hash_of(4), key_of(4), 1, 4});
  s.unbonding.insert_or_assign(op(5), ffg::UnbondingEntry{hash_of(5), key_of(5), 1, 3});
  // Key 1 now has both an active stake and an unbonding entry, yet it may appear only once in the
  // result.
  s.unbonding.insert_or_assign(op(6), ffg::UnbondingEntry{hash_of(6), key_of(1), 1, 9});
  add_active_stake(s, op(7), key_of(6), 100);
  s.banned_keys.insert_or_assign(key_of(6), ffg::Unit{});

  // Height 15 is epoch 3: the unbonding entry withdrawable at 3 is past.
  EXPECT_EQ(s.slashable_keys(p, 15), (std::vector{key_of(1), key_of(3), key_of(4)}));
  // This variant depends on first_on_epoch: it returns nothing while that is unset and the full
  // list once it is 0, although finality_on is never touched here.
  EXPECT_TRUE(s.slashable_keys_when_on(p, 15).empty());
  s.first_on_epoch = 0;
  EXPECT_EQ(s.slashable_keys_when_on(p, 15).size(), 3u);

  // The index follows the order in which validators were added, not key order: key 3 came first
  // and holds 0.
  EXPECT_EQ(s.lookup_key(key_of(1)), 1u);
  EXPECT_EQ(s.lookup_key(key_of(9)), std::nullopt);

  // An outpoint with no unbonding entry counts as reached, so ordinary coins aren't held back.
  EXPECT_TRUE(s.unbonding_reached(op(42), 0));
  EXPECT_FALSE(s.unbonding_reached(op(4), 3));
  EXPECT_TRUE(s.unbonding_reached(op(4), 4));
}

TEST(FfgState, MissedAttestation) {
  const NetworkParams& p = regtest();
  FfgState s;
  add_active_stake(s, op(1), key_of(1), 100, 1);
  EXPECT_FALSE(s.missed_attestation(p, 20, op(1)));  // finality off
  s.finality_on = true;
  struct Case {
    std::uint64_t height;
    std::uint8_t marks;
    OutPoint stake;
    bool missed;
  };
  const Case cases[] = {
      {9, 0, op(1), false},   // epoch 1 < 2
      {14, 0, op(1), false},  // epoch 2: E - 2 = 0 before activation
      {15, 0, op(1), true},   // epoch 3: counted in epoch 1
      {15, ffg_marks::kPrevPrevTarget, op(1), false},
      {15, ffg_marks::kWasEjectedBefore, op(1), false},
      {15, ffg_marks::kPrevTarget | ffg_marks::kCurTarget, op(1), true},
      {15, 0, op(2), false},  // no such stake
  };
  for (const Case& c : cases) {
    // All cases share one state. Assigning the marks outright, not or-ing them in, keeps those of
    // the previous case from carrying over.
    FfgValidator v = *s.validator(0);
    v.marks = c.marks;
    s.set_validator(0, v);
    // The cast makes the marks print as a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(s.missed_attestation(p, c.height, c.stake), c.missed)
        << c.height << " " << int(c.marks);
  }
}

}  // namespace
}  // namespace solvenby
