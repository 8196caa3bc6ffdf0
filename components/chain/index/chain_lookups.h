// Ancestor, committee and header lookups for the chain rules. They read only
// the chain state's memory (ChainMemory: active chain and block index),
// never the store.
// A block on the active chain answers in constant time; others walk parent
// links, one hash lookup per step, ending at the first missing id.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "chain/index/block_index.h"
#include "common/hash256.h"
#include "consensus/block/block.h"
#include "consensus/finality/ffg_committee.h"

namespace solvenby {

// Questions about the branch that ends at `id`, of height `height`.
struct AncestorWalker {
  ChainMemory memory;
  Hash256 id;
  std::uint64_t height = 0;
};

namespace chain_lookup {
// The id at height k on the walker's branch; none above its height or when
// the walk meets an unindexed id.
std::optional<Hash256> ancestor_id_at(const AncestorWalker& w, std::uint64_t k);
// The work_hash of that ancestor's index entry.
std::optional<Hash256> ancestor_work_hash(const AncestorWalker& w, std::uint64_t k);
}  // namespace chain_lookup

// The branch ending at one block, as the finality and justification rules
// ask about it: ids and draw seeds of its ancestors.
class BranchChainView final : public FfgChainView {
 public:
  BranchChainView(ChainMemory memory, const Hash256& id, std::uint64_t h) : w_{memory, id, h} {}
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    return chain_lookup::ancestor_id_at(w_, height);
  }
  std::optional<Hash256> draw_seed_at(std::uint64_t height) const override {
    return chain_lookup::ancestor_work_hash(w_, height);
  }

 private:
  AncestorWalker w_;
};

// The committees of each epoch, as validator indexes.
using CommitteeMap = std::map<std::uint64_t, std::vector<std::vector<std::uint32_t>>>;

// A copy of committee `n` of `epoch`; none for an unknown epoch or an n at or
// above its committee count. Holds a reference: the map must outlive it.
class CommitteeLookup {
 public:
  explicit CommitteeLookup(const CommitteeMap& map) : map_(map) {}
  std::optional<std::vector<std::uint32_t>> operator()(std::uint64_t epoch, std::uint64_t n) const;

 private:
  const CommitteeMap& map_;
};

// SHA-256d of the header followed by its proof.
Hash256 header_with_proof_digest(const HeaderWithProof& h);

}  // namespace solvenby
