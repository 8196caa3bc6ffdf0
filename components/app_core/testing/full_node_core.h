// An AppCore in full-node mode for tests: over a regtest node running the
// peer session and listening on 127.0.0.1 (node_testing::SyncNode), with
// a temporary wallet folder and a manual clock. Member order matters: the
// clock and the node outlive the core, which is destroyed first.
#pragma once

#include <memory>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "common/clock.h"
#include "node/testing/sync_nodes.h"

namespace solvenby::app_core_testing {

// Full-node mode over a regtest node listening on 127.0.0.1.
class FullNodeCore {
 public:
  explicit FullNodeCore(OutsideServices services = loopback_services())
      : core(AppCore::open_full_node(node.node, folder.wallet(), fast_kdf(), std::move(services),
                                     AppClocks{&clock, &clock})) {}

  ManualClock clock;
  node_testing::SyncNode node;
  DataFolder folder;
  std::shared_ptr<AppCore> core;
};

}  // namespace solvenby::app_core_testing
