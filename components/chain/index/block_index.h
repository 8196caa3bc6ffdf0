// The chain state's memory as the lookups read it: the block index and the
// active chain by height. Plain containers; ChainState (chain_state.h)
// owns them, and the view below lets the rules below the state read them
// without the rest of it.
#pragma once

#include <cstddef>
#include <span>
#include <unordered_map>
#include <vector>

#include "chain/store/chain_records.h"
#include "common/hash256.h"

namespace solvenby {

// A hash of block ids keyed per process, so that chosen ids cannot pile up
// in one bucket of the index.
struct BlockIdHasher {
  std::size_t operator()(const Hash256& id) const noexcept;
};

using BlockIndex = std::unordered_map<Hash256, IndexEntry, BlockIdHasher>;

// The active chain (ids by height, genesis first) and the block index of one
// chain state. It points into the state, so it answers as the state is when
// asked, under the same lock rule, and must not outlive it.
class ChainMemory {
 public:
  ChainMemory(const std::vector<Hash256>& active_chain, const BlockIndex& block_index)
      : active_chain_(&active_chain), block_index_(&block_index) {}
  std::span<const Hash256> active_ids() const { return *active_chain_; }
  const BlockIndex& block_index() const { return *block_index_; }

 private:
  const std::vector<Hash256>* active_chain_;
  const BlockIndex* block_index_;
};

}  // namespace solvenby
