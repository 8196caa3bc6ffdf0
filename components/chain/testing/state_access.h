// The chain state's internals for tests that set up a state the public
// operations cannot reach (a damaged index, a chain spliced by hand, a
// conflict recorded without its branch, a store written behind the state's
// back) or empty its caches. Tests that only read use the public operations.
// Same lock rule as the state: the test owns it, or holds the node's chain
// lock.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "chain/chain_state.h"

namespace solvenby::chain_testing {

struct ChainStateAccess {
  static std::vector<Hash256>& active_chain(ChainState& s) { return s.p_->record.active_chain_; }
  static BlockIndex& block_index(ChainState& s) { return s.p_->record.block_index_; }
  static ChainStore& store(ChainState& s) { return *s.p_->record.store_; }
  static const NetworkParams*& params(ChainState& s) { return s.p_->record.params_; }
  static ChainTotals& totals(ChainState& s) { return s.p_->record.totals_; }
  static std::uint64_t& final_epoch_floor(ChainState& s) { return s.p_->record.final_epoch_floor_; }
  static std::optional<FinalityConflict>& finality_conflict(ChainState& s) {
    return s.p_->record.finality_conflict_;
  }
  static std::set<Hash256>& conflict_forks_seen(ChainState& s) {
    return s.p_->record.acceptance_.conflict_forks_seen;
  }
  static BorrowCell<FinalityStateCache>& state_cache(ChainState& s) {
    return s.p_->record.finality_caches_.state;
  }
  static BorrowCell<FinalityStateCache>& branch_state_cache(ChainState& s) {
    return s.p_->record.finality_caches_.branch_state;
  }
  static auto& tip_state_cache(ChainState& s) { return s.p_->record.finality_caches_.tip_state; }
  static auto& snapshot_cache(ChainState& s) { return s.p_->record.finality_caches_.snapshot; }
  static TipMoveHooks& hooks(ChainState& s) { return s.p_->record.hooks_; }
};

}  // namespace solvenby::chain_testing
