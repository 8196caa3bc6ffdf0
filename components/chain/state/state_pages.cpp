// Reading the served state pages of voter periods.
#include "chain/store/state_pages.h"

#include "chain/state/chain_state.h"

namespace solvenby {

namespace {

// The index also holds blocks of side branches, so being found is not enough: the active chain
// must have this very id at that height. The bound covers a branch reaching above the active tip.
bool on_active_chain(const ChainState& chain, const Hash256& id) {
  auto it = chain.block_index.find(id);
  if (it == chain.block_index.end()) return false;
  const std::uint64_t h = it->second.height;
  return h < chain.active_chain.size() && chain.active_chain[h] == id;
}

// Keeps three outcomes apart: an error when the store or decoding fails, an empty optional when no
// record is stored, and the record itself.
Result<std::optional<StakeRootRecord>, ChainError> stored_root(const ChainState& cs,
                                                               const Hash256& id) {
  auto bytes = cs.store->get(ColumnFamily::Meta, meta_key::stakeroot(id));
  if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
  if (!*bytes) return std::optional<StakeRootRecord>{};
  auto rec =
      codec::decode_whole(**bytes, [](codec::Reader& r) { return StakeRootRecord::decode(r); });
  if (!rec) return fail(ChainError::from_decode(rec.error()));
  return std::optional<StakeRootRecord>(*rec);
}

}  // namespace

Result<std::optional<StatePageRecord>, ChainError> ChainState::state_page(
    const Hash256& id, std::uint32_t page) const {
  if (!on_active_chain(*this, id)) return std::optional<StatePageRecord>{};
  auto bytes = store->get(ColumnFamily::Serve, serve_key::page('s', id, page));
  if (!bytes) return fail(ChainError::store(std::move(bytes).error()));
  if (!*bytes) return std::optional<StatePageRecord>{};
  auto p = StatePageRecord::decode_exact(**bytes);
  if (!p) return fail(ChainError::from_decode(p.error()));
  return std::optional<StatePageRecord>(std::move(*p));
}

Result<std::optional<StatePageRecord>, ChainError> ChainState::stake_chunk(
    const Hash256& stake_root, std::uint32_t page) const {
  // The empty state is answered without the store: its single page is built here, and any other
  // page number gets nothing.
  if (stake_root == stake_root::root_v3(stake_root::empty())) {
    if (page != 0) return std::optional<StatePageRecord>{};
    PeriodPageInput empty;
    empty.record = stake_root::empty();
    empty.chunk_roots = empty.delegation.root();
    empty.ffg_chunk_roots = empty.ffg.list_roots();
    return std::optional<StatePageRecord>(serve::build_pages(empty).front());
  }
  const std::uint64_t I = params->snapshot_interval;
  if (I == 0) return std::optional<StatePageRecord>{};
  // State pages are kept for the last few periods only (older ones are
  // pruned as the chain grows), so only those period starts are looked at.
  const std::uint64_t kept_periods = params->unlock_delay / I + 3;
  std::vector<Hash256> candidates;
  // Goes back over period starts, newest first. With I = 100, an unlock delay of 250 and the tip
  // at 1234, five are looked at: 1200, 1100, 1000, 900 and 800. Since h is a multiple of I, it
  // reaches 0 exactly and never wraps; genesis is left out.
  for (std::uint64_t h = tip_height() / I * I, n = 0; n < kept_periods; ++n) {
    if (h == 0) break;
    candidates.push_back(active_chain[h]);
    h -= I;
  }
  if (const auto& cp = params->assumed_checkpoint) {
    // The checkpoint can be older than the periods above, so it is added separately, but only when
    // the active chain really contains it.
    if (cp->height < active_chain.size() && active_chain[cp->height] == cp->hash)
      candidates.push_back(cp->hash);
  }
  for (const Hash256& id : candidates) {
    auto rec = SOLVENBY_TRY(stored_root(*this, id));
    // Roots are compared by recomputing them from each stored record; a candidate without a record
    // is passed over. The newest match serves the page.
    if (rec && stake_root::root_v3(*rec) == stake_root) return state_page(id, page);
  }
  return std::optional<StatePageRecord>{};
}

}  // namespace solvenby
