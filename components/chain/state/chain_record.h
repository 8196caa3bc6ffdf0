// ChainRecord: what the chain state holds, and the record operations every
// part of it works with: the active chain and block index, the store and
// the block records add_block holds unwritten, the totals, the finality and
// snapshot caches, the published tip board and the durability of the
// state's writes.
//
// The parts above it (finality, tip moves, block acceptance, queries) are
// classes over one record, each reaching only the record and the parts
// below it; ChainState (chain_state.h) owns the record and the parts and is
// the one face the rest of the node uses. The data is private: the parts
// read it through the const accessors and change it through the named
// operations below, each group under the part that writes it. What one part
// alone keeps (block acceptance's pending block, the finality caches, the
// tip mover's published tip) sits in a group of its own that only that part
// opens. Nothing outside the chain component holds a record.
//
// Thread-safety: as ChainState's (chain_state.h): loading runs before the
// state is shared, every other operation under the node's chain lock, the
// const ones under its shared side.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chain/index/block_index.h"
#include "chain/index/chain_lookups.h"
#include "chain/pow/pow_context.h"
#include "chain/pow/pow_lanes.h"
#include "chain/state/acceptance.h"
#include "chain/state/block_txs.h"
#include "chain/state/chain_lock.h"
#include "chain/state/finality_state_cache.h"
#include "chain/state/tip_board.h"
#include "chain/state/tip_move.h"
#include "chain/store/chain_error.h"
#include "chain/store/chain_records.h"
#include "chain/store/chain_store.h"
#include "chain/store/state_pages.h"
#include "common/mutex.h"
#include "consensus/base/network_params.h"
#include "consensus/pow/retarget.h"

namespace solvenby {

class ChainState;
class ChainFinality;
class TipMover;
class BlockAcceptance;
namespace chain_testing {
struct ChainStateAccess;
}

// One read of the store, its failure as ChainError::Store with the store's
// text; none when absent.
Result<std::optional<Bytes>, ChainError> stored_value(const ChainStore& s, ColumnFamily cf,
                                                      ByteView key);

class ChainRecord {
 public:
  ChainRecord() = default;
  ChainRecord(const ChainRecord&) = delete;
  ChainRecord& operator=(const ChainRecord&) = delete;

  // The chain lock as every part's annotations name it: one capability for
  // the chain, so Clang sees the lock a facade operation requires as the one
  // the part it forwards to requires (chain_lock.h).
  static inline ChainLock chain_lock_;

  // publish_tip's memos (ChainState::PublishedFinality).
  struct PublishedFinality {
    Hash256 tip{};
    std::optional<std::uint64_t> finalized_epoch;
    std::optional<std::uint64_t> withdrawal_horizon;
  };
  // The block add_block is connecting (ChainState::BlockInHand).
  struct BlockInHand {
    Hash256 id{};
    const Block* block = nullptr;
    std::span<const validate::ParsedTxKeys> keys;
    std::span<const Hash256> wtxids;
  };
  using BesideReaders = std::function<void(const std::function<void()>& stretch)>;
  // The finality keys cached per tip (ChainState::KeySet).
  using KeySet = std::shared_ptr<const std::vector<FinalityKey>>;

  // ---- The active chain and the block index (memory only, no errors) ----
  const Hash256& tip() const { return active_chain_.back(); }
  std::uint64_t tip_height() const { return active_chain_.size() - 1; }
  const Hash256& active_id_at(std::uint64_t h) const { return active_chain_[h]; }
  const Hash256& genesis_id() const { return active_chain_.front(); }
  std::span<const Hash256> active_ids() const { return active_chain_; }
  const BlockIndex& block_index() const { return block_index_; }
  ChainMemory memory() const { return ChainMemory(active_chain_, block_index_); }
  operator ChainMemory() const { return memory(); }  // NOLINT(google-explicit-constructor)
  bool contains_block(const Hash256& id) const { return block_index_.contains(id); }
  const IndexEntry* index_entry(const Hash256& id) const;
  bool in_active_chain(const Hash256& id) const;
  std::optional<Hash256> ancestor_at_height(const Hash256& id, std::uint64_t height) const;
  // (time, bits, lane) of `id` and its ancestors, at most `count`, oldest
  // first; the walk stops after genesis or at an unindexed id.
  std::vector<LaneEntry> recent_times(const Hash256& id, std::size_t count) const;
  // Corrupt "a voted block isn't indexed" for an unindexed id.
  Result<Hash256, ChainError> work_hash_of(const Hash256& id) const;
  // Whether indexed block `a` beats indexed block `b` by the work rule.
  static bool beats(const IndexEntry& a, const IndexEntry& b);
  // Active ids from the tip down: 10 consecutive, then steps doubling after
  // each id, always ending with genesis.
  std::vector<Hash256> block_locator() const;

  // ---- What the state was loaded with and counts at its tip ----
  const NetworkParams& params() const { return *params_; }
  const ChainStore& store() const { return *store_; }
  const ChainTotals& totals() const { return totals_; }
  const FundTotals& fund_totals() const { return fund_totals_; }
  std::uint64_t final_epoch_floor() const { return final_epoch_floor_; }
  const std::optional<FinalityConflict>& finality_conflict() const { return finality_conflict_; }
  bool fund_totals_stale() const { return fund_totals_stale_; }
  const std::optional<ChainError>& fund_recount_error() const { return fund_recount_error_; }
  const std::shared_ptr<PowContext>& pow_context() const { return pow_context_; }
  std::shared_ptr<const TipBoard> tip_board() const { return publication_.board; }
  std::uint64_t coin_commits() const { return coin_commits_; }
  const std::optional<BlockInHand>& block_in_hand() const { return acceptance_.block_in_hand; }

  // ---- Stored records. Errors: Store, Corrupt (the decoder's text) ----
  // read_block: none when absent; the block is not re-hashed.
  Result<std::optional<Block>, ChainError> read_block(const Hash256& id) const;
  Result<std::optional<Coin>, ChainError> read_coin(const OutPoint& op) const;
  // From the move's pending records first; absent: Corrupt "active block
  // has no undo record".
  Result<BlockUndo, ChainError> read_undo(const Hash256& id, const FinalityScratch& pending) const;
  // Absent: Corrupt "block index has a gap".
  Result<BlockHeader, ChainError> indexed_header(const Hash256& id) const;
  // From the pending counts first; absent: (0, 0).
  Result<PageCounts, ChainError> serve_page_counts(const Hash256& id,
                                                   const FinalityScratch& pending) const;
  // The record of family `cf` (blocks, index, proofs or seeds) stored for
  // block `id`: from memory while add_block holds it unwritten, else from
  // the store; nothing when absent, or the store's text as Store.
  Result<std::optional<Bytes>, ChainError> block_record(ColumnFamily cf, const Hash256& id) const;
  // The fund totals of the store's coin set. Errors: Store, Corrupt (a pair
  // that does not decode, "fund total overflow").
  static Result<FundTotals, ChainError> recompute_fund_totals(const ChainStore& store,
                                                              const NetworkParams& params);

  // ---- Proof-of-work lanes and block versions (pow_state.cpp) ----
  // As ChainState's operations of the same names (chain_state.h).
  Result<MultiState, ChainError> pow_state_at(const Hash256& id) const;
  std::uint32_t block_version_for_height(std::uint64_t height) const;
  std::vector<std::uint8_t> upgrade_signals() const;

  // ---- The state's store writes ----
  // Writes `batch` in one write, synced unless syncs are deferred, with the
  // unwritten block's records before its own operations (then forgotten);
  // on failure nothing is written and they stay.
  Result<void, std::string> write_store(StoreBatch batch);
  // write_store in two: the write, which changes nothing in memory (so it
  // may run beside readers), and what memory notes once it succeeded.
  Result<void, std::string> store_write(StoreBatch batch) const;
  void written_to_store();
  // The sync the writes since defer_syncs owe (ChainState::end_deferred_syncs).
  std::optional<ChainStore::Syncer> end_deferred_syncs();
  // Runs `stretch` through beside_readers_ with the store's reads pinned,
  // or as it is (ChainState::set_beside_readers).
  void beside_readers(const std::function<void()>& stretch);

  // ---- What the owner sets (ChainState) ----
  // The state that owns this record, handed to the tip-move hooks; set by
  // the state whenever it is made or moved.
  void set_face(const ChainState* face) { face_ = face; }
  const ChainState& face() const { return *face_; }
  // What load read from the store, taken whole (ChainState::load).
  struct Loaded {
    const NetworkParams* params = nullptr;
    std::unique_ptr<ChainStore> store;
    TipMoveHooks hooks;
    BlockIndex block_index;
    std::vector<Hash256> active_chain;  // genesis first
    ChainTotals totals;
    FundTotals fund_totals;
    std::uint64_t final_epoch_floor = 0;
    std::optional<FinalityConflict> finality_conflict;
  };
  void take_loaded(Loaded loaded);
  const TipMoveHooks& hooks() const { return hooks_; }
  void set_move_hooks(TipMoveHooks hooks) { hooks_ = std::move(hooks); }
  void run_moves_on(WorkerPool* pool) { hooks_.run_on(pool); }
  void set_beside_readers(BesideReaders beside) { beside_readers_ = std::move(beside); }
  // Store writes unsynced until end_deferred_syncs (ChainState::defer_syncs).
  void defer_syncs() { defer_syncs_ = true; }

  // ---- What the tip moves write (tipmove/) ----
  // The active chain cut to heights up to `height` (nothing when it ends
  // below), then `ids` appended above its tip.
  void truncate_active_chain(std::uint64_t height) {
    if (height < active_chain_.size()) active_chain_.resize(height + 1);
  }
  void append_active(std::span<const Hash256> ids) {
    active_chain_.insert(active_chain_.end(), ids.begin(), ids.end());
  }
  void set_totals(const ChainTotals& totals) { totals_ = totals; }
  // The fund totals counted for the tip, or the last counted ones with
  // `stale` when the move could not recount them (fund_totals_stale).
  void note_fund_totals(const FundTotals& funds, bool stale) {
    fund_totals_ = funds;
    fund_totals_stale_ = stale;
  }
  void note_fund_recount_error(std::optional<ChainError> error) {
    fund_recount_error_ = std::move(error);
  }
  // One more change of the stored coins (coin_commits).
  void count_coin_commit() { ++coin_commits_; }
  // Written by the tip moves and by choose_final.
  void set_final_epoch_floor(std::uint64_t floor) { final_epoch_floor_ = floor; }

  // ---- What block acceptance writes (accept/) ----
  // A new index entry (none is replaced), its removal, and the invalid
  // flag of an indexed block: its entry, null when `id` isn't indexed.
  void index_block(const Hash256& id, IndexEntry&& entry) {
    block_index_.emplace(id, std::move(entry));
  }
  void unindex_block(const Hash256& id) { block_index_.erase(id); }
  const IndexEntry* mark_index_invalid(const Hash256& id) {
    auto it = block_index_.find(id);
    if (it == block_index_.end()) return nullptr;
    it->second.invalid = true;
    return &it->second;
  }
  void set_finality_conflict(const FinalityConflict& c) { finality_conflict_ = c; }
  // The notice the node takes after an add (ChainState::take_conflict_notice).
  void post_conflict_notice(ConflictNotice notice) { conflict_notice_ = std::move(notice); }
  std::optional<ConflictNotice> take_conflict_notice() {
    return std::exchange(conflict_notice_, std::nullopt);
  }
  // No conflicting final checkpoint any more: the record, its notice and
  // the fork points examined are forgotten.
  void clear_finality_conflict() {
    finality_conflict_.reset();
    conflict_notice_.reset();
    acceptance_.conflict_forks_seen.clear();
  }

  // The records of the block add_block is storing, not written yet: the
  // state's next store write (the commit that connects the block, or a
  // flag of its branch) carries them first in its own batch, so that a
  // block that becomes the tip costs one synced write. The reads of those
  // records take them from here meanwhile. add_block writes them alone
  // when nothing else did before it returns; empty at any other time.
  struct UnwrittenBlock {
    Hash256 id{};
    Bytes block;
    Bytes index;
    std::optional<Bytes> proof;
    std::optional<Bytes> seeds;
  };
  // Block acceptance's own data, opened only by it (and the record's reads).
  class AcceptanceData {
    friend class ChainRecord;
    friend class BlockAcceptance;
    friend struct chain_testing::ChainStateAccess;
    // The block add_block is connecting (BlockInHand above); empty at any
    // other time.
    std::optional<BlockInHand> block_in_hand;
    // UnwrittenBlock above.
    std::optional<UnwrittenBlock> unwritten_block;
    std::set<Hash256> conflict_forks_seen;  // fork points examined, at most 64
  };
  AcceptanceData& acceptance() { return acceptance_; }

  // ---- The finality caches (finality/) ----
  // They never change an answer, only how much is replayed to reach it.
  // Opened only by the finality part; a tip move hands its connected
  // blocks' states over through keep_connected.
  class FinalityCaches {
   public:
    // The finality states the move's pending records hold for `connected`,
    // into the active chain's cache.
    void keep_connected(std::span<const Hash256> connected, const FinalityScratch& pending) const {
      auto cache = state.borrow();
      for (const Hash256& id : connected) {
        if (auto it = pending.finality_effects.find(id); it != pending.finality_effects.end())
          cache->insert(id, it->second);
      }
    }

   private:
    friend class ChainFinality;
    friend struct chain_testing::ChainStateAccess;
    BorrowCell<FinalityStateCache> state;         // active chain, committees
    BorrowCell<FinalityStateCache> branch_state;  // finality_states_along
    // (tip id, state for the next block).
    BorrowCell<std::optional<std::pair<Hash256, std::shared_ptr<const FfgState>>>> tip_state;
    // Stake snapshots by block id (stake_snapshots.cpp), at most
    // ChainFinality::kSnapshotCacheLimit.
    BorrowCell<std::map<Hash256, std::shared_ptr<const StakeList>>> snapshot;
    // The finality keys for the next height, per tip (tip_justified_keys,
    // tip_committee_has_key).
    BorrowCell<std::optional<std::pair<Hash256, KeySet>>> justified_keys;
    BorrowCell<std::optional<std::pair<Hash256, KeySet>>> committee_keys;
  };
  const FinalityCaches& finality_caches() const { return finality_caches_; }

  // ---- The published tip (tipmove/tip_publish.cpp) ----
  // Opened only by the tip mover; readers take the board (tip_board above).
  class TipPublication {
    friend class ChainRecord;
    friend class TipMover;
    // The tip record for readers without the chain lock, shared with them;
    // published at load and by every commit once the active chain follows.
    std::shared_ptr<TipBoard> board = std::make_shared<TipBoard>();
    // publish_tip's memos (PublishedFinality above).
    std::optional<std::pair<Hash256, std::vector<std::uint8_t>>> signals;
    std::optional<PublishedFinality> finality;
  };
  TipPublication& publication() { return publication_; }

 private:
  friend struct chain_testing::ChainStateAccess;

  const ChainState* face_ = nullptr;

  // Ids of the active chain by height: genesis first, the tip last; never
  // empty once loaded.
  std::vector<Hash256> active_chain_;
  BlockIndex block_index_;
  const NetworkParams* params_ = nullptr;  // static, read-only
  std::unique_ptr<ChainStore> store_;
  ChainTotals totals_;
  FundTotals fund_totals_;  // counted for the tip
  std::uint64_t final_epoch_floor_ = 0;
  std::optional<FinalityConflict> finality_conflict_;
  // The stake step and snapshot totals of connecting blocks (tip_move.h).
  TipMoveHooks hooks_;
  // Set when a written move could not recount its fund totals: "fund-totals"
  // still names an older tip, and the next commit recounts after its write.
  bool fund_totals_stale_ = false;
  std::uint64_t coin_commits_ = 0;
  std::optional<ChainError> fund_recount_error_;  // the last such failure
  std::shared_ptr<PowContext> pow_context_ = std::make_shared<PowContext>();

  FinalityCaches finality_caches_;
  std::optional<ConflictNotice> conflict_notice_;  // taken by the node after an add
  TipPublication publication_;
  AcceptanceData acceptance_;

  // Deferred syncs (ChainState::defer_syncs): whether they are on, whether
  // a write since owes one, and the text of a deferred sync that failed,
  // set by whichever thread ran it.
  bool defer_syncs_ = false;
  bool sync_owed_ = false;
  struct SyncFailure {
    Mutex mutex;
    std::optional<std::string> text GUARDED_BY(mutex);
  };
  std::shared_ptr<SyncFailure> sync_failure_ = std::make_shared<SyncFailure>();
  BesideReaders beside_readers_;
};

}  // namespace solvenby
