// ChainView: the read side of the chain state, as the node's readers, the
// console and the serving code take it. A view is one pointer to a
// ChainState; each operation is the state's operation of the same name
// (chain_state.h has what it returns and its errors), inlined, so a view
// costs nothing on the hot paths. Nothing reachable through a view moves the
// tip, adds a block or writes the store; those go through the state's
// acceptance (add_block, choose_final, mark_invalid) and tip moves (commit).
//
// Thread-safety: a view is used under the node's chain lock, whose shared
// side Node::read_chain takes to hand one out (several views at once), or
// before the state is shared; its answers that are
// references or spans stay valid only while that lock is held. tip_board()
// and pow_context() give shared objects with their own rules, readable after
// the lock is let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chain/chain_state.h"

namespace solvenby {

class ChainView {
 public:
  // Implicit, so a ChainState is passed wherever a view is asked for.
  ChainView(const ChainState& state) : s_(&state) {}  // NOLINT: implicit by design
  // And on to the parts' helpers that take the record or the finality part.
  operator const ChainRecord&() const { return *s_; }    // NOLINT: implicit by design
  operator const ChainFinality&() const { return *s_; }  // NOLINT: implicit by design

  // ---- The active chain and the block index (memory only) ----
  const Hash256& tip() const { return s_->tip(); }
  std::uint64_t tip_height() const { return s_->tip_height(); }
  // `h` at most tip_height() (unchecked).
  const Hash256& active_id_at(std::uint64_t h) const { return s_->active_id_at(h); }
  const Hash256& genesis_id() const { return s_->genesis_id(); }
  std::span<const Hash256> active_ids() const { return s_->active_ids(); }
  const BlockIndex& block_index() const { return s_->block_index(); }
  // nullptr for an unindexed id.
  const IndexEntry* index_entry(const Hash256& id) const { return s_->index_entry(id); }
  bool contains_block(const Hash256& id) const { return s_->contains_block(id); }
  bool in_active_chain(const Hash256& id) const { return s_->in_active_chain(id); }
  std::optional<Hash256> ancestor_at_height(const Hash256& id, std::uint64_t height) const {
    return s_->ancestor_at_height(id, height);
  }
  std::vector<LaneEntry> recent_times(const Hash256& id, std::size_t count) const {
    return s_->recent_times(id, count);
  }
  template <class Set>
  void filter_unknown_ids(std::vector<Hash256>& ids, const Set& a, const Set& b,
                          const Set& c) const {
    s_->filter_unknown_ids(ids, a, b, c);
  }

  // ---- What the state was loaded with and its counts at the tip ----
  const NetworkParams& params() const { return s_->params(); }
  const ChainTotals& totals() const { return s_->totals(); }
  const FundTotals& fund_totals() const { return s_->fund_totals(); }
  std::uint64_t final_epoch_floor() const { return s_->final_epoch_floor(); }
  const std::optional<FinalityConflict>& finality_conflict() const {
    return s_->finality_conflict();
  }
  std::shared_ptr<const TipBoard> tip_board() const { return s_->tip_board(); }
  const std::shared_ptr<PowContext>& pow_context() const { return s_->pow_context(); }
  std::uint32_t block_version_for_height(std::uint64_t height) const {
    return s_->block_version_for_height(height);
  }
  std::vector<std::uint8_t> upgrade_signals() const { return s_->upgrade_signals(); }
  Result<MultiState, ChainError> pow_state_at(const Hash256& id) const {
    return s_->pow_state_at(id);
  }

  // ---- Stored records (errors: Store, Corrupt) ----
  Result<std::optional<Block>, ChainError> read_block(const Hash256& id) const {
    return s_->read_block(id);
  }
  Result<std::optional<Bytes>, ChainError> read_block_bytes(const Hash256& id) const {
    return s_->read_block_bytes(id);
  }
  Result<std::optional<Coin>, ChainError> read_coin(const OutPoint& op) const {
    return s_->read_coin(op);
  }
  Result<BlockHeader, ChainError> indexed_header(const Hash256& id) const {
    return s_->indexed_header(id);
  }
  Result<std::uint64_t, ChainError> issued_in_block(const Hash256& id) const {
    return s_->issued_in_block(id);
  }
  Result<std::optional<PowProof>, ChainError> stored_proof(const Hash256& id) const {
    return s_->stored_proof(id);
  }
  Result<std::optional<ServeVotes>, ChainError> read_block_summary(const Hash256& id) const {
    return s_->read_block_summary(id);
  }
  Result<std::optional<TxPageRecord>, ChainError> tx_page(const Hash256& id,
                                                          std::uint32_t page) const {
    return s_->tx_page(id, page);
  }
  Result<std::optional<StatePageRecord>, ChainError> state_page(const Hash256& id,
                                                                std::uint32_t page) const {
    return s_->state_page(id, page);
  }
  Result<std::optional<StatePageRecord>, ChainError> stake_chunk(const Hash256& root,
                                                                 std::uint32_t index) const {
    return s_->stake_chunk(root, index);
  }
  Result<std::optional<FinalitySnapshot>, ChainError> finality_snapshot_of_root(
      const Hash256& root) const {
    return s_->finality_snapshot_of_root(root);
  }

  // ---- Peer sync serving ----
  bool reaches_checkpoint(const Hash256& id) const { return s_->reaches_checkpoint(id); }
  std::vector<Hash256> block_locator() const { return s_->block_locator(); }
  std::vector<Hash256> ids_after_locator(std::span<const Hash256> locator,
                                         std::size_t limit) const {
    return s_->ids_after_locator(locator, limit);
  }
  Result<std::vector<HeaderWithProof>, ChainError> headers_with_proofs_after(
      std::span<const Hash256> locator, std::size_t limit, std::size_t byte_budget) const {
    return s_->headers_with_proofs_after(locator, limit, byte_budget);
  }

  // ---- Queries (finality, stakes, coins, rewards) ----
  Result<ChainState::StakingInfo, ChainError> staking_info() const { return s_->staking_info(); }
  Result<RewardLimits, ChainError> coinbase_rewards(std::span<const Vote> votes,
                                                    bool cancels_tip) const {
    return s_->coinbase_rewards(votes, cancels_tip);
  }
  Result<std::vector<std::pair<OutPoint, Coin>>, ChainError> coins_of_address(
      const Hash256& lock) const {
    return s_->coins_of_address(lock);
  }
  Result<bool, ChainError> votes_on_block(const Hash256& id) const {
    return s_->votes_on_block(id);
  }
  const Hash256& tip_filter_root() const { return s_->tip_filter_root(); }
  Result<std::uint64_t, ChainError> final_height() const { return s_->final_height(); }
  std::uint64_t final_height_of(std::uint64_t finalized_epoch) const {
    return s_->final_height_of(finalized_epoch);
  }
  Result<std::uint64_t, ChainError> tip_justified_epoch() const {
    return s_->tip_justified_epoch();
  }
  Result<std::uint64_t, ChainError> tip_epoch_weight() const { return s_->tip_epoch_weight(); }
  Result<std::shared_ptr<const FfgState>, ChainError> tip_finality_state() const {
    return s_->tip_finality_state();
  }
  Result<std::shared_ptr<const FfgState>, ChainError> finality_state_at(const Hash256& id) const {
    return s_->finality_state_at(id);
  }
  Result<std::vector<FinalityKey>, ChainError> burned_keys_sorted_at(const Hash256& id) const {
    return s_->burned_keys_sorted_at(id);
  }
  Result<bool, ChainError> finality_key_burned(const FinalityKey& key) const {
    return s_->finality_key_burned(key);
  }
  Result<ChainState::KeySet, ChainError> tip_justified_keys() const {
    return s_->tip_justified_keys();
  }
  Result<bool, ChainError> tip_committee_has_key(const FinalityKey& key) const {
    return s_->tip_committee_has_key(key);
  }
  Result<std::vector<ChainState::VoteSigner>, ChainError> check_finality_vote(
      const Attestation& attestation, bool verify_signature) const {
    return s_->check_finality_vote(attestation, verify_signature);
  }
  std::map<std::uint64_t, EpochCommittees> epoch_committees(const FfgState& state, std::uint64_t h,
                                                            const Hash256& id,
                                                            std::uint64_t id_height) const {
    return s_->epoch_committees(state, h, id, id_height);
  }
  Result<ChainState::EvidenceChoice, ChainError> admissible_evidence(
      std::vector<Evidence> pending) const {
    return s_->admissible_evidence(std::move(pending));
  }
  Result<std::optional<ChainState::AttestationDuty>, ChainError> attestation_duty(
      const FinalityKey& key) const {
    return s_->attestation_duty(key);
  }
  Result<std::shared_ptr<const StakeList>, ChainError> stake_snapshot_at(const Hash256& id) const {
    return s_->stake_snapshot_at(id);
  }
  Result<bool, ChainError> snapshot_active_at(const Hash256& id) const {
    return s_->snapshot_active_at(id);
  }
  Result<std::optional<StakeRootRecord>, ChainError> stake_root_record(std::uint64_t h) const {
    return s_->stake_root_record(h);
  }
  Result<std::vector<StakeEntry>, ChainError> all_stakes() const { return s_->all_stakes(); }
  Result<bool, ChainError> stake_reached_at_tip(const OutPoint& op) const {
    return s_->stake_reached_at_tip(op);
  }
  Result<DelegationState, ChainError> load_delegation_state() const {
    return s_->load_delegation_state();
  }

  // The state's const side, for the heavier read-only work the view does not
  // list (block templates, the pool's checks against the tip).
  const ChainState& state() const { return *s_; }

 private:
  const ChainState* s_;
};

}  // namespace solvenby
