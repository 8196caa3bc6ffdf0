/*
 * Works out deployment states from the version bits of past blocks and sets the bits of new ones.
 * block_version asks count_signals about each deployment with a usable bit, and count_signals in
 * turn reads chain versions through signals. Signal bits start at bit 8, above the low byte that
 * holds the base version.
 */
#include "consensus/rules/activation.h"

namespace solvenby::activation {

bool signals(std::uint32_t version, const Deployment& d) {
  // Keeps the shift at 28 or less, within the 32-bit width.
  if (d.bit > kMaxSignalBit) return false;
  return (version >> (d.bit + 8u)) & 1u;
}

DeploymentState count_signals(const Deployment& d, std::uint64_t height,
                              const NetworkParams& params, const ChainView& chain) {
  const std::uint64_t window = params.activation_window;
  if (window == 0 || height < window) return DeploymentState::Defined;
  // Blocks of an unfinished window have no effect: with a window of 100, heights 200 to 299 all
  // give 2.
  const std::uint64_t windows = height / window;
  DeploymentState state = DeploymentState::Defined;
  for (std::uint64_t i = 1; i <= windows; ++i) {
    const std::uint64_t end = window * i;  // the window covers [end - window, end)
    // Each window moves the state by one step at most, so the window that starts a deployment is
    // not itself counted.
    switch (state) {
      case DeploymentState::Defined:
        if (end >= d.start_height) state = DeploymentState::Started;
        break;
      case DeploymentState::Started: {
        // Only a started deployment reads its window, so the others skip
        // the chain lookups.
        std::uint64_t count = 0;
        if (d.bit <= kMaxSignalBit) {
          for (std::uint64_t h = end - window; h < end; ++h) {
            auto id = chain.id_at(h);
            if (!id) continue;
            auto version = chain.version_of(*id);
            if (version && signals(*version, d)) ++count;
          }
        }
        // Lock-in is tested first, so reaching the threshold in the window
        // that ends at the timeout still locks in.
        if (count >= params.activation_threshold) {
          state = DeploymentState::LockedIn;
        } else if (end >= d.timeout_height) {
          state = DeploymentState::Failed;
        }
        break;
      }
      case DeploymentState::LockedIn:
        if (end >= d.minimum_activation_height) state = DeploymentState::Active;
        break;
      case DeploymentState::Active:
      case DeploymentState::Failed:
        // Both states are final, so the remaining windows need no replay.
        return state;
    }
  }
  return state;
}

std::uint32_t base_version(std::uint64_t height, const NetworkParams& params) {
  return height < params.version5_height ? 4 : 5;
}

std::uint32_t block_version(std::uint64_t height, const NetworkParams& params,
                            const ChainView& chain) {
  std::uint32_t v = base_version(height, params);
  for (const Deployment& d : params.deployments) {
    if (d.bit > kMaxSignalBit) continue;
    // Signalling stops once the deployment leaves Started, including at lock-in.
    if (count_signals(d, height, params, chain) == DeploymentState::Started)
      v |= 1u << (d.bit + 8u);
  }
  return v;
}

}  // namespace solvenby::activation
