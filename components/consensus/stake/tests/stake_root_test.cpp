/*
 * Checks how a set of stakes is reduced to one root. Each stake becomes a weighted leaf, node_hash
 * folds leaves pairwise while adding their weights, and build sorts the voting and remaining
 * stakes and puts both roots into a StakeRootRecord that root_v3 hashes. For paging, leaf_proof
 * gives one subtree root per 1,024 leaves, and verify_page ties a page to the record through those
 * roots. Small fixtures are held against fixed hashes; the paging tests compare the functions with
 * each other.
 */
#include "consensus/stake/stake_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/testing/stake_fixtures.h"

namespace solvenby {
namespace {

// Expected values come from tests/gen_stake_root_vectors.py, which computes
// them with Python's hashlib from the field layout alone.

Hash256 hx(const char* text) {
  // Bad hex marks the test as failed but still yields a zero hash, so the remaining comparisons
  // run.
  auto h = hashes::parse_hash_hex(text);
  EXPECT_TRUE(h.has_value()) << text;
  return h ? *h : Hash256{};
}

template <std::size_t N>
std::array<std::uint8_t, N> fill(std::uint8_t b) {
  std::array<std::uint8_t, N> a{};
  a.fill(b);
  return a;
}

// Every field distinct and non-zero, so a field out of place changes the hash.
StakeEntry fixture_entry(std::uint8_t i) {
  // The txid is filled with i, so a larger i also means a later outpoint; the tests use this to
  // hand over lists in a known wrong order. For i = 2 the amount is 2,000, the commission 200 and
  // the lock bytes 0x12.
  StakeEntry e;
  e.outpoint.txid.bytes = fill<32>(i);
  e.outpoint.index = 0x100u + i;
  // The high half is set on purpose: it lets a test show that the leaf keeps just the low 32 bits.
  e.height = (std::uint64_t{5} << 32) + i;
  e.amount = 1000u * i;
  e.lock.bytes = fill<32>(0x10 + i);
  e.voting_key = fill<33>(0x20 + i);
  e.voting_key[0] = 0x02;
  e.reward_lock.bytes = fill<32>(0x30 + i);
  e.effective_voting_key = fill<33>(0x40 + i);
  e.effective_voting_key[0] = 0x03;
  e.commission = static_cast<std::uint16_t>(100u * i);
  e.node_reward_lock.bytes = fill<32>(0x50 + i);
  e.finality_key = fill<48>(0x60 + i);
  e.deposit_signature = fill<96>(0x70 + i);
  return e;
}

RegistryRecord sample_registry() {
  RegistryRecord r;
  r.minted_total = 123456789;
  r.registry_hash.bytes = fill<32>(0xaa);
  r.node_count = 7;
  r.finality_root.bytes = fill<32>(0xbb);
  return r;
}

TEST(StakeRootTest, LeafHashesMatchIndependentLayout) {
  const char* expected[] = {
      "207000949ccd077f930472f654b54e807064762ebb98c847031dd25e612af593",
      "26a4eddca6c61906e0e0ada1e7b7595c92572c91fb336c0f001c33621a4692ba",
      "cc5f64e08a6fc9e63d596e4ff3d46074dbb5346740038f2aae63e924f58b5a3d",
  };
  for (std::uint8_t i = 1; i <= 3; ++i)
    EXPECT_EQ(stake_root::leaf_hash(fixture_entry(i)), hx(expected[i - 1])) << int(i);
}

// The leaf drops the upper half of the height, so two heights 2^32 apart hash alike. Changes to
// the commission and to the last signature byte must still show, the latter proving that hashing
// runs to the end of the leaf.
TEST(StakeRootTest, LeafTakesLowHeightBitsAndEveryField) {
  StakeEntry e = fixture_entry(1);
  const Hash256 base = stake_root::leaf_hash(e);
  StakeEntry low = e;
  low.height = 1;  // (5 << 32) + 1 has the same low 32 bits
  EXPECT_EQ(stake_root::leaf_hash(low), base);

  StakeEntry c = e;
  c.commission += 1;
  EXPECT_NE(stake_root::leaf_hash(c), base);
  StakeEntry f = e;
  f.deposit_signature[95] ^= 1;  // the last byte of the leaf
  EXPECT_NE(stake_root::leaf_hash(f), base);
}

TEST(StakeRootTest, WeightedTreeShapes) {
  std::vector<WeightedLeaf> leaves;
  for (std::uint8_t i = 1; i <= 3; ++i)
    leaves.push_back(stake_root::weighted_leaf(fixture_entry(i)));

  // No leaves is a valid tree with a zero hash and zero weight, distinct from the empty optional
  // that reports an overflow.
  auto none = stake_root::node_hash({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->hash.is_zero());
  EXPECT_EQ(none->weight, 0u);

  // A single leaf is its own root and is not hashed again. The paging tests depend on this for a
  // last page of one stake.
  auto one = stake_root::node_hash(std::span(leaves).first(1));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, leaves[0]);

  // node(node(A, B), C): C moves up at the first level.
  auto three = stake_root::node_hash(leaves);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->hash, hx("56e2e5e8334e1730b7bb80746ff378787b2e3324cefebba2b1ad9158b37a52b5"));
  // 1,000 + 2,000 + 3,000, the amounts of the three fixtures.
  EXPECT_EQ(three->weight, 6000u);
  // The two ways of computing the root must agree, both in hash and in weight.
  EXPECT_EQ(stake_root::node_hash_forward(leaves), three);
}

// The sum may reach the largest u64 but not pass it. 2^63 + 2^63 would wrap to 0, so a wrapped
// total could pass for an empty one; node_hash and leaf_proof return nothing instead, and build
// returns a failed record that has no root.
TEST(StakeRootTest, WeightOverflowGivesNoneAndFailsTheBuild) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t a, b;
    bool ok;
  } cases[] = {{kMax - 1, 1, true},
               {kMax, 1, false},
               {std::uint64_t{1} << 63, std::uint64_t{1} << 63, false}};
  for (const Case& c : cases) {
    StakeEntry x = fixture_entry(1), y = fixture_entry(2);
    x.amount = c.a;
    y.amount = c.b;
    std::vector<WeightedLeaf> leaves{stake_root::weighted_leaf(x), stake_root::weighted_leaf(y)};
    EXPECT_EQ(stake_root::node_hash(leaves).has_value(), c.ok) << c.a << "+" << c.b;
    EXPECT_EQ(stake_root::leaf_proof(leaves).has_value(), c.ok);
    std::vector<StakeEntry> voting{x, y};
    StakeRootRecord r = stake_root::build(voting, {}, 1, sample_registry());
    EXPECT_EQ(r.failed(), !c.ok);
    EXPECT_EQ(stake_root::root_of(r).has_value(), c.ok);
  }
}

TEST(StakeRootTest, BuiltRecordMatchesIndependentRoot) {
  // Given out of order: the build sorts both lists by outpoint.
  std::vector<StakeEntry> voting{fixture_entry(3), fixture_entry(1), fixture_entry(2)};
  std::vector<StakeEntry> rest{fixture_entry(5), fixture_entry(4)};
  StakeRootRecord r = stake_root::build(voting, rest, 1, sample_registry());
  ASSERT_FALSE(r.failed());
  // The same hash as the three-leaf tree above, although the stakes arrive as 3, 1, 2: the voting
  // root is node_hash over the sorted leaves.
  EXPECT_EQ(r.voting_root, hx("56e2e5e8334e1730b7bb80746ff378787b2e3324cefebba2b1ad9158b37a52b5"));
  EXPECT_EQ(r.voting_total, 6000u);
  EXPECT_EQ(r.voting_count, 3u);
  EXPECT_EQ(r.active, 1);
  EXPECT_EQ(r.rest_root, hx("8f896d779bf1b9b4d2770604c252280a5eb645ff76bd4f254772117de8f17092"));
  EXPECT_EQ(r.rest_count, 2u);
  EXPECT_EQ(r.registry, sample_registry());
  EXPECT_EQ(stake_root::root_v3(r),
            hx("553c2a6292c46657b9a3a4fa22e5f7a31362fb606a22d64431939124be6c5e35"));

  // One commission changed: another leaf, another root.
  voting[1].commission += 1;
  EXPECT_NE(stake_root::root_v3(stake_root::build(voting, rest, 1, sample_registry())),
            stake_root::root_v3(r));
}

// Having no voters is not a failure. The remaining stakes come in ascending order here and give
// the same root as the reversed pair in the test above.
TEST(StakeRootTest, EmptyVotingListWithRemainingStakes) {
  std::vector<StakeEntry> rest{fixture_entry(4), fixture_entry(5)};
  StakeRootRecord r = stake_root::build({}, rest, 0, sample_registry());
  ASSERT_FALSE(r.failed());
  EXPECT_TRUE(r.voting_root.is_zero());
  EXPECT_EQ(r.voting_total, 0u);
  EXPECT_EQ(r.voting_count, 0u);
  EXPECT_EQ(r.rest_count, 2u);
  EXPECT_EQ(r.rest_root, hx("8f896d779bf1b9b4d2770604c252280a5eb645ff76bd4f254772117de8f17092"));
}

TEST(StakeRootTest, RefusedStatesGiveFlagTwo) {
  const StakeEntry a = fixture_entry(1), b = fixture_entry(2), c = fixture_entry(3);
  StakeEntry a_again = a;
  // Uniqueness goes by outpoint alone, so an entry that differs in its amount still counts as a
  // repeat.
  a_again.amount += 5;  // same outpoint, other fields
  struct Case {
    const char* name;
    std::vector<StakeEntry> voting, rest;
    std::uint8_t active;
  } cases[] = {
      {"in both lists", {a, b}, {c, a_again}, 1},
      {"twice among voting", {a, b, a_again}, {c}, 1},
      {"twice among remaining", {b}, {a, c, a}, 0},
      {"flag not 0 or 1", {a}, {b}, 2},
  };
  // A repeat is refused within either list and across the two, and need not be adjacent in the
  // input: a, c, a fails as well. A failed record yields no root, so a caller cannot go on with a
  // hash of a refused state.
  for (const Case& k : cases) {
    StakeRootRecord r = stake_root::build(k.voting, k.rest, k.active, sample_registry());
    EXPECT_TRUE(r.failed()) << k.name;
    EXPECT_FALSE(stake_root::root_of(r)) << k.name;
  }
}

// An empty state has a fixed root. The voting root is zero, but the root of the remaining stakes
// and both registry hashes are not, so the fields cannot simply be zeroed to make an empty record.
TEST(StakeRootTest, EmptyStateMatchesIndependentRoot) {
  const RegistryRecord reg = stake_root::empty_registry();
  EXPECT_EQ(reg.minted_total, 0u);
  EXPECT_EQ(reg.node_count, 0u);
  EXPECT_EQ(reg.registry_hash,
            hx("578e276e05a522702642447144f99d8f0475cc4b62bab1b06526b5f29ce9e238"));
  EXPECT_EQ(reg.finality_root,
            hx("6d7e840ce7507108596bf92348b252894675a6695872b30b19aa8b139a14c0ad"));

  const StakeRootRecord e = stake_root::empty();
  EXPECT_TRUE(e.voting_root.is_zero());
  EXPECT_EQ(e.active, 0);
  EXPECT_EQ(e.rest_root, hx("457dbfc16a440a8193007dab2a8ccf6de8391d1407dec435e18cd737bcffcb65"));
  EXPECT_EQ(stake_root::root_v3(e),
            hx("d1d7ca0ef71454167315dc1283e280127270c3e90c97937304f97ec654ad1e36"));
  // The same as building from nothing.
  EXPECT_EQ(stake_root::build({}, {}, 0, reg), e);
}

TEST(StakeRootTest, RecordCodec) {
  std::vector<StakeEntry> voting{fixture_entry(1)};
  const StakeRootRecord r = stake_root::build(voting, {}, 1, sample_registry());
  const auto bytes = r.encode();
  ASSERT_EQ(bytes.size(), 157u);
  // 44 bytes come before the flag and 112 after it, 157 in all.
  EXPECT_EQ(bytes[44], 1);  // the flag's offset
  auto back = codec::decode_whole(ByteView(bytes), StakeRootRecord::decode);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);

  for (std::uint8_t flag : {2, 0xff}) {
    auto bad = bytes;
    bad[44] = flag;
    auto d = codec::decode_whole(ByteView(bad), StakeRootRecord::decode);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), DecodeError::invalid("active must be 0 or 1"));
    EXPECT_EQ(d.error().message(), "invalid value: active must be 0 or 1");
  }
  auto short_input = codec::decode_whole(ByteView(bytes).first(156), StakeRootRecord::decode);
  ASSERT_FALSE(short_input);
  EXPECT_EQ(short_input.error(), DecodeError::unexpected_end());
}

// 2,049 voting stakes: two whole pages and a page of one.
class StakePages : public ::testing::Test {
 protected:
  // Leaves have to be in outpoint order, because build sorts its input and the chunk roots would
  // otherwise belong to another tree. A failed assertion here keeps the test body from running.
  void SetUp() override {
    for (std::uint32_t n = 0; n < 2049; ++n)
      entries.push_back(testing_stakes::make_entry(n, 1000 + n, n));
    std::sort(entries.begin(), entries.end(),
              [](const StakeEntry& a, const StakeEntry& b) { return a.outpoint < b.outpoint; });
    for (const StakeEntry& e : entries) leaves.push_back(stake_root::weighted_leaf(e));
    record = stake_root::build(entries, {}, 1, sample_registry());
    auto p = stake_root::leaf_proof(leaves);
    ASSERT_TRUE(p);
    chunk_roots = *p;
  }
  // i must be 0, 1 or 2: beyond that the offset lies past the end and the subtraction wraps. Page
  // 2 starts at 2,048 and is cut to min(1,024, 1) = 1 entry. The span points into entries, which
  // must not change while it is in use.
  std::span<const StakeEntry> page(std::size_t i) const {
    const std::span<const StakeEntry> all(entries);
    return all.subspan(i * 1024, std::min<std::size_t>(1024, all.size() - i * 1024));
  }

  std::vector<StakeEntry> entries;
  std::vector<WeightedLeaf> leaves;
  StakeRootRecord record;
  std::vector<WeightedLeaf> chunk_roots;
};

// 1,024 is a power of two, so each full chunk is a complete subtree, and folding the chunk roots
// continues the same tree. Leaf 2,048 has no partner and moves up ten levels unchanged, which is
// why it appears as its own chunk root.
TEST_F(StakePages, ChunkRootsReduceToTheVotingRoot) {
  ASSERT_EQ(chunk_roots.size(), 3u);
  EXPECT_EQ(chunk_roots[2], leaves[2048]);  // a chunk of one leaf is that leaf
  EXPECT_EQ(chunk_roots[0], *stake_root::node_hash(std::span(leaves).first(1024)));
  auto all = stake_root::node_hash(chunk_roots);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->hash, record.voting_root);
  EXPECT_EQ(all->weight, record.voting_total);
  EXPECT_EQ(*all, *stake_root::node_hash(leaves));
}

TEST_F(StakePages, EveryPageVerifies) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(stake_root::verify_page(record, chunk_roots, i, page(i))) << i;
}

TEST_F(StakePages, TamperedPagesAndProofsAreRefused) {
  std::vector<StakeEntry> p0(page(0).begin(), page(0).end());

  auto amount = p0;
  // Changes both the hash and the weight of the chunk.
  amount[7].amount += 1;
  EXPECT_FALSE(stake_root::verify_page(record, chunk_roots, 0, amount));
  auto commission = p0;
  // The commission has no part in the weight, so only the hash can reveal this change.
  commission[1023].commission = 1;
  EXPECT_FALSE(stake_root::verify_page(record, chunk_roots, 0, commission));
  auto swapped = p0;
  // Same stakes and same total weight; only the position of two leaves differs.
  std::swap(swapped[3], swapped[4]);
  EXPECT_FALSE(stake_root::verify_page(record, chunk_roots, 0, swapped));
  auto missing = p0;
  missing.pop_back();
  EXPECT_FALSE(stake_root::verify_page(record, chunk_roots, 0, missing));

  EXPECT_FALSE(stake_root::verify_page(record, chunk_roots, 1, page(0)));  // wrong position
  // Three chunk roots allow positions 0 to 2. Position 3 must be refused, even with an empty page.
  EXPECT_FALSE(stake_root::verify_page(record, chunk_roots, 3, {}));

  // A chunk root changed in hash or weight, one dropped or one added.
  auto bad_hash = chunk_roots;
  // Page 0 still matches its own chunk root in this case and the next three. The refusal has to
  // come from folding the whole list of roots and comparing it with the record.
  bad_hash[1].hash.bytes[0] ^= 1;
  EXPECT_FALSE(stake_root::verify_page(record, bad_hash, 0, page(0)));
  auto bad_weight = chunk_roots;
  bad_weight[2].weight += 1;
  EXPECT_FALSE(stake_root::verify_page(record, bad_weight, 0, page(0)));
  auto fewer = chunk_roots;
  fewer.pop_back();
  EXPECT_FALSE(stake_root::verify_page(record, fewer, 0, page(0)));
  auto more = chunk_roots;
  more.push_back(chunk_roots[2]);
  EXPECT_FALSE(stake_root::verify_page(record, more, 0, page(0)));

  // A page forged to match a forged chunk root still fails the record.
  auto forged = p0;
  forged[0].amount += 1;
  auto forged_roots = chunk_roots;
  std::vector<WeightedLeaf> forged_leaves;
  for (const StakeEntry& e : forged) forged_leaves.push_back(stake_root::weighted_leaf(e));
  // The page now agrees with its chunk root, so comparing those two alone would accept it. Only
  // the record exposes the forgery.
  forged_roots[0] = *stake_root::node_hash(forged_leaves);
  EXPECT_FALSE(stake_root::verify_page(record, forged_roots, 0, forged));

  // The roots and totals remain correct, so the flag by itself must cause the refusal.
  StakeRootRecord failed = record;
  failed.active = StakeRootRecord::kFailed;
  EXPECT_FALSE(stake_root::verify_page(failed, chunk_roots, 0, page(0)));
}

}  // namespace
}  // namespace solvenby
