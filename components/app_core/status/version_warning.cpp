/*
 * Turns the versions of recent block headers into a warning sentence, or into nothing. The
 * counting reads through a chain view and keeps no state of its own. The status method picks the
 * source, remembers the last count with its tip's id under a lock, and needs the signal numbers
 * only to know whether there are any.
 */
#include "app_core/status/version_warning.h"
#include "app_core/status/status.h"

#include <array>

#include "chain/pow/pow_lanes.h"
#include "contract/catalog.h"

namespace solvenby {
namespace updates {

std::vector<std::uint8_t> signalling_blocks(const NetworkParams& params, std::uint64_t tip_height,
                                            const activation::ChainView& chain) {
  // With a window of 144, tip 287 counts heights 144 to 287, while tip 286 still counts 0 to 143.
  const auto window = last_signal_window(tip_height + 1, params.activation_window);
  if (!window) return {};
  std::array<std::uint64_t, kUpgradeBits> counts{};
  for (std::uint64_t h = window->first; h <= window->last; ++h) {
    const auto id = chain.id_at(h);
    if (!id) continue;
    const auto version = chain.version_of(*id);
    if (!version) continue;
    for (std::size_t j = 0; j < kUpgradeBits; ++j) {
      // Signal j sits at version bit j + 8: a version of 4 | 1 << 9 raises counts[1], and the low
      // eight bits are not looked at.
      if (*version & (std::uint32_t{1} << (j + 8))) ++counts[j];
    }
  }
  return upgrade::count_upgrade_signals(counts, window->first, params, chain);
}

}  // namespace updates

std::optional<std::string> app::Status::network_version_warning() {
  std::vector<std::uint8_t> unexpected;
  ports::ChainReadsPort* reads = chain_.ports.reads;
  if (reads == nullptr) return std::nullopt;
  if (auto own = reads->own_upgrade_signals()) {
    unexpected = std::move(*own);
  } else {
    const auto tip = reads->view_tip();
    if (!tip) return std::nullopt;
    bool cached = false;
    {
      MutexLock lock(version_cache_mu_);
      // Compared by id, not height, so a different block at the same height is counted afresh.
      if (version_cache_ && version_cache_->first == tip->id) {
        unexpected = version_cache_->second;
        cached = true;
      }
    }
    if (!cached) {
      // Counted without the cache lock: two callers for a new tip may both
      // count, and the later store wins.
      unexpected = updates::signalling_blocks(context_.params(), tip->height, reads->active_chain());
      version_counts_.fetch_add(1);
      MutexLock lock(version_cache_mu_);
      version_cache_ = std::pair{tip->id, unexpected};
    }
  }
  if (unexpected.empty()) return std::nullopt;
  return std::string(contract::english_of(updates::kNewerNetworkKey));
}

}  // namespace solvenby
