/*
 * Drives the finality state cache through inserts and lookups, then checks what was evicted and
 * whether its counters still agree. States leave in insertion order, once more than 128 are held
 * or their summed cost passes the budget; committee lists have a queue of 16 of their own, keyed
 * by epoch and seed. The last test stands apart and pins the order of the stake changes drawn from
 * a block's transactions.
 */
#include "chain/state/finality_state_cache.h"

#include <gtest/gtest.h>

#include "consensus/finality/ffg_block.h"
#include "consensus/testing/block_fixtures.h"

namespace solvenby {
namespace {

using block_fixtures::h;

Hash256 id_of(std::uint32_t n) {
  Hash256 id{};
  for (int i = 0; i < 4; ++i) id.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return id;
}

// A state whose cost is `cost` (banned keys only; 0 gives the empty state).
std::shared_ptr<const FinalityEntry> state_of_cost(std::uint64_t cost) {
  auto e = std::make_shared<FinalityEntry>();
  FfgState* s = &e->state;
  for (std::uint64_t i = 0; i < cost; ++i) {
    FinalityKey k{};
    // The counter goes into the key so that no two keys match; a repeated key would overwrite its
    // entry and leave the state cheaper than `cost`.
    for (int b = 0; b < 8; ++b) k[b] = static_cast<std::uint8_t>(i >> (8 * b));
    s->banned_keys.insert_or_assign(k, ffg::Unit{});
  }
  return e;
}

// The cost is summed again over the queue, so a queued id missing from the map, or an eviction or
// replacement that forgot to adjust total_cost, shows up here. A failed ASSERT leaves only this
// helper, not the calling test.
void expect_consistent(const FinalityStateCache& c) {
  EXPECT_EQ(c.states.size(), c.state_order.size());
  std::uint64_t cost = 0;
  for (const Hash256& id : c.state_order) {
    ASSERT_TRUE(c.states.contains(id));
    cost += FinalityStateCache::cost_of(c.states.at(id)->state);
  }
  EXPECT_EQ(cost, c.total_cost);
  EXPECT_EQ(c.committees.size(), c.committee_order.size());
}

TEST(FinalityStateCacheCost, CountsEveryListAndAtLeastOne) {
  // Even an empty state costs 1, so state_of_cost(0) and state_of_cost(1) weigh the same.
  EXPECT_EQ(FinalityStateCache::cost_of(FfgState{}), 1u);
  FfgState s;
  s.append_validator(FinalityKey{});
  s.stakes.insert_or_assign(OutPoint{h(1), 0}, ffg::Stake{});
  s.unbonding.insert_or_assign(OutPoint{h(2), 0}, ffg::UnbondingEntry{});
  s.proven_keys.insert_or_assign(FinalityKey{}, 1);
  s.banned_keys.insert_or_assign(FinalityKey{}, ffg::Unit{});
  // The derived validator index is not one of the five lists.
  EXPECT_EQ(FinalityStateCache::cost_of(s), 5u);
}

TEST(FinalityStateCache, KeepsAtMost128StatesOldestOut) {
  FinalityStateCache c;
  // 129 states of cost 1 stay far below the default budget, so it is the count limit that pushes
  // out id 0.
  for (std::uint32_t i = 0; i < 129; ++i) c.insert(id_of(i), state_of_cost(1));
  EXPECT_EQ(c.states.size(), 128u);
  EXPECT_FALSE(c.entry(id_of(0)));
  EXPECT_TRUE(c.entry(id_of(1)));
  EXPECT_TRUE(c.entry(id_of(128)));
  EXPECT_EQ(c.state_order.front(), id_of(1));
  expect_consistent(c);
}

TEST(FinalityStateCache, StateOverBudgetEvictsEveryOtherAndStays) {
  FinalityStateCache c;
  for (std::uint32_t i = 0; i < 10; ++i) c.insert(id_of(i), state_of_cost(1));
  auto big = state_of_cost(1'000'001);
  c.insert(id_of(99), big);
  ASSERT_EQ(c.states.size(), 1u);
  EXPECT_EQ(c.entry(id_of(99)), big);
  EXPECT_EQ(c.total_cost, 1'000'001u);
  expect_consistent(c);
  // The next insert evicts it, being over budget with two held.
  c.insert(id_of(100), state_of_cost(1));
  EXPECT_FALSE(c.entry(id_of(99)));
  expect_consistent(c);
}

TEST(FinalityStateCache, BudgetEvictsOldestUntilWithin) {
  FinalityStateCache c(10);
  c.insert(id_of(1), state_of_cost(4));
  c.insert(id_of(2), state_of_cost(4));
  c.insert(id_of(3), state_of_cost(4));  // 12 > 10: the first goes
  EXPECT_FALSE(c.entry(id_of(1)));
  EXPECT_EQ(c.total_cost, 8u);
  expect_consistent(c);
}

TEST(FinalityStateCache, ReinsertReplacesInPlace) {
  FinalityStateCache c;
  c.insert(id_of(1), state_of_cost(3));
  c.insert(id_of(2), state_of_cost(1));
  auto replacement = state_of_cost(7);
  c.insert(id_of(1), replacement);
  EXPECT_EQ(c.entry(id_of(1)), replacement);
  // The total goes from 3 + 1 to 7 + 1: the old cost of id 1 has to come off when the new one goes
  // on.
  EXPECT_EQ(c.total_cost, 8u);
  EXPECT_EQ(c.state_order.size(), 2u);
  EXPECT_EQ(c.state_order.front(), id_of(1));
  // Still the first to go.
  for (std::uint32_t i = 10; i < 137; ++i) c.insert(id_of(i), state_of_cost(1));
  // The loop adds 127 ids to the two held, 129 in all, so exactly one goes. Had the replacement
  // moved id 1 to the back, id 2 would have gone instead.
  EXPECT_FALSE(c.entry(id_of(1)));
  EXPECT_TRUE(c.entry(id_of(2)));
  expect_consistent(c);
}

TEST(FinalityStateCache, HandedOutStateOutlivesEviction) {
  FinalityStateCache c;
  c.insert(id_of(0), state_of_cost(2));
  auto held = c.entry(id_of(0));
  for (std::uint32_t i = 1; i <= 128; ++i) c.insert(id_of(i), state_of_cost(1));
  EXPECT_FALSE(c.entry(id_of(0)));
  ASSERT_TRUE(held);
  auto state = state_of(held);
  // The cache has dropped its reference and now the test drops the entry too, so the pointer from
  // state_of must keep the keys alive by itself.
  held.reset();
  EXPECT_EQ(state->banned_keys.size(), 2u);
}

TEST(FinalityStateCache, LookupDoesNotRefresh) {
  FinalityStateCache c;
  for (std::uint32_t i = 0; i < 128; ++i) c.insert(id_of(i), state_of_cost(1));
  EXPECT_TRUE(c.entry(id_of(0)));
  // This is the 129th state. Eviction goes by insertion, not by last use, so the lookup just made
  // does not save id 0.
  c.insert(id_of(500), state_of_cost(1));
  EXPECT_FALSE(c.entry(id_of(0)));
}

TEST(FinalityStateCache, SixteenCommitteeEntriesOldestOut) {
  FinalityStateCache c;
  auto list = std::make_shared<const EpochCommittees>(EpochCommittees{{0, 1}, {2}});
  for (std::uint64_t e = 0; e < 16; ++e) c.insert_committees(e, h(7), list);
  // Re-inserting a key keeps the queue length and the key's place.
  auto other = std::make_shared<const EpochCommittees>(EpochCommittees{{5}});
  c.insert_committees(0, h(7), other);
  EXPECT_EQ(c.committee_order.size(), 16u);
  EXPECT_EQ(c.committees_of(0, h(7)), other);
  c.insert_committees(16, h(7), list);
  EXPECT_FALSE(c.committees_of(0, h(7)));
  EXPECT_TRUE(c.committees_of(1, h(7)));
  EXPECT_TRUE(c.committees_of(16, h(7)));
  // The seed is part of the key.
  EXPECT_FALSE(c.committees_of(16, h(8)));
  expect_consistent(c);
}

// The ordered stake changes a block hands the finality step.
TEST(BlockStakeChanges, SpendsThenOneUnbondThenStakes) {
  using namespace block_fixtures;
  Transaction unstake = spend({input(h(1), 0), input(h(2), 3)}, {unbonding(90, h(9))});
  // The payment yields no change but still takes output 0, which is why the stake is expected at
  // index 1 and the unbonding at index 2.
  Transaction restake =
      spend({input(h(4), 1)}, {payment(5, h(9)), stake(40, h(9)), unbonding(7, h(9))});
  const std::vector<Transaction> txs{coinbase(3), unstake, restake};
  auto changes = ffg::changes_of_block(txs, true);
  const Hash256 u = unstake.txid();
  const Hash256 r = restake.txid();
  std::vector<ffg::FfgChange> want{
      {ffg::FfgChange::Spend{OutPoint{h(1), 0}}},
      {ffg::FfgChange::Spend{OutPoint{h(2), 3}}},
      {ffg::FfgChange::Unstake{u, {OutPoint{h(1), 0}, OutPoint{h(2), 3}}, {{OutPoint{u, 0}, 90}}}},
      {ffg::FfgChange::Spend{OutPoint{h(4), 1}}},
      {ffg::FfgChange::Unstake{r, {OutPoint{h(4), 1}}, {{OutPoint{r, 2}, 7}}}},
      {ffg::FfgChange::Deposit{OutPoint{r, 1}, 40, FinalityKey{}}},
  };
  EXPECT_EQ(changes, want);
  const std::vector<Transaction> only_coinbase{coinbase(1)};
  EXPECT_TRUE(ffg::changes_of_block(only_coinbase, true).empty());
}

}  // namespace
}  // namespace solvenby
