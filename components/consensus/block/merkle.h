// The block Merkle tree and its proofs.
//
// Leaves are 32-byte values, each hashed as tagged_hash("SLVB/merkle/leaf",
// v); two nodes combine as tagged_hash("SLVB/merkle/node", left || right);
// the last node of an odd level is carried up unchanged. The root of no
// leaves is 32 zero bytes.
//
// Nothing here fails with an error: building answers nothing for an index
// out of range, checking answers nothing (or false) for a proof that does
// not fit. Each level is built as a fresh list; no tree is kept. Pure and
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/hash256.h"
#include "consensus/block/block.h"
#include "consensus/primitives/parallel_loop.h"

namespace solvenby::merkle {

// The two hashes of the tree, exposed for proofs built elsewhere.
Hash256 leaf_hash(const Hash256& value);
Hash256 node_hash(const Hash256& left, const Hash256& right);

Hash256 root(std::span<const Hash256> leaves);
// The same root with the tree's lower levels built through `loop`: aligned
// runs of leaves reduced to their subtree roots side by side (a level of the
// tree above them is exactly those roots), the few levels above on the
// calling thread. An empty loop builds it all on the calling thread.
Hash256 root(std::span<const Hash256> leaves, const parallel::Loop& loop);

// The siblings of leaf `index`, bottom-up (a last node without a sibling adds
// none); nothing when index is not below the leaf count.
std::optional<std::vector<Hash256>> branch_for(std::span<const Hash256> leaves, std::size_t index);

// The root that `value` at `index` of a tree of `leaf_count` leaves and its
// branch give; nothing when the index is out of range, the branch runs out
// or has elements left over.
std::optional<Hash256> verify_leaf(const Hash256& value, std::uint64_t index,
                                   std::uint64_t leaf_count, std::span<const Hash256> branch);

// The root from the last k = body.size() leaf values of a tree of
// `leaf_count` leaves and the left siblings outside them, bottom-up; nothing
// when k is 0 or above the count, there are more than 32 siblings, or the
// siblings do not fit exactly.
std::optional<Hash256> root_from_body(std::span<const Hash256> body, std::uint64_t leaf_count,
                                      std::span<const Hash256> left_siblings);

// Whether the summary and the votes delivered with it belong to the block
// of `header`: its body leaves rebuild the header's Merkle root.
bool verify_body_proof(const BlockHeader& header, std::span<const Vote> votes,
                       const BlockSummary& summary);

}  // namespace solvenby::merkle
