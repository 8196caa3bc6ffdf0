/*
 * Moves its share of the node into chain_api_over_node, which supplies the returned NodeApi.
 */
#include "app_core/sends/chain_doors.h"

#include <utility>

#include "node/api/api_over_node.h"

namespace solvenby::app_core_detail {

std::unique_ptr<NodeApi> node_door(std::shared_ptr<Node> node) {
  return chain_api_over_node(std::move(node));
}

}  // namespace solvenby::app_core_detail
