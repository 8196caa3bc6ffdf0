// Upgrade activation by miner signalling. Each deployment owns version bit
// (bit + 8); its state at a height follows from the count of signalling
// blocks in each complete window of `activation_window` blocks from the
// start of the chain.
//
// count_signals keeps no state: it replays the whole history through the
// caller's chain view on every call. Pure given the view; thread-safe when
// the view is.
#pragma once

#include <cstdint>
#include <optional>

#include "common/hash256.h"
#include "consensus/base/network_params.h"

namespace solvenby {

enum class DeploymentState : std::uint8_t {
  Defined = 0,
  Started = 1,
  LockedIn = 2,
  Active = 3,
  Failed = 4,
};

namespace activation {

// Deployments with a bit above this never count a signal.
inline constexpr std::uint8_t kMaxSignalBit = 20;

// What the activation rules read of a chain: the id of the block at a
// height, and the header version of a block by id. Either may be unknown; a
// height without a known block (or version) counts as not signalling.
class ChainView {
 public:
  virtual ~ChainView() = default;
  virtual std::optional<Hash256> id_at(std::uint64_t height) const = 0;
  virtual std::optional<std::uint32_t> version_of(const Hash256& id) const = 0;
};

// Whether `version` signals for `d` (bit d.bit + 8 set, d.bit at most 20).
bool signals(std::uint32_t version, const Deployment& d);

// The state of `d` at height h, after the floor(h / L) complete windows that
// end at or below h. Defined when L is 0 or h < L.
DeploymentState count_signals(const Deployment& d, std::uint64_t height,
                              const NetworkParams& params, const ChainView& chain);

// The base version of a block at `height`: 4 below version5_height, 5 from it.
std::uint32_t base_version(std::uint64_t height, const NetworkParams& params);

// The version of a new block at `height`: its base version with bit b + 8 set
// for every deployment of `params` that is Started there and whose bit is at
// most 20.
std::uint32_t block_version(std::uint64_t height, const NetworkParams& params,
                            const ChainView& chain);

}  // namespace activation
}  // namespace solvenby
