// The attestation pool: limits, seen data, pruning, removal of what blocks
// carry, and aggregates made with blst that pass the consensus check.
#include "node/pools/attestation_pool.h"

#include <gtest/gtest.h>

#include "node/testing/finality_fixture.h"

namespace solvenby {
namespace {

using ffg_test::hash_of;
using pools_test::FinalityWorld;

// The tests drive an attestation pool through its public calls and read the result back through
// vote_count, votes, seen_by and has_member. Most feed it made-up keys and signatures, since
// adding a vote here needs no valid signature; the last two use a FinalityWorld, because selecting
// for a block must combine real ones. Votes are grouped by target epoch, committee and data, with
// members told apart by index, while seen data is kept apart from the votes, per key. K writes n
// big-endian into the first three bytes, so distinct n below 2^24 give distinct keys in ascending
// order.
FinalityKey K(std::uint32_t n) {
  FinalityKey k{};
  k[0] = static_cast<std::uint8_t>(n >> 16);
  k[1] = static_cast<std::uint8_t>(n >> 8);
  k[2] = static_cast<std::uint8_t>(n);
  return k;
}

// The source is the epoch before the target, except at target 0, where subtracting one would wrap
// the unsigned value. Different slot or block values give distinct data under the same target
// epoch.
AttestationData data(std::uint64_t target, std::uint64_t slot = 0, std::uint8_t block = 0) {
  AttestationData d;
  d.slot = slot;
  d.source_epoch = target == 0 ? 0 : target - 1;
  d.target_epoch = target;
  d.target_block = hash_of(block);
  return d;
}

// The aggregation bits stay at their default because add_vote takes the member index and bit
// length as separate arguments. The filled signature only serves to recognise a vote later.
Attestation vote_of(const AttestationData& d, std::uint32_t committee = 0, std::uint8_t sig = 1) {
  Attestation a;
  a.committee_index = committee;
  a.data = d;
  a.signature.fill(sig);
  return a;
}

TEST(AttestationPool, VoteLimitAndDuplicates) {
  AttestationPool pool;
  // Targets alternate between 3 and 4, so each holds half of the votes, and the distinct member
  // indices keep any vote from being a duplicate.
  for (std::uint64_t i = 0; i < AttestationPool::kMaxVotes; ++i) {
    ASSERT_TRUE(pool.add_vote(vote_of(data(3 + i % 2), 0), K(i), i, 65'536));
  }
  EXPECT_EQ(pool.vote_count(), AttestationPool::kMaxVotes);
  EXPECT_FALSE(pool.add_vote(vote_of(data(9)), K(1), 0, 8));
  EXPECT_FALSE(pool.votes().contains(VoteKey{9, 0, data(9)}));  // a refusal changes nothing
  // K(0) voted once, at i = 0 with target 3, so exactly one place becomes free and the vote
  // refused above now fits.
  pool.remove_included(K(0), data(3));
  EXPECT_EQ(pool.vote_count(), AttestationPool::kMaxVotes - 1);
  EXPECT_TRUE(pool.add_vote(vote_of(data(9)), K(1), 0, 8));
  pool.prune(5);  // drops target epoch 3
  // What remains is the half with target 4 plus the one vote for target 9. The vote removed
  // earlier had target 3, so it doesn't lower this count.
  EXPECT_EQ(pool.vote_count(), AttestationPool::kMaxVotes / 2 + 1);

  AttestationPool dup;
  EXPECT_TRUE(dup.add_vote(vote_of(data(3), 0, 1), K(1), 3, 16));
  // The member index decides what a duplicate is: index 3 is taken, so another key and signature
  // are refused and the first vote stays. The bit length still grows from 16 to 24.
  EXPECT_FALSE(dup.add_vote(vote_of(data(3), 0, 2), K(2), 3, 24));
  const VoteGroup& g = dup.votes().at(VoteKey{3, 0, data(3)});
  EXPECT_EQ(g.members.at(3).key, K(1));
  EXPECT_EQ(g.members.at(3).signature[0], 1);
  EXPECT_EQ(g.bit_len, 24u);  // set before the duplicate test
  EXPECT_TRUE(dup.has_member(VoteKey{3, 0, data(3)}, 3));
  EXPECT_FALSE(dup.has_member(VoteKey{3, 1, data(3)}, 3));
}

TEST(AttestationPool, SeenData) {
  AttestationPool pool;
  for (std::uint64_t slot = 1; slot <= 16; ++slot) pool.add(K(1), data(5, slot));
  pool.add(K(1), data(5, 3));  // already there
  EXPECT_EQ(pool.seen_by(K(1)).size(), 16u);
  pool.add(K(1), data(5, 17));
  const auto seen = pool.seen_by(K(1));
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_EQ(seen.front().slot, 2u);  // the lowest slot went
  EXPECT_EQ(seen.back().slot, 17u);
  EXPECT_TRUE(pool.seen_by(K(2)).empty());

  // A flood of data under fresh keys fills the record to its cap and no
  // further; a key with a full set still moves on to newer data.
  AttestationPool flood;
  // This key must lie outside the range of the next loop, so that it alone holds a full set of 16.
  for (std::uint64_t slot = 1; slot <= 16; ++slot) flood.add(K(999'999), data(5, slot));
  for (std::uint32_t i = 0; i < AttestationPool::kMaxSeenEntries; ++i) flood.add(K(i), data(5));
  // The cap counts entries while size() counts keys: 16 entries sit under one key, leaving room
  // for cap - 16 keys with one entry each. The last 16 keys of the loop are turned away.
  EXPECT_EQ(flood.seen().size(), AttestationPool::kMaxSeenEntries - 16 + 1);
  // K(0) has just one entry, so newer data would add to the total and is refused at the cap. The
  // full set below swaps out its lowest slot instead, which leaves the total unchanged.
  flood.add(K(0), data(6));
  EXPECT_EQ(flood.seen_by(K(0)).size(), 1u);
  flood.add(K(999'999), data(5, 40));
  EXPECT_EQ(flood.seen_by(K(999'999)).back().slot, 40u);
  EXPECT_EQ(flood.seen_by(K(999'999)).size(), 16u);
  flood.prune(10);  // everything below epoch 6 goes, and so do emptied keys
  EXPECT_TRUE(flood.seen().empty());
  // Pruning must give the room back as well: the same add that was refused at the cap now
  // succeeds.
  flood.add(K(0), data(6));
  EXPECT_EQ(flood.seen_by(K(0)).size(), 1u);
}

TEST(AttestationPool, Prune) {
  struct Case {
    std::uint64_t epoch;
    std::vector<std::uint64_t> groups_kept;  // target epochs
    std::vector<std::uint64_t> seen_kept;
  };
  // Votes survive from target epoch - 1 and seen data from epoch - 4. At epoch 5 that keeps groups
  // from 4 and seen data from 1; at epoch 8 the bounds are 7 and 4, so no group is left. Epochs 0
  // and 1 check that the subtraction doesn't wrap and drop everything.
  const Case cases[] = {
      {0, {0, 1, 3, 4, 6}, {0, 1, 3, 4, 6}},
      {1, {0, 1, 3, 4, 6}, {0, 1, 3, 4, 6}},
      {5, {4, 6}, {1, 3, 4, 6}},
      {8, {}, {4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch);
    AttestationPool pool;
    for (std::uint64_t t : {0, 1, 3, 4, 6}) {
      pool.add_vote(vote_of(data(t)), K(1), 0, 8);
      pool.add(K(1), data(t));
    }
    pool.prune(c.epoch);
    std::vector<std::uint64_t> groups, seen;
    for (const auto& [k, g] : pool.votes()) groups.push_back(k.target_epoch);
    for (const auto& d : pool.seen_by(K(1))) seen.push_back(d.target_epoch);
    EXPECT_EQ(groups, c.groups_kept);
    EXPECT_EQ(seen, c.seen_kept);
    EXPECT_EQ(pool.vote_count(), c.groups_kept.size());
  }
}

TEST(AttestationPool, RemoveIncluded) {
  AttestationPool pool;
  pool.add_vote(vote_of(data(4), 0), K(1), 0, 8);
  pool.add_vote(vote_of(data(4), 0), K(2), 1, 8);
  pool.add_vote(vote_of(data(4), 1), K(1), 5, 8);  // same data, other committee
  pool.add_vote(vote_of(data(4, 0, 7), 0), K(1), 0, 8);  // other data
  // Removal goes by key and data across committees, so K(1) leaves both index 0 of committee 0 and
  // index 5 of committee 1. K(2) and the vote for other data stay.
  pool.remove_included(K(1), data(4));
  EXPECT_EQ(pool.vote_count(), 2u);
  EXPECT_TRUE(pool.has_member(VoteKey{4, 0, data(4)}, 1));
  EXPECT_FALSE(pool.has_member(VoteKey{4, 0, data(4)}, 0));
  EXPECT_FALSE(pool.votes().contains(VoteKey{4, 1, data(4)}));  // emptied, deleted
  EXPECT_TRUE(pool.has_member(VoteKey{4, 0, data(4, 0, 7)}, 0));
}

// Only the members an aggregate's bits name leave (not one beyond its bits,
// nor another committee's or another data's), and they are kept out until
// clear_refused.
TEST(AttestationPool, ARefusedAggregateTakesOutTheMembersItNames) {
  AttestationPool pool;
  for (std::uint64_t i : {0u, 1u, 2u, 9u}) pool.add_vote(vote_of(data(4), 0), K(i), i, 16);
  pool.add_vote(vote_of(data(4), 1), K(7), 0, 16);        // other committee
  pool.add_vote(vote_of(data(4, 0, 7), 0), K(8), 0, 16);  // other data
  Attestation refused = vote_of(data(4), 0);
  // Eight bits cover indices 0 to 7, so member 9 lies past the end and must be left alone.
  refused.aggregation_bits = *ffg::bits_from_indices(8, std::vector<std::uint32_t>{0, 2});
  pool.refuse_aggregate(refused);
  EXPECT_EQ(pool.vote_count(), 4u);
  const VoteKey group{4, 0, data(4)};
  std::vector<std::uint64_t> left;
  for (const auto& [index, m] : pool.votes().at(group).members) left.push_back(index);
  EXPECT_EQ(left, (std::vector<std::uint64_t>{1, 9}));
  EXPECT_TRUE(pool.has_member(VoteKey{4, 1, data(4)}, 0));
  EXPECT_TRUE(pool.has_member(VoteKey{4, 0, data(4, 0, 7)}, 0));
  // Held when offered again, and not added.
  EXPECT_TRUE(pool.has_member(group, 0));
  EXPECT_FALSE(pool.add_vote(vote_of(data(4), 0), K(0), 0, 16));
  EXPECT_FALSE(pool.add_vote(vote_of(data(4), 0), K(2), 2, 16));
  pool.clear_refused();
  // The refusal alone made has_member answer true; the vote itself was already gone, so after
  // clearing, the member counts as absent and can be added again.
  EXPECT_FALSE(pool.has_member(group, 0));
  EXPECT_TRUE(pool.add_vote(vote_of(data(4), 0), K(0), 0, 16));
  EXPECT_EQ(pool.vote_count(), 5u);
  // A whole group refused goes.
  refused.committee_index = 1;
  refused.aggregation_bits = *ffg::bits_from_indices(8, std::vector<std::uint32_t>{0});
  pool.refuse_aggregate(refused);
  EXPECT_FALSE(pool.votes().contains(VoteKey{4, 1, data(4)}));
  EXPECT_EQ(pool.vote_count(), 4u);
}

TEST(AttestationPool, AggregatesPassTheConsensusCheck) {
  const FinalityWorld world;
  AttestationPool pool;
  // Committee 0 holds validators 0, 3, 6, 9; committee 1 holds 1, 4, 7, 10.
  for (std::uint32_t index : {0u, 1u}) {
    const std::uint32_t size = static_cast<std::uint32_t>(world.committees[index].size());
    for (std::uint32_t pos = 0; pos < size; ++pos) {
      const Attestation v = world.single_vote(index, pos);
      // Each single vote is checked first, so a later failure points at the aggregation and not at
      // its inputs.
      ASSERT_TRUE(world.check(v)) << world.check(v).error().text;
      const FinalityKey k = world.key(world.committees[index][pos]);
      ASSERT_TRUE(pool.add_vote(v, k, pos, 8 * v.aggregation_bits.size()));
    }
  }
  const auto use_all = [](std::uint64_t, std::uint32_t, const AttestationData&, std::uint64_t) {
    return true;
  };
  const auto aggregates = pool.select_for_block(use_all);
  ASSERT_EQ(aggregates.size(), 2u);
  for (const auto& a : aggregates) {
    auto signers = world.check(a.attestation);
    ASSERT_TRUE(signers) << signers.error().text;
    const auto& committee = world.committees[a.attestation.committee_index];
    EXPECT_EQ(*signers, committee);
    ASSERT_EQ(a.keys.size(), committee.size());
    // Keys must line up with the signers by position, not merely form the same set.
    for (std::size_t i = 0; i < committee.size(); ++i) EXPECT_EQ(a.keys[i], world.key(committee[i]));
  }
  // A predicate leaving members out gives an aggregate of the others only.
  const auto some = pool.select_for_block(
      [](std::uint64_t, std::uint32_t c, const AttestationData&, std::uint64_t m) {
        // Position 1 of committee 0 is validator 3, which leaves 0, 6 and 9. Committee 1 has no
        // member left and yields no aggregate.
        return c == 0 && m != 1;
      });
  ASSERT_EQ(some.size(), 1u);
  auto signers = world.check(some[0].attestation);
  ASSERT_TRUE(signers);
  EXPECT_EQ(*signers, (std::vector<std::uint32_t>{0, 6, 9}));
}

TEST(AttestationPool, BitsAndSingleVotes) {
  const FinalityWorld world(3);
  const AttestationData d = world.duty(0);
  AttestationPool pool;
  // Indices are added out of order to show that the output is sorted. Each is a multiple of 3, so
  // m % 3 picks validator 0 every time and its key appears three times.
  for (std::uint32_t m : {9u, 0u, 3u}) {
    Attestation v = vote_of(d);
    v.signature = world.sign(m % 3, d);
    pool.add_vote(v, world.key(m % 3), m, 16);
  }
  const auto aggregates = pool.select_for_block(
      [](std::uint64_t, std::uint32_t, const AttestationData&, std::uint64_t) { return true; });
  ASSERT_EQ(aggregates.size(), 1u);
  // Bit i sits in byte i / 8 with value 1 << (i % 8): members 0 and 3 give 0x01 + 0x08 = 0x09, and
  // member 9 gives 0x02 in the second byte.
  EXPECT_EQ(aggregates[0].attestation.aggregation_bits, (Bytes{0x09, 0x02}));
  EXPECT_EQ(aggregates[0].keys,
            (std::vector<FinalityKey>{world.key(0), world.key(0), world.key(0)}));

  const auto singles = pool.pending_votes();
  ASSERT_EQ(singles.size(), 3u);
  // Single votes keep the group's full length of 16 bits, hence the trailing zero byte for member
  // 0.
  EXPECT_EQ(singles[0].first.aggregation_bits, (Bytes{0x01, 0x00}));
  EXPECT_EQ(singles[1].first.aggregation_bits, (Bytes{0x08, 0x00}));
  EXPECT_EQ(singles[2].first.aggregation_bits, (Bytes{0x00, 0x02}));
  EXPECT_EQ(singles[0].first.signature, world.sign(0, d));

  // A signature that is not a point of the group spoils only its group.
  AttestationPool bad;
  bad.add_vote(vote_of(d), world.key(0), 0, 8);  // all-ones bytes
  EXPECT_TRUE(bad.select_for_block([](std::uint64_t, std::uint32_t, const AttestationData&,
                                      std::uint64_t) { return true; })
                  .empty());
  // Selection doesn't remove the vote it could not aggregate.
  EXPECT_EQ(bad.vote_count(), 1u);
}

}  // namespace
}  // namespace solvenby
