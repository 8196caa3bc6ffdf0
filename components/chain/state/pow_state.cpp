// The proof-of-work lane state and the upgrade signals of the chain state,
// over the pure parts in pow_lanes.h.
#include <algorithm>

#include "chain/pow/pow_lanes.h"
#include "chain/state/chain_record.h"

namespace solvenby {
namespace {

ChainError missing_ancestor() {
  return ChainError::corrupt("an ancestor is missing from the index");
}

}  // namespace

// Gathers what a block built on `id` needs: the recent lanes, each lane's own history and the
// merged-seed state. It follows parent links from `id` rather than the active chain, so it also
// works for a block on a side branch.
Result<MultiState, ChainError> ChainRecord::pow_state_at(const Hash256& id) const {
  const auto self = block_index_.find(id);
  if (self == block_index_.end()) return fail(missing_ancestor());
  const IndexEntry& entry = self->second;
  MultiState out;

  // The walk stops at genesis, so genesis never counts among the lanes.
  const IndexEntry* cur = &entry;
  while (out.recent_lanes.size() < multi::kRecentLanes && cur->height != 0) {
    out.recent_lanes.push_back(cur->header.algo);
    const auto parent = block_index_.find(cur->header.prev_id);
    if (parent == block_index_.end()) return fail(missing_ancestor());
    cur = &parent->second;
  }
  // The walk went from newest to oldest; callers get the oldest first.
  std::reverse(out.recent_lanes.begin(), out.recent_lanes.end());

  for (std::size_t lane = 0; lane < kPowAlgoCount; ++lane) {
    LaneState& ls = out.lanes[lane];
    std::optional<Hash256> next = entry.lane_last[lane];
    while (next && ls.history.size() < multi::kLaneHistory) {
      const auto it = block_index_.find(*next);
      if (it == block_index_.end()) return fail(missing_ancestor());
      const IndexEntry& e = it->second;
      // The first block visited is the lane's newest, so only that one sets the height. A lane
      // without blocks keeps it empty.
      if (!ls.last_height) ls.last_height = e.height;
      ls.history.push_back(LaneEntry{e.header.time, e.header.bits, e.header.algo});
      if (e.height == 0) break;  // genesis has no parent to continue from
      const auto parent = block_index_.find(e.header.prev_id);
      if (parent == block_index_.end()) return fail(missing_ancestor());
      // Continues from the parent's lane_last, which points before e, and so jumps over the blocks
      // of other lanes in between.
      next = parent->second.lane_last[lane];
    }
    std::reverse(ls.history.begin(), ls.history.end());
  }
  out.next_height = entry.height + 1;

  if (entry.seed_last) {
    auto raw = SOLVENBY_TRY(block_record(ColumnFamily::Seeds, *entry.seed_last));
    // The index names this record, so its absence is an error, unlike an entry with no seed_last,
    // which leaves out.seeds at its default.
    if (!raw) return fail(ChainError::corrupt("a merged-seed state is missing"));
    auto seeds = codec::decode_whole(*raw, [](codec::Reader& r) { return SeedState::decode(r); });
    if (!seeds) return fail(ChainError::from_decode(seeds.error()));
    out.seeds = std::move(*seeds);
  }
  return out;
}

std::uint32_t ChainRecord::block_version_for_height(std::uint64_t height) const {
  return activation::block_version(height, *params_, ActiveChainView(*this));
}

std::vector<std::uint8_t> ChainRecord::upgrade_signals() const {
  const auto window = last_signal_window(active_chain_.size(), params_->activation_window);
  if (!window) return {};
  std::array<std::uint64_t, kUpgradeBits> counts{};
  for (std::uint64_t h = window->first; h <= window->last; ++h) {
    const auto it = block_index_.find(active_chain_[h]);
    // Version 4 has only bit 2 set, so a block not found in the index signals for no upgrade.
    const std::uint32_t version = it == block_index_.end() ? 4 : it->second.header.version;
    for (std::size_t j = 0; j < kUpgradeBits; ++j) {
      // Upgrade j is signalled by bit j + 8: version 0x104 adds one to counts[0], 0x204 to
      // counts[1].
      if (version & (std::uint32_t{1} << (j + 8))) ++counts[j];
    }
  }
  return upgrade::count_upgrade_signals(counts, window->first, *params_, ActiveChainView(*this));
}

}  // namespace solvenby
