// Moving the chain tip: the change set of a move, worked out in memory
// (ChainState::prepare_tip_move, connect_block, disconnect_block), and its
// commit as one synced store batch (ChainState::commit).
//
// A move reads the store but never writes it; a failure anywhere drops the
// partly built ChangeSet and leaves store and memory as they were. Commit
// writes everything in one synced batch and only then updates memory, so a
// refused or failed commit also changes nothing; a crash leaves the old or
// the new tip in the store, never a mixture.
//
// The stake, finality and period work of a block is reached through the
// StakeStep hook (TipMoveHooks): without one, a block has no stake step (no
// finality state, burns, reward, cancel, snapshot or period data) and its
// header's stake root is not compared.
//
// Thread-safety: everything runs under the node's chain lock; between
// prepare and commit nothing else may change the chain state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "chain/store/block_undo.h"
#include "chain/store/chain_error.h"
#include "chain/store/chain_records.h"
#include "chain/store/delegation_view.h"
#include "chain/store/serve_records.h"
#include "consensus/crypto/signatures.h"
#include "consensus/finality/ffg_block.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/stake_root.h"

namespace solvenby {

class WorkerPool;

// The final state of one coin after the move: a coin, or none for spent.
using CoinChange = std::optional<Coin>;
using CoinOverlay = std::map<OutPoint, CoinChange>;

// What the move produced and has not stored yet, read before the store by
// later steps of the same move.
struct FinalityScratch {
  std::map<Hash256, BlockUndo> undo;
  std::map<Hash256, std::shared_ptr<const FfgState>> finality;
  // The same states with the blocks' finality effects, when the stake step
  // tracked them.
  std::map<Hash256, std::shared_ptr<const ffg::BlockFinality>> finality_effects;
  std::map<Hash256, std::shared_ptr<const StakeList>> snapshots;
  std::map<Hash256, StakeRootRecord> stake_roots;
  std::map<Hash256, PageCounts> page_counts;
};

struct ChangeSet {
  DelegationChanges delegation;
  std::vector<Hash256> new_active;  // lowest first; replace the ids above fork_height
  StoreBatch batch;
  std::vector<Block> connected;     // in the order applied
  std::vector<Block> disconnected;  // in the order taken off
  Hash256 target{};
  std::uint64_t fork_height = 0;
  CoinOverlay coins;
  FinalityScratch pending;
  std::uint64_t issued = 0;
  std::uint64_t reserve = 0;
};

// A branch holding an invalid block: the ids from that block to the target,
// and why (ChainError::Invalid with the rule, or InvalidParent).
struct BranchInvalid {
  std::vector<Hash256> ids;
  ChainError reason;
};

using ConnectOutcome = std::variant<std::unique_ptr<ChangeSet>, BranchInvalid, ChainError>;

struct CommitReport {
  std::vector<Block> connected;
  std::vector<Block> disconnected;
};

// What the stake step hands back for one block being connected.
struct StakeOutcome {
  std::shared_ptr<const FfgState> finality;  // the block's finality state, when tracked
  std::shared_ptr<const ffg::BlockFinality> finality_entry;  // the same with its effects
  Bytes ffg_record;                                          // its "ffg:" value; empty: none stored
  std::vector<BurnRecord> burns;                             // of the finality transition
  std::vector<FlaggedCoin> restored_burned;          // stakes the step already restored and burned
  bool active = false;                               // the block's votes earn a reward
  std::shared_ptr<const StakeList> reward_snapshot;  // the parent's, when active
  std::set<OutPoint> unrewarded;
  struct Cancel {
    Block parent;
    std::uint64_t issued = 0;  // what the parent's connection issued
  };
  std::optional<Cancel> cancel;
  std::shared_ptr<const StakeList> new_snapshot;  // "snapshot:" when one is due
  // The record the header's stake root must hash to; `stake_root_is_new`
  // when the block starts a voter period and the record is stored.
  std::optional<StakeRootRecord> stake_root;
  bool stake_root_is_new = false;
  struct Period {
    Hash256 state_hash{};            // finality state hash of every "d" page
    std::vector<Bytes> state_pages;  // encoded "s" pages, page 0 first
  };
  std::optional<Period> period;
};

class ChainState;
struct StakeStepInput {
  const Block& block;
  const Hash256& id;
  std::uint64_t height;
  CoinOverlay& coins;               // a cancelled parent's coins are put back here
  ChainDelegationView& delegation;  // the stake-step stage; closed by the caller
  const FinalityScratch& pending;
  ChainTotals totals;
};

struct TipMoveHooks {
  // A rule failure is ChainError::Invalid and makes the branch invalid.
  std::function<Result<StakeOutcome, ChainError>(const ChainState&, StakeStepInput&)> stake_step;
  // The total stake of the snapshot that governs delegation rules at
  // `height` on the branch through `parent`; without it the stake set's
  // own total is taken.
  std::function<Result<std::uint64_t, ChainError>(const ChainState&, const Hash256& parent,
                                                  std::uint64_t height, const FinalityScratch&)>
      snapshot_total;

  // The state's parallel loop for a connected block's checks (the owner's
  // worker pool); empty runs them on the connecting thread. The verdict is
  // the same either way.
  signatures::ParallelFor parallel;
  // Keeps that loop's threads watching for work across the several loops of
  // one block's checks (WorkerPool::Hold) until the token goes; empty when
  // there is no such loop.
  std::function<std::shared_ptr<void>()> hold_parallel;

  // A hold over the loop's threads, or nothing.
  std::shared_ptr<void> hold() const { return hold_parallel ? hold_parallel() : nullptr; }

  // Sets both hooks above to `pool` (held through each block's checks), or
  // clears them when it is null. The pool must outlive its use here.
  void run_on(WorkerPool* pool);
};

}  // namespace solvenby
