// The values of block acceptance and fork choice that the node reads back
// from the chain state: what adding a block did (AddOutcome), the justified
// checkpoint a branch is ranked by (CheckpointView), the one-shot notice of
// a conflicting final checkpoint (ConflictNotice) and the seed job of a
// merged-mined RandomX block (SeedJob).
// Plain values, safe to copy between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chain/state/tip_move.h"
#include "chain/store/chain_records.h"
#include "common/hash256.h"
#include "consensus/finality/attestation.h"
#include "consensus/pow/randomx_seeds.h"

namespace solvenby {

// How many entries of a parent and its ancestors, newest first, a new
// block's header check reads: the median time's eleven.
inline constexpr std::size_t kHeaderTimesSpan = 11;

// The success of ChainState::add_block.
struct AddOutcome {
  enum Kind : std::uint8_t {
    Known,      // already indexed; the active chain did not move
    Stored,     // new and stored; the active chain did not move
    Connected,  // the active chain moved: `report` says how
  };
  Kind kind = Known;
  CommitReport report;  // Connected only

  static AddOutcome known() { return {Known, {}}; }
  static AddOutcome stored() { return {Stored, {}}; }
  static AddOutcome connected(CommitReport r) { return {Connected, std::move(r)}; }
};

// The justified checkpoint of a branch's finality state at one of its
// heights, counting what the votes already recorded would justify for the
// epoch of that height and the one before.
struct CheckpointView {
  Hash256 block_id{};
  std::uint64_t epoch = 0;
  std::uint64_t floor_height = 0;
  bool operator==(const CheckpointView&) const = default;
};

// One finality vote of a block, with its signers resolved: their distinct
// finality keys, ascending, in place of the committee index and bits.
struct FinalityVoteRecord {
  std::vector<FinalityKey> signers;
  AttestationData data;
  BlsSignature signature{};
  bool operator==(const FinalityVoteRecord&) const = default;
};

// Written with each new record of a conflicting final checkpoint; the node
// takes it after the add that wrote it, warns the user and hands the votes
// to the evidence pool.
struct ConflictNotice {
  static constexpr std::size_t kMaxVotes = 4096;
  FinalityConflict conflict;
  // Votes of the branch's blocks whose signers all have a proof of
  // possession in this node's tip state; at most kMaxVotes.
  std::vector<FinalityVoteRecord> votes;
  bool operator==(const ConflictNotice&) const = default;
};

// What a peer connection needs to do a merged-mined RandomX block's work
// outside the chain lock: the seeds the block's lane state has after its
// header, its height and the chain's own seed block there.
struct SeedJob {
  SeedState merged_seeds;
  std::uint64_t height = 0;
  Hash256 native_seed{};
  bool operator==(const SeedJob&) const = default;
};

}  // namespace solvenby
