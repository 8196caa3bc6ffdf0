// The full node's start-up maps its listening port on a real router
// (miniupnpd in a network namespace, node/testing/upnp_router.h): the
// mapping is made and published as the announced port, and removed when
// the node stops.
#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "node/startup/full_node.h"
#include "node/testing/upnp_router.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::MiniupnpdRouter;

TEST_F(MiniupnpdRouter, StartingAFullNodeMapsItsPortUntilItStops) {
  chain_testing::TempDir folder;
  FullNodeConfig c;
  c.network = Network::testnet;  // regtest listens on loopback only
  c.data_folder = folder.path() / "testnet";
  c.accept_inbound = true;
  c.port = 0;
  c.connect = "";
  c.local_ip = client_ip();
  c.ssdp = ssdp();
  auto started = start_full_node(std::move(c));
  ASSERT_TRUE(started.has_value()) << started.error();
  Node& node = *started->node;
  ASSERT_NE(started->port_mapper, nullptr);
  PortMapState& state = *started->port_mapper->state();
  ASSERT_TRUE(eventually([&] { return portmap::current_mapping(state).has_value(); },
                         std::chrono::seconds(20)));
  const PortMapping m = *portmap::current_mapping(state);
  const std::string to = lan + ".1:" + std::to_string(started->listening.port);
  EXPECT_EQ(m.internal_port, started->listening.port);
  EXPECT_EQ(node.announced_port(), m.external_port);
  const std::string list = listing();
  EXPECT_NE(list.find(std::to_string(m.external_port) + "->" + to), std::string::npos) << list;

  // The node stops: its mapping thread removes the mapping on the router.
  node.stop();
  EXPECT_TRUE(eventually([&] { return listing().find(to) == std::string::npos; },
                         std::chrono::seconds(20)))
      << listing();
  EXPECT_FALSE(portmap::current_mapping(state).has_value());
}

}  // namespace
}  // namespace solvenby
