// The app core's doors over a running full node on a regtest chain: the
// status ports answer what the node itself answers, the tip signal wakes a
// waiter when a block is accepted and otherwise lets it go at its
// deadline, the console port answers and refuses as the console does, the
// vote port hands the node's own answers through, and stop is idempotent.
#include "node/api/node_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "common/testing/eventually.h"
#include "node/console/methods.h"
#include "node/console/run_line.h"
#include "node/discovery/seed_lookup.h"
#include "node/peer/daily_stats.h"
#include "node/testing/sync_nodes.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using common_testing::eventually;
using node_testing::height_of;
using node_testing::tip_of;

class NodePortsTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kBlocks = 10;

  static chain_testing::AcceptChain& maker() {
    static chain_testing::AcceptChain m(node_testing::regtest());
    return m;
  }
  static const std::vector<Block>& chain() {
    return node_testing::shared_chain(maker(), kBlocks + 2);
  }

  void SetUp() override { node_testing::mine(*a_.node, std::span(chain()).first(kBlocks)); }

  // The console over the node itself, for the answers the port must match.
  rpc::MethodResult own_call(std::string_view method, std::vector<rpc::Json> params = {}) {
    ConsoleNode console = console_over_node(*a_.node);
    return rpc::call(console, method, params);
  }

  node_testing::SyncNode a_;
  NodePorts ports_{a_.node, NodePortsOptions{.running = true, .anchors = {}}};
};

TEST_F(NodePortsTest, StatusIsWhatTheNodeAnswers) {
  ports::ChainStatusPort& status = *ports_.ports().status;
  const Hash256 tip = tip_of(*a_.node);
  const IndexEntry entry = a_.node->with_chain([&](ChainState& c) { return *c.index_entry(tip); });
  auto t = status.tip();
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t, (ports::TipStatus{tip, kBlocks, entry.header.time, entry.chain_work}));
  EXPECT_NE(t->chain_work, U512());

  const auto final = a_.node->with_chain([](ChainState& c) { return c.final_height(); });
  auto f = status.final_height();
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(*f, final ? std::optional<std::uint64_t>(*final) : std::nullopt);

  EXPECT_EQ(status.warnings(),
            (ports::ChainWarnings{a_.node->conflict_warning(), a_.node->offline_too_long(),
                                  a_.node->block_time_lag()}));

  // A second node dials in: the peer shows as the node lists it.
  EXPECT_EQ(status.peer_count(), 0u);
  node_testing::SyncNode b;
  ASSERT_TRUE(b.node->connect(a_.address).has_value());
  ASSERT_TRUE(eventually([&] { return status.peer_count() == 1; }));
  const std::vector<PeerRow> rows = a_.node->peer_list();
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<ports::PeerStatus> peers = status.peers();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].address, rows[0].address.to_string());
  EXPECT_TRUE(peers[0].inbound);
}

TEST_F(NodePortsTest, SyncStateCountsTheBlocksUpToTheBestPeerHeight) {
  struct Case {
    std::uint64_t peer_height;  // 0: no peer has shown one
    std::optional<std::uint64_t> best;
    std::uint64_t behind;
  };
  // Ascending: the node keeps the highest height it was shown.
  const Case cases[] = {
      {0, std::nullopt, 0},
      {kBlocks - 3, kBlocks - 3, 0},
      {kBlocks, kBlocks, 0},
      {kBlocks + 7, kBlocks + 7, 7},
  };
  for (const Case& c : cases) {
    a_.node->raise_best_peer_height(c.peer_height);
    auto s = ports_.sync_state();
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, (ports::SyncState{kBlocks, c.best, c.behind})) << c.peer_height;
  }
}

TEST_F(NodePortsTest, TheTipSignalWakesAWaiterWhenABlockIsAccepted) {
  ports::TipSignalPort& signal = *ports_.ports().tip_signal;
  const std::uint64_t seen = signal.generation();
  auto waiter = std::async(std::launch::async, [&] {
    return signal.wait_for_change(seen, steady_clock().now() + 60s, steady_clock());
  });
  ASSERT_TRUE(a_.node->accept_block(chain()[kBlocks]).has_value());
  const std::optional<std::uint64_t> woke = waiter.get();
  ASSERT_TRUE(woke.has_value());
  EXPECT_GT(*woke, seen);
  // Woken, the waiter reads the new tip.
  EXPECT_EQ(ports_.tip()->height, kBlocks + 1);
  EXPECT_EQ(ports_.tip()->id, chain()[kBlocks].id());
}

TEST_F(NodePortsTest, WithNoNewTipTheWaitEndsAtItsDeadline) {
  ports::TipSignalPort& signal = *ports_.ports().tip_signal;
  const std::uint64_t seen = signal.generation();
  ManualClock clock;
  const auto deadline = clock.now() + 30s;
  auto waiter =
      std::async(std::launch::async, [&] { return signal.wait_for_change(seen, deadline, clock); });
  // Reading the chain under its lock republishes an unchanged record: no
  // wake-up, or the app core's tick would spin.
  EXPECT_EQ(height_of(*a_.node), kBlocks);
  // A block already held changes nothing either.
  ASSERT_TRUE(a_.node->accept_block(chain()[0]).has_value());
  EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);
  clock.advance(30s);
  ASSERT_EQ(waiter.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), std::nullopt);
  EXPECT_EQ(signal.generation(), seen);
}

TEST_F(NodePortsTest, TheConsolePortAnswersAndRefusesAsTheConsoleDoes) {
  ports::ConsolePort& console = *ports_.ports().console;
  struct Case {
    std::string method;
    std::vector<std::string> params;  // JSON texts
  };
  const Case cases[] = {
      {"getblockcount", {}},
      {"getbestblockhash", {}},
      {"getblockhash", {"3"}},
      {"getblockhash", {"\"three\""}},  // a parameter the method can't use
      {"getblockhash", {"99"}},         // above the tip
      {"nosuchmethod", {}},
  };
  for (const Case& c : cases) {
    std::vector<rpc::Json> values;
    for (const std::string& p : c.params) values.push_back(rpc::Json::parse(p));
    const rpc::MethodResult want = own_call(c.method, values);
    const auto got = console.call(c.method, c.params);
    if (want) {
      ASSERT_TRUE(got) << c.method << ": " << got.error().text;
      EXPECT_EQ(rpc::Json::parse(*got), *want) << c.method;
    } else {
      ASSERT_FALSE(got) << c.method;
      EXPECT_EQ(got.error(), (ports::ConsoleError{want.error().text, want.error().code}))
          << c.method;
    }
  }
  EXPECT_EQ(console.call("getblockcount", {}).value(), std::to_string(kBlocks));
  const auto unknown = console.call("nosuchmethod", {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ports::ConsoleError::kUnknownMethod);
  EXPECT_EQ(unknown.error().text, "unknown method `nosuchmethod`");
  const std::string bad_json[] = {"{not json"};
  const auto refused = console.call("getblockhash", bad_json);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ports::ConsoleError::kBadParameter);

  // The front door: its reply texts and its refusals, as the console gives them.
  ConsoleNode own = console_over_node(*a_.node);
  for (std::string_view line :
       {"getblockcount", "getblockhash 2", "generatetoaddress 1 x", "nosuchmethod", ""}) {
    EXPECT_EQ(console.run_line(line), console::run_line(own, line)) << line;
  }
  EXPECT_EQ(console.run_line("getblockcount").value(), std::to_string(kBlocks));
}

// A helper key that signs nothing: enough for the runtime to run rounds.
class IdleSigner final : public ports::HelperSigner {
 public:
  explicit IdleSigner(bool* wiped) : wiped_(wiped) { key_.fill(0x02); }
  const PublicKey& public_key() const override { return key_; }
  std::optional<std::array<std::uint8_t, 64>> sign(const Hash256&) const override {
    return std::nullopt;
  }
  void wipe() override { *wiped_ = true; }

 private:
  PublicKey key_{};
  bool* wiped_;
};

TEST_F(NodePortsTest, TheVotePortGivesTheNodesOwnAnswers) {
  ports::VotePort& votes = *ports_.ports().votes;
  const std::uint64_t length = a_.node->params().epoch_length;
  EXPECT_EQ(votes.tip_epoch(), length == 0 ? 0 : kBlocks / length);

  FinalityKey key{};
  key.fill(0x5a);
  const auto own = a_.node->finality().attestation_duty(key);
  const auto duty = votes.duty(key);
  ASSERT_EQ(duty.has_value(), own.has_value());
  if (own) {
    EXPECT_EQ(duty->has_value(), own->has_value());
  } else {
    EXPECT_EQ(duty.error(), own.error().message());
  }
  EXPECT_EQ(votes.votes_seen_from(key), a_.node->finality().lookup_finality_key(key));

  // A vote with no member bit is malformed: the node's own refusal.
  const Attestation empty;
  const auto refused = votes.hand_in_own_vote(empty);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), a_.node->finality().add_own_finality_vote(empty).error().message());

  // The helper runtime: started once, a second signer wiped, stopped twice.
  bool first_wiped = false;
  bool second_wiped = false;
  EXPECT_EQ(votes.helper_status(), std::nullopt);
  ASSERT_TRUE(votes.start_helper(std::make_unique<IdleSigner>(&first_wiped)));
  const auto running = votes.helper_status();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->node_key, IdleSigner(&first_wiped).public_key());
  ASSERT_TRUE(votes.start_helper(std::make_unique<IdleSigner>(&second_wiped)));
  EXPECT_TRUE(second_wiped);
  EXPECT_FALSE(first_wiped);
  votes.stop_helper();
  votes.stop_helper();
  EXPECT_EQ(votes.helper_status(), std::nullopt);
}

TEST_F(NodePortsTest, TheStakeChainPortGivesTheNodesOwnAnswers) {
  ports::StakeChainPort& stake = *ports_.ports().stake_chain;
  EXPECT_EQ(stake.tip_height(), kBlocks);
  const std::uint64_t staked =
      a_.node->with_chain([](ChainState& c) { return c.fund_totals().staked; });
  EXPECT_EQ(stake.staked_total(), staked);

  const auto own_stakes = a_.node->with_chain([](ChainState& c) { return c.all_stakes(); });
  ASSERT_TRUE(own_stakes);
  for (const bool with_stakes : {false, true}) {
    SCOPED_TRACE(with_stakes);
    auto copy = stake.delegations(with_stakes);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->tip_height, kBlocks);
    EXPECT_EQ(copy->staked, staked);
    EXPECT_EQ(copy->stakes.size(), with_stakes ? own_stakes->size() : 0u);
    EXPECT_EQ(copy->state.totals().node_count, 0u);
  }
  PublicKey unknown{};
  unknown.fill(0x03);
  EXPECT_FALSE(stake.helper_key_on_chain(unknown));
  EXPECT_TRUE(stake.pending_transactions().empty());

  const auto own_duties = a_.node->block_votes().vote_duties();
  const auto duties = stake.block_vote_duties();
  ASSERT_EQ(duties.has_value(), own_duties.has_value());
  if (own_duties) {
    EXPECT_EQ(duties->tip, own_duties->tip);
    EXPECT_EQ(duties->due.size(), own_duties->due.size());
  }
  // A vote of no drawn stake: the node's own refusal.
  const Vote stray;
  const auto refused = stake.hand_in_block_vote(stray);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            a_.node->block_votes().handle_vote(stray, std::nullopt).error().message());

  // The readiness over each set of the wallet's facts is the node's.
  for (const ports::ReadinessFlags flags :
       {ports::ReadinessFlags{false, false, false}, ports::ReadinessFlags{true, false, false},
        ports::ReadinessFlags{true, true, true}, ports::ReadinessFlags{false, true, false}}) {
    const SigningReadiness own =
        a_.node->signing_readiness({flags.peer_check, flags.conflict_watch, flags.conflict_test});
    const ports::SigningReadiness r = stake.signing_readiness(flags);
    EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(own.kind));
    EXPECT_EQ(r.groups, own.groups);
    EXPECT_EQ(r.known_nodes, own.known_nodes);
  }
  EXPECT_EQ(stake.known_key_peers().has_value(), a_.node->has_known_keys());
  EXPECT_FALSE(stake.needs_peers());  // the regression test network

  const auto own_justified =
      a_.node->with_chain([](ChainState& c) -> Result<std::uint64_t, ChainError> {
        auto state = c.tip_finality_state();
        if (!state) return fail(std::move(state).error());
        return (*state)->current_justified.epoch;
      });
  const auto justified = stake.justified_at_tip();
  ASSERT_EQ(justified.has_value(), own_justified.has_value());
  if (justified) {
    EXPECT_EQ(*justified, (ports::JustifiedAtTip{kBlocks, *own_justified}));
  }
}

// Answers the literal addresses it is asked for, counting the questions.
class LiteralResolver final : public SeedResolver {
 public:
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                   std::uint16_t port) const override {
    ++asked;
    const auto address = SocketAddress::parse(host + ":" + std::to_string(port));
    if (!address) return std::nullopt;
    return std::vector<SeedEndpoint>{SeedEndpoint{address->ip, address->port, 0, 0}};
  }
  mutable int asked = 0;
};

TEST_F(NodePortsTest, ANodeDialsOnlyTheSeedsOfItsNetworksList) {
  LiteralResolver resolver;
  EXPECT_TRUE(ports_.ports().door->seed_addresses(resolver).empty());
  EXPECT_EQ(resolver.asked, 0);

  // A node of the test network, never started: its seed hosts that
  // resolve, in list order (none while the list is empty).
  chain_testing::TempDir dir;
  auto chain =
      ChainState::create(dir.path() / "chain", NetworkParams::of(Network::testnet), TipMoveHooks{});
  ASSERT_TRUE(chain.has_value());
  std::array<std::uint8_t, 32> secret{};
  secret.fill(0x11);
  auto node = Node::create(std::move(*chain), StaticKeypair::from_secret(secret),
                           node_testing::sync_options());
  ASSERT_TRUE(node.has_value());
  NodePorts testnet(*node, NodePortsOptions{.running = false, .anchors = {}});
  const std::vector<SocketAddress> seeds = testnet.ports().door->seed_addresses(resolver);
  std::vector<SocketAddress> want;
  for (const std::string& text : seeds::seed_peer_texts(Network::testnet))
    want.push_back(*SocketAddress::parse(text));
  EXPECT_EQ(seeds, want);
  EXPECT_EQ(resolver.asked, static_cast<int>(seeds::seed_list(Network::testnet).size()));
  (*node)->stop();
}

TEST_F(NodePortsTest, MiningWorksOnTheNodesTip) {
  WorkSource* work = ports_.ports().mining->work_source();
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->tip_id().value(), tip_of(*a_.node));
}

TEST_F(NodePortsTest, StopIsIdempotentAndJoinsTheNodesThreads) {
  ports::ChainControlPort& control = *ports_.ports().control;
  node_testing::SyncNode b;
  ASSERT_TRUE(b.node->connect(a_.address).has_value());
  ASSERT_TRUE(eventually([&] { return ports_.peer_count() == 1; }));
  EXPECT_TRUE(control.start());  // already running: nothing to do
  EXPECT_FALSE(control.stopped());
  control.stop();
  EXPECT_TRUE(control.stopped());
  EXPECT_EQ(a_.node->live_threads(), 0u);
  EXPECT_EQ(ports_.peer_count(), 0u);
  control.stop();
  EXPECT_TRUE(control.stopped());
  const auto again = control.start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ports::ChainControlPort::kStopped);
}

TEST_F(NodePortsTest, CountInStatsSwitchesTheDailyReportAtOnce) {
  ports::ChainControlPort& control = *ports_.ports().control;
  const std::uint64_t now = 1'800'000'000;
  struct Step {
    bool on;
    bool reports;   // the node has a daily report to give its peers
    bool same_day;  // and it is the value last reported before this step
  };
  const Step steps[] = {
      {false, false, false},
      {true, true, false},
      {true, true, true},     // on again: the day's value is kept
      {false, false, false},  // off forgets it...
      {true, true, false},    // ...so the next report is a new value
  };
  std::optional<DailyReport> last;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    control.set_count_in_stats(s.on);
    const std::optional<DailyReport> report = netstats::daily_report(a_.node->daily_stats(), now);
    EXPECT_EQ(report.has_value(), s.reports) << "step " << i;
    if (report && last) {
      EXPECT_EQ(*report == *last, s.same_day) << "step " << i;
    }
    if (report) last = report;
  }
}

TEST(NodePortsStartTest, StartsANodeNotYetStartedOnce) {
  node_testing::SyncNode a;
  node_testing::SyncNode b;
  NodePorts ports(a.node, NodePortsOptions{.running = false, .anchors = {b.address}});
  ports::ChainControlPort& control = *ports.ports().control;
  EXPECT_EQ(ports.peer_count(), 0u);
  ASSERT_TRUE(control.start());
  // Started, the node dials its anchor.
  EXPECT_TRUE(eventually([&] { return ports.peer_count() == 1; }));
  ASSERT_TRUE(control.start());
  control.stop();
  EXPECT_TRUE(control.stopped());
}

}  // namespace
}  // namespace solvenby
