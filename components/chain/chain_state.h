// ChainState: the node's in-memory view of its own chain, loaded from the
// chain store, and the ways one comes to exist: loading a store (writing
// the network's genesis into a fresh one), refusing another network's store
// or an older format, and re-importing the blocks of a format-25 store.
//
// Loading checks the stored index as it rebuilds the active chain: every
// entry whose parent is indexed sits one height above it, and the walk from
// the tip goes down one height per step, so every later parent walk ends even
// on a damaged store. Damage is ChainError::Corrupt with a fixed text or the
// codec's; nothing is repaired or written except the genesis records of a
// fresh store and a recounted "fund-totals".
//
// Thread-safety: loading runs before the state is shared; afterwards every
// operation runs under the node's chain lock, the const ones (ChainView's and
// check_new_block) under its shared side, any number at once: they change
// nothing but caches that take their own turns (BorrowCell) and the
// proof-of-work context, which has its own lock.
//
// The state is a face over parts that sit one above the other in the
// component's folders: the record (state/chain_record.h: the data and the
// record operations every part shares), finality and stake snapshots
// (finality/chain_finality.h), tip moves (tipmove/tip_mover.h), block
// acceptance and fork choice (accept/block_acceptance.h) and the queries
// (query/chain_queries.h). Each part reaches only the record, the store and
// the parts below it; every operation here forwards, inline, to the part
// that does it, and loading, which composes them, lives here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chain/accept/block_acceptance.h"
#include "chain/finality/chain_finality.h"
#include "chain/index/block_index.h"
#include "chain/pow/pow_context.h"
#include "chain/query/chain_queries.h"
#include "chain/state/acceptance.h"
#include "chain/state/block_txs.h"
#include "chain/state/chain_lock.h"
#include "chain/state/chain_record.h"
#include "chain/state/tip_board.h"
#include "chain/state/tip_move.h"
#include "chain/store/chain_error.h"
#include "chain/store/chain_records.h"
#include "chain/store/chain_store.h"
#include "chain/store/state_pages.h"
#include "chain/tipmove/tip_mover.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "consensus/base/network_params.h"
#include "consensus/pow/retarget.h"

namespace solvenby {

// Called with (imported so far, total to import) every 1000 blocks and at
// the last one.
using ImportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class ChainState;
// Adds one block to a chain state as block acceptance does (check, store,
// connect). `now` is the Unix time, none before 1970. A rule failure must be
// ChainError::Invalid: the re-import stops there and keeps the prefix.
using BlockAdder = std::function<Result<void, ChainError>(ChainState&, const Block&,
                                                          std::optional<std::uint64_t>)>;

struct OpenedChain;

namespace chain_testing {
struct ChainStateAccess;
}

// The lock rule of every operation below unless its comment says otherwise:
// the node's chain lock, or none before the state is shared (loading, and
// tests owning the state). The read operations are those of ChainView
// (chain_view.h), which the node's readers take. The operations that accept
// a block, move the tip or change the finality record, and the publish of
// the tip record, carry the rule as REQUIRES(chain_lock()), which Clang's
// -Wthread-safety checks at every caller (chain_lock.h).
class ChainState {
 public:
  // The chain lock as the annotations below name it.
  const ChainLock& chain_lock() const RETURN_CAPABILITY(ChainRecord::chain_lock_) {
    return ChainRecord::chain_lock_;
  }

  // ---- The active chain and the block index (memory only, no errors) ----
  // The tip's id and height; the active chain is never empty once loaded.
  const Hash256& tip() const { return p_->record.tip(); }
  std::uint64_t tip_height() const { return p_->record.tip_height(); }
  // The active id at height `h`, which must be at most tip_height()
  // (unchecked).
  const Hash256& active_id_at(std::uint64_t h) const { return p_->record.active_id_at(h); }
  const Hash256& genesis_id() const { return p_->record.genesis_id(); }
  // The active ids by height, genesis first, for the few readers that walk
  // them in bulk; valid until the next tip move.
  std::span<const Hash256> active_ids() const { return p_->record.active_ids(); }
  // The whole index, for readers that walk every entry (leaves, counts);
  // valid until the next add or flag.
  const BlockIndex& block_index() const { return p_->record.block_index(); }
  // Both as the lookups below the state take them (chain_lookups.h,
  // pow_lanes.h); a state converts to it where they are handed one.
  ChainMemory memory() const { return p_->record.memory(); }
  operator ChainMemory() const { return memory(); }  // NOLINT(google-explicit-constructor)
  // The record and the finality part, as the helpers of the floors below
  // take them (presync.h, peer_sync.h, native_work.h, attestation_select.h,
  // release_checkpoint.h); read-only, like the rest of this face's reads.
  operator const ChainRecord&() const { return p_->record; }  // NOLINT(google-explicit-constructor)
  operator const ChainFinality&() const {                     // NOLINT(google-explicit-constructor)
    return p_->finality;
  }

  // ---- What the state was loaded with and counts at its tip ----
  // The network parameters (static, read-only).
  const NetworkParams& params() const { return p_->record.params(); }
  // The chain store, for reads; it is written only by the state's own
  // acceptance and tip moves.
  const ChainStore& store() const { return p_->record.store(); }
  // The issued and reserve totals, and the fund totals counted for the tip.
  const ChainTotals& totals() const { return p_->record.totals(); }
  const FundTotals& fund_totals() const { return p_->record.fund_totals(); }
  // The stored finalized-epoch floor (final_height takes the greater of it
  // and the tip state's), and the recorded conflicting final checkpoint.
  std::uint64_t final_epoch_floor() const { return p_->record.final_epoch_floor(); }
  const std::optional<FinalityConflict>& finality_conflict() const {
    return p_->record.finality_conflict();
  }
  // True when the last written move could not recount its fund totals
  // (fund_recount_error says why); the next commit recounts.
  bool fund_totals_stale() const { return p_->record.fund_totals_stale(); }
  const std::optional<ChainError>& fund_recount_error() const {
    return p_->record.fund_recount_error();
  }

  // ---- Shared with readers outside the chain lock ----
  // The proof-of-work context shared with peer sessions; fresh and empty
  // with each loaded state. Its lock is its own (pow_context.h); the pointer
  // itself is read under the chain lock.
  const std::shared_ptr<PowContext>& pow_context() const { return p_->record.pow_context(); }
  // The published tip record (tip_board.h), shared with readers that read it
  // without the chain lock; the pointer is fixed for the state's life.
  std::shared_ptr<const TipBoard> tip_board() const { return p_->record.tip_board(); }

  // ---- The tip-move hooks ----
  // Replaces the hooks the state's tip moves use (none: before the state is
  // shared, or the node's chain lock).
  void set_move_hooks(TipMoveHooks hooks) { p_->record.set_move_hooks(std::move(hooks)); }
  // Runs the hooks' block checks on `pool` (nullptr: the connecting thread).
  void run_moves_on(WorkerPool* pool) { p_->record.run_moves_on(pool); }

  // ---- Work beside the chain's readers ----
  // How the long read-only stretches of a tip move (connecting its blocks,
  // then reading the coins its commit touches, building its batch and
  // writing it) run: `beside` is handed each stretch, under the lock for
  // writing, and runs it holding only the lock's shared side, so readers go
  // on meanwhile; it holds the lock for writing again when it returns. The
  // caller keeps every other writer out throughout (the node's writer lock).
  // Meanwhile the store's reads are pinned (ChainStore::pin_reads) at the
  // moment before the stretch: readers see the old tip, in memory and in the
  // store, until the move is published, never a part of its write; what they
  // may see besides is the index entry of the block being added, off the
  // active chain. Unset (the default), or with a store that can't pin its
  // reads, each stretch runs as it is. The node sets it around its add_block.
  using BesideReaders = ChainRecord::BesideReaders;
  void set_beside_readers(BesideReaders beside) {
    p_->record.set_beside_readers(std::move(beside));
  }

  // ---- Durability of the state's writes ----
  // From defer_syncs() to end_deferred_syncs() the state's store writes
  // skip their sync: readers see them at once, and the caller makes them
  // durable with the handle end_deferred_syncs() answers once it has let go
  // of the chain lock, so no reader waits on the disk meanwhile (the scope
  // DeferredSyncs and OwedSync below are the way to use the two). When such
  // a sync fails, every later write of the state is refused: what the disk
  // holds is no longer known until a restart.
  void defer_syncs() { p_->record.defer_syncs(); }
  // The sync the writes since defer_syncs() owe, none when nothing was
  // written; each write is synced again from here on.
  std::optional<ChainStore::Syncer> end_deferred_syncs() { return p_->record.end_deferred_syncs(); }

  // Loads the state from `store` (taken over; dropped on failure). Errors:
  // Store (the store's text), OutdatedData (meta "format" not the 4-byte 26),
  // WrongChain (the active chain does not start at this network's genesis),
  // Corrupt ("missing tip", "missing totals", "active chain has a gap",
  // "block index has a gap", "fund total overflow" or a decode text).
  static Result<ChainState, ChainError> load(std::unique_ptr<ChainStore> store,
                                             const NetworkParams& params);
  // Opens a RocksDB store in `folder` and loads it.
  static Result<ChainState, ChainError> create(const std::filesystem::path& folder,
                                               const NetworkParams& params);
  // create(), and on OutdatedData for a format-25 store: moves `folder` aside
  // to "<name>.format-25-<unix seconds>", creates a fresh store in `folder`
  // and re-imports the old blocks through `add`. The set-aside path is
  // returned when that happened. A failed re-import leaves both folders.
  static Result<OpenedChain, ChainError> open(const std::filesystem::path& folder,
                                              const NetworkParams& params,
                                              const ImportProgress& progress, const BlockAdder& add,
                                              const WallClock& clock = system_wall_clock());
  // Adds the old store's active chain (genesis excluded) to `into`, oldest
  // first; returns the number of blocks added. A block breaking a rule ends
  // the import with the count so far. Errors: OutdatedData (old format not
  // 25), Store, Corrupt ("the old chain: ..." or a decode text).
  static Result<std::uint64_t, ChainError> import_old_chain(
      const ChainStore& old, ChainState& into, const ImportProgress& progress,
      const BlockAdder& add, const WallClock& clock = system_wall_clock());
  // The fund totals of the store's coin set. Errors: Store, Corrupt (a pair
  // that does not decode, "fund total overflow").
  static Result<FundTotals, ChainError> recompute_fund_totals(const ChainStore& store,
                                                              const NetworkParams& params) {
    return ChainRecord::recompute_fund_totals(store, params);
  }

  // Ids of `ids` that are neither indexed nor in any of the three sets, in
  // their order, moved to the front; the list is cut to their number.
  template <class Set>
  void filter_unknown_ids(std::vector<Hash256>& ids, const Set& a, const Set& b,
                          const Set& c) const {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const Hash256& id = ids[i];
      if (p_->record.contains_block(id) || a.contains(id) || b.contains(id) || c.contains(id))
        continue;
      if (kept != i) ids[kept] = id;
      ++kept;
    }
    ids.resize(kept);
  }

  // Stored records. Errors: Store, Corrupt (the decoder's text).
  // read_block: none when absent; the block is not re-hashed.
  Result<std::optional<Block>, ChainError> read_block(const Hash256& id) const {
    return p_->record.read_block(id);
  }
  Result<std::optional<Coin>, ChainError> read_coin(const OutPoint& op) const {
    return p_->record.read_coin(op);
  }
  // How many commits have been tried on this state (only a commit writes
  // coins): two equal counts mean the stored coins did not change between
  // them, so coins read in between still hold.
  std::uint64_t coin_commits() const { return p_->record.coin_commits(); }
  // From the move's pending records first; absent: Corrupt "active block
  // has no undo record".
  Result<BlockUndo, ChainError> read_undo(const Hash256& id, const FinalityScratch& pending) const {
    return p_->record.read_undo(id, pending);
  }
  // Absent: Corrupt "block index has a gap".
  Result<BlockHeader, ChainError> indexed_header(const Hash256& id) const {
    return p_->record.indexed_header(id);
  }
  // From the pending counts first; absent: (0, 0).
  Result<PageCounts, ChainError> serve_page_counts(const Hash256& id,
                                                   const FinalityScratch& pending) const {
    return p_->record.serve_page_counts(id, pending);
  }
  // Every stored stake with `coins` laid over it, in outpoint order.
  Result<std::vector<StakeEntry>, ChainError> stake_set_with(const CoinOverlay& coins) const {
    return p_->tips.stake_set_with(coins);
  }
  // The block's transaction rules over the coins it spends (overlay first,
  // then "utxo"), merged into `coins` on success: spent coins become spent
  // marks, then surviving created coins go in. A broken rule is Invalid and
  // leaves `coins` untouched.
  Result<BlockTxOutcome, ChainError> apply_block_txs(
      const Block& block, std::uint64_t height, CoinOverlay& coins,
      const std::optional<RewardLimits>& reward) const {
    return p_->tips.apply_block_txs(block, height, coins, reward);
  }

  // The whole move to `target` (which must be indexed): disconnects the
  // active blocks above the fork point, tip first, then connects the
  // target's branch. BranchInvalid names the ids from the first invalid
  // block (a stored invalid flag: InvalidParent; a broken rule: Invalid) to
  // the target; any other failure is the ChainError. Reads only.
  ConnectOutcome prepare_tip_move(const Hash256& target) const {
    return p_->tips.prepare_tip_move(target);
  }
  // An empty change set at the current tip, for moves built block by block.
  std::unique_ptr<ChangeSet> begin_move() const { return p_->tips.begin_move(); }
  // Takes the working tip (the active block at `set.fork_height`, with no
  // block connected yet) off: fork_height goes one down. Errors: Refused
  // "nothing to disconnect" (genesis or blocks already connected), Store,
  // Corrupt.
  Result<void, ChainError> disconnect_block(ChangeSet& set) const {
    return p_->tips.disconnect_block(set);
  }
  // Connects the indexed block `id`, whose parent must be the working tip,
  // at the next height. Errors: Refused "block doesn't extend the move",
  // Invalid (a broken rule: the caller flags the branch), Store, Corrupt.
  // After an error the set is unusable and must be dropped.
  Result<void, ChainError> connect_block(ChangeSet& set, const Hash256& id) const {
    return p_->tips.connect_block(set, id);
  }
  // Writes the set in one synced batch, then updates memory. On an error
  // (Store, Corrupt from reading a stored coin) nothing is written and
  // memory is unchanged. A failed recount of the fund totals after the write
  // does not fail the commit (see fund_totals_stale).
  Result<CommitReport, ChainError> commit(std::unique_ptr<ChangeSet> set)
      REQUIRES(ChainRecord::chain_lock_) {
    return p_->tips.commit(std::move(set));
  }

  // The proof-of-work lane state after the indexed block `id`: each lane's
  // newest block height and up to 101 entries (oldest first), the lanes of
  // the last 100 blocks (genesis never among them), the next height, and the
  // merged seed state stored for the block its merged-seed back-pointer names
  // (empty without one). Reads memory and at most one "seeds" value. Errors:
  // Corrupt "an ancestor is missing from the index", "a merged-seed state is
  // missing" or the seed decoder's text; Store.
  Result<MultiState, ChainError> pow_state_at(const Hash256& id) const {
    return p_->record.pow_state_at(id);
  }
  // The version of a new block at `height`: 4 or 5 by the network's version
  // switch, plus bit b + 8 of every deployment started there.
  std::uint32_t block_version_for_height(std::uint64_t height) const {
    return p_->record.block_version_for_height(height);
  }
  // Upgrade bits (0 to 20; bit n is version bit n + 8) that at least
  // activation_threshold blocks of the last complete activation window of
  // the active chain signal and no started or locked-in deployment owns,
  // ascending. Empty before the first window completes.
  std::vector<std::uint8_t> upgrade_signals() const { return p_->record.upgrade_signals(); }

  // The issued amount held by the stored undo record of `id`. Errors: Store,
  // Corrupt ("active block has no undo record" or the decoder's text).
  Result<std::uint64_t, ChainError> issued_in_block(const Hash256& id) const {
    return p_->finality.issued_in_block(id);
  }

  // The state after block `id` with its finality effects: the move's
  // scratch first, then the cache, the nearest "ffg:" record or genesis,
  // replaying the blocks above it without signature checks. Errors: Corrupt
  // ("block index has a gap", "indexed block has no data", the record's or
  // undo's decode text), Store, Invalid (a stored block breaking a finality
  // rule on replay).
  Result<std::shared_ptr<const FinalityEntry>, ChainError> finality_entry_at(
      const Hash256& id, const FinalityScratch* scratch = nullptr) const {
    return p_->finality.finality_entry_at(id, scratch);
  }
  Result<std::shared_ptr<const FfgState>, ChainError> finality_state_at(
      const Hash256& id, const FinalityScratch* scratch = nullptr) const {
    return p_->finality.finality_state_at(id, scratch);
  }
  // The state after a block of any branch, for fork choice: none when the
  // branch breaks a finality rule or a block carries more than two votes
  // against its parent. Errors as finality_state_at.
  Result<std::optional<std::shared_ptr<const FfgState>>, ChainError> finality_states_along(
      const Hash256& id) const {
    return p_->finality.finality_states_along(id);
  }
  // One block's finality step on its parent's entry: revert the parent's
  // stake changes when the block cancels it, the epoch transition, the
  // attestations against the epoch's committees, the stake changes, the
  // evidence. `check` verifies signatures and evidence; `keep_snapshot`
  // keeps the state after the transition at a voter-period start.
  using BlockFinalityStep = ChainFinality::BlockFinalityStep;
  Result<BlockFinalityStep, ChainError> apply_block_finality(const FinalityEntry& parent,
                                                             const Block& block, const Hash256& id,
                                                             std::uint64_t h, bool cancels_parent,
                                                             bool check, bool keep_snapshot) const {
    return p_->finality.apply_block_finality(parent, block, id, h, cancels_parent, check,
                                             keep_snapshot);
  }
  // The committees of epochs h / E - 1 (when h >= E) and h / E for `state`,
  // seeded from the branch ending at (id, h); an epoch without a seed has
  // none.
  // `id` is the branch's block at `id_height` (the walk for the seeds).
  std::map<std::uint64_t, EpochCommittees> epoch_committees(const FfgState& state, std::uint64_t h,
                                                            const Hash256& id,
                                                            std::uint64_t id_height) const {
    return p_->finality.epoch_committees(state, h, id, id_height);
  }
  // The state the next block is judged against: the tip's, advanced through
  // the epoch transition when the next height starts an epoch.
  Result<std::shared_ptr<const FfgState>, ChainError> tip_finality_state() const {
    return p_->finality.tip_finality_state();
  }
  Result<FfgState, ChainError> finality_state_copy_at(const Hash256& id) const {
    return p_->finality.finality_state_copy_at(id);
  }
  Result<FfgState, ChainError> tip_finality_state_copy() const {
    return p_->finality.tip_finality_state_copy();
  }
  // E x max(final_epoch_floor, the tip state's finalized epoch), saturating.
  Result<std::uint64_t, ChainError> final_height() const { return p_->finality.final_height(); }
  // The same for a tip state whose finalized epoch is `finalized_epoch`.
  std::uint64_t final_height_of(std::uint64_t finalized_epoch) const {
    return p_->finality.final_height_of(finalized_epoch);
  }
  Result<std::uint64_t, ChainError> tip_justified_epoch() const {
    return p_->finality.tip_justified_epoch();
  }
  // The summed validator weight the tip's state lists for the tip's epoch.
  Result<std::uint64_t, ChainError> tip_epoch_weight() const {
    return p_->finality.tip_epoch_weight();
  }
  Result<std::vector<FinalityKey>, ChainError> burned_keys_sorted_at(const Hash256& id) const {
    return p_->finality.burned_keys_sorted_at(id);
  }
  Result<bool, ChainError> finality_key_burned(const FinalityKey& key) const {
    return p_->finality.finality_key_burned(key);
  }

  // The finality part of a block's stake step, on its parent's state (the
  // move's scratch first): the state with its effects, the burns, and the
  // "ffg:" record at a multiple of epoch_length. Signatures are verified.
  Result<StakeOutcome, ChainError> finality_stake_step(StakeStepInput& in) const {
    return p_->finality.finality_stake_step(in);
  }

  // Stake snapshots and stake roots (stake_snapshots.cpp). The snapshot
  // cache is emptied whole before an insert when it holds more than 11.
  static constexpr std::size_t kSnapshotCacheLimit = ChainFinality::kSnapshotCacheLimit;

  // The snapshot at `snapshot_height` on the branch through (id, h): the
  // overlay first, then the cache, then meta "snapshot:". None: a new
  // empty snapshot, nothing read. Errors: Corrupt ("block index has a gap",
  // "voter period has no snapshot", a decode text), Store.
  Result<std::shared_ptr<const StakeList>, ChainError> load_snapshot(
      const Hash256& id, std::uint64_t h, std::optional<std::uint64_t> snapshot_height,
      const std::map<Hash256, std::shared_ptr<const StakeList>>* overlay = nullptr) const {
    return p_->finality.load_snapshot(id, h, snapshot_height, overlay);
  }
  // The snapshot governing votes on block `id`. Corrupt "unknown block" for
  // an unindexed id.
  Result<std::shared_ptr<const StakeList>, ChainError> stake_snapshot_at(const Hash256& id) const {
    return p_->finality.stake_snapshot_at(id);
  }
  Result<bool, ChainError> snapshot_active_at(const Hash256& id) const {
    return p_->finality.snapshot_active_at(id);
  }
  // The record of the voter period of height `h` on the active chain; none
  // above the tip, the empty record in period 0. Corrupt "active chain has
  // a gap", "voter period has no stake root", a decode text.
  Result<std::optional<StakeRootRecord>, ChainError> stake_root_record(std::uint64_t h) const {
    return p_->finality.stake_root_record(h);
  }
  // The same on the branch through (id, h), the overlay first.
  Result<StakeRootRecord, ChainError> stake_root_record_on_branch(
      const Hash256& id, std::uint64_t h,
      const std::map<Hash256, StakeRootRecord>* overlay = nullptr) const {
    return p_->finality.stake_root_record_on_branch(id, h, overlay);
  }
  // Every stored stake in outpoint order.
  Result<std::vector<StakeEntry>, ChainError> all_stakes() const {
    return p_->finality.all_stakes();
  }
  // Whether the output may be spent by the next block: not an unbonding
  // output of the tip's finality state, or its withdrawable epoch reached.
  Result<bool, ChainError> stake_reached_at_tip(const OutPoint& op) const {
    return p_->finality.stake_reached_at_tip(op);
  }

  // The stored delegation registry. Errors: Store (a failed read, or the
  // text of an undecodable record); nothing partial is returned.
  Result<DelegationState, ChainError> load_delegation_state() const {
    return p_->tips.load_delegation_state();
  }
  // Whether a pending transaction's delegation and service-node records hold
  // on the tip for the next block. A transaction without record extensions
  // holds without a store read; undecodable records, or records on a
  // transaction without inputs, do not. Only store failures are errors.
  // This is the pooled check: a registration's self-stake minimum and a
  // node's concentration cap depend on the stakes and records ahead of it in
  // a block, so they are left to failing_pending_records, which admission
  // runs right after this check and block templates run over the whole list.
  Result<bool, ChainError> delegation_state_with(const Transaction& tx) const {
    return p_->tips.delegation_state_with(tx);
  }

  // Finality duties and vote checks (finality_duties.cpp).
  // The signers of a peer's attestation for the next block, each with
  // whether its validator already carries the matching participation mark.
  // A broken rule is Invalid with the attestation's BlockError.
  using VoteSigner = ChainFinality::VoteSigner;
  Result<std::vector<VoteSigner>, ChainError> check_finality_vote(const Attestation& attestation,
                                                                  bool verify_signature) const {
    return p_->finality.check_finality_vote(attestation, verify_signature);
  }
  // What a validator of the tip's state must attest in the tip's epoch;
  // none for an unknown key, before its slot or without the epoch's block.
  using AttestationDuty = ChainFinality::AttestationDuty;
  Result<std::optional<AttestationDuty>, ChainError> attestation_duty(
      const FinalityKey& key) const {
    return p_->finality.attestation_duty(key);
  }
  // Pending evidence split into what the next block may carry (in order, at
  // most max_evidence, each applied on top of the ones before) and what
  // must be dropped; records after the cap are in neither.
  using EvidenceChoice = ChainFinality::EvidenceChoice;
  Result<EvidenceChoice, ChainError> admissible_evidence(std::vector<Evidence> pending) const {
    return p_->finality.admissible_evidence(std::move(pending));
  }

  // Stake, finality and delegation transition of a block
  // (block_transition.cpp) and the finality and stake questions built on it
  // (finality_tracking.cpp, stake_snapshots.cpp).
  //
  // One block's stake step on its parent's state: the votes against the
  // parent's snapshot, the parent's cancellation (its transactions taken
  // back out of `coins` and the delegation stage), the burned-voter check,
  // the finality step with signatures, the burns of restored stakes, the
  // duty counts, and at a voter-period start the delegation epoch work, the
  // next snapshot, the stake-root record and the state pages. Writes
  // nothing to the store. A broken rule is Invalid.
  Result<StakeOutcome, ChainError> apply_block_stakes(const Block& block, const Hash256& id,
                                                      std::uint64_t h, CoinOverlay& coins,
                                                      ChainDelegationView& delegation,
                                                      const FinalityScratch& pending,
                                                      ChainTotals totals) const {
    return p_->tips.apply_block_stakes(block, id, h, coins, delegation, pending, totals);
  }
  // The stakes of `candidate` to leave out of the next snapshot, from the
  // draws and votes of the period ending at (parent_id, parent_height);
  // `votes` are the period-start block's votes on that parent.
  Result<std::set<OutPoint>, ChainError> absent_voters(
      std::span<const Vote> votes, const Hash256& parent_id, std::uint64_t parent_height,
      const StakeList& candidate,
      const std::map<Hash256, std::shared_ptr<const StakeList>>* overlay = nullptr) const {
    return p_->tips.absent_voters(votes, parent_id, parent_height, candidate, overlay);
  }
  // The stake root a template at height `h` on the tip must carry.
  Result<Hash256, ChainError> template_stake_changes(const Block& block, std::uint64_t h) const {
    return p_->tips.template_stake_changes(block, h);
  }
  // The pending transactions (in order, each on top of the ones kept before
  // it) whose delegation or service-node records would fail in the next
  // block carrying `votes` at `time`; a transaction spending an output of a
  // failing one fails too.
  Result<std::set<Hash256>, ChainError> failing_pending_records(
      std::span<const Vote> votes, std::uint64_t time,
      std::span<const Transaction> transactions) const {
    return p_->tips.failing_pending_records(votes, time, transactions);
  }

  // State page `index` of a recent voter period whose record hashes to
  // `root`; the empty state's single page is built in memory.
  Result<std::optional<StatePageRecord>, ChainError> stake_chunk(const Hash256& root,
                                                                 std::uint32_t index) const {
    return p_->finality.stake_chunk(root, index);
  }
  Result<std::optional<FinalitySnapshot>, ChainError> finality_snapshot_of_root(
      const Hash256& root) const {
    return p_->finality.finality_snapshot_of_root(root);
  }
  // The period starts, ascending, whose state pages a tip at `tip_height`
  // still keeps: those of about the last unlock_delay blocks.
  static std::vector<std::uint64_t> stake_chunk_heights(std::uint64_t tip_height,
                                                        const NetworkParams& params) {
    return ChainFinality::stake_chunk_heights(tip_height, params);
  }

  // Finality keys for the next height, cached per tip: those evidence could
  // burn (tip_justified_keys) and the same once finality has switched on
  // (tip_committee_has_key).
  using KeySet = ChainRecord::KeySet;
  Result<KeySet, ChainError> tip_justified_keys() const {
    return p_->finality.tip_justified_keys();
  }
  Result<bool, ChainError> tip_committee_has_key(const FinalityKey& key) const {
    return p_->finality.tip_committee_has_key(key);
  }
  // One attestation of a block with its distinct signers' keys, ascending.
  using FinalityVoteRecord = ::solvenby::FinalityVoteRecord;  // acceptance.h
  // The attestations of a stored block that did not become the tip whose
  // rules, signers (distinct, proven in the tip's state, at most
  // max_committee_size) and aggregate signature hold; others are skipped.
  Result<std::vector<FinalityVoteRecord>, ChainError> check_block_attestations(
      const Hash256& id) const {
    return p_->finality.check_block_attestations(id);
  }
  // The finality votes of indexed block `id`, which a move is connecting
  // (its records are read from `pending` first): each attestation checked
  // against the parent's state after the block's epoch transition, without
  // its signature; those naming a signer twice are left out. Errors:
  // Invalid (the first attestation failing its check), Corrupt, Store.
  Result<std::vector<FinalityVoteRecord>, ChainError> finality_vote_records(
      const Hash256& id, const FinalityScratch& pending) const {
    return p_->finality.finality_vote_records(id, pending);
  }

  // Read-only queries for the node (chain_queries.cpp).
  using StakingInfo = ChainQueries::StakingInfo;
  Result<StakingInfo, ChainError> staking_info() const { return p_->queries.staking_info(); }
  // The staking reward a template on the tip pays for `votes`; the empty
  // reward while voting is off. Cancelling the tip adds what it issued to
  // the reserve (Corrupt "staking reserve overflow").
  Result<RewardLimits, ChainError> coinbase_rewards(std::span<const Vote> votes,
                                                    bool cancels_tip) const {
    return p_->queries.coinbase_rewards(votes, cancels_tip);
  }
  // Every unspent coin paying `lock`, in outpoint order.
  Result<std::vector<std::pair<OutPoint, Coin>>, ChainError> coins_of_address(
      const Hash256& lock) const {
    return p_->queries.coins_of_address(lock);
  }
  // Whether the next active block's votes cancel active block `id`; false
  // for the tip, unknown or side-branch blocks and an unstored successor.
  Result<bool, ChainError> votes_on_block(const Hash256& id) const {
    return p_->queries.votes_on_block(id);
  }
  // The stored bytes of a block, undecoded; none when absent.
  Result<std::optional<Bytes>, ChainError> read_block_bytes(const Hash256& id) const {
    return p_->queries.read_block_bytes(id);
  }
  // The filter root of the tip's header.
  const Hash256& tip_filter_root() const { return p_->queries.tip_filter_root(); }

  // Block acceptance, fork choice and conflicting final checkpoints
  // (acceptance.cpp, fork_choice.cpp). One work rule ranks blocks: more
  // chain work, or equal work and a greater height.

  // load(), create() and open() with the hooks the state's tip moves use;
  // they are set before loading's replay to the best stored branch. The
  // re-import of open() adds the old blocks with add_block.
  static Result<ChainState, ChainError> load(std::unique_ptr<ChainStore> store,
                                             const NetworkParams& params, TipMoveHooks move_hooks);
  static Result<ChainState, ChainError> create(const std::filesystem::path& folder,
                                               const NetworkParams& params,
                                               TipMoveHooks move_hooks);
  static Result<OpenedChain, ChainError> open(const std::filesystem::path& folder,
                                              const NetworkParams& params, TipMoveHooks move_hooks,
                                              const ImportProgress& progress,
                                              const WallClock& clock = system_wall_clock());
  // add_block as a re-import's BlockAdder (`now` none counts as 0).
  static BlockAdder block_adder();
  // open() with both the hooks and the adder of the re-import.
  static Result<OpenedChain, ChainError> open_with(const std::filesystem::path& folder,
                                                   const NetworkParams& params,
                                                   const TipMoveHooks& move_hooks,
                                                   const ImportProgress& progress,
                                                   const BlockAdder& add, const WallClock& clock);

  // Checks a block against its parent, stores it with its index entry (and
  // proof and merged seed state) and moves the chain when its branch wins:
  // one synced write, the move's, which carries the block's records (or the
  // flagging of its branch's); a block that does not move the chain gets a
  // batch of its own. `now`: Unix seconds, 0 before 1970. Errors: Orphan,
  // InvalidParent, KnownInvalid, Invalid (a broken rule; refused before
  // storing, or met connecting its branch, which is then flagged), Store,
  // Corrupt ("an ancestor is missing from the index", "a proof check gave
  // no work output", "chain work overflow", ...). A refusal before the
  // store write leaves store and memory untouched.
  //
  // `checked`, when given for this block, holds the checks check_new_block
  // made of it, which are then not made again: they depend only on the
  // block, its parent's index entry and the time, none of which a write in
  // between can change.
  using CheckedBlock = BlockAcceptance::CheckedBlock;
  Result<AddOutcome, ChainError> add_block(const Block& block, std::uint64_t now,
                                           std::optional<CheckedBlock> checked = std::nullopt)
      REQUIRES(ChainRecord::chain_lock_) {
    return p_->accept.add_block(block, now, std::move(checked));
  }
  // The checks add_block makes of a new block before it stores anything:
  // header and proof of work, finality data, body, counted work, and the
  // index entry and records it would store. Reads only, so the node runs it
  // beside the chain's other readers and takes the chain lock for writing
  // only for add_block after it. None when the block is indexed already
  // (add_block decides what that means); an error is the one add_block
  // would give the block at this moment.
  Result<std::optional<CheckedBlock>, ChainError> check_new_block(const Block& block,
                                                                  std::uint64_t now) const {
    return p_->accept.check_new_block(block, now);
  }
  // The block check of a template on the tip, its proof of work left out:
  // the header's rules, finality data, body, counted work and the whole
  // connect on the tip (votes, stake step, transactions, coinbase), as
  // check_new_block and a move onto it would run them; nothing is kept.
  // A broken rule is Invalid with the BlockError (for a refused vote its
  // index names the vote's place in the block's votes); Refused "block
  // doesn't extend the move" off the tip; Orphan, InvalidParent, Store,
  // Corrupt as add_block's.
  Result<void, ChainError> check_template(const Block& block, std::uint64_t now) const {
    return p_->accept.check_template(block, now);
  }
  // The seed job of a merged-mined RandomX block not yet indexed whose
  // parent is, when its header names a seed other than the chain's own,
  // that seed's cache is not made yet and its header passes the header
  // checks; none otherwise. Takes the proof-of-work context's lock only
  // around the cache test.
  std::optional<SeedJob> seed_job_for(const Block& block, std::uint64_t now) const {
    return p_->accept.seed_job_for(block, now);
  }
  // (time, bits, lane) of `id` and its ancestors, at most `count`, oldest
  // first; the walk stops after genesis or at an unindexed id.
  std::vector<LaneEntry> recent_times(const Hash256& id, std::size_t count) const {
    return p_->record.recent_times(id, count);
  }
  const IndexEntry* index_entry(const Hash256& id) const { return p_->record.index_entry(id); }
  // Corrupt "a voted block isn't indexed" for an unindexed id.
  Result<Hash256, ChainError> work_hash_of(const Hash256& id) const {
    return p_->record.work_hash_of(id);
  }
  bool contains_block(const Hash256& id) const { return p_->record.contains_block(id); }
  bool in_active_chain(const Hash256& id) const { return p_->record.in_active_chain(id); }
  std::optional<Hash256> ancestor_at_height(const Hash256& id, std::uint64_t height) const {
    return p_->record.ancestor_at_height(id, height);
  }
  // Whether indexed block `a` beats indexed block `b` by the work rule.
  static bool beats(const IndexEntry& a, const IndexEntry& b) { return ChainRecord::beats(a, b); }

  // The fork choice for an indexed target: a change set to commit, nullptr
  // for no change, or the error (a failing branch is flagged first). Never
  // moves below the final height; a branch forking there goes to the
  // conflicting-finality handling instead. Corrupt "block index has a gap",
  // "a planned tip has no finality state" (with a stake step; moves without
  // one track no finality and keep the decision made before the move).
  Result<std::unique_ptr<ChangeSet>, ChainError> reorganize(const Hash256& target)
      REQUIRES(ChainRecord::chain_lock_) {
    return p_->accept.reorganize(target);
  }
  // Flags the indexed ids invalid in memory and in one stored batch (the
  // flags stay set in memory when the write fails: Store).
  Result<void, ChainError> mark_invalid(std::span<const Hash256> ids)
      REQUIRES(ChainRecord::chain_lock_) {
    return p_->accept.mark_invalid(ids);
  }
  // Moves the chain to the best stored leaf that connects; run by load().
  Result<void, ChainError> replay_on_load() REQUIRES(ChainRecord::chain_lock_) {
    return p_->accept.replay_on_load();
  }
  // The justified checkpoint that ranks `state` at height `h` of the branch
  // through `id`.
  CheckpointView checkpoint_view(const FfgState& state, const Hash256& id, std::uint64_t h) const {
    return p_->accept.checkpoint_view(state, id, h);
  }
  // When the recorded conflict names checkpoint (epoch, checkpoint), moves
  // its branch tip to `id` (stored first) and answers true.
  Result<bool, ChainError> update_conflict_tip(const Hash256& id, std::uint64_t epoch,
                                               const Hash256& checkpoint)
      REQUIRES(ChainRecord::chain_lock_) {
    return p_->accept.update_conflict_tip(id, epoch, checkpoint);
  }
  // Moves the chain onto the recorded conflicting branch at block `id` and
  // takes that branch's finality as this node's. Errors: Refused ("there is
  // no conflicting final checkpoint to choose", "that block is on this
  // node's chain", "that block isn't on the branch with the conflicting
  // final checkpoint"), Orphan, KnownInvalid, Invalid, InvalidParent,
  // Store, Corrupt; on any error nothing changes.
  Result<CommitReport, ChainError> choose_final(const Hash256& id)
      REQUIRES(ChainRecord::chain_lock_) {
    return p_->accept.choose_final(id);
  }
  // The notice of a conflicting final checkpoint the last add raised, once.
  std::optional<ConflictNotice> take_conflict_notice() { return p_->record.take_conflict_notice(); }

  // ---- Peer sync and serving chain data (peer_sync.cpp; state_page in stake_snapshots.cpp) ----
  // Whether blocks on `id` (a new block's parent) are to be processed now:
  // the tip has the network's least chain work, the active chain holds the
  // assumed checkpoint when there is one, and `id` is on the active chain or
  // on a branch leaving it at most 6 blocks below the tip.
  bool reaches_checkpoint(const Hash256& id) const { return p_->queries.reaches_checkpoint(id); }
  // Active ids from the tip down: 10 consecutive, then steps doubling after
  // each id, always ending with genesis.
  std::vector<Hash256> block_locator() const { return p_->record.block_locator(); }
  // The active ids above the first locator id on the active chain (from
  // height 1 when none is), at most `limit`.
  std::vector<Hash256> ids_after_locator(std::span<const Hash256> locator,
                                         std::size_t limit) const {
    return p_->queries.ids_after_locator(locator, limit);
  }
  // Headers with their stored proofs for ids_after_locator, stopping at an
  // unindexed id and before an item that would take the encoded total past
  // `byte_budget` (the first item is always taken). Errors as stored_proof.
  Result<std::vector<HeaderWithProof>, ChainError> headers_with_proofs_after(
      std::span<const Hash256> locator, std::size_t limit, std::size_t byte_budget) const {
    return p_->queries.headers_with_proofs_after(locator, limit, byte_budget);
  }
  // The block's stored merged-mining proof; none when its entry has no proof
  // flag. Errors: Orphan (not indexed), Store, Corrupt ("a merged block has
  // no stored proof", the decoder's text).
  Result<std::optional<PowProof>, ChainError> stored_proof(const Hash256& id) const {
    return p_->queries.stored_proof(id);
  }
  // The "v" summary and a "d" page of an active block; none off the active
  // chain or when absent. Errors: Store, Corrupt (the decoder's text).
  Result<std::optional<ServeVotes>, ChainError> read_block_summary(const Hash256& id) const {
    return p_->queries.read_block_summary(id);
  }
  Result<std::optional<TxPageRecord>, ChainError> tx_page(const Hash256& id,
                                                          std::uint32_t page) const {
    return p_->queries.tx_page(id, page);
  }
  // A "s" state page of an active block, decoded; none off the active
  // chain or when absent. Errors: Store, Corrupt (the decoder's text).
  Result<std::optional<StatePageRecord>, ChainError> state_page(const Hash256& id,
                                                                std::uint32_t page) const {
    return p_->finality.state_page(id, page);
  }

  // ---- The published tip (tip_board.h, tip_board.cpp) ----
  // Publishes the current tip and the chain's status at it (TipSnapshot)
  // to tip_board, leaving the board alone when the record is unchanged.
  void publish_tip() REQUIRES(ChainRecord::chain_lock_) { return p_->tips.publish_tip(); }
  // The record publish_tip publishes, as of now.
  TipSnapshot tip_snapshot() { return p_->tips.tip_snapshot(); }
  // publish_tip's memos, so a publish walks no activation window, finality
  // replay or validator list again for the same chain: the upgrade signals
  // keyed by the active id ending the last complete activation window; the
  // tip state's finalized epoch and the next block's withdrawal horizon
  // keyed by the tip id; not kept when a read of those states failed.
  using PublishedFinality = ChainRecord::PublishedFinality;

  // ---- The block add_block is connecting (acceptance.cpp, tip_move.cpp) ----
  // While add_block moves the tip onto a new block: that block, and the keys
  // its body check parsed and the wtxids it hashed, one entry per
  // transaction. Connecting it takes them instead of reading the block back
  // from the store, parsing its keys and hashing it again. Empty at any
  // other time.
  using BlockInHand = ChainRecord::BlockInHand;
  const std::optional<BlockInHand>& block_in_hand() const { return p_->record.block_in_hand(); }

  // What check_new_block answers: the block's id, the index entry and
  // records add_block stores for it, and the keys its body check parsed and
  // the wtxids it hashed, one entry per transaction.

  // A moved state's parts are the same objects; the record learns its new
  // owner, whom the tip-move hooks are handed.
  ChainState(ChainState&& other) noexcept : p_(std::move(other.p_)) {
    if (p_) p_->record.set_face(this);
  }
  ChainState& operator=(ChainState&& other) noexcept {
    p_ = std::move(other.p_);
    if (p_) p_->record.set_face(this);
    return *this;
  }

 private:
  friend struct chain_testing::ChainStateAccess;
  ChainState() : p_(std::make_unique<Parts>()) { p_->record.set_face(this); }

  // The record and the parts over it, behind one pointer so that the parts'
  // references to the record and to each other stay put when the state is
  // moved.
  struct Parts {
    ChainRecord record;
    ChainFinality finality{record};
    TipMover tips{record, finality};
    BlockAcceptance accept{record, finality, tips};
    ChainQueries queries{record, finality};
  };
  std::unique_ptr<Parts> p_;
};

// What a state's writes under one hold of the chain lock still owe the disk
// (ChainState::defer_syncs): run() syncs, once the lock is let go; at the
// latest the end of the OwedSync does, telling a failure on standard error
// (the state refuses every later write then).
class OwedSync {
 public:
  OwedSync() = default;
  OwedSync(const OwedSync&) = delete;
  OwedSync& operator=(const OwedSync&) = delete;
  ~OwedSync();
  // Takes what the state owes (end_deferred_syncs), under the chain lock.
  void take(std::optional<ChainStore::Syncer> handle);
  // Syncs what was taken, once; the store's text when the sync fails.
  Result<void, std::string> run();

 private:
  std::optional<ChainStore::Syncer> handle_;
};

// The state's syncs deferred for the life of the scope, under the chain
// lock; at its end `owed` takes what they owe, to run once the lock is let
// go (declare `owed` before the lock).
class DeferredSyncs {
 public:
  DeferredSyncs(ChainState& state, OwedSync& owed) : state_(state), owed_(owed) {
    state_.defer_syncs();
  }
  ~DeferredSyncs() { owed_.take(state_.end_deferred_syncs()); }
  DeferredSyncs(const DeferredSyncs&) = delete;
  DeferredSyncs& operator=(const DeferredSyncs&) = delete;

 private:
  ChainState& state_;
  OwedSync& owed_;
};

// The chain's own tip-move hooks: the stake step of every connected block
// (ChainState::apply_block_stakes) and the snapshot total the delegation
// rules of a block's transactions are held to. Block acceptance and the
// loader install them on a ChainState; tests without stakes leave the hooks
// empty.
TipMoveHooks chain_tip_hooks();

struct OpenedChain {
  ChainState state;
  std::optional<std::filesystem::path> set_aside;
};

// The stored meta "format" when it is exactly 4 bytes; none when absent or
// of another length.
Result<std::optional<std::uint32_t>, ChainError> read_format(const ChainStore& store);

}  // namespace solvenby
