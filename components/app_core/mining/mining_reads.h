// The full node's reads for mining and the status entries, kept in their
// own translation unit (mining_node_reads.cpp) as the node's headers cannot
// meet the light client's. Each takes the node's locks only while it runs.
#pragma once

#include <optional>

#include "app_core/mining/mining_control.h"

namespace solvenby {
class Node;
namespace app_core_detail {

// Under the chain lock: whether a RandomX block (cpu) and a KawPoW block
// (gpu) built on the active tip stay under the lane cap; none when the
// proof-of-work state there can't be built.
std::optional<app::CpuGpuPair> node_lane_room(Node& node);
// Whether peers can reach the node, as far as its probes know: none while
// they know nothing yet.
std::optional<bool> node_reachable(Node& node);
// Makes the node probe its reachability again.
void node_recheck_reachability(Node& node);

}  // namespace app_core_detail
}  // namespace solvenby
