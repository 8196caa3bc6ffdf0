// A real UPnP router for the port-mapping tests: miniupnpd runs in a
// network namespace of its own, reached over a veth pair that the fixture
// sets up and tears down (LAN 10.213.N.0/24, the test's side .1 and the
// router .2; the WAN side lives inside the namespace). The test's side is in
// a namespace of the test's own, so the host's network never changes. The router is sent SIGTERM
// when the test process dies, and namespaces left by runs whose process is
// gone are deleted at the next set-up. Needs root for the namespace; under
// CI a missing program or privilege fails the test, else it is skipped
// (common/testing/outside_program.h).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "chain/testing/temp_dir.h"
#include "common/testing/child_process.h"
#include "common/testing/outside_program.h"
#include "node/discovery/portmap.h"
#include "node/testing/node_harness.h"

namespace solvenby::node_testing {

inline bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline int sh(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str());
}

inline std::string output_of(const std::string& cmd) {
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
  const int n = free_subnet();
  const std::string ns = "slvb-upnp-" + std::to_string(::getpid());
  const std::string host_if = "svu" + std::to_string(::getpid() % 100000) + "a";
  const std::string ns_if = "svu" + std::to_string(::getpid() % 100000) + "b";
  const std::string lan = "10.213." + std::to_string(n);
  chain_testing::TempDir dir;
  solvenby::process_testing::TiedChild daemon;
  bool made_ns = false;

  void SetUp() override {
    for (const char* p : {"miniupnpd", "upnpc", "ip", "nft"}) {
      SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(have(p), p << " is missing");
    }
    // The test's own side of the pair lives in a network namespace of this
    // test's thread, not the host's: an interface and an address coming and
    // going on the host is a network change to every other program there
    // (a browser of a page test beside this one drops its requests with
    // "network changed"). The namespace has only its loopback, brought up;
    // the processes this thread starts (the router's tools) share it, and
    // it goes with the process.
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0,
                                     "cannot make a network namespace of the test's own (needs root)");
    ASSERT_EQ(sh("ip link set lo up"), 0);
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(sh("ip netns add " + ns) == 0,
                                     "cannot create a network namespace (needs root)");
    made_ns = true;
    sweep_stale_namespaces();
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
    // The router goes with this test process, however it ends. A pid file
    // of its own: with the default one a second router (another test
    // running at the same time) takes the first for itself and quits.
    using solvenby::process_testing::ChildPlan;
    daemon = solvenby::process_testing::TiedChild(ChildPlan{
        .argv = {"ip", "netns", "exec", ns, "miniupnpd", "-d", "-f", conf.string(), "-P",
                 (dir.path() / "miniupnpd.pid").string()},
        .env = std::nullopt,
        .files = {ChildPlan::Open{2, (dir.path() / "miniupnpd.log").string(), O_WRONLY | O_CREAT | O_TRUNC, 0600}}});
    ASSERT_TRUE(daemon.started()) << "cannot start ip netns exec miniupnpd";
    ASSERT_TRUE(eventually(
        [&] {
          return output_of("upnpc -u " + desc_url() + " -s").find("Found valid IGD") !=
                 std::string::npos;
        },
        std::chrono::seconds(10)))
        << "miniupnpd did not come up";
  }

  void TearDown() override {
    (void)daemon.stop(SIGTERM, std::chrono::seconds(10));
    if (made_ns) {
      sh("ip link del " + host_if);
      sh("ip netns del " + ns);
    }
  }

  // Namespaces of earlier runs whose process is gone (a run that crashed
  // before its TearDown): deleting one also deletes its veth pair.
  static void sweep_stale_namespaces() {
    const std::string prefix = "slvb-upnp-";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/var/run/netns", ec)) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with(prefix)) continue;
      const std::string pid = name.substr(prefix.size());
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (std::filesystem::exists("/proc/" + pid)) continue;
      sh("ip netns del " + name);
    }
  }

  // The third byte of a LAN no interface of this host uses yet, starting
  // from one the process id picks.
  static int free_subnet() {
    const std::string addresses = output_of("ip -o -4 addr show");
    const int start = static_cast<int>(::getpid() % 200);
    for (int k = 0; k < 200; ++k) {
      const int candidate = (start + k) % 200 + 20;
      if (addresses.find("10.213." + std::to_string(candidate) + ".") == std::string::npos)
        return candidate;
    }
    return start + 20;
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

}  // namespace solvenby::node_testing
