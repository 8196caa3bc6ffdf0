// The status views and light mode's decisions against regtest full nodes
// run as separate processes (solvenby_test_node) on loopback: a node that
// comes back on its address with a new key is trusted only for the
// fingerprint shown, and followed again after; a branch mined apart by a
// second node and then joined waits for "Follow it" before light mode
// follows it; the overview and the Node tab in both modes over those nodes
// (connection word, balance check, connections by id with the keys the
// nodes' key files hold, a light client listed but not counted, the lanes
// walked once per tip), with the explorer's pages, lookups and summary;
// a full node whose set node restarts is offline until it dials it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "chain/identity/node_key.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/console_process.h"
#include "common/testing/eventually.h"
#include "contract/catalog.h"
#include "light/source/light_client.h"
#include "node/startup/full_node.h"
#include "transport/noise_handshake.h"

namespace solvenby {
namespace {

// A request's English alone, its phrases left out.
ApprovalRequest english_of(ApprovalRequest r) {
  r.title_phrase = {};
  r.paragraphs.clear();
  r.button_phrase = {};
  return r;
}

using namespace std::chrono_literals;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using common_testing::eventually;
using process_testing::NodeProcess;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::chrono::milliseconds kLimit{60'000};

// A console block id without its quotes.
std::string bare(const std::string& quoted) {
  return quoted.size() == 66 ? quoted.substr(1, 64) : quoted;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The fingerprint of the key a node's data folder holds ("node_key" is only
// read here: it exists once the node has started).
std::string folder_key(const std::filesystem::path& folder) {
  auto pair = node_key::load_or_create(folder);
  EXPECT_TRUE(pair) << pair.error().message();
  return pair ? transport::key_fingerprint(pair->public_key()) : std::string{};
}

// The explorer over `node`'s chain of `height` blocks, all mined on the
// SHA-256d lane: the newest page from the tip down, a page before a
// height, a block found by its hash and by "#height", and the summary
// (with the figures' source the overview shows) sharing the lanes that the
// overview walked at this tip.
void explorer_follows(AppCore& core, NodeProcess& node, std::uint64_t height, bool light,
                      app::FiguresSource figures) {
  const std::string tip = bare(node.result("getbestblockhash"));
  const std::string first = bare(node.result("getblockhash 1"));
  auto page = core.status().explorer_blocks(std::nullopt, 50);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->light, light);
  ASSERT_EQ(page->blocks.size(), height);
  EXPECT_EQ(page->blocks.front().height, height);
  EXPECT_EQ(page->blocks.front().hash, tip);
  EXPECT_EQ(page->blocks.back().height, 1u);
  EXPECT_EQ(page->blocks.back().hash, first);
  EXPECT_EQ(page->blocks.front().source.has_value(), !light);
  page = core.status().explorer_blocks(height, 2);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->blocks.size(), 2u);
  EXPECT_EQ(page->blocks[0].height, height - 1);

  for (const std::string& query : {tip, "#" + std::to_string(height)}) {
    auto found = core.status().explorer_lookup(query);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->light, light);
    ASSERT_TRUE(found->block) << query << ": " << found->message.value_or("");
    EXPECT_EQ(found->block->hash, tip) << query;
    EXPECT_EQ(found->block->height, height) << query;
  }
  auto missing = core.status().explorer_lookup("#" + std::to_string(height + 1));
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->block);

  const std::uint64_t walks = core.status().lane_walks();
  auto summary = core.status().explorer_summary();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->light, light);
  EXPECT_EQ(summary->figures, app::word(figures));
  ASSERT_EQ(summary->lane_share.size(), 4u);
  EXPECT_EQ(summary->lane_share[0], (explorer::LaneShare{"SHA-256", 100}));
  EXPECT_EQ(core.status().lane_walks(), walks);
}

// A light-mode core over node processes, with the helpers its tests share.
class LightProcessTest : public ::testing::Test {
 protected:
  void open(std::vector<NodeEndpoint> nodes) {
    f = std::make_unique<app_core_testing::LightCore>(std::move(nodes));
    // The nodes' blocks carry today's times: the manual clock starts there.
    f->clock.set_unix_seconds(system_wall_clock().unix_seconds());
    ASSERT_TRUE(f->core->session().restore_wallet(kPassword, kWords));
  }
  void TearDown() override {
    if (f) f->core->stop();
  }
  // A sync tick a little later on the manual clock, so that the light
  // client asks its nodes again (and dials one it failed to reach).
  MessageOr<void> later_sync() {
    f->clock.advance(61s);
    return f->core->chain_sync().sync();
  }
  std::string wallet_tip() {
    auto tip = f->core->session().with_open([](Wallet& w) -> MessageOr<Hash256> {
      auto t = w.meta().tip();
      if (!t) return fail(contract::Message(t.error().message()));
      return t->hash;
    });
    return tip ? tip->hex() : "error: " + tip.error().english();
  }
  // Syncs until the wallet stands at `node`'s tip.
  bool wallet_follows(NodeProcess& node) {
    const std::string want = bare(node.result("getbestblockhash"));
    return eventually([&] { return later_sync() && wallet_tip() == want; }, kLimit);
  }
  app::NodeInfo info() {
    auto i = f->core->status().node_info();
    EXPECT_TRUE(i) << i.error();
    return i ? *i : app::NodeInfo{};
  }

  app_core_testing::PinEnv env;
  chain_testing::TempDir dir;
  ScriptedApprover approver;
  std::unique_ptr<app_core_testing::LightCore> f;
};

class NodeKeyProcess : public LightProcessTest {};

TEST_F(NodeKeyProcess, ANodeBackWithANewKeyIsTrustedOnlyForTheKeyShown) {
  const std::filesystem::path folder = dir.path() / "node";
  auto node = std::make_unique<NodeProcess>(folder.string(), "");
  ASSERT_TRUE(node->ok());
  ASSERT_EQ(node->result("generate 12").front(), '[');
  const auto at = node->endpoint();
  ASSERT_TRUE(at);
  const std::string name = at->to_string();
  const std::string old_key = folder_key(folder);
  open({*at});
  ASSERT_TRUE(wallet_follows(*node));
  EXPECT_EQ(info().peers.at(0).key, old_key);

  // The node comes back on the same address with its key file replaced.
  ASSERT_TRUE(node->stop());
  node.reset();
  ASSERT_TRUE(std::filesystem::remove(folder / node_key::kFileName));
  node = std::make_unique<NodeProcess>(folder.string(), "", at->port);
  ASSERT_TRUE(node->ok());
  ASSERT_EQ(node->endpoint(), at);
  const std::string new_key = folder_key(folder);
  ASSERT_NE(new_key, old_key);
  ASSERT_EQ(node->result("generate 2").front(), '[');

  ASSERT_TRUE(eventually([&] {
    (void)later_sync();
    return !f->client->key_mismatches().empty();
  }, kLimit));
  // The Node tab and the overview show the node with the key it shows now,
  // and the wallet stays where it was.
  const app::NodeInfo shown = info();
  EXPECT_EQ(shown.key_changed_nodes,
            (std::vector<app::NodeKeyChange>{{name, new_key, old_key}}));
  EXPECT_TRUE(shown.peers.empty());
  EXPECT_EQ(f->core->status().overview().value().key_changed_nodes, 1u);
  EXPECT_EQ(shown.wallet_height, 12u);

  struct Refusal {
    std::string node, key;
    std::string_view text;
  };
  const Refusal refusals[] = {
      {"127.0.0.1:1", new_key, contract::english_of("refusals.lightNoKeyChange")},
      {name + " ", new_key, contract::english_of("refusals.lightNoKeyChange")},
      {name, old_key, contract::english_of("refusals.lightOtherKey")},
      {name, upper(new_key), contract::english_of("refusals.lightOtherKey")},
      {name, new_key.substr(1), contract::english_of("refusals.lightOtherKey")},
      {name, "", contract::english_of("refusals.lightOtherKey")},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(f->core->status().trust_node_key(approver, r.node, r.key).error().english(), r.text)
        << r.node << " " << r.key;
  }
  EXPECT_TRUE(approver.shown().empty());

  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(f->core->status().trust_node_key(approver, name, new_key).error().english(),
            contract::english_of("refusals.lightKeyNotTrusted"));
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_EQ(english_of(approver.shown()[0]),
            (ApprovalRequest{"Trust a node's new key",
                             "Trust the new key that the node " + name + " now shows:\n" + new_key +
                                 "\n\nDo this only if the node's operator read out the same key; "
                                 "otherwise someone may be pretending to be that node. If it "
                                 "shows another key later, it is set aside again.",
                             "Trust"}));
  EXPECT_EQ(approver.shown()[0].paragraphs,
            (std::vector<Phrase>{Phrase("desktop.node_key.trust", {PhraseValue::of_text(name), PhraseValue::of_address(new_key)}),
                                 Phrase("desktop.node_key.only_if")}));
  // Declined: still set aside, and the wallet does not move.
  EXPECT_FALSE(later_sync());
  EXPECT_EQ(f->client->key_mismatches().size(), 1u);
  EXPECT_EQ(info().wallet_height, 12u);

  // Past the pause a declined approval leaves, the user trusts it.
  f->clock.advance(600s);
  approver.push(ScriptedAnswer::approve());
  ASSERT_TRUE(f->core->status().trust_node_key(approver, name, new_key));
  EXPECT_TRUE(f->client->key_mismatches().empty());
  EXPECT_EQ(f->core->app_log().lines().back().text, "A node's new key was trusted");
  // Only that key: a second trust finds nothing to trust.
  EXPECT_EQ(f->core->status().trust_node_key(approver, name, new_key).error().english(),
            contract::english_of("refusals.lightNoKeyChange"));
  EXPECT_EQ(approver.shown().size(), 2u);

  // The light client follows the node again, under its new key.
  EXPECT_TRUE(wallet_follows(*node));
  const app::NodeInfo after = info();
  EXPECT_TRUE(after.key_changed_nodes.empty());
  ASSERT_EQ(after.peers.size(), 1u);
  EXPECT_EQ(after.peers[0].key, new_key);
  EXPECT_EQ(after.wallet_height, 14u);
}

// Regtest: a second node mines apart from the genesis block on (a node
// that once dialled the first would find it again by itself), then is
// joined; its branch replaces all 20 blocks of the followed chain, deeper
// than light mode follows on its own.
class BranchApprovalProcess : public LightProcessTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a->ok());
    ASSERT_EQ(a->result("generate 20").front(), '[');
    fork = bare(a->result("getblockhash 0"));
    a_at = a->endpoint().value();
    open({a_at});
    ASSERT_TRUE(wallet_follows(*a));

    b = std::make_unique<NodeProcess>((dir.path() / "b").string(), "");
    ASSERT_TRUE(b->ok());
    // Its first block on another lane: two nodes mining the same template
    // within one second would make the same block.
    ASSERT_EQ(b->result("generate 1 randomx").front(), '[');
    ASSERT_EQ(b->result("generate 24").front(), '[');
    ASSERT_EQ(b->result("getblockhash 0"), a->result("getblockhash 0"));
    ASSERT_NE(b->result("getblockhash 1"), a->result("getblockhash 1"));
    b_at = b->endpoint().value();
    f->client->replace_nodes({{a_at.to_string(), a_at}, {b_at.to_string(), b_at}});
  }
  void TearDown() override {
    LightProcessTest::TearDown();
    if (b) (void)b->stop();
    if (a) (void)a->stop();
  }
  // What light mode shows, for a failure's message.
  std::string describe() {
    const app::NodeInfo i = info();
    std::string out = "chain " + std::to_string(i.chain_height) + " wallet " +
                      std::to_string(i.wallet_height) + " peers " + std::to_string(i.peers.size());
    if (i.stake_check) out += " branch " + i.stake_check->branch;
    if (i.last_sync_error) out += " error " + *i.last_sync_error;
    return out;
  }
  MessageOr<void> approve(std::string_view fork_text, std::string_view tip_text) {
    return f->core->status().approve_light_fork(approver, fork_text, tip_text);
  }

  std::unique_ptr<NodeProcess> a =
      std::make_unique<NodeProcess>((dir.path() / "a").string(), "");
  std::unique_ptr<NodeProcess> b;
  NodeEndpoint a_at, b_at;
  std::string fork;
};

TEST_F(BranchApprovalProcess, TheJoinedBranchIsFollowedOnlyAfterFollowIt) {
  const std::string a_tip = bare(a->result("getbestblockhash"));
  ASSERT_TRUE(eventually([&] {
    (void)later_sync();
    const app::NodeInfo i = info();
    return i.stake_check && i.stake_check->branch == "needs_approval";
  }, kLimit)) << describe();
  // The wallet stays on the chain it follows.
  EXPECT_EQ(wallet_tip(), a_tip);

  const app::NodeInfo waiting = info();
  const app::ForkApproval shown = waiting.stake_check->approval.value();
  EXPECT_EQ(shown.fork, fork);
  EXPECT_EQ(shown.fork_height, 0u);
  EXPECT_EQ(shown.reason, "too_deep");
  EXPECT_EQ(shown.blocks, 20u);
  // The tip offered is the second node's block at that height.
  ASSERT_GT(shown.tip_height, 20u);
  ASSERT_LE(shown.tip_height, 25u);
  EXPECT_EQ(shown.tip, bare(b->result("getblockhash " + std::to_string(shown.tip_height))));
  auto overview = f->core->status().overview();
  ASSERT_TRUE(overview) << overview.error();
  EXPECT_EQ(overview->stake_check, waiting.stake_check);

  struct Refusal {
    std::string fork, tip;
    contract::FixedMessage said;
  };
  const Refusal refusals[] = {
      {upper(fork), shown.tip, app::Status::kOtherSplitSaid},
      {a_tip, shown.tip, app::Status::kOtherSplitSaid},
      {bare(b->result("getblockhash 1")), shown.tip, app::Status::kOtherSplitSaid},
      {fork, "not a hash", app::Status::kNotABlockHashSaid},
      {fork, shown.tip.substr(1), app::Status::kNotABlockHashSaid},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(approve(r.fork, r.tip).error(), contract::Message(r.said)) << r.fork << " " << r.tip;
  }
  EXPECT_TRUE(approver.shown().empty());

  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(approve(fork, shown.tip).error(), contract::Message(app::Status::kBranchNotApprovedSaid));
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_EQ(english_of(approver.shown()[0]),
            (ApprovalRequest{"Follow another branch of the chain",
                             "Follow a branch that replaces the chain's recent history, from the "
                             "split after block " +
                                 fork + " to block " + shown.tip +
                                 ".\n\nDo this only if you know why the chain split: payments "
                                 "shown since the split may change or disappear.",
                             "Follow it"}));
  EXPECT_EQ(approver.shown()[0].paragraphs,
            (std::vector<Phrase>{Phrase("desktop.branch.follow", {PhraseValue::of_text(fork), PhraseValue::of_address(shown.tip)}),
                                 Phrase("desktop.branch.only_if")}));
  // Declined: syncs keep the followed chain.
  (void)later_sync();
  (void)later_sync();
  EXPECT_EQ(wallet_tip(), a_tip);
  EXPECT_TRUE(f->client->approvals().empty());

  f->clock.advance(600s);
  approver.push(ScriptedAnswer::approve());
  ASSERT_TRUE(approve(fork, shown.tip));
  EXPECT_EQ(f->core->app_log().lines().back().text, "A deep reorganisation was approved");
  // Light mode follows the second node's branch to its tip, and the
  // branch status is up to date again.
  EXPECT_TRUE(wallet_follows(*b)) << wallet_tip();
  const app::NodeInfo followed = info();
  ASSERT_TRUE(followed.stake_check);
  EXPECT_EQ(followed.stake_check->branch, "up_to_date");
  EXPECT_EQ(followed.chain_height, 25u);
  EXPECT_EQ(followed.wallet_height, 25u);
}

// Light mode over two nodes: both listed by position with the keys their
// key files hold, the connection ok and the balance checked, the lanes
// walked once per tip.
class LightStatusProcess : public LightProcessTest {};

TEST_F(LightStatusProcess, OverviewAndNodeInformationOverTwoNodes) {
  NodeProcess a((dir.path() / "a").string(), "");
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(a.result("generate 15").front(), '[');
  const NodeEndpoint a_at = a.endpoint().value();
  NodeProcess b((dir.path() / "b").string(), a_at.to_string());
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(process_testing::reaches(b, "getblockcount", "15"));
  const NodeEndpoint b_at = b.endpoint().value();
  open({a_at, b_at});
  ASSERT_TRUE(wallet_follows(a));
  ASSERT_TRUE(eventually([&] {
    (void)later_sync();
    return f->core->status().peer_count() == 2;
  }, kLimit));

  const app::NodeInfo i = info();
  EXPECT_EQ(i.mode, "light");
  EXPECT_EQ(i.network, "regtest");
  EXPECT_EQ(i.chain_height, 15u);
  EXPECT_EQ(i.wallet_height, 15u);
  EXPECT_EQ(i.best_block_hash, bare(a.result("getbestblockhash")));
  EXPECT_FALSE(i.own_key);
  EXPECT_FALSE(i.waiting_transactions);
  EXPECT_TRUE(i.banned_nodes.empty());
  EXPECT_TRUE(i.key_changed_nodes.empty());
  ASSERT_EQ(i.peers.size(), 2u);
  const std::string key_of[] = {folder_key(dir.path() / "a"), folder_key(dir.path() / "b")};
  std::vector<std::string> seen;
  for (std::size_t n = 0; n < i.peers.size(); ++n) {
    const app::PeerView& p = i.peers[n];
    EXPECT_EQ(p.id, n + 1);
    EXPECT_FALSE(p.inbound);
    EXPECT_FALSE(p.client);
    EXPECT_FALSE(p.height_at_connect);
    ASSERT_TRUE(p.address == a_at.to_string() || p.address == b_at.to_string()) << p.address;
    EXPECT_EQ(p.key, key_of[p.address == a_at.to_string() ? 0 : 1]) << p.address;
    seen.push_back(p.address);
  }
  EXPECT_NE(seen[0], seen[1]);
  ASSERT_TRUE(i.stake_check);
  EXPECT_EQ(i.stake_check->label, "verified");
  EXPECT_EQ(i.stake_check->branch, "up_to_date");

  const std::uint64_t walks = f->core->status().lane_walks();
  auto v = f->core->status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->mode, "light");
  EXPECT_EQ(v->peers, 2u);
  EXPECT_EQ(v->connection, app::NodeStatus::ok);
  EXPECT_EQ(v->balance_check, app::BalanceCheck::light_checked);
  EXPECT_EQ(v->chain_height, 15u);
  EXPECT_EQ(v->stake_check, i.stake_check);
  ASSERT_TRUE(v->network);
  EXPECT_EQ(v->network->lanes.at(0).blocks_of_last_100, 15u);
  auto again = f->core->status().overview();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->network, v->network);
  EXPECT_EQ(f->core->status().lane_walks(), walks + 1);
  explorer_follows(*f->core, a, 15, true, v->figures);

  // A new block: walked once more at the new tip.
  ASSERT_EQ(a.result("generate 1").front(), '[');
  ASSERT_TRUE(wallet_follows(a));
  (void)f->core->status().overview();
  (void)f->core->status().overview();
  EXPECT_EQ(f->core->status().lane_walks(), walks + 2);
  EXPECT_EQ(f->core->status().overview().value().network->lanes.at(0).blocks_of_last_100, 16u);

  // Both nodes gone: offline, and the balance no longer confirmed.
  ASSERT_TRUE(b.stop());
  ASSERT_TRUE(a.stop());
  ASSERT_TRUE(eventually([&] {
    (void)later_sync();
    return f->core->status().peer_count() == 0;
  }, kLimit));
  v = f->core->status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->connection, app::NodeStatus::offline);
  EXPECT_FALSE(v->balance_check);
}

// Full-node mode: the wallet's own node dials one node process, another
// dials in, and a light client connects; the Node tab lists all three by
// id, the counts leave the light client out.
class FullStatusProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(out->ok());
    ASSERT_EQ(out->result("generate 12").front(), '[');
    FullNodeConfig config;
    config.network = Network::regtest;
    config.data_folder = folder.data() / "own";
    config.port = 0;
    config.connect = out->endpoint()->to_string();
    config.report = [](const std::string& line) { ADD_FAILURE() << line; };
    auto started = start_full_node(std::move(config));
    ASSERT_TRUE(started) << started.error();
    full = std::move(*started);
    ASSERT_TRUE(eventually([&] { return height() == 12; }, kLimit));
    clock.set_unix_seconds(system_wall_clock().unix_seconds());
    core = AppCore::open_full_node(full.node, folder.wallet(), app_core_testing::fast_kdf(),
                                   app_core_testing::loopback_services(),
                                   AppClocks{&clock, &clock});
    ASSERT_TRUE(core->session().restore_wallet(kPassword, kWords));
  }
  void TearDown() override {
    if (core) core->stop();
    if (full.node) full.node->stop();
    if (in) (void)in->stop();
    if (out) (void)out->stop();
  }
  std::uint64_t height() {
    return full.node->read_chain([](const ChainView& c) { return c.tip_height(); });
  }
  app::Overview overview() {
    auto v = core->status().overview();
    EXPECT_TRUE(v) << v.error();
    return v ? *v : app::Overview{};
  }

  app_core_testing::PinEnv env;
  app_core_testing::DataFolder folder;
  std::unique_ptr<NodeProcess> out =
      std::make_unique<NodeProcess>((folder.data() / "out").string(), "");
  std::unique_ptr<NodeProcess> in;
  FullNode full;
  ManualClock clock;
  std::shared_ptr<AppCore> core;
};

TEST_F(FullStatusProcess, ConnectionsSortedByIdALightClientListedNotCounted) {
  in = std::make_unique<NodeProcess>((folder.data() / "in").string(),
                                     full.listening.to_string());
  ASSERT_TRUE(in->ok());
  ASSERT_TRUE(process_testing::reaches(*in, "getblockcount", "12"));
  auto store =
      HeaderStore::open(folder.data() / "light" / "headers.db", NetworkParams::of(Network::regtest));
  ASSERT_TRUE(store) << store.error().message();
  LightClient light(std::move(*store), {full.listening});
  ASSERT_TRUE(light.sync_headers());
  ASSERT_TRUE(eventually([&] { return full.node->peer_list().size() == 3; }, kLimit));
  ASSERT_TRUE(core->chain_sync().sync());

  auto got = core->status().node_info();
  ASSERT_TRUE(got) << got.error();
  const app::NodeInfo& i = *got;
  EXPECT_EQ(i.mode, "full");
  EXPECT_EQ(i.chain_height, 12u);
  EXPECT_EQ(i.wallet_height, 12u);
  EXPECT_EQ(i.best_block_hash, bare(out->result("getbestblockhash")));
  EXPECT_EQ(i.own_key, folder_key(folder.data() / "own"));
  EXPECT_EQ(i.waiting_transactions, 0u);
  EXPECT_FALSE(i.stake_check);
  ASSERT_EQ(i.peers.size(), 3u);
  EXPECT_TRUE(std::is_sorted(i.peers.begin(), i.peers.end(),
                             [](const app::PeerView& x, const app::PeerView& y) {
                               return x.id < y.id;
                             }));
  // Who is who: the node it dialled shows the key its key file holds; the
  // one that dialled in shows a key of that connection only (a node never
  // dials with its own), and the light client is listed as a client.
  struct Expected {
    std::string which;
    bool inbound, client;
    std::uint64_t height_at_connect;  // the one dialling in had no block yet
  };
  const Expected expected[] = {{"out", false, false, 12}, {"in", true, false, 0}, {"light", true, true, 0}};
  for (const Expected& e : expected) {
    const auto p = std::find_if(i.peers.begin(), i.peers.end(), [&](const app::PeerView& v) {
      return v.inbound == e.inbound && v.client == e.client;
    });
    ASSERT_NE(p, i.peers.end()) << e.which;
    EXPECT_EQ(p->height_at_connect, e.height_at_connect) << e.which;
    if (e.which == "out") {
      EXPECT_EQ(p->key, folder_key(folder.data() / "out"));
    } else if (e.which == "in") {
      EXPECT_NE(p->key, folder_key(folder.data() / "in"));
    }
  }
  EXPECT_EQ(core->status().peer_count(), 2u);

  const std::uint64_t walks = core->status().lane_walks();
  app::Overview v = overview();
  EXPECT_EQ(v.mode, "full");
  EXPECT_EQ(v.peers, 2u);
  EXPECT_EQ(v.connection, app::NodeStatus::ok);
  EXPECT_EQ(v.balance_check, app::BalanceCheck::own_node);
  ASSERT_TRUE(v.network);
  EXPECT_EQ(v.network->lanes.at(0).blocks_of_last_100, 12u);
  EXPECT_EQ(overview().network, v.network);
  EXPECT_EQ(core->status().lane_walks(), walks + 1);
  EXPECT_EQ(v.figures, app::FiguresSource::verified);
  explorer_follows(*core, *out, 12, false, v.figures);

  // The dialled node mines 3: the own node follows before the wallet does;
  // 3 behind is syncing without a confirmed balance, and the lanes are
  // walked once at the new tip.
  ASSERT_EQ(out->result("generate 3").front(), '[');
  ASSERT_TRUE(eventually([&] { return height() == 15; }, kLimit));
  v = overview();
  EXPECT_EQ(v.connection, app::NodeStatus::syncing);
  EXPECT_EQ(v.wallet_height, 12u);
  EXPECT_EQ(v.chain_height, 15u);
  EXPECT_FALSE(v.balance_check);
  (void)overview();
  EXPECT_EQ(core->status().lane_walks(), walks + 2);
  ASSERT_TRUE(core->chain_sync().sync());
  v = overview();
  EXPECT_EQ(v.connection, app::NodeStatus::ok);
  EXPECT_EQ(v.balance_check, app::BalanceCheck::own_node);
  EXPECT_EQ(core->status().lane_walks(), walks + 2);
}

// The node it dials stops: with no peer the overview is offline, never up
// to date, and every send waits with the offline sentence. Back on its
// port (same folder, same key, two blocks on) it is dialled again on its
// own within the back-off, and the wallet is up to date at the new tip.
TEST_F(FullStatusProcess, ASetNodeThatRestartsLeavesTheWalletOfflineUntilItIsDialledAgain) {
  ASSERT_TRUE(core->chain_sync().sync());
  EXPECT_EQ(overview().connection, app::NodeStatus::ok);
  const SocketAddress at = *out->endpoint();
  ASSERT_TRUE(out->stop());
  out.reset();
  ASSERT_TRUE(eventually([&] { return core->status().peer_count() == 0; }, kLimit));
  app::Overview v = overview();
  EXPECT_EQ(v.connection, app::NodeStatus::offline);
  EXPECT_EQ(v.wallet_height, v.chain_height);
  EXPECT_FALSE(v.balance_check);
  EXPECT_EQ(core->sends().ready_to_spend().error(), contract::Message(app::Sends::kOfflineSaid));

  out = std::make_unique<NodeProcess>((folder.data() / "out").string(), "", at.port);
  ASSERT_TRUE(out->ok());
  ASSERT_EQ(out->endpoint(), at);
  ASSERT_EQ(out->result("generate 2").front(), '[');
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return core->status().peer_count() == 1; }, kLimit))
      << "the node never dialled its set peer again";
  EXPECT_LT(std::chrono::steady_clock::now() - back, std::chrono::seconds(35));
  ASSERT_TRUE(eventually([&] { return height() == 14; }, kLimit));
  ASSERT_TRUE(core->chain_sync().sync());
  v = overview();
  EXPECT_EQ(v.connection, app::NodeStatus::ok);
  EXPECT_EQ(v.wallet_height, 14u);
  EXPECT_TRUE(core->sends().ready_to_spend());
}

}  // namespace
}  // namespace solvenby
