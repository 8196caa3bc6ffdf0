// Reachability records, the connect-back limits and the resets of the
// announced port.
#include "node/peer/reachability.h"

#include <gtest/gtest.h>

#include "common/testing/owned_port.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using namespace node_testing;

TEST(ReachRecord, OneFailureKeepsTheStateTwoChangeIt) {
  ReachRecord r;
  EXPECT_TRUE(r.probe_due(8333, 0));
  EXPECT_FALSE(r.probe_due(0, 0));
  r.record(true, 0);
  EXPECT_EQ(r.last_result_at, 1u);  // recorded at second 0, stored as 1
  EXPECT_EQ(r.state, ReachState::Reachable);
  r.record(false, 1'000);
  EXPECT_EQ(r.state, ReachState::Reachable);
  EXPECT_FALSE(r.probe_due(8333, 1'599));
  EXPECT_TRUE(r.probe_due(8333, 1'600));
  r.record(false, 2'000);
  EXPECT_EQ(r.state, ReachState::Unreachable);
  EXPECT_FALSE(r.probe_due(8333, 5'599));
  EXPECT_TRUE(r.probe_due(8333, 5'600));
}

TEST(ProbeHistory, OnePerRequesterPerMinuteAndIpv6Neighbourhoods) {
  auto v6 = [](std::uint8_t a3, std::uint8_t a5, std::uint8_t a7) {
    std::array<std::uint8_t, 16> b{0x20, 0x01, 0x0d, a3, 0, a5, 0, a7};
    b[15] = 1;
    return IpAddress::v6(b);
  };
  ProbeHistory h;
  EXPECT_TRUE(h.try_record(IpAddress::v4(1, 2, 3, 4), 100));
  EXPECT_FALSE(h.try_record(IpAddress::v4(1, 2, 9, 9), 159));
  EXPECT_TRUE(h.try_record(IpAddress::v4(1, 2, 9, 9), 160));

  EXPECT_TRUE(h.try_record(v6(1, 1, 1), 200));
  EXPECT_FALSE(h.try_record(v6(1, 1, 1), 201));  // same /64
  EXPECT_TRUE(h.try_record(v6(1, 1, 2), 201));   // same /48, second
  EXPECT_FALSE(h.try_record(v6(1, 1, 3), 202));  // a third of that /48

  ProbeHistory wide;
  for (std::uint8_t i = 0; i < 16; ++i) EXPECT_TRUE(wide.try_record(v6(7, i, 0), 300));
  EXPECT_FALSE(wide.try_record(v6(7, 200, 0), 300));  // a 17th of the /32
}

TEST(NodeReachability, ConfigureInboundResetsWhatTheChangeTouches) {
  TestNode t;
  auto mark = [&] {
    t.node->record_reachability(IpAddress::Family::v4, true, 10);
    t.node->record_reachability(IpAddress::Family::v6, true, 10);
  };
  t.node->configure_inbound(true, 8333);
  mark();
  t.node->configure_inbound(true, 8333);  // unchanged: nothing reset
  EXPECT_EQ(t.node->reach_record(IpAddress::Family::v4).state, ReachState::Reachable);
  t.node->configure_inbound(true, 9000);  // between two ports: IPv4 only
  EXPECT_EQ(t.node->reach_record(IpAddress::Family::v4).state, ReachState::Unknown);
  EXPECT_EQ(t.node->reach_record(IpAddress::Family::v6).state, ReachState::Reachable);
  EXPECT_EQ(t.node->reachability_state(), ReachState::Reachable);  // IPv6 wins
  mark();
  t.node->configure_inbound(false, 9000);  // off: both
  EXPECT_EQ(t.node->announced_port(), 0);
  EXPECT_EQ(t.node->reach_record(IpAddress::Family::v6).state, ReachState::Unknown);
  EXPECT_EQ(t.node->reachability_state(), ReachState::Unknown);
}

TEST(NodeReachability, ConnectBack) {
  TestNode t;
  TestNode target;
  const SocketAddress requester = SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 5555);
  EXPECT_EQ(t.node->connect_back(requester, 0, 100), ProbeOutcome::Failed);
  EXPECT_EQ(t.node->connect_back(requester, target.port(), 100), ProbeOutcome::Reached);
  // The same /16 within the minute is not tried.
  const SocketAddress neighbour = SocketAddress::v4(IpAddress::v4(127, 0, 9, 9), 1);
  EXPECT_EQ(t.node->connect_back(neighbour, target.port(), 159), ProbeOutcome::NotTried);

  // Nothing listens on a port held bound without listening: no other
  // program can take it while the probe runs.
  const port_testing::RefusingPort closed;
  ASSERT_GT(closed.port(), 0);
  EXPECT_EQ(t.node->connect_back(neighbour, static_cast<std::uint16_t>(closed.port()), 160),
            ProbeOutcome::Failed);
}

}  // namespace
}  // namespace solvenby
