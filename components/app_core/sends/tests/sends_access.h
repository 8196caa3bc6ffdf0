// The sends' chain interface for their tests, which put a watching one in
// front of it.
#pragma once

#include <memory>
#include <utility>

#include "app_core/sends/sends.h"
#include "node_api/node_api.h"

namespace solvenby::app_core_testing {

struct SendsAccess {
  // Puts `api` in place of the service's chain interface; the one it had.
  static std::unique_ptr<NodeApi> swap_chain_api(app::Sends& sends, std::unique_ptr<NodeApi> api) {
    std::swap(sends.chain_api_, api);
    return api;
  }
};

}  // namespace solvenby::app_core_testing
