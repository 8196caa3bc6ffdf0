// The pure parts of the proof-of-work lane state and the upgrade signals of
// the chain state (ChainState::pow_state_at, block_version_for_height and
// upgrade_signals): the window of heights the signals are counted over, the
// decision which counted bits are reported, and the activation view over the
// active chain. Pure; safe from any thread while the chain is not changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "chain/index/block_index.h"
#include "consensus/base/network_params.h"
#include "consensus/rules/activation.h"

namespace solvenby {

inline constexpr std::size_t kUpgradeBits = activation::kMaxSignalBit + 1;

// Heights [first, last] of the last complete activation window of a chain
// of `length` blocks (tip height + 1); none when no window has completed or
// the window length is 0.
struct SignalWindow {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool operator==(const SignalWindow&) const = default;
};
std::optional<SignalWindow> last_signal_window(std::uint64_t length, std::uint64_t window);

// The active chain as the activation rules read it: ids by height and the
// header versions of indexed blocks.
class ActiveChainView final : public activation::ChainView {
 public:
  explicit ActiveChainView(ChainMemory chain) : chain_(chain) {}
  std::optional<Hash256> id_at(std::uint64_t height) const override;
  std::optional<std::uint32_t> version_of(const Hash256& id) const override;

 private:
  ChainMemory chain_;
};

namespace upgrade {
// The bits whose count reaches activation_threshold and that are not the bit
// of a deployment Started or LockedIn at `window_start`, ascending.
std::vector<std::uint8_t> count_upgrade_signals(
    const std::array<std::uint64_t, kUpgradeBits>& counts, std::uint64_t window_start,
    const NetworkParams& params, const activation::ChainView& chain);
}  // namespace upgrade

}  // namespace solvenby
