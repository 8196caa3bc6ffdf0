// The network version warning: the signal bits that most blocks of the last
// complete activation window set and that this version does not know as a
// deployment of its own in progress. Counted with the chain state's own rule
// (last_signal_window, upgrade::count_upgrade_signals) over any view of an
// active chain: the node's chain state in full-node mode, the light
// client's active headers in light mode (cached per tip by the AppCore).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "consensus/base/network_params.h"
#include "consensus/rules/activation.h"

namespace solvenby::updates {

// The warning that most of the network runs a newer version; the page
// says it in the user's language.
inline constexpr std::string_view kNewerNetworkKey = "tools.updates.newerNetwork";

// The unexpected signals of the last complete window below a tip at
// `tip_height`, ascending; a height without a known block or version
// counts nothing; empty before the first complete window.
std::vector<std::uint8_t> signalling_blocks(const NetworkParams& params, std::uint64_t tip_height,
                                            const activation::ChainView& chain);

}  // namespace solvenby::updates
