/*
 * Pins down how a block is identified and how its contents are committed to by a Merkle root. Some
 * tests compare ids and roots with fixed digests; the others build trees and proofs and check them
 * against each other. values() supplies raw leaves for the tree tests, while block_with() supplies
 * whole blocks whose header already holds the matching root, so the proof tests can verify against
 * b.header. The tampering tests start from a proof that verifies and alter one part at a time.
 */
#include "consensus/block/merkle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hex.h"
#include "common/worker_pool.h"
#include "consensus/finality/finality_data.h"
#include "consensus/testing/block_fixtures.h"

namespace solvenby {
namespace {

using namespace block_fixtures;

// Expected values in this file were computed independently with Python's
// hashlib from the header layout and the tag definitions.

TEST(BlockIds, VersionLowByteChoosesThePlainOrTaggedId) {
  struct Case {
    std::uint32_t version;
    const char* id;
  } cases[] = {
      {4, "c176024bd0866e3b24b06b8a86330a551d5a3c17e1739837aa76570ea79adda2"},
      {5, "84907427de31cfd1acf1491e01cd8aa6e5459de520c1560c0759a5a5f3d8aa03"},
      {260, "4bd3e25c230e71b6c42e876dcd28b6e00de693ff433d2ae73ba7cb9746fba935"},  // low byte 4
      {261, "fdf99d1c2af853506a9bcee58b82d1901d4d21824b632959832c000f34480897"},  // low byte 5
  };
  // The blocks below keep their default proof, so the tagged ids rest on this digest. If it fails
  // together with the version 5 row, look at the proof encoding before the id code.
  EXPECT_EQ(PowProof{}.hash().hex(),
            "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
  for (const Case& c : cases) {
    Block b;
    b.header = header();
    b.header.version = c.version;
    EXPECT_EQ(b.id().hex(), c.id) << c.version;
    // Runs for 4 and 260 (0x104). Their ids still differ from each other because the full version
    // is part of the hashed header.
    if ((c.version & 0xFF) == 4) {
      EXPECT_EQ(b.id(), b.header.hash());
    }
  }
}

// The id can be reached from a whole block, from header plus proof, or from header plus proof hash
// in two ways. A caller holding only the proof hash must arrive at the same id as one holding the
// proof.
TEST(BlockIds, AllFourFormsAgreeAndVersionFiveCoversTheProof) {
  for (std::uint32_t version : {4u, 5u, 6u}) {
    Block b;
    b.header = header();
    b.header.version = version;
    AuxPow a;
    a.coinbase = {1, 2, 3};
    b.proof = PowProof{a};
    const Hash256 id = b.id();
    EXPECT_EQ(Block::id_from_parts(HeaderWithProof{b.header, b.proof}), id);
    EXPECT_EQ(BlockHeader::id_with_proof_hash(HeaderWithProofHash{b.header, b.proof.hash()}), id);
    EXPECT_EQ(b.header.id_from_proof_hash(b.proof.hash()), id);
    EXPECT_EQ(b.proof.hash(), hashes::sha256(b.proof.encode()));

    // The header is shared by both blocks, so a change of id can come from the proof alone.
    // b.proof holds its own copy of a, which is why extending a here leaves b as it was.
    Block other = b;
    a.coinbase.push_back(4);
    other.proof = PowProof{a};
    if (version == 4) {
      EXPECT_EQ(other.id(), id);
    } else {
      // Version 6 is in the list to show that the proof is covered for a low byte other than 5 as
      // well.
      EXPECT_NE(other.id(), id) << version;
    }
  }
}

// Leaf i depends on i and not on n, so a shorter list is a prefix of a longer one. These are raw
// values: the tree applies leaf_hash() to them itself.
std::vector<Hash256> values(std::size_t n) {
  std::vector<Hash256> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(hash_of("leaf " + std::to_string(i)));
  return out;
}

TEST(MerkleTree, RootsMatchIndependentComputation) {
  // An empty list has the all-zero hash as its root. A single value is still passed through
  // leaf_hash(), so the root of one leaf differs from the value itself.
  EXPECT_EQ(merkle::root({}), Hash256{});
  auto one = values(1);
  EXPECT_EQ(merkle::root(one), merkle::leaf_hash(one[0]));
  EXPECT_NE(merkle::root(one), one[0]);
  struct Case {
    std::size_t n;
    const char* root;
  } cases[] = {
      {1, "5c0b88f652bea89b7226d18a65179b099b0f0777fa6264287db33d6eec22b6d3"},
      {2, "c5a9d85d86a6af66620bd2cd35fbc6304e4418830dc8a9881a603bfad1a69a36"},
      {5, "ced6a047c9c635046abcef61570646952304047cbcf922017734239e7a9bf6d1"},
      {7, "1eb238ab0d60e3e55337017e077000382309e073a999abd87d54cf7ed2def29d"},
  };
  for (const Case& c : cases) EXPECT_EQ(merkle::root(values(c.n)).hex(), c.root) << c.n;
}

// The root built on a pool is the serial root, for leaf counts around the
// runs it splits the leaves into (a short last run included) and pools
// smaller and larger than the number of runs.
TEST(MerkleTree, PooledRootIsTheSerialRoot) {
  for (std::size_t threads : {1u, 3u, 15u}) {
    WorkerPool pool(threads, "test");
    // Adapts the pool to the loop type root() accepts. It refers to pool, so it must not outlive
    // this iteration.
    const parallel::Loop loop = [&](std::size_t n, const std::function<void(std::size_t)>& f) {
      pool.parallel_for(n, f);
    };
    for (std::size_t n : {0u, 1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 97u, 516u, 1025u}) {
      const auto v = values(n);
      EXPECT_EQ(merkle::root(v, loop), merkle::root(v)) << n << " leaves on " << threads;
    }
  }
}

TEST(MerkleTree, OddLastNodeIsCarriedUpNotPaired) {
  // Five leaves: the fifth rises unchanged twice and pairs at the third level.
  auto v = values(5);
  Hash256 l[5];
  for (int i = 0; i < 5; ++i) l[i] = merkle::leaf_hash(v[i]);
  // Covers leaves 0 to 3. The levels hold 5, 3, 2 and 1 nodes, and l[4] meets its first sibling
  // when two are left.
  Hash256 left = merkle::node_hash(merkle::node_hash(l[0], l[1]), merkle::node_hash(l[2], l[3]));
  EXPECT_EQ(merkle::root(v), merkle::node_hash(left, l[4]));
  auto branch = merkle::branch_for(v, 4);
  ASSERT_TRUE(branch);
  // A level where the node has no sibling adds nothing to the branch, so lengths vary within one
  // tree: leaf 4 needs one hash here, while leaf 0 needs three.
  EXPECT_EQ(*branch, std::vector<Hash256>{left});
}

TEST(MerkleTree, EveryBranchVerifiesAndTamperingIsCaught) {
  for (std::size_t n = 1; n <= 17; ++n) {
    auto v = values(n);
    const Hash256 root = merkle::root(v);
    // Index n is one past the last leaf, and both the prover and the verifier must refuse it.
    EXPECT_FALSE(merkle::branch_for(v, n));
    EXPECT_FALSE(merkle::verify_leaf(v[0], n, n, {}));
    for (std::size_t i = 0; i < n; ++i) {
      auto branch = merkle::branch_for(v, i);
      ASSERT_TRUE(branch);
      EXPECT_EQ(merkle::verify_leaf(v[i], i, n, *branch), root) << n << "/" << i;

      // One element too many is refused even though the prefix fits.
      auto longer = *branch;
      longer.push_back(root);
      EXPECT_FALSE(merkle::verify_leaf(v[i], i, n, longer));
      // A tree of one leaf has an empty branch, leaving no sibling to drop or bend.
      if (!branch->empty()) {
        auto shorter = *branch;
        shorter.pop_back();
        EXPECT_FALSE(merkle::verify_leaf(v[i], i, n, shorter));
        auto bent = *branch;
        bent[0].bytes[0] ^= 1;
        // Holds whether the verifier refuses the branch or rebuilds some other root; what matters
        // is that the true root does not come out.
        EXPECT_NE(merkle::verify_leaf(v[i], i, n, bent), root);
      }
      // With one leaf, (i + 1) % n is i again, so the position check would compare a correct
      // proof. For n = 5, moving leaf 0 to position 1 swaps the hashing order, and moving leaf 4
      // to position 0 gives a branch of the wrong length.
      if (n > 1) {
        Hash256 wrong = v[i];
        wrong.bytes[31] ^= 1;
        EXPECT_NE(merkle::verify_leaf(wrong, i, n, *branch), root);
        EXPECT_NE(merkle::verify_leaf(v[i], (i + 1) % n, n, *branch), root);
      }
    }
  }
}

// Keeps the first transaction of full_block() and adds txs - 1 spends with distinct inputs, so
// that their ids differ. The result has at least one transaction even for txs = 0.
Block block_with(std::size_t txs, bool extensions) {
  Block b = full_block();
  b.transactions.resize(1);
  for (std::size_t i = 1; i < txs; ++i) {
    b.transactions.push_back(spend({input(h(static_cast<std::uint8_t>(i)), 0)},
                                   {stake(i, h(static_cast<std::uint8_t>(i + 100)))}));
  }
  if (!extensions) b.extensions.clear();
  // Must come after the transactions and extensions are settled, since the proof tests compare
  // with this field. A caller that edits the body afterwards leaves it stale.
  b.header.merkle_root = b.merkle_root();
  return b;
}

TEST(BlockLeaves, OrderAndCountFollowTheBody) {
  Block b = block_with(1, false);
  b.votes.clear();
  StakeChanges c = b.stake_changes();
  auto leaves = b.tx_and_body_leaves(c);
  // One transaction and four body leaves. Transactions come first, so a transaction's index in the
  // block is also its leaf index.
  ASSERT_EQ(leaves.size(), 5u);
  EXPECT_EQ(leaves[0], b.transactions[0].wtxid());
  EXPECT_EQ(leaves[1], hashes::tagged_hash("SLVB/stake-change/v2", c.encode()));
  EXPECT_EQ(leaves[2], ffg::attestations_hash(b.attestations));
  EXPECT_EQ(leaves[3], ffg::evidence_hash(b.evidence));
  // An empty vote list still takes up a leaf, hashed over four zero bytes.
  EXPECT_EQ(leaves[4], hashes::tagged_hash("SLVB/votes/v1", Bytes(4, 0)));

  Block with_ext = b;
  // Extensions add one leaf directly after the stake changes, which moves attestations from index
  // 2 to 3 and the later leaves along with them.
  with_ext.extensions = {ExtensionEntry{9, {1, 2}}};
  auto ext_leaves = with_ext.tx_and_body_leaves(c);
  ASSERT_EQ(ext_leaves.size(), 6u);
  EXPECT_EQ(ext_leaves[2],
            hashes::tagged_hash("SLVB/block-ext/v1", *hex::decode("0100000009000000020000000102")));
  EXPECT_NE(with_ext.merkle_root(), b.merkle_root());
}

TEST(TxProofs, EveryTransactionProvesAgainstTheRoot) {
  for (bool ext : {false, true}) {
    for (std::size_t txs : {1, 2, 3, 4, 7, 12}) {
      Block b = block_with(txs, ext);
      for (std::size_t i = 0; i < txs; ++i) {
        auto p = b.tx_proof(i);
        ASSERT_TRUE(p);
        // The count spans the whole tree: 3 transactions give 7 leaves without extensions and 8
        // with them.
        EXPECT_EQ(p->leaf_count, txs + b.body_leaf_count());
        EXPECT_EQ(merkle::verify_leaf(b.transactions[i].wtxid(), i, p->leaf_count, p->branch),
                  b.header.merkle_root);
      }
      EXPECT_FALSE(b.tx_proof(txs));  // the first body leaf is no transaction
    }
  }
}

TEST(BodyProofs, SummariesVerifyAndTamperedOnesDoNot) {
  for (bool ext : {false, true}) {
    for (std::size_t txs : {1, 2, 3, 4, 5, 8, 13}) {
      Block b = block_with(txs, ext);
      BlockSummary s = b.merkle_proofs();
      const std::string at = std::to_string(txs) + (ext ? " with extensions" : "");
      EXPECT_EQ(s.leaf_count, txs + b.body_leaf_count()) << at;
      EXPECT_EQ(s.extensions_hash.has_value(), ext) << at;
      EXPECT_EQ(s.stake_changes, b.stake_changes()) << at;
      ASSERT_TRUE(merkle::verify_body_proof(b.header, b.votes, s)) << at;
      // The summary survives its own encoding.
      auto back = codec::decode_whole(s.encode(), BlockSummary::decode);
      ASSERT_TRUE(back);
      EXPECT_TRUE(merkle::verify_body_proof(b.header, b.votes, *back)) << at;

      // Takes its own copies, so a case can alter the summary or the votes without touching s or
      // b.
      auto refused = [&](BlockSummary t, std::vector<Vote> votes, const char* what) {
        EXPECT_FALSE(merkle::verify_body_proof(b.header, votes, t)) << at << ": " << what;
      };
      // Needs full_block() to carry at least two votes; with one, this list would equal the real
      // one and verify.
      refused(s, {b.votes[0]}, "a vote withheld");
      {
        BlockSummary t = s;
        // Alters the list whether or not the block stakes anything: an empty list gains an entry,
        // a filled one loses its last.
        if (t.stake_changes.staked.empty()) {
          t.stake_changes.staked.push_back(OutPoint{h(0x01), 0});
        } else {
          t.stake_changes.staked.pop_back();
        }
        refused(t, b.votes, "stake changes altered");
      }
      {
        BlockSummary t = s;
        t.attestations_hash.bytes[0] ^= 1;
        refused(t, b.votes, "attestations hash");
      }
      {
        BlockSummary t = s;
        // Flips the presence of the optional hash in both directions, which changes the number of
        // body leaves by one.
        if (t.extensions_hash) {
          t.extensions_hash.reset();
        } else {
          t.extensions_hash = h(0x01);
        }
        refused(t, b.votes, "extensions flag");
      }
      {
        BlockSummary t = s;
        t.leaf_count += 1;
        refused(t, b.votes, "leaf count");
      }
      if (!s.body_branch.empty()) {
        BlockSummary t = s;
        t.body_branch.back().bytes[5] ^= 1;
        refused(t, b.votes, "a sibling changed");
        // Starts again from the good summary so that the missing sibling is the sole defect.
        t = s;
        t.body_branch.pop_back();
        refused(t, b.votes, "a sibling missing");
      }
      {
        BlockSummary t = s;
        t.body_branch.push_back(h(0x42));
        refused(t, b.votes, "a sibling too many");
      }
    }
  }
}

TEST(BodyProofs, BoundsOfTheCheck) {
  std::vector<Hash256> body = values(4);
  EXPECT_FALSE(merkle::root_from_body({}, 5, {}));
  // Four body values cannot fit in three leaves. With exactly four they are the whole tree, and no
  // siblings are needed.
  EXPECT_FALSE(merkle::root_from_body(body, 3, {}));
  EXPECT_TRUE(merkle::root_from_body(body, 4, {}));
  EXPECT_EQ(*merkle::root_from_body(body, 4, {}), merkle::root(body));
  // A 32-bit leaf count gives a tree of at most 32 levels, so 33 siblings can never all be used.
  std::vector<Hash256> siblings(33, h(1));
  EXPECT_FALSE(merkle::root_from_body(body, 0xFFFFFFFFu, siblings));

  // A leaf count equal to the body values leaves no transaction: refused
  // even though the root rebuilds.
  Block b = block_with(1, false);
  BlockSummary s = b.merkle_proofs();
  BlockHeader fake = b.header;
  // Follows the body leaf order without extensions. Another order would fail on the root and never
  // reach the rule under test.
  std::vector<Hash256> only_body = {s.stake_changes.hash(), s.attestations_hash, s.evidence_hash,
                                    Block::votes_hash(b.votes)};
  fake.merkle_root = merkle::root(only_body);
  s.leaf_count = 4;
  s.body_branch.clear();
  EXPECT_FALSE(merkle::verify_body_proof(fake, b.votes, s));

  // The body size must lie between 1 and the number of leaves. A body filling the whole tree is
  // accepted here; the demand for a transaction is made by verify_body_proof().
  EXPECT_FALSE(Block::body_branch(values(6), 0));
  EXPECT_FALSE(Block::body_branch(values(6), 7));
  EXPECT_TRUE(Block::body_branch(values(6), 6));
}

}  // namespace
}  // namespace solvenby
