// The chain record's own operations: index lookups, the stored records of
// blocks and coins (with the block add_block holds unwritten), the state's
// store writes and their deferred syncs.
#include "chain/state/chain_record.h"

#include <string>
#include <utility>

#include "chain/store/record_decoders.h"
#include "common/checked_math.h"
#include "consensus/rules/block_validation.h"

namespace solvenby {

// The coin, undo, page-count and block-record reads all go through the store's plain get, where an
// absent key is a success holding an empty optional. Callers that use this helper see only written
// data; block_record is the read that looks at the unwritten block first.
Result<std::optional<Bytes>, ChainError> stored_value(const ChainStore& s, ColumnFamily cf,
                                                      ByteView key) {
  auto v = s.get(cf, key);
  if (!v) return fail(ChainError::store(std::move(v).error()));
  return std::move(*v);
}

// Strict in both steps: more work wins, and at equal work the greater height does. With equal
// work, height 7 beats height 6; when both are equal neither block beats the other, so a caller
// asking whether to switch gets false.
bool ChainRecord::beats(const IndexEntry& a, const IndexEntry& b) {
  if (a.chain_work != b.chain_work) return a.chain_work > b.chain_work;
  return a.height > b.height;
}

const IndexEntry* ChainRecord::index_entry(const Hash256& id) const {
  auto it = block_index_.find(id);
  return it == block_index_.end() ? nullptr : &it->second;
}

Result<Hash256, ChainError> ChainRecord::work_hash_of(const Hash256& id) const {
  const IndexEntry* e = index_entry(id);
  if (!e) return fail(ChainError::corrupt("a voted block isn't indexed"));
  return e->work_hash;
}

bool ChainRecord::in_active_chain(const Hash256& id) const {
  const IndexEntry* e = index_entry(id);
  // The index also holds blocks off the active chain, which can sit above its tip, so the height
  // is bounded before it is used as a position. Comparing the id at that height then settles
  // membership without a walk.
  return e && e->height < active_chain_.size() && active_chain_[e->height] == id;
}

std::optional<Hash256> ChainRecord::ancestor_at_height(const Hash256& id,
                                                       std::uint64_t height) const {
  // Heights fall by one per parent (checked at load), so the walk ends.
  Hash256 cur = id;
  while (true) {
    const IndexEntry* e = index_entry(cur);
    // Also covers a height above the block's own: nothing below `id` can match it, so the walk
    // gives up at once.
    if (!e || e->height < height) return std::nullopt;
    // Once the walk meets the active chain the rest is a direct lookup, in range because height <=
    // e->height < size. From a branch block at 105 that forks off at 102, asking for 50 steps
    // through 105, 104 and 103, then reads active_chain_[50] at 102; asking for 104 returns the
    // branch's own block.
    if (e->height < active_chain_.size() && active_chain_[e->height] == cur) {
      return active_chain_[height];
    }
    if (e->height == height) return cur;
    cur = e->header.prev_id;
  }
}

std::vector<LaneEntry> ChainRecord::recent_times(const Hash256& id, std::size_t count) const {
  std::vector<LaneEntry> out;
  Hash256 cur = id;
  while (out.size() < count) {
    const IndexEntry* e = index_entry(cur);
    if (!e) break;
    out.push_back(LaneEntry{e->header.time, e->header.bits, e->header.algo});
    // Genesis is recorded before the stop, and its prev_id is never followed.
    if (e->height == 0) break;
    cur = e->header.prev_id;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void ChainRecord::take_loaded(Loaded loaded) {
  params_ = loaded.params;
  store_ = std::move(loaded.store);
  hooks_ = std::move(loaded.hooks);
  block_index_ = std::move(loaded.block_index);
  active_chain_ = std::move(loaded.active_chain);
  totals_ = loaded.totals;
  fund_totals_ = loaded.fund_totals;
  final_epoch_floor_ = loaded.final_epoch_floor;
  finality_conflict_ = std::move(loaded.finality_conflict);
}

Result<void, std::string> ChainRecord::write_store(StoreBatch batch) {
  // A failed write returns here, before memory is touched, so the unwritten block stays available
  // for the next attempt. Code that calls the two halves itself must keep this order, and must
  // call written_to_store before another store_write, or the same block records go out twice.
  SOLVENBY_TRY(store_write(std::move(batch)));
  written_to_store();
  return {};
}

void ChainRecord::written_to_store() {
  // The flag only accumulates here: a write made while syncs are deferred owes one, and a debt
  // already noted stays until end_deferred_syncs takes it.
  sync_owed_ = sync_owed_ || defer_syncs_;
  acceptance_.unwritten_block.reset();
}

Result<void, std::string> ChainRecord::store_write(StoreBatch batch) const {
  {
    // A deferred sync may fail on another thread after its write was reported as done. From then
    // on each write is refused, because later records would build on ones that may not be on disk;
    // nothing here clears the text. The mutex is released before the store is called.
    MutexLock lock(sync_failure_->mutex);
    if (sync_failure_->text) {
      return fail("the chain store could not sync an earlier write (" + *sync_failure_->text +
                  "); restart the node");
    }
  }
  StoreBatch all;
  if (acceptance_.unwritten_block) {
    // Copied and not moved: this function is const, and the records must still be readable from
    // memory while the write runs and after it fails. They come to at most four operations, hence
    // the extra room reserved.
    const UnwrittenBlock& u = *acceptance_.unwritten_block;
    all.ops.reserve(batch.ops.size() + 4);
    all.put(ColumnFamily::Blocks, record_key::id(u.id), u.block);
    all.put(ColumnFamily::Index, record_key::id(u.id), u.index);
    if (u.proof) all.put(ColumnFamily::Proofs, record_key::id(u.id), *u.proof);
    if (u.seeds) all.put(ColumnFamily::Seeds, record_key::id(u.id), *u.seeds);
    all.ops.insert(all.ops.end(), std::make_move_iterator(batch.ops.begin()),
                   std::make_move_iterator(batch.ops.end()));
  } else {
    all = std::move(batch);
  }
  return defer_syncs_ ? store_->write_unsynced(std::move(all)) : store_->write(std::move(all));
}

std::optional<ChainStore::Syncer> ChainRecord::end_deferred_syncs() {
  defer_syncs_ = false;
  // Taking the flag also clears it, so a second call with no write in between returns nothing. The
  // closure shares ownership of the failure slot instead of pointing at the record, and its result
  // reaches store_write through that slot.
  if (!std::exchange(sync_owed_, false)) return std::nullopt;
  return [sync = store_->syncer(), failure = sync_failure_]() -> Result<void, std::string> {
    auto r = sync();
    if (!r) {
      MutexLock lock(failure->mutex);
      // The first failure is kept; later ones do not overwrite its text.
      if (!failure->text) failure->text = r.error();
    }
    return r;
  };
}

Result<std::optional<Bytes>, ChainError> ChainRecord::block_record(ColumnFamily cf,
                                                                   const Hash256& id) const {
  // Until the commit, the store has no records for this block, so they are answered from memory.
  // An empty proof or seeds here means the block has none, and the store isn't asked. Families
  // other than these four fall through to the store.
  if (acceptance_.unwritten_block && acceptance_.unwritten_block->id == id) {
    const UnwrittenBlock& u = *acceptance_.unwritten_block;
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

Result<std::optional<Block>, ChainError> ChainRecord::read_block(const Hash256& id) const {
  auto bytes = SOLVENBY_TRY(block_record(ColumnFamily::Blocks, id));
  if (!bytes) return std::optional<Block>{};
  auto b = codec::decode_whole(*bytes, [](codec::Reader& r) { return Block::decode(r); });
  if (!b) return fail(ChainError::from_decode(b.error()));
  return std::optional<Block>(std::move(*b));
}

Result<std::optional<Coin>, ChainError> ChainRecord::read_coin(const OutPoint& op) const {
  auto bytes = SOLVENBY_TRY(stored_value(*store_, ColumnFamily::Utxo, record_key::coin(op)));
  if (!bytes) return std::optional<Coin>{};
  auto c = codec::decode_whole(*bytes, [](codec::Reader& r) { return Coin::decode(r); });
  if (!c) return fail(ChainError::from_decode(c.error()));
  return std::optional<Coin>(std::move(*c));
}

Result<BlockUndo, ChainError> ChainRecord::read_undo(const Hash256& id,
                                                     const FinalityScratch& pending) const {
  // A tip move can need the undo of a block whose record is still only in its pending set, where
  // the store would report it missing.
  if (auto it = pending.undo.find(id); it != pending.undo.end()) return it->second;
  auto bytes = SOLVENBY_TRY(stored_value(*store_, ColumnFamily::Undo, id.bytes));
  if (!bytes) return fail(ChainError::corrupt("active block has no undo record"));
  auto u = BlockUndo::decode_exact(*bytes);
  if (!u) return fail(ChainError::from_decode(u.error()));
  return std::move(*u);
}

Result<BlockHeader, ChainError> ChainRecord::indexed_header(const Hash256& id) const {
  auto it = block_index_.find(id);
  if (it == block_index_.end()) return fail(ChainError::corrupt("block index has a gap"));
  return it->second.header;
}

Result<PageCounts, ChainError> ChainRecord::serve_page_counts(
    const Hash256& id, const FinalityScratch& pending) const {
  if (auto it = pending.page_counts.find(id); it != pending.page_counts.end()) return it->second;
  auto bytes = SOLVENBY_TRY(stored_value(*store_, ColumnFamily::Serve, serve_key::counts(id)));
  if (!bytes) return PageCounts{};
  auto c = PageCounts::decode_exact(*bytes);
  if (!c) return fail(ChainError::from_decode(c.error()));
  return *c;
}

void ChainRecord::beside_readers(const std::function<void()>& stretch) {
  // pin_reads is tried only when a runner is set. If either is unavailable the stretch runs
  // directly, and unpin_reads is reached only after a pin that succeeded.
  if (!beside_readers_ || !store_->pin_reads()) {
    stretch();
    return;
  }
  beside_readers_(stretch);
  store_->unpin_reads();
}

Result<FundTotals, ChainError> ChainRecord::recompute_fund_totals(const ChainStore& store,
                                                                  const NetworkParams& params) {
  auto pairs = store.scan(ColumnFamily::Utxo);
  if (!pairs) return fail(ChainError::store(std::move(pairs).error()));
  FundTotals t;
  const auto add = [](std::uint64_t& total, std::uint64_t amount) -> Result<void, ChainError> {
    auto sum = checked::add(total, amount);
    // Overflow is reported as corruption, since a wrapped sum would pass for a plausible small
    // total.
    if (!sum) return fail(ChainError::corrupt("fund total overflow"));
    total = *sum;
    return {};
  };
  for (const KeyValue& kv : *pairs) {
    auto [op, coin] = SOLVENBY_TRY(utxo::decode_entry(kv));
    const std::uint8_t kind = coin.output.kind.tag();
    const std::uint64_t amount = coin.output.amount;
    // Kinds above 2 count toward no total. The checks are independent, so one coin can count in
    // several: a kind 1 coin of 500 under the dev fund's lock adds 500 to dev_fund and 500 to
    // staked.
    if (kind <= 2) {
      if (coin.output.lock == params.dev_fund_lock) SOLVENBY_TRY(add(t.dev_fund, amount));
      if (coin.output.lock == params.lp_fund_lock) SOLVENBY_TRY(add(t.liquidity_pool, amount));
    }
    if (kind == 1) SOLVENBY_TRY(add(t.staked, amount));
  }
  return t;
}

std::vector<Hash256> ChainRecord::block_locator() const {
  std::vector<Hash256> out;
  // tip_height() is size - 1 and would wrap on an empty chain.
  if (active_chain_.empty()) return out;
  std::uint64_t h = tip_height();
  std::uint64_t step = 1;
  for (;;) {
    out.push_back(active_chain_[h]);
    if (h == 0) break;
    // Doubling starts with the tenth id, and saturates instead of wrapping. With the tip at 100
    // the heights are 100 down to 91, then 89, 85, 77, 61, 29 and 0: after 29 the step is 64,
    // which the next line clamps to genesis.
    if (out.size() >= 10) step = step > UINT64_MAX / 2 ? UINT64_MAX : step * 2;
    h = h > step ? h - step : 0;
  }
  return out;
}

}  // namespace solvenby
