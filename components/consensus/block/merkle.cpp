/*
 * Turns a block's contents into leaf values, builds the Merkle root over them, and makes and
 * checks proofs for one transaction or for the body leaves at the end. tx_and_body_leaves fixes
 * the leaf order that the root, the proofs and verify_body_proof depend on. Builders climb level
 * by level with combine and collect siblings; checkers have no tree and replay the same climb from
 * the leaf count. A change to the pairing or the leaf order must therefore be made on both sides.
 */
#include "consensus/block/merkle.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/hashes.h"
#include "consensus/finality/finality_data.h"

namespace solvenby {
namespace merkle {
namespace {

// Tag prefixes computed once; each hash copies the prepared state.
const hashes::Sha256& leaf_prefix() {
  // The first call initialises it and the language makes other threads wait, so runs hashed side
  // by side can share it.
  static const hashes::Sha256 s = hashes::tagged_hasher("SLVB/merkle/leaf");
  return s;
}
const hashes::Sha256& node_prefix() {
  static const hashes::Sha256 s = hashes::tagged_hasher("SLVB/merkle/node");
  return s;
}

std::vector<Hash256> hash_leaves(std::span<const Hash256> values) {
  std::vector<Hash256> level;
  level.reserve(values.size());
  for (const Hash256& v : values) level.push_back(leaf_hash(v));
  return level;
}

// The next level up: pairs combined, an odd last node carried unchanged.
std::vector<Hash256> combine(const std::vector<Hash256>& level) {
  std::vector<Hash256> next;
  next.reserve((level.size() + 1) / 2);
  for (std::size_t i = 0; i + 1 < level.size(); i += 2)
    next.push_back(node_hash(level[i], level[i + 1]));
  if (level.size() % 2 == 1) next.push_back(level.back());
  return next;
}

}  // namespace

Hash256 leaf_hash(const Hash256& value) {
  hashes::Sha256 s = leaf_prefix();
  return s.update(value.bytes).finish();
}

Hash256 node_hash(const Hash256& left, const Hash256& right) {
  hashes::Sha256 s = node_prefix();
  return s.update(left.bytes).update(right.bytes).finish();
}

Hash256 root(std::span<const Hash256> leaves) {
  if (leaves.empty()) return Hash256{};
  std::vector<Hash256> level = hash_leaves(leaves);
  while (level.size() > 1) level = combine(level);
  return level.front();
}

Hash256 root(std::span<const Hash256> leaves, const parallel::Loop& loop) {
  // Runs of a power of two leaves, aligned: within one, pairs never cross
  // its edges, and a short last run's top is carried up as the odd last node
  // until the run's level.
  constexpr std::size_t kRun = 32;
  // An empty list also goes this way, so at least two runs remain below.
  if (!loop || leaves.size() <= kRun) return root(leaves);
  // Rounds up: 70 leaves give (70 + 31) / 32 = 3 runs, of 32, 32 and 6.
  const std::size_t runs = (leaves.size() + kRun - 1) / kRun;
  std::vector<Hash256> tops(runs);
  // Each call writes only its own slot, so no lock is needed; the loop must have finished every
  // run when it returns, since the tops are read next.
  loop(runs, [&](std::size_t k) {
    tops[k] = root(leaves.subspan(k * kRun, std::min(kRun, leaves.size() - k * kRun)));
  });
  while (tops.size() > 1) tops = combine(tops);
  return tops.front();
}

std::optional<std::vector<Hash256>> branch_for(std::span<const Hash256> leaves, std::size_t index) {
  if (index >= leaves.size()) return std::nullopt;
  std::vector<Hash256> branch;
  std::vector<Hash256> level = hash_leaves(leaves);
  while (level.size() > 1) {
    std::size_t sibling = index ^ 1;
    // With 5 leaves and index 4, the node is carried through the levels of 5 and 3, then sits at 1
    // in the level of 2, so the branch holds one hash.
    if (sibling < level.size()) branch.push_back(level[sibling]);
    level = combine(level);
    index /= 2;
  }
  return branch;
}

std::optional<Hash256> verify_leaf(const Hash256& value, std::uint64_t index,
                                   std::uint64_t leaf_count, std::span<const Hash256> branch) {
  if (index >= leaf_count) return std::nullopt;
  Hash256 h = leaf_hash(value);
  std::size_t used = 0;
  std::uint64_t count = leaf_count;
  while (count > 1) {
    std::uint64_t sibling = index ^ 1;
    if (sibling < count) {
      if (used == branch.size()) return std::nullopt;
      const Hash256& s = branch[used++];
      // An odd position is a right child, so its sibling is hashed on the left.
      h = (index & 1) ? node_hash(s, h) : node_hash(h, s);
    }
    index /= 2;
    // Rounds up like combine, without the overflow that count + 1 would have at the largest 64-bit
    // value.
    count = count / 2 + count % 2;
  }
  if (used != branch.size()) return std::nullopt;
  return h;
}

std::optional<Hash256> root_from_body(std::span<const Hash256> body, std::uint64_t leaf_count,
                                      std::span<const Hash256> left_siblings) {
  const std::uint64_t k = body.size();
  // Must come before the subtraction below, which would wrap if k were above the count.
  if (k == 0 || k > leaf_count || left_siblings.size() > block_limits::kMaxBodyBranch) {
    return std::nullopt;
  }
  std::vector<Hash256> level = hash_leaves(body);
  std::uint64_t n = leaf_count;
  std::uint64_t c = n - k;  // position of the level's first node in the tree
  std::size_t used = 0;
  // `level` holds the tree's nodes from position c to the end. With 7 leaves and a body of 4, c is
  // 3: a sibling in front gives 5 nodes from position 2, combined to 3 from position 1; a second
  // sibling gives 4 from position 0, then 2, then the root.
  while (n >= 2) {
    // Pairs start at even positions; without the sibling in front, combine would pair the wrong
    // nodes.
    if (c % 2 == 1) {
      if (used == left_siblings.size()) return std::nullopt;
      level.insert(level.begin(), left_siblings[used++]);
      c -= 1;
    }
    level = combine(level);
    c /= 2;
    n = n / 2 + n % 2;
  }
  if (used != left_siblings.size() || level.size() != 1) return std::nullopt;
  return level.front();
}

bool verify_body_proof(const BlockHeader& header, std::span<const Vote> votes,
                       const BlockSummary& summary) {
  // The order must be that of tx_and_body_leaves. The votes hash is made from the votes passed in,
  // which ties them to the header's root.
  std::vector<Hash256> body;
  body.reserve(5);
  body.push_back(summary.stake_changes.hash());
  if (summary.extensions_hash) body.push_back(*summary.extensions_hash);
  body.push_back(summary.attestations_hash);
  body.push_back(summary.evidence_hash);
  body.push_back(Block::votes_hash(votes));
  // A block has at least one transaction leaf before its body.
  if (body.size() >= summary.leaf_count) return false;
  auto r = root_from_body(body, summary.leaf_count, summary.body_branch);
  return r && *r == header.merkle_root;
}

}  // namespace merkle

// ---- the block's leaves and proofs ----

Hash256 StakeChanges::hash() const {
  return hashes::tagged_hash("SLVB/stake-change/v2", encode());
}

Hash256 Block::votes_hash(std::span<const Vote> votes) {
  codec::Writer w(4 + votes.size() * Vote::kEncodedSize);
  codec::write_len(w, votes.size());
  for (const Vote& v : votes) v.encode(w);
  return hashes::tagged_hash("SLVB/votes/v1", w.view());
}

Hash256 Block::extensions_hash(std::span<const ExtensionEntry> extensions) {
  hashes::Sha256 s = hashes::tagged_hasher("SLVB/block-ext/v1");
  codec::Writer w;
  codec::write_len(w, extensions.size());
  for (const ExtensionEntry& e : extensions) e.encode(w);
  return s.update(w.view()).finish();
}

std::vector<Hash256> Block::tx_and_body_leaves(const StakeChanges& changes) const {
  std::vector<Hash256> wtxids;
  wtxids.reserve(transactions.size() + 5);
  for (const Transaction& tx : transactions) wtxids.push_back(tx.wtxid());
  return tx_and_body_leaves(changes, std::move(wtxids));
}

std::vector<Hash256> Block::tx_and_body_leaves(const StakeChanges& changes,
                                               std::vector<Hash256> wtxids) const {
  // Transactions come first, so a transaction's index is also its leaf index, as tx_proof relies
  // on.
  std::vector<Hash256> leaves = std::move(wtxids);
  leaves.reserve(leaves.size() + 5);
  leaves.push_back(changes.hash());
  // Without extensions there is no leaf for them, and the body is four leaves instead of five.
  if (!extensions.empty()) leaves.push_back(extensions_hash(extensions));
  leaves.push_back(ffg::attestations_hash(attestations));
  leaves.push_back(ffg::evidence_hash(evidence));
  leaves.push_back(votes_hash(votes));
  return leaves;
}

Hash256 Block::merkle_root() const {
  return merkle::root(tx_and_body_leaves(stake_changes()));
}

std::optional<TxProof> Block::tx_proof(std::size_t index) const {
  // Bounded by the transactions, not the leaves: branch_for would accept the index of a body leaf
  // too.
  if (index >= transactions.size()) return std::nullopt;
  std::vector<Hash256> leaves = tx_and_body_leaves(stake_changes());
  if (leaves.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  auto branch = merkle::branch_for(leaves, index);
  if (!branch) return std::nullopt;
  return TxProof{std::move(*branch), static_cast<std::uint32_t>(leaves.size())};
}

std::optional<std::vector<Hash256>> Block::body_branch(std::span<const Hash256> leaves,
                                                       std::size_t body) {
  if (body == 0 || body > leaves.size()) return std::nullopt;
  std::vector<Hash256> out;
  std::vector<Hash256> level = merkle::hash_leaves(leaves);
  // Position of the first body node. For 7 leaves and a body of 4 it runs 3, 1, 0, recording
  // level[2] and then level[0], the order in which root_from_body takes them. The body ends at the
  // last leaf, so it needs no right siblings.
  std::size_t a = leaves.size() - body;
  while (level.size() > 1) {
    if (a % 2 == 1) out.push_back(level[a - 1]);
    level = merkle::combine(level);
    a /= 2;
  }
  return out;
}

BlockSummary Block::merkle_proofs() const {
  std::vector<Hash256> wtxids;
  wtxids.reserve(transactions.size() + 5);
  for (const Transaction& tx : transactions) wtxids.push_back(tx.wtxid());
  return merkle_proofs(std::move(wtxids));
}

BlockSummary Block::merkle_proofs(std::vector<Hash256> wtxids) const {
  BlockSummary s;
  s.stake_changes = stake_changes();
  std::vector<Hash256> leaves = tx_and_body_leaves(s.stake_changes, std::move(wtxids));
  // Must equal the number of leaves appended after the wtxids, or the branch starts at the wrong
  // position.
  const std::size_t body = body_leaf_count();
  // Counted from the end, the leaves are votes, evidence, attestations and extensions. The votes
  // hash is not stored, because the checker computes it from the votes.
  if (!extensions.empty()) s.extensions_hash = leaves[leaves.size() - 4];
  s.attestations_hash = leaves[leaves.size() - 3];
  s.evidence_hash = leaves[leaves.size() - 2];
  if (auto b = body_branch(leaves, body)) s.body_branch = std::move(*b);
  s.leaf_count = static_cast<std::uint32_t>(
      std::min<std::size_t>(leaves.size(), std::numeric_limits<std::uint32_t>::max()));
  return s;
}

}  // namespace solvenby
