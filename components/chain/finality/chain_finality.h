// ChainFinality: the finality record of the chain state and its stake
// snapshots, over the chain record: finality states by block (replayed from
// the nearest stored record, cached), the committees and duties of an
// epoch, vote and evidence checks, the final height, and the stake
// snapshots, stake roots and state pages of the voter periods.
// Reaches only the record and the store below it.
#pragma once

#include "chain/state/chain_record.h"

namespace solvenby {

class ChainFinality {
 public:
  explicit ChainFinality(ChainRecord& record) : rec_(record) {}
  ChainFinality(const ChainFinality&) = delete;
  ChainFinality& operator=(const ChainFinality&) = delete;

  // The values its operations answer, as the chain state names them
  // (ChainState::BlockFinalityStep, VoteSigner, AttestationDuty,
  // EvidenceChoice).
  struct BlockFinalityStep {
    std::shared_ptr<const FinalityEntry> entry;
    std::shared_ptr<const FfgState> snapshot;
  };
  struct VoteSigner {
    FinalityKey key{};
    bool participated = false;
    bool operator==(const VoteSigner&) const = default;
  };
  struct AttestationDuty {
    std::uint32_t position = 0;
    std::uint32_t committee_size = 0;
    Hash256 source_block{};
    std::uint64_t source_epoch = 0;
    Hash256 target_block{};
    std::uint64_t target_epoch = 0;
    std::uint64_t slot = 0;
    std::uint32_t committee_index = 0;
    bool operator==(const AttestationDuty&) const = default;
  };
  struct EvidenceChoice {
    std::vector<Evidence> admit;
    std::vector<Evidence> drop;
  };
  // The snapshot cache is emptied whole before an insert when it holds
  // more than this many.
  static constexpr std::size_t kSnapshotCacheLimit = 11;
  using KeySet = ChainRecord::KeySet;
  using FinalityVoteRecord = ::solvenby::FinalityVoteRecord;  // acceptance.h
  // The record, for the free helpers that take this part.
  const ChainRecord& record() const { return rec_; }

  // Each operation is the chain state's of the same name: chain_state.h says
  // what it answers, its errors and its lock rule, which the writing ones
  // carry here as well, naming the record's chain lock.
  Result<std::uint64_t, ChainError> issued_in_block(const Hash256& id) const;
  Result<std::shared_ptr<const FinalityEntry>, ChainError> finality_entry_at(
      const Hash256& id, const FinalityScratch* scratch = nullptr) const;
  Result<std::shared_ptr<const FfgState>, ChainError> finality_state_at(
      const Hash256& id, const FinalityScratch* scratch = nullptr) const;
  Result<std::optional<std::shared_ptr<const FfgState>>, ChainError> finality_states_along(
      const Hash256& id) const;
  Result<BlockFinalityStep, ChainError> apply_block_finality(const FinalityEntry& parent,
                                                             const Block& block, const Hash256& id,
                                                             std::uint64_t h, bool cancels_parent,
                                                             bool check, bool keep_snapshot) const;
  std::map<std::uint64_t, EpochCommittees> epoch_committees(const FfgState& state, std::uint64_t h,
                                                            const Hash256& id,
                                                            std::uint64_t id_height) const;
  Result<std::shared_ptr<const FfgState>, ChainError> tip_finality_state() const;
  Result<FfgState, ChainError> finality_state_copy_at(const Hash256& id) const;
  Result<FfgState, ChainError> tip_finality_state_copy() const;
  Result<std::uint64_t, ChainError> final_height() const;
  std::uint64_t final_height_of(std::uint64_t finalized_epoch) const;
  Result<std::uint64_t, ChainError> tip_justified_epoch() const;
  Result<std::uint64_t, ChainError> tip_epoch_weight() const;
  Result<std::vector<FinalityKey>, ChainError> burned_keys_sorted_at(const Hash256& id) const;
  Result<bool, ChainError> finality_key_burned(const FinalityKey& key) const;
  Result<StakeOutcome, ChainError> finality_stake_step(StakeStepInput& in) const;
  Result<std::shared_ptr<const StakeList>, ChainError> load_snapshot(
      const Hash256& id, std::uint64_t h, std::optional<std::uint64_t> snapshot_height,
      const std::map<Hash256, std::shared_ptr<const StakeList>>* overlay = nullptr) const;
  Result<std::shared_ptr<const StakeList>, ChainError> stake_snapshot_at(const Hash256& id) const;
  Result<bool, ChainError> snapshot_active_at(const Hash256& id) const;
  Result<std::optional<StakeRootRecord>, ChainError> stake_root_record(std::uint64_t h) const;
  Result<StakeRootRecord, ChainError> stake_root_record_on_branch(
      const Hash256& id, std::uint64_t h,
      const std::map<Hash256, StakeRootRecord>* overlay = nullptr) const;
  Result<std::vector<StakeEntry>, ChainError> all_stakes() const;
  Result<bool, ChainError> stake_reached_at_tip(const OutPoint& op) const;
  Result<std::vector<VoteSigner>, ChainError> check_finality_vote(const Attestation& attestation,
                                                                  bool verify_signature) const;
  Result<std::optional<AttestationDuty>, ChainError> attestation_duty(const FinalityKey& key) const;
  Result<EvidenceChoice, ChainError> admissible_evidence(std::vector<Evidence> pending) const;
  Result<std::optional<StatePageRecord>, ChainError> stake_chunk(const Hash256& root,
                                                                 std::uint32_t index) const;
  Result<std::optional<FinalitySnapshot>, ChainError> finality_snapshot_of_root(
      const Hash256& root) const;
  static std::vector<std::uint64_t> stake_chunk_heights(std::uint64_t tip_height,
                                                        const NetworkParams& params);
  Result<KeySet, ChainError> tip_justified_keys() const;
  Result<bool, ChainError> tip_committee_has_key(const FinalityKey& key) const;
  // The attestations of a stored block that did not become the tip whose
  // rules, signers (distinct, proven in the tip's state, at most
  // max_committee_size) and aggregate signature hold; others are skipped.
  Result<std::vector<FinalityVoteRecord>, ChainError> check_block_attestations(
      const Hash256& id) const;
  Result<std::vector<FinalityVoteRecord>, ChainError> finality_vote_records(
      const Hash256& id, const FinalityScratch& pending) const;
  Result<std::optional<StatePageRecord>, ChainError> state_page(const Hash256& id,
                                                                std::uint32_t page) const;

 private:
  ChainRecord& rec() { return rec_; }
  const ChainRecord& rec() const { return rec_; }
  ChainRecord& rec_;
};

}  // namespace solvenby
