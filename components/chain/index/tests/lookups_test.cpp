/*
 * Checks the lookups against a real chain state loaded from a store, and the small selection
 * helpers on hand-made values. The fixture writes an active chain and a side branch to the store
 * and then loads the state again, so the tests see both branches as a restarted node would. In the
 * fixture's lists main_[i] has height i + 1, and side_[i] has height 51 + i.
 */
#include "chain/index/chain_lookups.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "chain/chain_state.h"
#include "chain/query/selection.h"
#include "chain/testing/chain_builder.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using namespace chain_testing;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// An active chain of 100 blocks and a side branch forking at 50.
class LookupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = RocksChainStore::open(dir_ / "chain");
    ASSERT_TRUE(s);
    auto first = ChainState::load(std::make_unique<RocksChainStore>(*s), regtest());
    ASSERT_TRUE(first);
    main_ = extend_from_genesis(*s, regtest(), 100);
    StoreBatch b;
    // main_[49] is the block at height 50, so the side branch covers heights 51 to 60.
    Hash256 parent = main_[49].id;
    IndexEntry parent_entry = main_[49].entry;
    for (int i = 0; i < 10; ++i) {
      side_.push_back(child_of(parent, parent_entry, 1));
      add_to_batch(b, side_.back(), false);
      parent = side_.back().id;
      parent_entry = side_.back().entry;
    }
    ASSERT_TRUE(s->write(std::move(b)));
    // The state is loaded again because the blocks went straight into the store, behind the back
    // of the first one.
    auto st = ChainState::load(std::make_unique<RocksChainStore>(*s), regtest());
    ASSERT_TRUE(st) << st.error().message();
    state_.emplace(std::move(*st));
  }
  TempDir dir_;
  std::vector<BuiltBlock> main_, side_;
  std::optional<ChainState> state_;
};

TEST_F(LookupsTest, AncestorsOnAndOffTheActiveChain) {
  const ChainState& c = *state_;
  // The tip at height 100 is found in the active chain, so these answers come straight from the
  // array; 101 lies above the walker's height and gives none.
  AncestorWalker tip{c, c.tip(), 100};
  EXPECT_EQ(chain_lookup::ancestor_id_at(tip, 0), c.active_id_at(0));
  EXPECT_EQ(chain_lookup::ancestor_id_at(tip, 100), c.tip());
  EXPECT_FALSE(chain_lookup::ancestor_id_at(tip, 101));

  AncestorWalker side{c, side_.back().id, side_.back().entry.height};
  // Height 40 is below the fork: the walk takes 20 steps from height 60, crosses onto the shared
  // part and must agree with the active chain.
  EXPECT_EQ(chain_lookup::ancestor_id_at(side, 40), c.active_id_at(40));
  // Five steps back from side_[9] lead to side_[4], at height 55.
  EXPECT_EQ(chain_lookup::ancestor_id_at(side, 55), side_[4].id);
  EXPECT_EQ(chain_lookup::ancestor_id_at(side, side.height), side_.back().id);
  EXPECT_EQ(chain_lookup::ancestor_work_hash(side, 55), side_[4].entry.work_hash);

  // Height 70 exists on the active chain but with another id, so the walk starts and ends at its
  // first lookup, which finds no entry.
  AncestorWalker unknown{c, Hash256::from(Bytes(32, 3)), 70};
  EXPECT_FALSE(chain_lookup::ancestor_id_at(unknown, 10));
  EXPECT_FALSE(chain_lookup::ancestor_work_hash(unknown, 10));
}

// An id is dropped when the index has it, on either branch, or when one of the given sets holds
// it. Of the five, main_[3] and side_[0] are indexed and the id of twos is in the set a, which
// leaves the ones and the fours in their old order.
TEST_F(LookupsTest, FilterUnknownIdsKeepsOrderInPlace) {
  std::unordered_set<Hash256, BlockIdHasher> a{Hash256::from(Bytes(32, 2))}, none;
  std::vector<Hash256> ids = {Hash256::from(Bytes(32, 1)), main_[3].id, Hash256::from(Bytes(32, 2)),
                              Hash256::from(Bytes(32, 4)), side_[0].id};
  state_->filter_unknown_ids(ids, a, none, none);
  EXPECT_EQ(ids, (std::vector<Hash256>{Hash256::from(Bytes(32, 1)), Hash256::from(Bytes(32, 4))}));
  std::vector<Hash256> known = {main_[0].id, side_[1].id};
  state_->filter_unknown_ids(known, none, none, none);
  EXPECT_TRUE(known.empty());
}

TEST(CommitteeLookup, EpochsAndCommitteeNumbers) {
  // Epoch 3 has two committees, numbered 0 and 1, so number 2 is the first out of range; epoch 4
  // isn't in the map.
  CommitteeMap map{{3, {{1, 2}, {5}}}};
  CommitteeLookup look(map);
  EXPECT_EQ(look(3, 1), (std::vector<std::uint32_t>{5}));
  EXPECT_FALSE(look(3, 2));
  EXPECT_FALSE(look(4, 0));
}

TEST(HeaderDigest, CoversTheProof) {
  HeaderWithProof a;
  HeaderWithProof b = a;
  // Nothing but the proof differs between the two, so unequal digests show that the proof is
  // hashed along with the header.
  b.proof.value = MoneroProof{};
  EXPECT_NE(header_with_proof_digest(a), header_with_proof_digest(b));
  EXPECT_EQ(header_with_proof_digest(a), header_with_proof_digest(a));
}

FinalityKey key(std::uint8_t b) {
  FinalityKey k{};
  k.fill(b);
  return k;
}

// Builds a record from just the parts that the selection helpers are tested on: the keys of both
// votes and the number of proofs. The proofs themselves stay default values.
Evidence ev(std::vector<FinalityKey> first, std::vector<FinalityKey> second,
            std::size_t proofs = 0) {
  Evidence e;
  e.vote1.keys = std::move(first);
  e.vote2.keys = std::move(second);
  e.proofs.resize(proofs);
  return e;
}

// A record is named when a key that both of its votes share is in the set. The first record has
// all its keys in the set but shares none, so membership alone isn't enough.
TEST(Selection, PartitionByKeys) {
  const std::set<FinalityKey> set{key(1), key(2), key(3)};
  std::vector<Evidence> records = {
      ev({key(1), key(2)}, {key(3)}),          // shares nothing: others
      ev({key(4), key(2)}, {key(2), key(4)}),  // shares 4 (not in set) then 2 (in set): named
      ev({key(5)}, {key(5)}),                  // shares 5, not in set: others
  };
  auto [named, others] = evidence::partition_by_keys(records, set);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0], records[1]);
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0], records[0]);
  EXPECT_EQ(others[1], records[2]);
  // The sums fit a weight of 2 for each record plus 1 for each proof: three records without proofs
  // give 6, and one with three proofs gives 5.
  EXPECT_EQ(evidence::weight_sum(records), 6u);
  std::vector<Evidence> with_proofs{ev({}, {}, 3)};
  EXPECT_EQ(evidence::weight_sum(with_proofs), 5u);
}

TEST(Selection, CheckVoteBatchFindsNothingInEmptyOrBadPairs) {
  EXPECT_FALSE(evidence::check_vote_batch({}, regtest()));
  IndexedVote same;  // identical votes do not conflict
  EXPECT_FALSE(evidence::check_vote_batch({{same, same}}, regtest()));
}

// An entry counts once the height reaches its own height plus stake_age. At 100 + stake_age the
// entry of height 100 is just ripe and that of 101 is one block short; at 99 + stake_age the first
// isn't ripe either.
TEST(Selection, MaturedEntries) {
  const NetworkParams& p = regtest();
  StakeEntry young, ripe, never;
  young.height = 101;
  ripe.height = 100;
  // So close to the top of the range that adding the stake age could wrap round to a small number
  // and make the entry look ripe.
  never.height = UINT64_MAX - 1;
  auto kept = stake::matured_entries({young, ripe, never}, 100 + p.stake_age, p);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], ripe);
  EXPECT_TRUE(stake::matured_entries({ripe}, 99 + p.stake_age, p).empty());
  EXPECT_TRUE(stake::matured_entries({never}, UINT64_MAX - 1, p).empty());
}

// The sum must equal the sizes of the separate encodings, with no allowance for a list around
// them; the second form adds the evidence records to the attestations.
TEST(Selection, EncodedSizeSum) {
  Attestation a;
  Evidence e = ev({key(1)}, {key(1)});
  std::vector<Attestation> as{a, a};
  std::vector<Evidence> es{e};
  EXPECT_EQ(attestation::encoded_size_sum(as), 2 * a.encode().size());
  EXPECT_EQ(attestation::encoded_size_sum(as, es), 2 * a.encode().size() + e.encode().size());
}

}  // namespace
}  // namespace solvenby
