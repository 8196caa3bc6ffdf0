/*
 * Answers ancestor questions from the active chain's array when the branch lies on it, and by
 * following parent ids through the block index when it doesn't.
 */
#include "chain/index/chain_lookups.h"

#include "common/hashes.h"

namespace solvenby {
namespace chain_lookup {

std::optional<Hash256> ancestor_id_at(const AncestorWalker& w, std::uint64_t k) {
  if (k > w.height) return std::nullopt;
  const std::span<const Hash256> chain = w.memory.active_ids();
  // If the branch's end is on the active chain, so are all its ancestors, and k is in range
  // because k <= height < size.
  if (w.height < chain.size() && chain[w.height] == w.id) return chain[k];
  Hash256 id = w.id;
  // From height 60 to 55 takes five steps. For k equal to the height there are none, and the
  // walker's own id comes back without an index lookup.
  for (std::uint64_t steps = w.height - k; steps > 0; --steps) {
    auto it = w.memory.block_index().find(id);
    if (it == w.memory.block_index().end()) return std::nullopt;
    id = it->second.header.prev_id;
  }
  return id;
}

std::optional<Hash256> ancestor_work_hash(const AncestorWalker& w, std::uint64_t k) {
  auto id = ancestor_id_at(w, k);
  if (!id) return std::nullopt;
  auto it = w.memory.block_index().find(*id);
  if (it == w.memory.block_index().end()) return std::nullopt;
  return it->second.work_hash;
}

}  // namespace chain_lookup

std::optional<std::vector<std::uint32_t>> CommitteeLookup::operator()(std::uint64_t epoch,
                                                                      std::uint64_t n) const {
  auto it = map_.find(epoch);
  if (it == map_.end() || n >= it->second.size()) return std::nullopt;
  return it->second[n];
}

Hash256 header_with_proof_digest(const HeaderWithProof& h) {
  codec::Writer w;
  h.encode(w);
  return hashes::sha256d(w.view());
}

}  // namespace solvenby
