/*
 * Moves its share of the light client into a new LightChainApi, returned as a NodeApi.
 */
#include "app_core/sends/chain_doors.h"

#include <utility>

#include "light/source/light_chain_api.h"

namespace solvenby::app_core_detail {

std::unique_ptr<NodeApi> light_door(std::shared_ptr<LightClient> client) {
  return std::make_unique<LightChainApi>(std::move(client));
}

}  // namespace solvenby::app_core_detail
