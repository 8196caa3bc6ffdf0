#include "app_core/status/version_warning.h"

#include <array>

#include "app_core/core/app_core.h"
#include "app_core/status/source_reads.h"
#include "chain/accept/pow_lanes.h"

namespace solvenby {
namespace updates {

std::vector<std::uint8_t> signalling_blocks(const NetworkParams& params, std::uint64_t tip_height,
                                            const activation::ChainView& chain) {
  const auto window = last_signal_window(tip_height + 1, params.activation_window);
  if (!window) return {};
  std::array<std::uint64_t, kUpgradeBits> counts{};
  for (std::uint64_t h = window->first; h <= window->last; ++h) {
    const auto id = chain.id_at(h);
    if (!id) continue;
    const auto version = chain.version_of(*id);
    if (!version) continue;
    for (std::size_t j = 0; j < kUpgradeBits; ++j) {
      if (*version & (std::uint32_t{1} << (j + 8))) ++counts[j];
    }
  }
  return upgrade::count_upgrade_signals(counts, window->first, params, chain);
}

}  // namespace updates

std::optional<std::string> app::Status::network_version_warning() {
  std::vector<std::uint8_t> unexpected;
  if (core_.mode() == AppMode::full_node) {
    if (!chain_.node) return std::nullopt;
    unexpected = app_core_detail::node_upgrade_signals(*chain_.node);
  } else {
    if (!chain_.light) return std::nullopt;
    const auto tip = app_core_detail::light_active_tip(*chain_.light);
    if (!tip) return std::nullopt;
    bool cached = false;
    {
      MutexLock lock(version_cache_mu_);
      if (version_cache_ && version_cache_->first == tip->second) {
        unexpected = version_cache_->second;
        cached = true;
      }
    }
    if (!cached) {
      // Counted without the cache lock: two callers for a new tip may both
      // count, and the later store wins.
      unexpected =
          app_core_detail::light_upgrade_signals(*chain_.light, core_.params(), tip->first);
      version_counts_.fetch_add(1);
      MutexLock lock(version_cache_mu_);
      version_cache_ = std::pair{tip->second, unexpected};
    }
  }
  if (unexpected.empty()) return std::nullopt;
  return std::string(updates::kNewerNetworkText);
}

}  // namespace solvenby
