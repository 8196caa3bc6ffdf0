// Block acceptance: the checks of a block against its parent, its stored
// records and index entry, and the index lookups the rest of the node uses.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "chain/state/chain_state.h"
#include "common/mutex.h"
#include "consensus/finality/finality_data.h"
#include "consensus/pow/pow_check.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/rules/block_validation.h"

namespace solvenby {

namespace {

Bytes id_key(const Hash256& id) {
  return Bytes(id.bytes.begin(), id.bytes.end());
}

// The height of the RandomX seed block for a block at height h: genesis up
// to 2112, then (h - 65) rounded down to a multiple of 2048.
std::uint64_t seed_height(std::uint64_t h) {
  return seeds::native_seed_height(h);
}

}  // namespace

bool ChainState::beats(const IndexEntry& a, const IndexEntry& b) {
  if (a.chain_work != b.chain_work) return a.chain_work > b.chain_work;
  return a.height > b.height;
}

const IndexEntry* ChainState::index_entry(const Hash256& id) const {
  auto it = block_index_.find(id);
  return it == block_index_.end() ? nullptr : &it->second;
}

Result<Hash256, ChainError> ChainState::work_hash_of(const Hash256& id) const {
  const IndexEntry* e = index_entry(id);
  if (!e) return fail(ChainError::corrupt("a voted block isn't indexed"));
  return e->work_hash;
}

bool ChainState::in_active_chain(const Hash256& id) const {
  const IndexEntry* e = index_entry(id);
  return e && e->height < active_chain_.size() && active_chain_[e->height] == id;
}

std::optional<Hash256> ChainState::ancestor_at_height(const Hash256& id,
                                                      std::uint64_t height) const {
  // Heights fall by one per parent (checked at load), so the walk ends.
  Hash256 cur = id;
  while (true) {
    const IndexEntry* e = index_entry(cur);
    if (!e || e->height < height) return std::nullopt;
    if (e->height < active_chain_.size() && active_chain_[e->height] == cur) {
      return active_chain_[height];
    }
    if (e->height == height) return cur;
    cur = e->header.prev_id;
  }
}

std::vector<LaneEntry> ChainState::recent_times(const Hash256& id, std::size_t count) const {
  std::vector<LaneEntry> out;
  Hash256 cur = id;
  while (out.size() < count) {
    const IndexEntry* e = index_entry(cur);
    if (!e) break;
    out.push_back(LaneEntry{e->header.time, e->header.bits, e->header.algo});
    if (e->height == 0) break;
    cur = e->header.prev_id;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<SeedJob> ChainState::seed_job_for(const Block& block, std::uint64_t now) const {
  if (block.header.algo != 2 || !block.proof.monero()) return std::nullopt;
  if (contains_block(block.id())) return std::nullopt;
  const Hash256& parent_id = block.header.prev_id;
  const IndexEntry* parent = index_entry(parent_id);
  if (!parent || parent->height == UINT64_MAX) return std::nullopt;
  const std::uint64_t h = parent->height + 1;
  const auto native = ancestor_at_height(parent_id, seed_height(h));
  const Hash256 named = Hash256::from(ByteView(block.header.extra));
  if (!native || *native == named) return std::nullopt;
  auto lanes = pow_state_at(parent_id);
  if (!lanes) return std::nullopt;
  auto next = lanes->advance(block.header, h, *native);
  if (!next) return std::nullopt;
  {
    MutexLock lock(pow_context_->mu);
    if (pow_context_->engine.holds_seed(named)) return std::nullopt;
  }
  const std::vector<LaneEntry> recent = recent_times(parent_id, kHeaderTimesSpan);
  const HeaderContext ctx{parent_id, recent, *lanes, *native, now, *params_};
  if (!pow::check_header(block.header, ctx)) return std::nullopt;
  return SeedJob{std::move(next->seeds), h, *native};
}

Result<const IndexEntry*, ChainError> ChainState::new_block_parent(const Block& block) const {
  const IndexEntry* parent = index_entry(block.header.prev_id);
  if (!parent) return fail(ChainError::orphan());
  if (parent->invalid) return fail(ChainError::invalid_parent());
  return parent;
}

Result<std::optional<ChainState::CheckedBlock>, ChainError> ChainState::check_new_block(
    const Block& block, std::uint64_t now) const {
  const Hash256 id = block.id();
  if (index_entry(id)) return std::optional<CheckedBlock>();
  const IndexEntry* parent = SOLVENBY_TRY(new_block_parent(block));
  return std::optional<CheckedBlock>(SOLVENBY_TRY(check_block_on(block, id, *parent, now)));
}

Result<ChainState::CheckedBlock, ChainError> ChainState::check_block_on(
    const Block& block, const Hash256& id, const IndexEntry& parent, std::uint64_t now) const {
  const Hash256& parent_id = block.header.prev_id;
  const std::uint64_t p = parent.height;
  if (p == UINT64_MAX) return fail(ChainError::corrupt("block index has a gap"));
  const std::uint64_t h = p + 1;

  const std::vector<LaneEntry> recent = recent_times(parent_id, kHeaderTimesSpan);
  const MultiState lanes = SOLVENBY_TRY(pow_state_at(parent_id));
  const auto seed = ancestor_at_height(parent_id, seed_height(h));
  if (!seed) return fail(ChainError::corrupt("an ancestor is missing from the index"));

  PowResult work_output;
  {
    const HeaderContext ctx{parent_id, recent, lanes, *seed, now, *params_};
    MutexLock lock(pow_context_->mu);
    ChainPowEngine engine(pow_context_->engine, pow_context_->prepared,
                          &pow_context_->hashed_while_storing);
    auto checked = pow::check_block_proof(block.header, block.proof, ctx, engine);
    if (!checked) return fail(ChainError::invalid(std::move(checked).error()));
    work_output = *checked;
  }
  if (!work_output) return fail(ChainError::corrupt("a proof check gave no work output"));

  if (auto r = ffg::check_block_finality_data(block, *params_); !r) {
    return fail(ChainError::invalid(std::move(r).error()));
  }
  CheckedBlock out;
  out.id = id;
  {
    const std::shared_ptr<void> hold = hooks_.hold();
    if (auto r = block::check_context_free(block, parent.header.filter_root, out.keys, out.wtxids,
                                           hooks_.parallel);
        !r) {
      return fail(ChainError::invalid(std::move(r).error()));
    }
  }
  auto work = stake::block_counted_work(block, parent.header, p, lanes, *params_);
  if (!work) return fail(ChainError::invalid(std::move(work).error()));

  IndexEntry& entry = out.entry;
  entry.header = block.header;
  entry.height = h;
  entry.lane_last = parent.lane_last;
  const std::uint8_t lane = block.header.algo;
  if (lane < entry.lane_last.size()) entry.lane_last[lane] = id;
  entry.seed_last = parent.seed_last;
  if (lane == 2 && Hash256::from(ByteView(block.header.extra)) != *seed) {
    auto next = lanes.advance(block.header, h, *seed);
    if (!next) return fail(ChainError::invalid(std::move(next).error()));
    out.seeds = next->seeds.encode();
    entry.seed_last = id;
  }
  auto chain_work = checked_add(parent.chain_work, U512(*work));
  if (!chain_work) return fail(ChainError::corrupt("chain work overflow"));
  entry.chain_work = *chain_work;
  entry.has_proof = !block.proof.is_none();
  entry.proof_hash = block.proof.hash();
  entry.work_hash = pow::work_hash(block.header, *work_output);
  out.block = block.encode();
  if (entry.has_proof) out.proof = block.proof.encode();
  return out;
}

Result<AddOutcome, ChainError> ChainState::add_block(const Block& block, std::uint64_t now,
                                                     std::optional<CheckedBlock> checked) {
  const Hash256 id = block.id();
  // The lambdas below run within add_block, under the lock it requires.
  const auto commit_or = [this](std::unique_ptr<ChangeSet> set,
                                AddOutcome none) -> Result<AddOutcome, ChainError> {
    chain_lock_.assert_held();
    if (!set) return none;
    return AddOutcome::connected(SOLVENBY_TRY(commit(std::move(set))));
  };

  if (const IndexEntry* known = index_entry(id)) {
    if (known->invalid) return fail(ChainError::known_invalid());
    if (!beats(*known, block_index_.at(tip()))) return AddOutcome::known();
    auto set = SOLVENBY_TRY(reorganize(id));
    return commit_or(std::move(set), AddOutcome::known());
  }

  const IndexEntry* parent = SOLVENBY_TRY(new_block_parent(block));
  CheckedBlock c = checked && checked->id == id ? std::move(*checked)
                                                : SOLVENBY_TRY(check_block_on(block, id, *parent, now));
  const std::span<const validate::ParsedTxKeys> keys = c.keys;
  const std::span<const Hash256> wtxids = c.wtxids;
  // The loop's threads are held through the connect's checks below.
  std::shared_ptr<void> hold = hooks_.hold();

  // The block's records go with the next store write: the commit when the
  // block's branch wins (one synced write for both), else a batch of their
  // own below. Until then they are read from memory. Readers let in while
  // the block is connected and written (set_beside_readers) may meet its
  // index entry, off the active chain, and these records; nothing else of
  // it reaches anyone before it is written.
  UnwrittenBlock records;
  records.id = id;
  records.block = std::move(c.block);
  records.index = c.entry.to_bytes();
  records.proof = std::move(c.proof);
  records.seeds = std::move(c.seeds);
  unwritten_block_ = std::move(records);
  block_index_.emplace(id, std::move(c.entry));

  Result<AddOutcome, ChainError> outcome = [&]() -> Result<AddOutcome, ChainError> {
    chain_lock_.assert_held();
    // The move onto the block connects it from memory, with the keys above.
    block_in_hand_ = BlockInHand{id, &block, keys, wtxids};
    struct Release {
      std::optional<BlockInHand>& held;
      ~Release() { held.reset(); }
    } release{block_in_hand_};
    auto set = SOLVENBY_TRY(reorganize(id));
    hold.reset();  // the commit's synced write is no time to keep them up
    return commit_or(std::move(set), AddOutcome::stored());
  }();
  hold.reset();
  if (unwritten_block_) {
    // No write carried the records (the block stays off the active chain,
    // or the move failed): stored on their own, as a block is whatever its
    // branch does. When even that fails the block was never stored.
    if (auto w = write_store(StoreBatch{}); !w) {
      unwritten_block_.reset();
      block_index_.erase(id);
      if (outcome) return fail(ChainError::store(std::move(w).error()));
    }
  }
  return outcome;
}

Result<void, std::string> ChainState::write_store(StoreBatch batch) {
  SOLVENBY_TRY(store_write(std::move(batch)));
  written_to_store();
  return {};
}

void ChainState::written_to_store() {
  sync_owed_ = sync_owed_ || defer_syncs_;
  unwritten_block_.reset();
}

Result<void, std::string> ChainState::store_write(StoreBatch batch) const {
  {
    MutexLock lock(sync_failure_->mutex);
    if (sync_failure_->text) {
      return fail("the chain store could not sync an earlier write (" + *sync_failure_->text +
                  "); restart the node");
    }
  }
  StoreBatch all;
  if (unwritten_block_) {
    const UnwrittenBlock& u = *unwritten_block_;
    all.ops.reserve(batch.ops.size() + 4);
    all.put(ColumnFamily::Blocks, id_key(u.id), u.block);
    all.put(ColumnFamily::Index, id_key(u.id), u.index);
    if (u.proof) all.put(ColumnFamily::Proofs, id_key(u.id), *u.proof);
    if (u.seeds) all.put(ColumnFamily::Seeds, id_key(u.id), *u.seeds);
    all.ops.insert(all.ops.end(), std::make_move_iterator(batch.ops.begin()),
                   std::make_move_iterator(batch.ops.end()));
  } else {
    all = std::move(batch);
  }
  return defer_syncs_ ? store_->write_unsynced(std::move(all)) : store_->write(std::move(all));
}

std::optional<ChainStore::Syncer> ChainState::end_deferred_syncs() {
  defer_syncs_ = false;
  if (!std::exchange(sync_owed_, false)) return std::nullopt;
  return [sync = store_->syncer(), failure = sync_failure_]() -> Result<void, std::string> {
    auto r = sync();
    if (!r) {
      MutexLock lock(failure->mutex);
      if (!failure->text) failure->text = r.error();
    }
    return r;
  };
}

OwedSync::~OwedSync() {
  if (auto r = run(); !r) {
    const std::string line = "chain store: a sync failed: " + r.error() +
                             "; every later write is refused until the node restarts\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void OwedSync::take(std::optional<ChainStore::Syncer> handle) {
  if (handle) handle_ = std::move(handle);
}

Result<void, std::string> OwedSync::run() {
  if (!handle_) return {};
  ChainStore::Syncer sync = std::move(*handle_);
  handle_.reset();
  return sync();
}

Result<std::optional<Bytes>, ChainError> ChainState::block_record(ColumnFamily cf,
                                                                  const Hash256& id) const {
  if (unwritten_block_ && unwritten_block_->id == id) {
    const UnwrittenBlock& u = *unwritten_block_;
    switch (cf) {
      case ColumnFamily::Blocks:
        return std::optional<Bytes>(u.block);
      case ColumnFamily::Index:
        return std::optional<Bytes>(u.index);
      case ColumnFamily::Proofs:
        return u.proof;
      case ColumnFamily::Seeds:
        return u.seeds;
      default:
        break;
    }
  }
  auto bytes = store_->get(cf, id.bytes);
  if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
  return std::move(*bytes);
}

}  // namespace solvenby
