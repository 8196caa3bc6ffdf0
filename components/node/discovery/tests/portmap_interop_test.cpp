// The port mapping against a real router (node/testing/upnp_router.h): the
// gateway is discovered, the node's "portmap" thread maps its port, `upnpc
// -l` sees the mapping, and stopping the thread removes it.
#include <gtest/gtest.h>

#include "node/testing/upnp_router.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::MiniupnpdRouter;

TEST_F(MiniupnpdRouter, DiscoversTheGateway) {
  auto gw = portmap::discover_gateway(client_ip(), ssdp());
  ASSERT_TRUE(gw) << gw.error().fmt();
  EXPECT_EQ(gw->service_type, "urn:schemas-upnp-org:service:WANIPConnection:2");
  EXPECT_TRUE(gw->control_url.starts_with("http://" + lan + ".2:5555/"));
}

TEST_F(MiniupnpdRouter, ThreadMapsTheNodePortAndRemovesItWhenStopped) {
  node_testing::TestNode test_node;
  const SocketAddress internal = SocketAddress::v4(client_ip(), 29333);
  std::uint16_t external = 0;
  {
    PortMapper mapper(test_node.node, internal, ssdp());
    ASSERT_TRUE(eventually([&] { return portmap::current_mapping(*mapper.state()).has_value(); },
                           std::chrono::seconds(20)));
    const PortMapping m = *portmap::current_mapping(*mapper.state());
    external = m.external_port;
    EXPECT_EQ(test_node.node->announced_port(), external);
    const std::string list = listing();
    EXPECT_NE(list.find(std::to_string(external) + "->" + lan + ".1:29333"), std::string::npos)
        << list;
    EXPECT_NE(list.find("Solvenby node"), std::string::npos) << list;
  }
  const std::string after = listing();
  EXPECT_EQ(after.find(lan + ".1:29333"), std::string::npos) << after;
}

}  // namespace
}  // namespace solvenby
