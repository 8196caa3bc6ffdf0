// The one chain interface the sends keep for their submits, made over the
// core's source. The node's and the light client's headers cannot share a
// translation unit, so each maker lives in a file of its own.
#pragma once

#include <memory>

#include "node_api/node_api.h"

namespace solvenby {

class Node;
class LightClient;

namespace app_core_detail {

// The node's chain interface, relaying what its pool admits to its
// full-node peers (node_door.cpp).
std::unique_ptr<NodeApi> node_door(std::shared_ptr<Node> node);
// The light client's, sending to every open node (light_door.cpp).
std::unique_ptr<NodeApi> light_door(std::shared_ptr<LightClient> client);

}  // namespace app_core_detail
}  // namespace solvenby
