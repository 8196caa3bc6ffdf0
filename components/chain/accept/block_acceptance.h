// BlockAcceptance: block acceptance and fork choice of the chain state,
// over the chain record, its finality and its tip moves: the checks of a
// new block against its parent, its stored records, the work rule choosing
// the branch to move to, invalid branches, the replay of loading and the
// handling of a conflicting final checkpoint. Reaches only the record, the
// store and the parts below it.
#pragma once

#include "chain/finality/chain_finality.h"
#include "chain/state/chain_record.h"
#include "chain/tipmove/tip_mover.h"

namespace solvenby {

class BlockAcceptance {
 public:
  BlockAcceptance(ChainRecord& record, const ChainFinality& finality, TipMover& tips)
      : rec_(record), fin_(finality), tips_(tips) {}
  BlockAcceptance(const BlockAcceptance&) = delete;
  BlockAcceptance& operator=(const BlockAcceptance&) = delete;

  // What check_new_block answers (ChainState::CheckedBlock).
  struct CheckedBlock {
    Hash256 id{};
    IndexEntry entry;
    Bytes block;
    std::optional<Bytes> proof;
    std::optional<Bytes> seeds;
    std::vector<validate::ParsedTxKeys> keys;
    std::vector<Hash256> wtxids;
  };

  // Each operation is the chain state's of the same name: chain_state.h says
  // what it answers, its errors and its lock rule, which the writing ones
  // carry here as well, naming the record's chain lock.
  Result<AddOutcome, ChainError> add_block(const Block& block, std::uint64_t now,
                                           std::optional<CheckedBlock> checked = std::nullopt)
      REQUIRES(ChainRecord::chain_lock_);
  Result<std::optional<CheckedBlock>, ChainError> check_new_block(const Block& block,
                                                                  std::uint64_t now) const;
  Result<void, ChainError> check_template(const Block& block, std::uint64_t now) const;
  std::optional<SeedJob> seed_job_for(const Block& block, std::uint64_t now) const;
  Result<std::unique_ptr<ChangeSet>, ChainError> reorganize(const Hash256& target)
      REQUIRES(ChainRecord::chain_lock_);
  Result<void, ChainError> mark_invalid(std::span<const Hash256> ids)
      REQUIRES(ChainRecord::chain_lock_);
  Result<void, ChainError> replay_on_load() REQUIRES(ChainRecord::chain_lock_);
  CheckpointView checkpoint_view(const FfgState& state, const Hash256& id, std::uint64_t h) const;
  Result<bool, ChainError> update_conflict_tip(const Hash256& id, std::uint64_t epoch,
                                               const Hash256& checkpoint)
      REQUIRES(ChainRecord::chain_lock_);
  Result<CommitReport, ChainError> choose_final(const Hash256& id)
      REQUIRES(ChainRecord::chain_lock_);

 private:
  class ConflictHandling;  // fork_choice.cpp
  // add_block's checks of a new block on its indexed parent; with the proof
  // left out, the header's own rules stand in for the proof-of-work check
  // (a template's answer, whose work hash means nothing).
  enum class ProofCheck : std::uint8_t { Checked, LeftOut };
  Result<CheckedBlock, ChainError> check_block_on(
      const Block& block, const Hash256& id, const IndexEntry& parent, std::uint64_t now,
      ProofCheck proof_check = ProofCheck::Checked) const;
  // A new block's parent entry: Orphan when it is not indexed,
  // InvalidParent when it is flagged.
  Result<const IndexEntry*, ChainError> new_block_parent(const Block& block) const;
  ChainRecord& rec() { return rec_; }
  const ChainRecord& rec() const { return rec_; }
  ChainRecord& rec_;
  const ChainFinality& fin_;
  TipMover& tips_;
};

}  // namespace solvenby
