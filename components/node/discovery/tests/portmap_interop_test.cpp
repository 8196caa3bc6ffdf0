// The port mapping against a real router: miniupnpd runs in a network
// namespace of its own, reached over a veth pair that this test sets up and
// tears down (LAN 10.213.N.0/24; the WAN side lives inside the namespace).
// The node's "portmap" thread maps its port, `upnpc -l` sees the mapping,
// and stopping the thread removes it. Needs root for the namespace; under
// CI=true a missing program or privilege fails the test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "chain/testing/temp_dir.h"
#include "node/discovery/portmap.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using node_testing::eventually;

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

int sh(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str());
}

std::string output_of(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

class MiniupnpdRouter : public ::testing::Test {
 protected:
  const int n = static_cast<int>(::getpid() % 200) + 20;
  const std::string ns = "slvb-upnp-" + std::to_string(::getpid());
  const std::string host_if = "svu" + std::to_string(::getpid() % 100000) + "a";
  const std::string ns_if = "svu" + std::to_string(::getpid() % 100000) + "b";
  const std::string lan = "10.213." + std::to_string(n);
  chain_testing::TempDir dir;
  pid_t daemon = -1;
  bool made_ns = false;

  void SetUp() override {
    for (const char* p : {"miniupnpd", "upnpc", "ip", "nft"}) {
      if (!have(p)) {
        if (in_ci()) FAIL() << p << " is missing";
        GTEST_SKIP() << p << " is missing";
      }
    }
    if (::geteuid() != 0 || sh("ip netns add " + ns) != 0) {
      if (in_ci()) FAIL() << "cannot create a network namespace (needs root)";
      GTEST_SKIP() << "cannot create a network namespace (needs root)";
    }
    made_ns = true;
    const std::string in = "ip netns exec " + ns + " ";
    ASSERT_EQ(sh("ip link add " + host_if + " type veth peer name " + ns_if), 0);
    ASSERT_EQ(sh("ip link set " + ns_if + " netns " + ns), 0);
    ASSERT_EQ(sh("ip addr add " + lan + ".1/24 dev " + host_if), 0);
    ASSERT_EQ(sh("ip link set " + host_if + " up"), 0);
    ASSERT_EQ(sh(in + "ip addr add " + lan + ".2/24 dev " + ns_if), 0);
    ASSERT_EQ(sh(in + "ip link set " + ns_if + " up"), 0);
    ASSERT_EQ(sh(in + "ip link set lo up"), 0);
    // The router's WAN: a veth pair inside the namespace with an address
    // that miniupnpd takes for public; nothing routes it anywhere.
    ASSERT_EQ(sh(in + "ip link add wan0 type veth peer name wan1"), 0);
    ASSERT_EQ(sh(in + "ip addr add 11.22.33.1/24 dev wan0"), 0);
    ASSERT_EQ(sh(in + "ip link set wan0 up"), 0);
    ASSERT_EQ(sh(in + "ip link set wan1 up"), 0);
    ASSERT_EQ(sh(in + "ip route add default via 11.22.33.2"), 0);
    const auto rules = dir.path() / "rules.nft";
    std::ofstream(rules) << "table inet filter {\n"
                            "  chain forward { type filter hook forward priority 0; policy accept; "
                            "jump miniupnpd; }\n"
                            "  chain miniupnpd { }\n"
                            "  chain prerouting { type nat hook prerouting priority -100; policy "
                            "accept; jump prerouting_miniupnpd; }\n"
                            "  chain postrouting { type nat hook postrouting priority 100; policy "
                            "accept; jump postrouting_miniupnpd; }\n"
                            "  chain prerouting_miniupnpd { }\n"
                            "  chain postrouting_miniupnpd { }\n"
                            "}\n";
    ASSERT_EQ(sh(in + "nft -f " + rules.string()), 0);
    const auto conf = dir.path() / "miniupnpd.conf";
    std::ofstream(conf) << "ext_ifname=wan0\nlistening_ip=" << ns_if
                        << "\nhttp_port=5555\nenable_upnp=yes\nenable_natpmp=no\nsecure_mode=yes\n"
                           "system_uptime=yes\nupnp_table_name=filter\nupnp_nat_table_name=filter\n"
                           "upnp_forward_chain=miniupnpd\nupnp_nat_chain=prerouting_miniupnpd\n"
                           "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                        << "allow 1024-65535 " << lan << ".0/24 1024-65535\n"
                        << "deny 0-65535 0.0.0.0/0 0-65535\n";
    daemon = ::fork();
    if (daemon == 0) {
      const std::string log = (dir.path() / "miniupnpd.log").string();
      FILE* f = std::freopen(log.c_str(), "w", stderr);
      (void)f;
      ::execlp("ip", "ip", "netns", "exec", ns.c_str(), "miniupnpd", "-d", "-f",
               conf.string().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(eventually(
        [&] {
          return output_of("upnpc -u " + desc_url() + " -s").find("Found valid IGD") !=
                 std::string::npos;
        },
        std::chrono::seconds(10)))
        << "miniupnpd did not come up";
  }

  void TearDown() override {
    if (daemon > 0) {
      ::kill(daemon, SIGTERM);
      int status = 0;
      ::waitpid(daemon, &status, 0);
    }
    if (made_ns) {
      sh("ip link del " + host_if);
      sh("ip netns del " + ns);
    }
  }

  std::string desc_url() const { return "http://" + lan + ".2:5555/rootDesc.xml"; }
  IpAddress client_ip() const { return IpAddress::v4(10, 213, static_cast<std::uint8_t>(n), 1); }
  SsdpSettings ssdp() const {
    // Sent straight to the router so the search never leaves the pair.
    SsdpSettings s;
    s.destination =
        SocketAddress::v4(IpAddress::v4(10, 213, static_cast<std::uint8_t>(n), 2), 1900);
    return s;
  }
  std::string listing() { return output_of("upnpc -u " + desc_url() + " -l"); }
};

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
