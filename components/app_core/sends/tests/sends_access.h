// The sends' chain interface for their tests, which put a watching one in
// front of it.
#pragma once

#include <utility>

#include "app_core/sends/sends.h"
#include "node_api/node_api.h"

namespace solvenby::app_core_testing {

struct SendsAccess {
  // Puts `api` in place of the service's chain interface; the one it had.
  // The caller keeps `api` alive while the service may use it.
  static NodeApi* swap_chain_api(app::Sends& sends, NodeApi* api) {
    std::swap(sends.chain_api_, api);
    return api;
  }
};

}  // namespace solvenby::app_core_testing
