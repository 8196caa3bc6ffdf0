// TipMover: the tip moves of the chain state, over the chain record and
// its finality: a move planned, connected and disconnected block by block
// in a change set, the stake, finality and delegation transition of each
// block, the commit of a move as one store batch, and the publishing of the
// tip record. Reaches only the record, the store and the finality part.
#pragma once

#include "chain/finality/chain_finality.h"
#include "chain/state/chain_record.h"

namespace solvenby {

class TipMover {
 public:
  TipMover(ChainRecord& record, const ChainFinality& finality) : rec_(record), fin_(finality) {}
  TipMover(const TipMover&) = delete;
  TipMover& operator=(const TipMover&) = delete;

  // Each operation is the chain state's of the same name: chain_state.h says
  // what it answers, its errors and its lock rule, which the writing ones
  // carry here as well, naming the record's chain lock.
  Result<std::vector<StakeEntry>, ChainError> stake_set_with(const CoinOverlay& coins) const;
  Result<BlockTxOutcome, ChainError> apply_block_txs(
      const Block& block, std::uint64_t height, CoinOverlay& coins,
      const std::optional<RewardLimits>& reward) const;
  ConnectOutcome prepare_tip_move(const Hash256& target) const;
  std::unique_ptr<ChangeSet> begin_move() const;
  Result<void, ChainError> disconnect_block(ChangeSet& set) const;
  Result<void, ChainError> connect_block(ChangeSet& set, const Hash256& id) const;
  // connect_block of a block that need not be indexed, on the tip, in a
  // move of its own that is then dropped: every rule of the connect, with
  // nothing kept.
  Result<void, ChainError> check_on_tip(const Block& block) const;
  Result<CommitReport, ChainError> commit(std::unique_ptr<ChangeSet> set)
      REQUIRES(ChainRecord::chain_lock_);
  Result<DelegationState, ChainError> load_delegation_state() const;
  Result<bool, ChainError> delegation_state_with(const Transaction& tx) const;
  Result<StakeOutcome, ChainError> apply_block_stakes(const Block& block, const Hash256& id,
                                                      std::uint64_t h, CoinOverlay& coins,
                                                      ChainDelegationView& delegation,
                                                      const FinalityScratch& pending,
                                                      ChainTotals totals) const;
  Result<std::set<OutPoint>, ChainError> absent_voters(
      std::span<const Vote> votes, const Hash256& parent_id, std::uint64_t parent_height,
      const StakeList& candidate,
      const std::map<Hash256, std::shared_ptr<const StakeList>>* overlay = nullptr) const;
  Result<Hash256, ChainError> template_stake_changes(const Block& block, std::uint64_t h) const;
  Result<std::set<Hash256>, ChainError> failing_pending_records(
      std::span<const Vote> votes, std::uint64_t time,
      std::span<const Transaction> transactions) const;
  void publish_tip() REQUIRES(ChainRecord::chain_lock_);
  TipSnapshot tip_snapshot();

 private:
  // connect_block's work on `block` (stored under `id`; `read` holds it
  // when it was read back from the store, and is then moved into the set).
  Result<void, ChainError> connect_given(ChangeSet& set, const Block& block, const Hash256& id,
                                         std::optional<Block>& read) const;
  ChainRecord& rec() { return rec_; }
  const ChainRecord& rec() const { return rec_; }
  ChainRecord& rec_;
  const ChainFinality& fin_;
};

}  // namespace solvenby
