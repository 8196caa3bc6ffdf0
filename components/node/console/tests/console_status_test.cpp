// getblockchaininfo's status warnings over a running node: the block-time
// lag, the long-offline warning and a recorded conflicting final branch,
// each from the node's own sources as console_over_node wires them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chain/testing/state_access.h"
#include "consensus/pow/pow_check.h"
#include "node/console/console_node.h"
#include "node/console/methods.h"
#include "node/net/chain_warnings.h"
#include "node/testing/session_net.h"

namespace solvenby {
namespace {

using node_testing::SessionNet;
using rpc::Json;

constexpr char kOffline[] =
    "This wallet was offline a long time: make sure you're on the real Solvenby network. A newer "
    "release carries a recent checkpoint that settles it.";

Json chain_info(Node& node) {
  ConsoleNode console = console_over_node(node);
  auto r = rpc::call(console, "getblockchaininfo", {});
  EXPECT_TRUE(r) << r.error().text;
  return r ? *r : Json();
}

void set_final_epoch_floor(Node& node, std::uint64_t epoch) {
  node.with_chain(
      [&](ChainState& c) { chain_testing::ChainStateAccess::final_epoch_floor(c) = epoch; });
}

// Six blocks in a row whose times trail the clock by `lag` seconds, each
// accepted by the node.
void mine_trailing(SessionNet& net, SessionNet::Member& m, std::uint64_t lag) {
  const auto tip_time = [&] {
    return m.node->with_chain(
        [](ChainState& c) { return c.block_index().at(c.tip()).header.time; });
  };
  net.clock().set_unix_seconds(tip_time() + lag);
  for (int i = 0; i < 6; ++i) {
    Block b = net.sealed_template(m);  // moves the clock on a minute
    b.header.time = tip_time() + 60;
    ASSERT_TRUE(pow::grind_nonce(b.header, node_testing::regtest(), 1'000'000));
    ::testing::internal::CaptureStderr();  // the node's own warning line
    auto r = m.node->accept_block(b);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().message();
  }
}

FinalityConflict some_conflict() {
  FinalityConflict c;
  c.our_epoch = 3;
  c.our_checkpoint.bytes.fill(0x11);
  c.their_epoch = 4;
  c.their_checkpoint.bytes.fill(0x22);
  c.branch_tip.bytes.fill(0x33);
  c.fork_height = 9;
  c.validated = true;
  return c;
}

TEST(ConsoleStatus, EachSourceOfTheNodeGivesItsWarning) {
  const std::string lag_text =
      "block times trail real time by 120 minutes: someone may be stamping blocks early to hold "
      "the chain's clock back (ADR 0070)";
  struct Case {
    const char* name;
    std::function<void(SessionNet&, SessionNet::Member&)> setup;
    std::vector<std::string> warnings;
    std::optional<std::uint64_t> lag;
  };
  const Case cases[] = {
      // The tip is 105 blocks past a final height of 0: no warning then.
      {"none", [](SessionNet&, SessionNet::Member&) {}, {}, std::nullopt},
      {"block times trail real time",
       [](SessionNet& net, SessionNet::Member& m) { mine_trailing(net, m, 7'200); },
       {lag_text},
       7'200},
      // Final height 5, tip 105: more than the regtest horizon of 20 blocks.
      {"offline a long time",
       [](SessionNet&, SessionNet::Member& m) { set_final_epoch_floor(*m.node, 1); },
       {kOffline},
       std::nullopt},
      {"a conflicting final branch recorded",
       [](SessionNet&, SessionNet::Member& m) {
         m.node->with_chain([](ChainState& c) {
           chain_testing::ChainStateAccess::finality_conflict(c) = some_conflict();
         });
       },
       {node::conflict_warning_text(some_conflict())},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionNet net;
    SessionNet::Member& m = net.add_node();
    c.setup(net, m);
    const Json o = chain_info(*m.node);
    Json want = Json::array();
    for (const std::string& w : c.warnings) want.push_back(w);
    EXPECT_EQ(o["warnings"], want);
    EXPECT_EQ(o["clock_lag_secs"], c.lag ? Json(*c.lag) : Json(nullptr));
  }
}

// The long-offline warning weighs the best height peers have shown, and
// once given it stays, even after finality catches up.
TEST(ConsoleStatus, OfflineWarningCountsPeerHeightsAndStays) {
  SessionNet net;
  SessionNet::Member& m = net.add_node();
  const auto offline = [&] {
    const Json w = chain_info(*m.node)["warnings"];
    return w.size() == 1 && w[0] == kOffline;
  };
  set_final_epoch_floor(*m.node, 21);  // final height 105, the tip's
  EXPECT_FALSE(offline());
  m.node->raise_best_peer_height(125);  // 20 past: not more than the horizon
  EXPECT_FALSE(offline());
  m.node->raise_best_peer_height(126);
  EXPECT_TRUE(offline());
  set_final_epoch_floor(*m.node, 26);  // final height 130
  EXPECT_TRUE(offline());
  EXPECT_TRUE(m.node->offline_too_long());
}

}  // namespace
}  // namespace solvenby
