// The statistics and reachability exchange as a node with a statistics
// collector meets it: a reporting node's daily report and its port probe
// between two nodes on loopback, and the rules of taking reports and
// answering probes from a scripted inbound peer.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/testing/owned_port.h"
#include "node/peer/sockets.h"
#include "node/testing/session_net.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::ScriptedPeer;
using node_testing::SessionNet;

bool any_register(const HllSketch& s) {
  return std::any_of(s.registers.begin(), s.registers.end(), [](std::uint8_t r) { return r != 0; });
}

std::shared_ptr<StatsCollector> give_collector(SessionNet::Member& m, std::uint64_t now) {
  std::filesystem::create_directories(m.dir / "stats");
  auto c = std::make_shared<StatsCollector>(
      m.dir / "stats", [](const IpAddress&) { return std::optional<std::string>("de"); },
      std::nullopt, now);
  EXPECT_TRUE(m.node->stats_collector().set(c));
  return c;
}

// A reporting node dials a seed that collects: its report is counted, the
// seed connects back to its port, so the reporter learns it is reachable
// and the seed counts it as a reachable reporter.
TEST(StatsExchange, ASeedCountsTheReportAndTheReachablePort) {
  SessionNet net;
  auto& seed = net.add_node();
  auto& reporter = net.add_node();
  const std::uint64_t now = net.clock().unix_seconds();
  auto collector = give_collector(seed, now);
  EXPECT_FALSE(seed.node->stats_collector().set(collector));  // set once

  reporter.node->configure_inbound(true, reporter.address.port);
  reporter.node->discovery_state().note_seeds({seed.address});
  netstats::set_enabled(reporter.node->daily_stats(), true);
  ASSERT_TRUE(SessionNet::link(reporter, seed));

  EXPECT_TRUE(eventually([&] {
    return reporter.node->reach_record(IpAddress::Family::v4).state == ReachState::Reachable;
  }));
  // The seed counts the reachable reporter right after it has sent the
  // result, on its own session thread.
  EXPECT_TRUE(eventually([&] { return any_register(collector->snapshot().reachable); }));
  const DailyNetStats day = collector->snapshot();
  EXPECT_EQ(day.reports, 1u);
  EXPECT_EQ(day.day, now / kSecsPerDay);
  EXPECT_TRUE(any_register(day.reporters));
  EXPECT_TRUE(any_register(day.reachable));
  ASSERT_TRUE(day.countries.contains("DE"));
  EXPECT_EQ(day.reporters, day.countries.at("DE"));
  EXPECT_TRUE(std::filesystem::exists(seed.dir / "stats" / netstats::day_file_name(day.day)));
}

// What the node sent `p` before its Pong to a Ping sent now.
std::vector<Message> until_pong(ScriptedPeer& p) {
  static std::uint64_t nonce = 500;
  std::vector<Message> got;
  if (!p.send(Message(Message::Ping{++nonce}))) return got;
  for (int i = 0; i < 100; ++i) {
    auto m = p.read();
    if (!m) break;
    if (const auto* pong = m->get<Message::Pong>(); pong && pong->nonce == nonce) return got;
    got.push_back(std::move(*m));
  }
  ADD_FAILURE() << "no Pong";
  return got;
}

std::optional<bool> probe_result(ScriptedPeer& p, std::uint16_t port) {
  EXPECT_TRUE(p.send(Message(Message::ReachabilityProbe{port})));
  for (const Message& m : until_pong(p))
    if (const auto* r = m.get<Message::ReachabilityResult>()) return r->reachable;
  return std::nullopt;
}

Message::DailyStats report(std::uint8_t tag) {
  Message::DailyStats m;
  m.head.fill(tag);
  m.tail = Bytes{'0', '.', '2', '.', '4'};
  return m;
}

// One report per UTC day per session; a probe answered at most every 600
// seconds, with the connect-back's outcome; a reachable reporter counted
// under the identifier of the report the session took.
TEST(StatsExchange, ReportsAndProbesFromAnInboundPeer) {
  SessionNet net;
  auto& seed = net.add_node();
  auto& other = net.add_node();  // a port that accepts connections
  auto collector = give_collector(seed, net.clock().unix_seconds());
  ScriptedPeer peer(seed.address.port);
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.greet());
  (void)until_pong(peer);

  ASSERT_TRUE(peer.send(Message(report(1))));
  ASSERT_TRUE(peer.send(Message(report(2))));  // the same day: dropped
  (void)until_pong(peer);
  EXPECT_EQ(collector->snapshot().reports, 1u);

  EXPECT_EQ(probe_result(peer, other.address.port), std::optional<bool>(true));
  HllSketch only_first;
  netstats::hll_insert(only_first, report(1).head);
  EXPECT_EQ(collector->snapshot().reachable, only_first);
  EXPECT_EQ(probe_result(peer, other.address.port), std::nullopt);  // answered just now

  // The next day: a report is taken again; 600 seconds on, a probe of a
  // closed port is answered as unreachable.
  net.clock().advance(std::chrono::seconds(kSecsPerDay));
  ASSERT_TRUE(peer.send(Message(report(3))));
  (void)until_pong(peer);
  const DailyNetStats next = collector->snapshot();
  EXPECT_EQ(next.day, net.clock().unix_seconds() / kSecsPerDay);
  EXPECT_EQ(next.reports, 1u);
  const port_testing::RefusingPort closed;  // bound, never listening: no one else's
  ASSERT_GT(closed.port(), 0);
  EXPECT_EQ(probe_result(peer, static_cast<std::uint16_t>(closed.port())), std::optional<bool>(false));
}

// Without a collector, or from a light client, neither reports nor probes
// are taken.
TEST(StatsExchange, NothingIsTakenWithoutACollectorOrFromAClient) {
  SessionNet net;
  auto& plain = net.add_node();
  auto& other = net.add_node();
  ScriptedPeer peer(plain.address.port);
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.greet());
  ASSERT_TRUE(peer.send(Message(report(1))));
  EXPECT_EQ(probe_result(peer, other.address.port), std::nullopt);

  auto& seed = net.add_node();
  auto collector = give_collector(seed, net.clock().unix_seconds());
  ScriptedPeer client(seed.address.port);
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.greet(protocol::version_word(0x1234, 31), ClientRole::LightClient));
  ASSERT_TRUE(client.send(Message(report(1))));
  EXPECT_EQ(probe_result(client, other.address.port), std::nullopt);
  EXPECT_EQ(collector->snapshot().reports, 0u);
}

}  // namespace
}  // namespace solvenby
