// A block's finality step: the stake-change records formed from its
// transactions, and the whole per-block update of the finality state in the
// order both the node and the light client must follow.
//
// Pure functions of their inputs; the parent state is never changed (the
// block works on its own O(1) copy). Failures are the first broken rule as
// BlockError::BadFinalityData; the copy is then dropped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/evidence.h"
#include "consensus/finality/ffg_committee.h"
#include "consensus/finality/ffg_lists.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/primitives/transaction.h"

namespace solvenby::ffg {

// The stake changes of a block's transactions, transaction by transaction:
// one Spend per input (only with `with_spends`; the light client forms
// none), one Unstake when the transaction has an unbonding output, one
// Deposit per stake output. The coinbase (no inputs) gives nothing.
std::vector<FfgChange> changes_of_block(std::span<const Transaction> transactions,
                                        bool with_spends);

// A block's finality state with its undo record and burn records.
struct BlockFinality {
  FfgState state;
  FfgLists lists;
  std::vector<BurnRecord> burns;
};

// What a block brings to the finality rules.
struct BlockFinalityInput {
  std::uint64_t height = 0;
  bool cancels_parent = false;  // the block's votes cancel the parent's transactions
  std::span<const Attestation> attestations;
  std::span<const FfgChange> changes;
  std::span<const Evidence> evidence;
};

// Starting from a copy of the parent's state: revert the parent's stake
// changes when the block cancels it, the epoch transition at multiples of
// epoch_length, the attestation checks with their marks, the block's stake
// changes, then each evidence. `check` is set when the block is validated for
// the first time: attestation signatures and the evidence checks run only
// then.
Result<BlockFinality, BlockError> apply_block(
    const FfgState& parent, const FfgLists& parent_lists, std::span<const BurnRecord> parent_burns,
    const NetworkParams& params, const Hash256& genesis_id, const BlockFinalityInput& block,
    const FfgChainView& chain, const CommitteeProvider& committees, bool check);

// apply_block in its two halves, for a caller that needs the state between
// them (the committees and a period's snapshot are of that state). The
// first reverts the parent's changes when the block cancels it and makes the
// epoch transition, answering the burns of the revert; the second checks
// the attestations and applies the block's stake changes and evidence,
// answering the block's undo record and appending its burns to `burns`.
Result<std::vector<BurnRecord>, BlockError> epoch_step(FfgState& state,
                                                       const FfgLists& parent_lists,
                                                       std::span<const BurnRecord> parent_burns,
                                                       const NetworkParams& params,
                                                       std::uint64_t height, bool cancels_parent,
                                                       const FfgChainView& chain);
Result<FfgLists, BlockError> block_step(FfgState& state, const NetworkParams& params,
                                        const Hash256& genesis_id,
                                        const BlockFinalityInput& block, const FfgChainView& chain,
                                        const CommitteeProvider& committees, bool check,
                                        std::vector<BurnRecord>& burns);

}  // namespace solvenby::ffg
