/*
 * Finds the last complete signalling window and picks the counted bits to report, leaving out
 * those of a deployment already under way. Heights past the tip and ids that aren't indexed give
 * an empty optional, not an error.
 */
#include "chain/pow/pow_lanes.h"

#include <algorithm>

namespace solvenby {

std::optional<SignalWindow> last_signal_window(std::uint64_t length, std::uint64_t window) {
  if (window == 0 || length < window) return std::nullopt;
  // Integer division drops the unfinished window: length 25 with window 10 gives end 20, so
  // heights 10 to 19.
  const std::uint64_t end = (length / window) * window;  // first height after the window
  return SignalWindow{end - window, end - 1};
}

std::optional<Hash256> ActiveChainView::id_at(std::uint64_t height) const {
  if (height >= chain_.active_ids().size()) return std::nullopt;
  return chain_.active_ids()[height];
}

std::optional<std::uint32_t> ActiveChainView::version_of(const Hash256& id) const {
  const auto it = chain_.block_index().find(id);
  if (it == chain_.block_index().end()) return std::nullopt;
  return it->second.header.version;
}

namespace upgrade {

std::vector<std::uint8_t> count_upgrade_signals(
    const std::array<std::uint64_t, kUpgradeBits>& counts, std::uint64_t window_start,
    const NetworkParams& params, const activation::ChainView& chain) {
  std::vector<std::uint8_t> out;
  for (std::size_t j = 0; j < kUpgradeBits; ++j) {
    if (counts[j] < params.activation_threshold) continue;
    // A deployment in another state doesn't hide its bit, but a second one on the same bit still
    // can.
    const bool known =
        std::any_of(params.deployments.begin(), params.deployments.end(), [&](const Deployment& d) {
          if (d.bit != j) return false;
          const auto st = activation::count_signals(d, window_start, params, chain);
          return st == DeploymentState::Started || st == DeploymentState::LockedIn;
        });
    if (!known) out.push_back(static_cast<std::uint8_t>(j));
  }
  return out;
}

}  // namespace upgrade

}  // namespace solvenby
