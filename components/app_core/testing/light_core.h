// An AppCore in light mode for tests: over a light client of the regtest
// network with a fresh header store, with a temporary wallet folder and a
// manual clock. Member order matters: the clock and the client outlive the
// core, which is destroyed first.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "chain/testing/temp_dir.h"
#include "common/clock.h"
#include "light/source/light_client.h"

namespace solvenby::app_core_testing {

// Light mode over a light client of the network (regtest by default)
// that knows the given nodes (none by default) and is not started.
class LightCore {
 public:
  explicit LightCore(std::vector<NodeEndpoint> nodes = {},
                     OutsideServices services = loopback_services(), Network net = Network::regtest)
      : client(make_client(nodes, net)),
        core(AppCore::open_light(client, NetworkParams::of(net), folder.wallet(), fast_kdf(),
                                 std::move(services), AppClocks{&clock, &clock})),
        net_(net) {}

  // A start after the program ended: the core goes (as a killed program's
  // would, its files as they are), `while_down` may change the files, and
  // a new core opens over the same folder and client (with the loopback
  // services), the wallet locked.
  void restart(const std::function<void()>& while_down = {}) {
    core.reset();
    if (while_down) while_down();
    core = AppCore::open_light(client, NetworkParams::of(net_), folder.wallet(), fast_kdf(),
                               loopback_services(), AppClocks{&clock, &clock});
  }

  ManualClock clock;
  DataFolder folder;
  chain_testing::TempDir store_dir;
  std::shared_ptr<LightClient> client;
  std::shared_ptr<AppCore> core;

 private:
  Network net_;
  std::shared_ptr<LightClient> make_client(const std::vector<NodeEndpoint>& nodes, Network net) {
    auto store = HeaderStore::open(store_dir.path() / "headers.db", NetworkParams::of(net));
    if (!store) throw std::runtime_error("header store: " + store.error().message());
    LightClientEnv env;
    env.clock = &clock;
    env.wall = &clock;
    env.peer_options.clock = &clock;
    return std::make_shared<LightClient>(std::move(*store), nodes, env);
  }
};

}  // namespace solvenby::app_core_testing
