// Stake snapshots and stake-root records of voter periods, found for any
// block of any branch through the block index, the caller's overlay, a
// small cache and the meta records.
#include "chain/finality/chain_finality.h"
#include "chain/store/record_decoders.h"
#include "consensus/finality/ffg_state.h"

namespace solvenby {

namespace {

ChainError gap() {
  return ChainError::corrupt("block index has a gap");
}

// The id at height `to` (at most `h`) below (id, h), by parent links.
Result<Hash256, ChainError> walk_down(const ChainRecord& cs, Hash256 id, std::uint64_t h,
                                      std::uint64_t to) {
  // From height 57 down to 50 this follows seven parent links. When h is already at or below `to`,
  // the id stays as it is.
  while (h > to) {
    auto it = cs.block_index().find(id);
    if (it == cs.block_index().end()) return fail(gap());
    id = it->second.header.prev_id;
    --h;
  }
  // The loop looks up the blocks it leaves, not the one it arrives at, so the final id needs its
  // own check.
  if (!cs.block_index().contains(id)) return fail(gap());
  return id;
}

Result<StakeRootRecord, ChainError> read_root(const ChainRecord& cs, const Hash256& id) {
  auto bytes = cs.store().get(ColumnFamily::Meta, meta_key::stakeroot(id));
  if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
  // A caller of read_root has already settled on a period start, so a missing record counts as
  // corruption. read_root_if_any is the variant that allows it to be missing.
  if (!*bytes) return fail(ChainError::corrupt("voter period has no stake root"));
  auto rec =
      codec::decode_whole(**bytes, [](codec::Reader& r) { return StakeRootRecord::decode(r); });
  if (!rec) return fail(ChainError::from_decode(rec.error()));
  return *rec;
}

}  // namespace

// Finds the stake list that applies to a block: the snapshot height is turned into a block of the
// same branch, then that block's list is sought in the overlay, the cache and the store, in that
// order. Without a snapshot height the list is empty.
Result<std::shared_ptr<const StakeList>, ChainError> ChainFinality::load_snapshot(
    const Hash256& id, std::uint64_t h, std::optional<std::uint64_t> snapshot_height,
    const std::map<Hash256, std::shared_ptr<const StakeList>>* overlay) const {
  if (!snapshot_height) return std::make_shared<const StakeList>();
  // The min keeps the target from lying above the block itself, where there is no parent link to
  // follow.
  const Hash256 at = SOLVENBY_TRY(walk_down(rec(), id, h, std::min(h, *snapshot_height)));
  if (overlay) {
    // Lists from the overlay are returned without going into the shared cache.
    if (auto it = overlay->find(at); it != overlay->end()) return it->second;
  }
  {
    auto cache = rec().finality_caches().snapshot.borrow();
    if (auto it = cache->find(at); it != cache->end()) return it->second;
  }
  auto bytes = rec().store().get(ColumnFamily::Meta, meta_key::snapshot(at));
  if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
  if (!*bytes) return fail(ChainError::corrupt("voter period has no snapshot"));
  auto list = codec::decode_whole(**bytes, [](codec::Reader& r) { return StakeList::decode(r); });
  if (!list) return fail(ChainError::from_decode(list.error()));
  auto shared = std::make_shared<const StakeList>(std::move(*list));
  auto cache = rec().finality_caches().snapshot.borrow();
  // The whole cache is dropped rather than its oldest entry. Lists already handed out stay valid,
  // since their holders share ownership.
  if (cache->size() > kSnapshotCacheLimit) cache->clear();
  cache->insert_or_assign(at, shared);
  return shared;
}

Result<std::shared_ptr<const StakeList>, ChainError> ChainFinality::stake_snapshot_at(
    const Hash256& id) const {
  auto it = rec().block_index().find(id);
  if (it == rec().block_index().end()) return fail(ChainError::corrupt("unknown block"));
  const std::uint64_t h = it->second.height;
  return load_snapshot(id, h, stake::snapshot_height(h, rec().params()));
}

Result<bool, ChainError> ChainFinality::snapshot_active_at(const Hash256& id) const {
  return SOLVENBY_TRY(stake_snapshot_at(id))->active;
}

// The record of the period that holds h, on the active chain. With snapshot_interval 100, h = 250
// reads the block at 200, while h = 99 gives period start 0 and the empty record, with no store
// read. Above the tip the answer is empty rather than an error.
Result<std::optional<StakeRootRecord>, ChainError> ChainFinality::stake_root_record(
    std::uint64_t h) const {
  if (h > rec().tip_height()) return std::optional<StakeRootRecord>{};
  const std::uint64_t L = rec().params().snapshot_interval;
  const std::uint64_t P = L == 0 ? 0 : h / L * L;
  if (P == 0) return std::optional<StakeRootRecord>(stake_root::empty());
  if (P >= rec().active_ids().size()) return fail(ChainError::corrupt("active chain has a gap"));
  return std::optional<StakeRootRecord>(SOLVENBY_TRY(read_root(rec(), rec().active_ids()[P])));
}

// Same rounding as stake_root_record, but the period's block is found by parent links from id, so
// it works off the active chain too. The overlay is asked before the store, which lets a branch
// use records not yet written.
Result<StakeRootRecord, ChainError> ChainFinality::stake_root_record_on_branch(
    const Hash256& id, std::uint64_t h, const std::map<Hash256, StakeRootRecord>* overlay) const {
  const std::uint64_t L = rec().params().snapshot_interval;
  const std::uint64_t P = L == 0 ? 0 : h / L * L;
  if (P == 0) return stake_root::empty();
  const Hash256 at = SOLVENBY_TRY(walk_down(rec(), id, h, P));
  if (overlay) {
    if (auto it = overlay->find(at); it != overlay->end()) return it->second;
  }
  return read_root(rec(), at);
}

Result<std::vector<StakeEntry>, ChainError> ChainFinality::all_stakes() const {
  auto pairs = rec().store().scan(ColumnFamily::Stakes);
  if (!pairs) return fail(ChainError::store(std::move(pairs).error()));
  return stakes_key::collect(*pairs);
}

Result<bool, ChainError> ChainFinality::stake_reached_at_tip(const OutPoint& op) const {
  const FinalityScratch none;
  auto state = SOLVENBY_TRY(finality_state_at(rec().tip(), &none));
  const std::uint64_t E = rec().params().epoch_length;
  // Asks for the epoch of the next block: with epoch_length 10 and the tip at 29 it is 3, though
  // the tip itself is in epoch 2.
  const std::uint64_t epoch = E == 0 ? 0 : (rec().tip_height() + 1) / E;
  return state->unbonding_reached(op, epoch);
}

}  // namespace solvenby

namespace solvenby {

namespace {

Result<std::optional<StakeRootRecord>, ChainError> read_root_if_any(const ChainRecord& cs,
                                                                    const Hash256& id) {
  auto bytes = cs.store().get(ColumnFamily::Meta, meta_key::stakeroot(id));
  if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
  // An absent record is a normal answer here, which lets stake_chunk pass over a candidate height
  // and try the next.
  if (!*bytes) return std::optional<StakeRootRecord>{};
  auto rec =
      codec::decode_whole(**bytes, [](codec::Reader& r) { return StakeRootRecord::decode(r); });
  if (!rec) return fail(ChainError::from_decode(rec.error()));
  return std::optional<StakeRootRecord>(*rec);
}

}  // namespace

// Period starts, ascending, from a point behind the tip up to the tip's own period. With
// snapshot_interval 100, unlock_delay 450 and tip 1000, back is 249, so the start is 751 rounded
// down to 700 and the result is 700, 800, 900 and 1000.
std::vector<std::uint64_t> ChainFinality::stake_chunk_heights(std::uint64_t tip_height,
                                                              const NetworkParams& params) {
  std::vector<std::uint64_t> out;
  const std::uint64_t L = params.snapshot_interval;
  if (L == 0) return out;
  const std::uint64_t U = params.unlock_delay;
  // The comparison guards the subtraction: a delay of at most two intervals gives 0, which leaves
  // just the tip's period.
  const std::uint64_t back = U > 2 * L ? U - 2 * L - 1 : 0;
  for (std::uint64_t at = (tip_height > back ? tip_height - back : 0) / L * L;
       at <= tip_height / L * L; at += L) {
    out.push_back(at);
  }
  return out;
}

// Finds a page by the state root it belongs to. The root is compared with those recorded at a few
// active heights, and the page is then read under the matching block's id. An unknown root or page
// gives an empty answer; a failed read or decode gives an error.
Result<std::optional<StatePageRecord>, ChainError> ChainFinality::stake_chunk(
    const Hash256& root, std::uint32_t index) const {
  using Answer = std::optional<StatePageRecord>;
  const StakeRootRecord empty = stake_root::empty();
  // The root of the empty state has its page built on the spot, with no store read, and index 0 is
  // the only page offered for it.
  if (root == stake_root::root_v3(empty)) {
    if (index != 0) return Answer{};
    const FfgState none;
    const DelegationState registry;
    auto pages =
        serve::build_pages({}, {}, registry, empty, none, registry.root(), none.list_roots());
    return Answer{std::move(pages.front())};
  }
  const std::uint64_t L = rec().params().snapshot_interval;
  if (L == 0) return Answer{};
  std::vector<std::uint64_t> candidates = stake_chunk_heights(rec().tip_height(), rec().params());
  // The assumed checkpoint may lie far below the recent periods, so its height and the one an
  // interval earlier are added, provided that the active chain really holds that block.
  if (const auto& c = rec().params().assumed_checkpoint;
      c && c->height < rec().active_ids().size() && rec().active_ids()[c->height] == c->hash) {
    candidates.push_back(c->height);
    candidates.push_back(c->height > L ? c->height - L : 0);
  }
  for (std::uint64_t at : candidates) {
    if (at >= rec().active_ids().size()) continue;
    const Hash256& id = rec().active_ids()[at];
    auto record = SOLVENBY_TRY(read_root_if_any(rec(), id));
    if (!record || stake_root::root_v3(*record) != root) continue;
    auto bytes = rec().store().get(ColumnFamily::Serve, serve_key::page('s', id, index));
    if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
    // The same root can be recorded at more than one candidate, so a page missing under one block
    // is still sought under the next.
    if (!*bytes) continue;
    auto page = codec::decode_whole(**bytes, serve::decode_stake_chunk);
    if (!page) return fail(ChainError::from_decode(page.error()));
    return Answer{std::move(*page)};
  }
  return Answer{};
}

// Finds a page by block id instead of root. A block off the active chain gets an empty answer even
// if pages are stored for it.
Result<std::optional<StatePageRecord>, ChainError> ChainFinality::state_page(
    const Hash256& id, std::uint32_t page) const {
  using Answer = std::optional<StatePageRecord>;
  auto it = rec().block_index().find(id);
  if (it == rec().block_index().end()) return Answer{};
  const std::uint64_t h = it->second.height;
  if (h >= rec().active_ids().size() || rec().active_ids()[h] != id) return Answer{};
  auto bytes = rec().store().get(ColumnFamily::Serve, serve_key::page('s', id, page));
  if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
  if (!*bytes) return Answer{};
  auto record = codec::decode_whole(**bytes, serve::decode_stake_chunk);
  if (!record) return fail(ChainError::from_decode(record.error()));
  return Answer{std::move(*record)};
}

// The finality snapshot is taken from page 0 of the root's pages; the answer is empty when that
// page is not found or carries none.
Result<std::optional<FinalitySnapshot>, ChainError> ChainFinality::finality_snapshot_of_root(
    const Hash256& root) const {
  auto page = SOLVENBY_TRY(stake_chunk(root, 0));
  if (!page || !page->snapshot) return std::optional<FinalitySnapshot>{};
  return std::optional<FinalitySnapshot>(std::move(*page->snapshot));
}

}  // namespace solvenby
