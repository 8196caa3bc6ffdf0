/*
 * Turns a chain store into a live ChainState, and carries a store of the previous format over into
 * a fresh one. Loading checks the format, writes genesis when there is no tip, rebuilds the index
 * and the active chain from the stored records, and only then replays to the best branch and
 * publishes the tip. Opening tries that first; on an outdated store of the one importable format
 * it renames the folder, creates a new store in its place and feeds the old blocks through a
 * BlockAdder, oldest first. The end of the code handles store syncs that are still owed once the
 * chain lock is released.
 */
#include "chain/chain_state.h"

#include <string>
#include <system_error>
#include <unordered_set>

#include "chain/store/record_decoders.h"
#include "common/checked_math.h"
#include "consensus/rules/genesis.h"

namespace solvenby {

namespace {

Result<std::optional<Bytes>, ChainError> get_meta(const ChainStore& s, std::string_view name) {
  return stored_value(s, ColumnFamily::Meta, meta_key::name(name));
}

// Turns a decoder's error into a ChainError, so that one SOLVENBY_TRY at the call both unwraps the
// value and passes damage up.
template <class T>
Result<T, ChainError> corrupt_if(Decoded<T> v) {
  if (!v) return fail(ChainError::from_decode(v.error()));
  return std::move(*v);
}

// Everything goes into one batch because load takes a stored tip as the sign that the store is set
// up, and then insists on the tip's index entry and the totals. Fund totals are left out, so the
// first load counts them itself.
StoreBatch genesis_batch(const Block& g, const Hash256& id) {
  StoreBatch b;
  Bytes key(id.bytes.begin(), id.bytes.end());
  b.put(ColumnFamily::Blocks, key, g.encode());
  b.put(ColumnFamily::Index, key, IndexEntry::genesis(g).to_bytes());
  b.put(ColumnFamily::Meta, meta_key::name(meta_key::kTip), key);
  b.put(ColumnFamily::Meta, meta_key::name(meta_key::kTotals), meta::encode_totals({}));
  b.put(ColumnFamily::Meta, meta_key::name(meta_key::kFormat), meta::encode_u32(kStoreFormat));
  b.put(ColumnFamily::Serve, serve_key::votes(id),
        ServeVotes{{}, g.merkle_proofs(), false}.to_bytes());
  return b;
}

// Each indexed parent sits exactly one height below its child.
Result<void, ChainError> check_index_heights(const BlockIndex& index) {
  for (const auto& [id, e] : index) {
    auto parent = index.find(e.header.prev_id);
    // An unindexed parent is normal for genesis. Anywhere else on the active chain, load's walk
    // from the tip reports it as a gap.
    if (parent == index.end()) continue;
    // The first test keeps the addition from wrapping: a parent at UINT64_MAX plus one gives 0,
    // which would match a child at height 0.
    if (parent->second.height == UINT64_MAX || parent->second.height + 1 != e.height) {
      return fail(ChainError::corrupt("block index has a gap"));
    }
  }
  return {};
}

ChainError old_chain(std::string_view reason) {
  return ChainError::corrupt("the old chain: " + std::string(reason));
}

}  // namespace

// A missing value and one of the wrong length both read as none, so a caller that must tell them
// apart has to look at the raw record too, as load does.
Result<std::optional<std::uint32_t>, ChainError> read_format(const ChainStore& store) {
  auto v = SOLVENBY_TRY(get_meta(store, meta_key::kFormat));
  if (!v || v->size() != 4) return std::optional<std::uint32_t>{};
  codec::Reader r(*v);
  // The dereference needs no check, since exactly four bytes are known to be there.
  return std::optional<std::uint32_t>(*codec::read_u32(r));
}

Result<ChainState, ChainError> ChainState::load(std::unique_ptr<ChainStore> store,
                                                const NetworkParams& params,
                                                TipMoveHooks move_hooks) {
  const Block genesis_block = genesis::block(params);
  const Hash256 g = genesis_block.id();
  ChainStore& s = *store;

  // A store of any other format is refused as it is, before anything is
  // written to it; one without a tip or a format is new and gets genesis.
  auto format = SOLVENBY_TRY(read_format(s));
  const bool has_format = SOLVENBY_TRY(get_meta(s, meta_key::kFormat)).has_value();
  // An empty optional differs from any number, so a format record of, say, 3 bytes is refused here
  // instead of being taken for a new store.
  if (has_format && format != kStoreFormat) return fail(ChainError::outdated_data());
  if (!SOLVENBY_TRY(get_meta(s, meta_key::kTip))) {
    auto w = s.write(genesis_batch(genesis_block, g));
    if (!w) return fail(ChainError::store(std::move(w).error()));
    format = kStoreFormat;
  }
  // Still unequal only when a tip exists without a format record; such a store isn't new, so it is
  // refused too.
  if (format != kStoreFormat) return fail(ChainError::outdated_data());

  ChainRecord::Loaded loaded;
  BlockIndex& index = loaded.block_index;
  auto pairs = s.scan(ColumnFamily::Index);
  if (!pairs) return fail(ChainError::store(std::move(pairs).error()));
  index.reserve(pairs->size());
  for (const KeyValue& kv : *pairs) {
    Hash256 id = SOLVENBY_TRY(corrupt_if(decode_hash_exact(kv.first)));
    IndexEntry e = SOLVENBY_TRY(corrupt_if(IndexEntry::decode_exact(kv.second)));
    index.insert_or_assign(id, std::move(e));
  }
  // The raw pairs repeat what the index now holds, so their memory is given back before the rest
  // of the load.
  pairs->clear();
  pairs->shrink_to_fit();
  SOLVENBY_TRY(check_index_heights(index));

  // Read from the store again, since the batch above may have just written it.
  auto tip_bytes = SOLVENBY_TRY(get_meta(s, meta_key::kTip));
  if (!tip_bytes) return fail(ChainError::corrupt("missing tip"));
  const Hash256 tip = SOLVENBY_TRY(corrupt_if(decode_hash_exact(*tip_bytes)));

  auto totals = SOLVENBY_TRY(get_meta(s, meta_key::kTotals));
  if (!totals) return fail(ChainError::corrupt("missing totals"));
  loaded.totals = SOLVENBY_TRY(corrupt_if(meta::decode_totals(*totals)));

  if (auto floor = SOLVENBY_TRY(get_meta(s, meta_key::kFfgFinal))) {
    loaded.final_epoch_floor = SOLVENBY_TRY(corrupt_if(meta::decode_u64(*floor)));
  }
  if (auto conflict = SOLVENBY_TRY(get_meta(s, meta_key::kFfgConflict))) {
    loaded.finality_conflict = SOLVENBY_TRY(corrupt_if(meta::decode_ffg_conflict(*conflict)));
  }

  // The walk goes down exactly one height per step, so it ends within
  // (tip height + 1) steps and never revisits an id.
  std::vector<Hash256>& active = loaded.active_chain;
  Hash256 id = tip;
  while (true) {
    auto it = index.find(id);
    if (it == index.end()) return fail(ChainError::corrupt("active chain has a gap"));
    const IndexEntry& e = it->second;
    // The last id pushed is the child of this entry: after a tip at height 5, the next entry must
    // be at height 4. The first pass has no child to compare with.
    if (!active.empty() && index.at(active.back()).height != e.height + 1) {
      return fail(ChainError::corrupt("block index has a gap"));
    }
    active.push_back(id);
    // Height 0 ends the walk whatever the id is; whether it is this network's genesis is tested
    // after the reversal.
    if (e.height == 0) break;
    id = e.header.prev_id;
  }
  // Heights fell by one per step down to 0, so after the reversal an id's position is its height:
  // 3, 2, 1, 0 becomes 0, 1, 2, 3.
  std::reverse(active.begin(), active.end());
  if (active.front() != g) return fail(ChainError::wrong_chain());

  auto fund = SOLVENBY_TRY(get_meta(s, meta_key::kFundTotals));
  // The record is the 32-byte id of the tip it was counted for, then the totals, hence at least 33
  // bytes. Totals counted for another tip are stale and get recounted from the coin set. The size
  // test must come before first(32).
  if (!fund || fund->size() < 33 || Hash256::from(ByteView(*fund).first(32)) != tip) {
    loaded.fund_totals = SOLVENBY_TRY(recompute_fund_totals(s, params));
    StoreBatch b;
    b.put(ColumnFamily::Meta, meta_key::name(meta_key::kFundTotals),
          loaded.fund_totals.encode(tip));
    auto w = s.write(std::move(b));
    if (!w) return fail(ChainError::store(std::move(w).error()));
  } else {
    loaded.fund_totals =
        SOLVENBY_TRY(corrupt_if(meta::decode_fund_totals(ByteView(*fund).subspan(32))));
  }

  // Only the address is taken, so the caller's parameters must outlive the state.
  loaded.params = &params;
  loaded.store = std::move(store);
  loaded.hooks = std::move(move_hooks);
  ChainState state;
  state.p_->record.take_loaded(std::move(loaded));
  state.chain_lock().assert_held();  // not shared yet
  // Needs the record filled and the hooks in place, because it may move the tip. Publishing comes
  // after it, so that readers first see the tip the replay settled on.
  SOLVENBY_TRY(state.replay_on_load());
  state.publish_tip();
  return state;
}

Result<ChainState, ChainError> ChainState::create(const std::filesystem::path& folder,
                                                  const NetworkParams& params,
                                                  TipMoveHooks move_hooks) {
  auto store = RocksChainStore::open(folder);
  if (!store) return fail(ChainError::store(std::move(store).error()));
  return load(std::make_unique<RocksChainStore>(std::move(*store)), params, std::move(move_hooks));
}

BlockAdder ChainState::block_adder() {
  return [](ChainState& cs, const Block& block,
            std::optional<std::uint64_t> now) -> Result<void, ChainError> {
    cs.chain_lock().assert_held();  // the state being loaded, not shared yet
    SOLVENBY_TRY(cs.add_block(block, now.value_or(0)));
    return {};
  };
}

Result<OpenedChain, ChainError> ChainState::open(const std::filesystem::path& folder,
                                                 const NetworkParams& params,
                                                 TipMoveHooks move_hooks,
                                                 const ImportProgress& progress,
                                                 const WallClock& clock) {
  return open_with(folder, params, move_hooks, progress, block_adder(), clock);
}

// Any failure other than OutdatedData is returned before the folder is touched. The hooks come by
// const reference and are copied for each create, since a re-import needs them a second time.
Result<OpenedChain, ChainError> ChainState::open_with(const std::filesystem::path& folder,
                                                      const NetworkParams& params,
                                                      const TipMoveHooks& move_hooks,
                                                      const ImportProgress& progress,
                                                      const BlockAdder& add,
                                                      const WallClock& clock) {
  {
    // This scope drops the failed attempt, and its store with it, before the folder is opened
    // again below; RocksDB lets only one handle open a database for writing.
    auto loaded = create(folder, params, move_hooks);
    if (loaded) return OpenedChain{std::move(*loaded), std::nullopt};
    if (loaded.error().kind != ChainError::Kind::OutdatedData) return fail(loaded.error());
  }
  {
    auto again = RocksChainStore::open(folder);
    if (!again) return fail(ChainError::store(std::move(again).error()));
    auto format = SOLVENBY_TRY(read_format(*again));
    // OutdatedData covers every format but the current one, while only this one can be
    // re-imported; the others stay where they are.
    if (format != kOldStoreFormat) return fail(ChainError::outdated_data());
  }  // the handle is released before the folder moves

  std::string name = folder.filename().string();
  // A path with a trailing separator has an empty filename. For "/data/chain/" the name comes from
  // the parent path as "chain", base becomes "/data" and from becomes "/data/chain".
  if (name.empty()) name = folder.parent_path().filename().string();
  if (name.empty() || name == "." || name == "..") name = "chain";
  const std::filesystem::path base =
      folder.filename().empty() ? folder.parent_path().parent_path() : folder.parent_path();
  // The new name stays in the same parent directory, as a rename can't cross file systems.
  const std::filesystem::path aside = base / (name + ".format-" + std::to_string(kOldStoreFormat) +
                                              "-" + std::to_string(clock.unix_seconds()));
  const std::filesystem::path from = folder.filename().empty() ? folder.parent_path() : folder;
  std::error_code ec;
  // A rename may replace an empty folder of that name; refuse any existing one.
  if (std::filesystem::exists(aside, ec)) {
    return fail(ChainError::corrupt("could not set the old chain aside: " +
                                    std::make_error_code(std::errc::file_exists).message()));
  }
  std::filesystem::rename(from, aside, ec);
  if (ec) return fail(ChainError::corrupt("could not set the old chain aside: " + ec.message()));

  auto old = RocksChainStore::open(aside);
  if (!old) return fail(ChainError::store(std::move(old).error()));
  ChainState fresh = SOLVENBY_TRY(create(from, params, move_hooks));
  // A block that breaks a rule ends the import without an error, so the open then succeeds with
  // the blocks added up to that point.
  SOLVENBY_TRY(import_old_chain(*old, fresh, progress, add, clock));
  return OpenedChain{std::move(fresh), aside};
}

// Works in two passes. The first follows parent ids from the tip down to genesis and keeps only
// the ids; the second reads each block again in the opposite order and adds it. Whole blocks are
// thus never all in memory, and a chain that doesn't reach genesis is refused before anything is
// added.
Result<std::uint64_t, ChainError> ChainState::import_old_chain(const ChainStore& old,
                                                               ChainState& into,
                                                               const ImportProgress& progress,
                                                               const BlockAdder& add,
                                                               const WallClock& clock) {
  if (SOLVENBY_TRY(read_format(old)) != kOldStoreFormat) return fail(ChainError::outdated_data());
  auto tip_bytes = SOLVENBY_TRY(get_meta(old, meta_key::kTip));
  if (!tip_bytes) return std::uint64_t{0};
  auto tip = decode_hash_exact(*tip_bytes);
  if (!tip) return fail(old_chain("its tip"));

  const Hash256 g = genesis::block(into.params()).id();
  std::vector<Hash256> ids;
  std::unordered_set<Hash256, BlockIdHasher> seen;
  // A tip that is genesis itself gives no ids, so nothing is added and progress isn't called.
  for (Hash256 id = *tip; id != g;) {
    auto bytes = SOLVENBY_TRY(stored_value(old, ColumnFamily::Blocks, id.bytes));
    if (!bytes) return fail(old_chain("a block of its active chain is missing"));
    codec::Reader r(*bytes);
    BlockHeader header = SOLVENBY_TRY(corrupt_if(BlockHeader::decode(r)));
    // This pass doesn't check blocks against their ids, so damaged parent links could form a
    // circle; a repeated id ends the walk.
    if (!seen.insert(id).second)
      return fail(old_chain("its chain doesn't reach this network's genesis"));
    ids.push_back(id);
    if (header.prev_id.is_zero())
      return fail(old_chain("its chain doesn't reach this network's genesis"));
    id = header.prev_id;
  }
  seen = {};

  const std::uint64_t total = ids.size();
  std::uint64_t count = 0;
  // Parents go in before their children, since each block is checked against its parent.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    auto bytes = SOLVENBY_TRY(stored_value(old, ColumnFamily::Blocks, it->bytes));
    if (!bytes) return fail(old_chain("a block of its active chain is missing"));
    Block block = SOLVENBY_TRY(
        corrupt_if(codec::decode_whole(*bytes, [](codec::Reader& r) { return Block::decode(r); })));
    if (block.id() != *it) return fail(old_chain("a block isn't stored under its id"));
    const std::uint64_t now = clock.unix_seconds();
    // A clock reading of 0 is passed on as no time at all.
    auto added = add(into, block, now == 0 ? std::nullopt : std::optional<std::uint64_t>(now));
    if (!added) {
      // Only a broken rule keeps the prefix as a success; every other kind of error fails the
      // import.
      if (added.error().kind == ChainError::Kind::Invalid) return count;
      return fail(added.error());
    }
    ++count;
    // With 2500 blocks this reports at 1000, 2000 and 2500.
    if (progress && (count == total || count % 1000 == 0)) progress(count, total);
  }
  return count;
}

TipMoveHooks chain_tip_hooks() {
  TipMoveHooks hooks;
  // Captures nothing and takes the state as an argument, so the hook still holds after the
  // ChainState has been moved.
  hooks.stake_step = [](const ChainState& cs, StakeStepInput& in) {
    return cs.apply_block_stakes(in.block, in.id, in.height, in.coins, in.delegation, in.pending,
                                 in.totals);
  };
  hooks.snapshot_total = [](const ChainState& cs, const Hash256& parent, std::uint64_t height,
                            const FinalityScratch& pending) -> Result<std::uint64_t, ChainError> {
    // The snapshot that governs the block itself, found below its parent.
    if (height == 0) return std::uint64_t{0};
    // The branch is named by the parent, at height - 1; the guard above keeps that from wrapping
    // at 0. The pending snapshots are passed along because those made earlier in the same move
    // aren't in the store yet.
    auto s = SOLVENBY_TRY(cs.load_snapshot(
        parent, height - 1, stake::snapshot_height(height, cs.params()), &pending.snapshots));
    return s->total;
  };
  return hooks;
}

// The loaders that install the hooks above.
Result<ChainState, ChainError> ChainState::load(std::unique_ptr<ChainStore> store,
                                                const NetworkParams& params) {
  return load(std::move(store), params, chain_tip_hooks());
}

Result<ChainState, ChainError> ChainState::create(const std::filesystem::path& folder,
                                                  const NetworkParams& params) {
  return create(folder, params, chain_tip_hooks());
}

Result<OpenedChain, ChainError> ChainState::open(const std::filesystem::path& folder,
                                                 const NetworkParams& params,
                                                 const ImportProgress& progress,
                                                 const BlockAdder& add, const WallClock& clock) {
  return open_with(folder, params, chain_tip_hooks(), progress, add, clock);
}

OwedSync::~OwedSync() {
  // A destructor can't return the error, so it goes to standard error. After an explicit run() the
  // handle is gone and this does nothing.
  if (auto r = run(); !r) {
    const std::string line = "chain store: a sync failed: " + r.error() +
                             "; every later write is refused until the node restarts\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void OwedSync::take(std::optional<ChainStore::Syncer> handle) {
  // An empty handle means nothing was written, and must not discard a sync that is still owed.
  if (handle) handle_ = std::move(handle);
}

Result<void, std::string> OwedSync::run() {
  if (!handle_) return {};
  ChainStore::Syncer sync = std::move(*handle_);
  // Cleared before the sync runs, so a failed sync is neither tried nor reported again by the
  // destructor.
  handle_.reset();
  return sync();
}

}  // namespace solvenby
