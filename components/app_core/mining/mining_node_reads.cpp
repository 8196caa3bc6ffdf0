/*
 * Answers from a running node whether each mining lane has room at the tip and whether peers reach
 * it, with an empty optional where the node can't tell.
 */
#include "app_core/mining/mining_reads.h"

#include "consensus/pow/retarget.h"
#include "node/net/node.h"

namespace solvenby::app_core_detail {

std::optional<app::CpuGpuPair> node_lane_room(Node& node) {
  return node.read_chain([](const ChainView& c) -> std::optional<app::CpuGpuPair> {
    auto state = c.pow_state_at(c.tip());
    if (!state) return std::nullopt;
    // The check says whether the cap is exceeded, so each answer is negated to mean room.
    return app::CpuGpuPair{
        !multi::lane_cap_exceeded(static_cast<std::uint8_t>(PowAlgo::randomx), *state),
        !multi::lane_cap_exceeded(static_cast<std::uint8_t>(PowAlgo::kawpow), *state)};
  });
}

std::optional<bool> node_reachable(Node& node) {
  switch (node.reachability_state()) {
    case ReachState::Reachable:
      return true;
    case ReachState::Unreachable:
      return false;
    case ReachState::Unknown:
      break;
  }
  return std::nullopt;
}

void node_recheck_reachability(Node& node) { node.recheck_reachability(); }

}  // namespace solvenby::app_core_detail
