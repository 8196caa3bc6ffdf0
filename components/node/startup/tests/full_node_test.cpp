// The full node's start-up: the SOLVENBY_CONNECT list, the files it makes
// in the data folder, its reports, and a restart on the same folder.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/temp_dir.h"
#include "common/clock.h"
#include "common/testing/owned_port.h"
#include "consensus/pow/pow_check.h"
#include "node/discovery/anchors.h"
#include "node/discovery/discovery.h"
#include "node/startup/full_node.h"
#include "node/startup/open_chain_store.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

TEST(FullNodeTest, ConnectListEntries) {
  struct Case {
    const char* list;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"", {}},
      {" , ,", {}},
      {"127.0.0.1:1", {"127.0.0.1:1"}},
      {"127.0.0.1:1, [::1]:2 ,x", {"127.0.0.1:1", "[::1]:2", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(connect_entries(c.list), c.entries) << c.list;
}

// The report lines word for word.
TEST(FullNodeTest, ReportLines) {
  const SocketAddress any = SocketAddress::v4(IpAddress::v4(0, 0, 0, 0), 29333);
  const SocketAddress six = *SocketAddress::parse("[::1]:39333");
  const std::pair<std::string, std::string> cases[] = {
      {startup_lines::not_accepting(any, "Address in use"),
       "not accepting peers on 0.0.0.0:29333: Address in use"},
      {startup_lines::no_ipv6("Address family not supported"),
       "not accepting peers over IPv6: Address family not supported"},
      {startup_lines::not_an_address("somehost:1"),
       "SOLVENBY_CONNECT: `somehost:1` is not an address like 127.0.0.1:39333"},
      {startup_lines::could_not_connect(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 1),
                                        "refused"),
       "could not connect to 127.0.0.1:1: refused"},
      {startup_lines::could_not_connect(six, "refused"),
       "could not connect to [::1]:39333: refused"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(FullNodeTest, StartsOnItsFolderReportsBadPeersAndRestarts) {
  chain_testing::TempDir dir;
  node_testing::TestNode other;
  std::vector<std::string> reports;
  auto config = [&] {
    FullNodeConfig c;
    c.network = Network::regtest;
    c.data_folder = dir.path() / "regtest";
    c.port = 0;
    c.connect = "nonsense, 127.0.0.1:" + std::to_string(other.port()) + ",127.0.0.1:1";
    c.report = [&](const std::string& line) { reports.push_back(line); };
    return c;
  };

  noise::PublicKey key{};
  {
    auto started = start_full_node(config());
    ASSERT_TRUE(started.has_value()) << started.error();
    key = started->node->public_key();
    EXPECT_EQ(started->listening.ip, IpAddress::v4(127, 0, 0, 1));
    EXPECT_NE(started->listening.port, 0);
    EXPECT_TRUE(node_testing::eventually([&] { return other.node->peer_list().size() == 1; }));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "SOLVENBY_CONNECT: `nonsense` is not an address like 127.0.0.1:39333");
    EXPECT_EQ(reports[1].rfind("could not connect to 127.0.0.1:1: ", 0), 0u) << reports[1];
    started->node->stop();
  }
  struct stat st{};
  ASSERT_EQ(::stat((dir.path() / "regtest").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "regtest" / "node_key"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "regtest" / "chain"));

  // The same folder again: the same node key, the stored chain.
  auto again = start_full_node(config());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->node->public_key(), key);
  again->node->stop();
}

// Moves `clock` on a second at a time, giving the node's threads `pause`
// after each step, until `cond` holds; the seconds moved, none after `limit`.
std::optional<int> seconds_until(ManualClock& clock, int limit, std::chrono::milliseconds pause,
                                 const std::function<bool()>& cond) {
  for (int s = 0; s <= limit; ++s) {
    if (node_testing::eventually(cond, pause)) return s;
    clock.advance(std::chrono::seconds(1));
  }
  return std::nullopt;
}

// The peers of the SOLVENBY_CONNECT list are kept: one that goes away is
// dialled again while it is down, at most 30 s apart on the node's clock,
// and is a peer again within that once it is back on the same port (here
// with a new key, as a node whose key file was lost).
TEST(FullNodeTest, ASetPeerThatRestartsOnItsPortIsDialledAgain) {
  chain_testing::TempDir dir;
  ManualClock clock;
  auto other = std::make_unique<node_testing::TestNode>();
  const SocketAddress at = other->address;
  FullNodeConfig c;
  c.network = Network::regtest;
  c.data_folder = dir.path() / "regtest";
  c.port = 0;
  c.connect = at.to_string();
  c.options.clock = &clock;
  auto started = start_full_node(std::move(c));
  ASSERT_TRUE(started.has_value()) << started.error();
  Node& node = *started->node;
  EXPECT_EQ(node.kept_peers(), std::vector<SocketAddress>{at});
  // Marked as told from outside the settings, for the connection screen.
  EXPECT_EQ(node.set_outside(), std::vector<SocketAddress>{at});
  ASSERT_TRUE(node_testing::eventually([&] { return node.peer_list().size() == 1; }));

  other.reset();
  // The port stays this test's while its node is down: bound, refusing every
  // dial, so no other program on the machine can take it meanwhile.
  std::optional<port_testing::RefusingPort> held(std::in_place, at.port);
  ASSERT_EQ(held->port(), at.port);
  ASSERT_TRUE(node_testing::eventually([&] { return node.peer_list().empty(); }));
  // Down for two minutes of the node's time: its dials fail and back off.
  EXPECT_FALSE(seconds_until(clock, 120, std::chrono::milliseconds(10), [&] { return !node.peer_list().empty(); }));

  held.reset();
  other = std::make_unique<node_testing::TestNode>(NodeOptions{}, at.port);
  ASSERT_EQ(other->address, at);
  const std::optional<int> took = seconds_until(clock, 40, std::chrono::milliseconds(200), [&] {
    return node.peer_list().size() == 1 && other->node->peer_list().size() == 1;
  });
  ASSERT_TRUE(took.has_value()) << "the node never dialled its set peer again";
  EXPECT_LE(*took, 31);
  EXPECT_FALSE(node.peer_list()[0].inbound);
  node.stop();
}

// The port mapping starts only with inbound connections on every interface,
// mapping switched on and a private IPv4 address (the mapping itself runs
// against a real router in full_node_portmap_interop_test.cpp).
// The listening port taken by another node: the start-up fails by
// default; the desktop program's node reports it and runs without inbound
// connections, still dialling its peers.
TEST(FullNodeTest, ATakenPortFailsUnlessTheNodeMayRunWithoutAListener) {
  node_testing::TestNode other;
  for (const bool without : {false, true}) {
    SCOPED_TRACE(without);
    chain_testing::TempDir dir;
    std::vector<std::string> reports;
    FullNodeConfig c;
    c.network = Network::regtest;
    c.data_folder = dir.path() / "regtest";
    c.port = other.port();
    c.connect = "127.0.0.1:" + std::to_string(other.port());
    c.run_without_listener = without;
    c.report = [&](const std::string& line) { reports.push_back(line); };
    auto started = start_full_node(std::move(c));
    if (!without) {
      ASSERT_FALSE(started.has_value());
      EXPECT_EQ(started.error().rfind("could not listen on port " + std::to_string(other.port()) + ": ", 0), 0u)
          << started.error();
      continue;
    }
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_FALSE(started->listens);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("not accepting peers on 127.0.0.1:" + std::to_string(other.port()) + ": ", 0), 0u)
        << reports[0];
    EXPECT_TRUE(node_testing::eventually([&] { return other.node->peer_list().size() == 1; }));
    started->node->stop();
  }
}

// Open to every interface, the IPv6 listener's port already taken (or no
// IPv6 here at all): the node says so and runs on IPv4.
// A port free on IPv4, then held on IPv6 only (its socket in `held`); IPv4
// stays free for the node. The IPv4 probe comes first: a port the kernel
// hands out as free on IPv6 may still be taken on IPv4. Port 0 when this
// machine has no IPv6 at all.
std::uint16_t port_held_on_ipv6_only(int& held) {
  held = -1;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return 0;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t v4_len = sizeof v4;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&v4), sizeof v4) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&v4), &v4_len) != 0) {
      ::close(probe);
      continue;
    }
    held = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (held < 0) {  // no IPv6 here at all
      ::close(probe);
      return 0;
    }
    int one = 1;
    ::setsockopt(held, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_port = v4.sin_port;
    const bool bound = ::bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(held, 1) == 0;
    ::close(probe);
    if (bound) return ntohs(v4.sin_port);
    ::close(held);
    held = -1;
  }
  return 0;
}

TEST(FullNodeTest, AnIPv6ListenerThatFailsIsReportedAndTheNodeRunsOnIPv4) {
  // Between the probe's close and the node's listen another process on this
  // machine may take the IPv4 port (the tests beside this one open
  // connections all the time): such a start is tried again on a new port.
  for (int attempt = 0;; ++attempt) {
    int held = -1;
    const std::uint16_t port = port_held_on_ipv6_only(held);
    // Without IPv6 on this machine (port 0): any free port, as the IPv6
    // listen fails anyway.
    chain_testing::TempDir dir;
    std::vector<std::string> reports;
    FullNodeConfig c;
    c.network = Network::testnet;
    c.data_folder = dir.path() / "testnet";
    c.accept_inbound = true;
    c.upnp = false;
    c.port = port;
    c.connect = "";
    c.report = [&](const std::string& line) { reports.push_back(line); };
    auto started = start_full_node(std::move(c));
    if (held >= 0) ::close(held);
    if (!started && port != 0 && attempt < 5 &&
        started.error().find("Address already in use") != std::string::npos)
      continue;
    ASSERT_TRUE(started.has_value()) << started.error();
    started->node->stop();
    EXPECT_TRUE(started->listens);
    if (port != 0) {
      EXPECT_EQ(started->listening.port, port);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("not accepting peers over IPv6: ", 0), 0u) << reports[0];
    EXPECT_GT(reports[0].size(), std::string("not accepting peers over IPv6: ").size());
    return;
  }
}

TEST(FullNodeTest, PortMappingNeedsInboundOnEveryInterfaceAndAPrivateAddress) {
  struct Case {
    const char* name;
    Network network;
    bool inbound;
    bool upnp;
    IpAddress local;
  };
  const IpAddress lan = IpAddress::v4(192, 168, 1, 5);
  for (const Case& c : {Case{"regtest listens on loopback", Network::regtest, true, true, lan},
                        Case{"no inbound connections", Network::testnet, false, true, lan},
                        Case{"mapping off", Network::testnet, true, false, lan},
                        Case{"public address", Network::testnet, true, true,
                             IpAddress::v4(11, 22, 33, 44)}}) {
    SCOPED_TRACE(c.name);
    chain_testing::TempDir dir;
    FullNodeConfig config;
    config.network = c.network;
    config.data_folder = dir.path() / "node";
    config.accept_inbound = c.inbound;
    config.upnp = c.upnp;
    config.local_ip = c.local;
    config.port = 0;
    config.connect = "";
    auto started = start_full_node(std::move(config));
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(started->port_mapper, nullptr);
    started->node->stop();
  }
}

// Missing parents are made owner-only with the folder; an existing folder
// that others could enter is made owner-only before anything is written in it.
TEST(FullNodeTest, TheDataFolderAndItsMissingParentsAreOwnerOnly) {
  chain_testing::TempDir dir;
  const std::filesystem::path open_folder = dir.path() / "open";
  std::filesystem::create_directory(open_folder);
  ::chmod(open_folder.c_str(), 0755);
  for (const auto& folder : {dir.path() / "a" / "b" / "regtest", open_folder}) {
    SCOPED_TRACE(folder.string());
    FullNodeConfig c;
    c.network = Network::regtest;
    c.data_folder = folder;
    c.port = 0;
    c.connect = "";
    auto started = start_full_node(std::move(c));
    ASSERT_TRUE(started.has_value()) << started.error();
    started->node->stop();
    for (auto p = folder; p != dir.path(); p = p.parent_path()) {
      struct stat st{};
      ASSERT_EQ(::stat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
  }
}

TEST(FullNodeTest, AFolderThatCannotBeMadeStopsTheStart) {
  chain_testing::TempDir dir;
  std::filesystem::path file = dir.path() / "file";
  { std::ofstream(file) << "x"; }
  FullNodeConfig c;
  c.data_folder = file / "regtest";
  c.port = 0;
  c.connect = "";
  auto started = start_full_node(std::move(c));
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().rfind("could not make the data folder", 0), 0u);
}

// Another network's store in a regtest folder is set aside, the start goes
// on with a fresh chain, and the report names where the old one is kept.
TEST(FullNodeTest, AnotherChainsStoreOnRegtestIsSetAsideAndReported) {
  chain_testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / "regtest";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_TRUE(ChainState::create(folder / "chain", NetworkParams::of(Network::testnet)));
  std::vector<std::string> reports;
  FullNodeConfig c;
  c.network = Network::regtest;
  c.data_folder = folder;
  c.port = 0;
  c.connect = "";
  c.report = [&](const std::string& line) { reports.push_back(line); };
  auto started = start_full_node(std::move(c));
  ASSERT_TRUE(started.has_value()) << started.error();
  started->node->stop();
  ASSERT_TRUE(started->set_aside);
  EXPECT_EQ(started->set_aside->parent_path(), folder);
  EXPECT_EQ(started->set_aside->filename().string().rfind("chain.stale-", 0), 0u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], set_aside_notice(*started->set_aside));
}

// ---- Finding peers on its own -------------------------------------------

// A node of the program's kind in `folder`: discovery on, listening on
// loopback at any port, dialling and keeping `connect`.
FullNodeConfig discovering(Network network, const std::filesystem::path& folder, const std::string& connect) {
  FullNodeConfig c;
  c.network = network;
  c.data_folder = folder;
  c.port = 0;
  c.connect = connect;
  c.discover = true;
  return c;
}

// A test peer in `folder`: no discovery, so it stays where it is put.
FullNodeConfig fixed(Network network, const std::filesystem::path& folder) {
  FullNodeConfig c = discovering(network, folder, "");
  c.discover = false;
  return c;
}

bool has_outbound(Node& n, const SocketAddress& to) {
  for (const PeerRow& r : n.peer_list()) {
    if (!r.inbound && r.address == to) return true;
  }
  return false;
}

std::uint64_t height(Node& n) { return n.tip_board()->read()->height; }

// One regtest block on `n` through its work service.
void mine(Node& n) {
  Hash256 payout;
  payout.bytes.fill(0x11);
  auto block = n.work().block_template(payout, static_cast<std::uint8_t>(PowAlgo::sha256d));
  ASSERT_TRUE(block.has_value()) << block.error().message();
  ASSERT_TRUE(pow::grind_nonce(block->header, n.params(), 100'000'000).has_value());
  ASSERT_TRUE(n.work().submit_block(*block).has_value());
}

// The discovery thread's first pass comes 5 s after the start, its
// top-ups one per pass after that.
constexpr auto kPasses = std::chrono::seconds(30);

// C is told only of A. A's answer to C's request for addresses names B,
// A's own outbound peer; C dials B, and once A is gone for good C follows
// the chain from B.
TEST(FullNodeDiscoveryTest, ANodeLearnsAPeerFromItsFirstAndFollowsItWhenTheFirstStops) {
  chain_testing::TempDir dir;
  auto b = start_full_node(discovering(Network::regtest, dir.path() / "b", ""));
  ASSERT_TRUE(b.has_value()) << b.error();
  auto a = start_full_node(discovering(Network::regtest, dir.path() / "a", b->listening.to_string()));
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(node_testing::eventually([&] { return has_outbound(*a->node, b->listening); }));

  auto c = start_full_node(discovering(Network::regtest, dir.path() / "c", a->listening.to_string()));
  ASSERT_TRUE(c.has_value()) << c.error();
  Node& node = *c->node;
  EXPECT_TRUE(node_testing::eventually([&] { return has_outbound(node, b->listening); }, kPasses))
      << "C never dialled B";
  EXPECT_TRUE(node.discovery_state().with_book(
      [&](AddrBook& book) { return book.find(b->listening) != nullptr; }));
  EXPECT_EQ(node.kept_peers(), std::vector<SocketAddress>{a->listening});  // B is discovery's

  a->node->stop();
  ASSERT_TRUE(node_testing::eventually([&] { return node.peer_list().size() == 1; }));
  mine(*b->node);
  mine(*b->node);
  EXPECT_TRUE(node_testing::eventually([&] { return height(node) == 2; }, kPasses)) << height(node);
  EXPECT_TRUE(has_outbound(node, b->listening));
  node.stop();
  b->node->stop();
}

// Name lookup over a table: names of the test's own, loopback answers.
class TableResolver final : public SeedResolver {
 public:
  explicit TableResolver(std::map<std::string, SocketAddress> table) : table_(std::move(table)) {}
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host, std::uint16_t) const override {
    auto it = table_.find(host);
    if (it == table_.end()) return std::nullopt;
    return std::vector<SeedEndpoint>{{it->second.ip, it->second.port, 0, 0}};
  }

 private:
  std::map<std::string, SocketAddress> table_;
};

// On the test network a node with nothing but its seed list dials the
// seeds at its first pass. The book there keeps only routable addresses on
// the network's port, so the loopback seed is dialled from the list, never
// booked; once it is gone the node says it has someone to dial.
TEST(FullNodeDiscoveryTest, OnTheTestNetworkANodeWithNoPeersDialsItsSeeds) {
  chain_testing::TempDir dir;
  auto seed = start_full_node(fixed(Network::testnet, dir.path() / "seed"));
  ASSERT_TRUE(seed.has_value()) << seed.error();
  auto resolver = std::make_shared<TableResolver>(std::map<std::string, SocketAddress>{{"seed-one.test", seed->listening}});

  FullNodeConfig config = discovering(Network::testnet, dir.path() / "testnet", "");
  config.seeds = discovery::seeds_from({{"seed-none.test", 29333}, {"seed-one.test", 29333}}, resolver);
  auto started = start_full_node(std::move(config));
  ASSERT_TRUE(started.has_value()) << started.error();
  Node& node = *started->node;
  EXPECT_TRUE(node_testing::eventually([&] { return has_outbound(node, seed->listening); }, kPasses));
  EXPECT_TRUE(node.discovery_state().is_seed(seed->listening));
  EXPECT_TRUE(node.discovery_state().with_book([](AddrBook& book) { return book.entries().empty(); }));

  seed->node->stop();
  ASSERT_TRUE(node_testing::eventually([&] { return node.peer_list().empty(); }));
  EXPECT_TRUE(node.has_peers_to_dial());
  node.stop();
}

// A start on the same folder finds the last run's peer without being told
// of it: from the anchors at once, and the book keeps it. Damaged files
// give an empty book and no anchors, and the node starts all the same;
// with nothing at all to dial a regtest node is a network of its own.
TEST(FullNodeDiscoveryTest, ASecondStartFindsTheLastPeerAndDamagedFilesLoseNothingElse) {
  chain_testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / "regtest";
  auto peer = std::make_unique<node_testing::TestNode>();
  const SocketAddress at = peer->address;
  {
    auto first = start_full_node(discovering(Network::regtest, folder, at.to_string()));
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_TRUE(node_testing::eventually(
        [&] { return files::read_file(folder / "anchors.dat", 64).value_or(Bytes{}) == anchors::encode(std::vector{at}); },
        kPasses));
    first->node->stop();  // the discovery thread saves the book on its way out
  }
  ASSERT_TRUE(node_testing::eventually([&] { return peer->node->peer_list().empty(); }));
  {
    auto second = start_full_node(discovering(Network::regtest, folder, ""));
    ASSERT_TRUE(second.has_value()) << second.error();
    Node& node = *second->node;
    EXPECT_TRUE(node.kept_peers().empty());
    EXPECT_TRUE(node.has_peers_to_dial());
    // Well before the discovery thread's first pass.
    ASSERT_TRUE(node_testing::eventually([&] { return has_outbound(node, at); }, std::chrono::seconds(4)))
        << "the anchor was not dialled at start";
    // Gone: the node has no peer but still has someone to dial.
    peer.reset();
    ASSERT_TRUE(node_testing::eventually([&] { return node.peer_list().empty(); }));
    EXPECT_TRUE(node.has_peers_to_dial());
    node.stop();
  }

  struct Damage {
    const char* what;
    Bytes peers;
    Bytes anchors;
  };
  Bytes truncated = files::read_file(folder / "peers.dat", 1 << 21).value();
  ASSERT_GT(truncated.size(), 40u);
  truncated.resize(truncated.size() - 3);
  const Damage damages[] = {
      {"truncated", truncated, Bytes{2, 0, 0}},
      {"garbage", Bytes(5'000, 0xee), Bytes{3, 0, 0, 0}},
  };
  for (const Damage& d : damages) {
    ASSERT_TRUE(files::replace_file(folder / "peers.dat", d.peers));
    ASSERT_TRUE(files::replace_file(folder / "anchors.dat", d.anchors));
    auto again = start_full_node(discovering(Network::regtest, folder, ""));
    ASSERT_TRUE(again.has_value()) << d.what << ": " << again.error();
    Node& node = *again->node;
    EXPECT_TRUE(node.discovery_state().with_book([](AddrBook& book) { return book.entries().empty(); })) << d.what;
    EXPECT_EQ(files::read_file(folder / "anchors.dat", 64).value(), (Bytes{0, 0, 0, 0})) << d.what;
    EXPECT_TRUE(node.pending_connects().empty()) << d.what;
    EXPECT_FALSE(node.has_peers_to_dial()) << d.what;
    node.stop();
  }
}

}  // namespace
}  // namespace solvenby
