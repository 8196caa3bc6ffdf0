// Light mode's decisions through the approval gate, over the light client
// of a light-mode AppCore: a branch that reorganises too deep waits in the
// branch status until the user follows it (the fork compared exactly, the
// waiting branch looked up again after the answer), and a configured node
// that shows a new key is trusted only for the key shown (the mismatch
// looked up again after the answer); the refusals of a locked wallet and of
// full-node mode; the configured nodes the chat may use as relays; the
// branch status in its words for each state of the light client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "app_core/status/status_views.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "chain/testing/temp_dir.h"
#include "contract/catalog.h"
#include "light/peer/testing/scripted_node.h"
#include "light/source/light_reads.h"
#include "light/stakes/period_state.h"
#include "light/testing/header_chain.h"
#include "transport/noise_handshake.h"

namespace solvenby {
namespace {

// A request's English alone, its phrases left out.
ApprovalRequest english_of(ApprovalRequest r) {
  // With the phrases emptied, a request compares equal to one built from its three English texts
  // alone; the tests compare the paragraphs' phrases separately.
  r.title_phrase = {};
  r.paragraphs.clear();
  r.button_phrase = {};
  return r;
}

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using light_testing::HeaderChain;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Nodes give their key as a plain byte array, while the store's pins are Hash256 values. The bytes
// are copied as they are and nothing is hashed.
Hash256 as_hash(const std::array<std::uint8_t, 32>& key) {
  Hash256 h;
  h.bytes = key;
  return h;
}

// The lock is checked before the mode: a full node with a locked wallet gives the same sentence as
// a light one, and the light-only refusals appear only after restore_wallet().
TEST(LightDecisionRefusals, LockedWalletAndFullNodeMode) {
  PinEnv env;
  ScriptedApprover approver;
  // 64 hex digits make a well-formed hash, so the refusals below can't be put down to a malformed
  // text.
  const std::string fork(64, 'a');
  LightCore light;
  const contract::Message locked(kWalletLockedSaid);
  EXPECT_EQ(light.core->status().trust_node_key(approver, "n", "k").error(), locked);
  EXPECT_EQ(light.core->status().approve_light_fork(approver, fork, fork).error(), locked);

  app_core_testing::FullNodeCore full;
  EXPECT_EQ(full.core->status().trust_node_key(approver, "n", "k").error(), locked);
  ASSERT_TRUE(full.core->session().restore_wallet(kPassword, kWords));
  EXPECT_EQ(full.core->status().trust_node_key(approver, "n", "k").error().english(),
            contract::english_of("refusals.lightOnlyPins"));
  EXPECT_EQ(full.core->status().approve_light_fork(approver, fork, fork).error().english(),
            contract::english_of("refusals.lightOnlyForks"));
  // One approver serves both cores, so this covers all five refused calls: none of them put a
  // question to the user.
  EXPECT_TRUE(approver.shown().empty());
}

// Regtest: a branch forked at 5 below a main chain of 20 reorganises too
// deep (15 blocks) once its votes and periods are checked up to 29.
class ForkApprovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The decisions are refused while the wallet is locked, so it is opened before anything else.
    ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords));
    f.clock.set_unix_seconds(1'800'000'000);  // after the headers' times
    main.extend(5);
    // The fork is taken while main stands at 5, so blocks 1 to 5 are shared. Main then grows to 20
    // and the side branch to 5 + 25 = 30, each with its own blocks from 6 on.
    side = main.fork();
    main.extend(15);
    side.extend(25, 3);
    LightClient& c = *f.client;
    const std::uint64_t now = f.clock.unix_seconds();
    // An ASSERT in here leaves only the lambda, but a fatal failure during SetUp() still keeps
    // gtest from running the test's body.
    c.with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.accept_headers(main.headers(), now));
      // Main becomes the active chain before the side branch is stored, so the branch is the one
      // that would have to replace it.
      ASSERT_TRUE(s.switch_active(main.tip_id()));
      // The first five headers are shared and came in with main; only the rest of the branch is
      // handed over.
      const std::vector<HeaderWithProof> above(side.headers().begin() + 5, side.headers().end());
      ASSERT_TRUE(s.accept_headers(above, now));
      for (std::uint64_t h = 0; h <= 20; ++h) ASSERT_TRUE(s.save_tail(main.id_at(h), h, {}));
      // The branch's tails start at 6 because main's loop has already saved those of the shared
      // blocks 0 to 5.
      for (std::uint64_t h = 6; h <= 30; ++h) ASSERT_TRUE(s.save_tail(side.id_at(h), h, {}));
      // These two period states let the branch be checked without any node. They reach up to 29,
      // one block short of the branch's last block at 30.
      ASSERT_TRUE(s.save_period(side.id_at(10), 10, PeriodState::empty()));
      ASSERT_TRUE(s.save_period(side.id_at(20), 20, PeriodState::empty()));
    });
    // The fork is named by the last block both chains share, and the tip by the last checked block
    // of the branch, which is 29 and not 30.
    fork = main.id_at(5).hex();
    tip = side.id_at(29).hex();
  }
  MessageOr<void> approve(std::string_view fork_text, std::string_view tip_text) {
    return f.core->status().approve_light_fork(approver, fork_text, tip_text);
  }

  // Members are built in this order and destroyed in reverse, so the environment is in place
  // before the core exists and outlives it.
  PinEnv env;
  LightCore f;
  HeaderChain main, side;
  std::string fork, tip;
  ScriptedApprover approver;
};

// The steps build on each other: no branch waiting yet, a branch found, wrong arguments refused,
// the user declining, and at last the user agreeing and the chain moving.
TEST_F(ForkApprovalTest, TheWaitingBranchIsFollowedOnlyAfterTheUserAgrees) {
  // Both chains are already stored, but a branch starts to wait only when sync_periods() has
  // checked it, so even the right hashes are refused here.
  EXPECT_EQ(approve(fork, tip).error(), contract::Message(app::Status::kNoBranchWaitingSaid));

  ASSERT_TRUE(f.client->sync_periods());
  // The overview and the Node tab show the branch waiting.
  auto info = f.core->status().node_info();
  ASSERT_TRUE(info) << info.error();
  ASSERT_TRUE(info->stake_check);
  EXPECT_EQ(info->stake_check->branch, "needs_approval");
  // The 15 counts the blocks of the active chain that would be replaced, 20 - 5, and not the 24
  // checked blocks of the branch.
  EXPECT_EQ(info->stake_check->approval,
            (app::ForkApproval{fork, 5, tip, 29, "too_deep", 15}));
  auto overview = f.core->status().overview();
  ASSERT_TRUE(overview) << overview.error();
  EXPECT_EQ(overview->stake_check, info->stake_check);

  // toupper() is undefined for negative values other than EOF, hence the unsigned char in the
  // lambda. Only the letters a to f change, so the text still names the same hash.
  std::string upper = fork;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Refusal {
    std::string fork, tip;
    contract::Message text;
  };
  // Each row spoils one argument and keeps the other right. The fork must match letter for letter,
  // so its upper-case form is refused, as is the branch's first own block at 6. The tip must read
  // as a whole hash: substr(1) leaves 63 digits.
  const Refusal refusals[] = {
      {upper, tip, app::Status::kOtherSplitSaid},
      {side.id_at(6).hex(), tip, app::Status::kOtherSplitSaid},
      {fork, "not a hash", app::Status::kNotABlockHashSaid},
      {fork, tip.substr(1), app::Status::kNotABlockHashSaid},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(approve(r.fork, r.tip).error(), r.text) << r.fork;
  EXPECT_TRUE(approver.shown().empty());

  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(approve(fork, tip).error(), contract::Message(app::Status::kBranchNotApprovedSaid));
  // Declining leaves no trace in the client: the branch goes on waiting and can be approved later.
  EXPECT_TRUE(f.client->approvals().empty());
  // A count of one also shows that the refusals above never reached the user.
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_EQ(english_of(approver.shown()[0]),
            (ApprovalRequest{"Follow another branch of the chain",
                             "Follow a branch that replaces the chain's recent history, from the "
                             "split after block " +
                                 fork + " to block " + tip +
                                 ".\n\nDo this only if you know why the chain split: payments "
                                 "shown since the split may change or disappear.",
                             "Follow it"}));
  // The fork goes into the phrase as text and the tip as an address value, though both are block
  // hashes; the kinds are part of what is compared.
  EXPECT_EQ(approver.shown()[0].paragraphs,
            (std::vector<Phrase>{Phrase("desktop.branch.follow", {PhraseValue::of_text(fork), PhraseValue::of_address(tip)}),
                                 Phrase("desktop.branch.only_if")}));

  // A declined approval pauses the gate; once past the pause the user
  // agrees, with the tip typed in upper case (any hex is a hash).
  f.clock.advance(std::chrono::seconds(600));
  approver.push(ScriptedAnswer::approve());
  std::string upper_tip = tip;
  std::transform(upper_tip.begin(), upper_tip.end(), upper_tip.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  ASSERT_TRUE(approve(fork, upper_tip));
  // Approvals are kept as pairs of fork and tip hashes, so the upper-case tip ends up as the same
  // entry that lower case would give.
  EXPECT_EQ(f.client->approvals(),
            (std::set<std::pair<Hash256, Hash256>>{{main.id_at(5), side.id_at(29)}}));
  EXPECT_EQ(f.core->app_log().lines().back().text, "A deep reorganisation was approved");
  // Approving only records the pair. It is the next sync_periods() that acts on it and moves the
  // active chain.
  ASSERT_TRUE(f.client->sync_periods());
  // The chain moves to 29, the last checked block, although headers up to 30 are stored.
  EXPECT_EQ(f.client->active_tip().value(), (std::pair{std::uint64_t{29}, side.id_at(29)}));
}

// The approval is asked while the branch waits, and the branch is settled before the answer
// arrives. A yes must then count for nothing, since what the user read about is no longer pending.
TEST_F(ForkApprovalTest, ABranchResolvedWhileTheUserReadsIsNotApproved) {
  ASSERT_TRUE(f.client->sync_periods());
  // A held answer keeps the command blocked inside the approver until release(), which is why the
  // command needs a thread of its own.
  approver.push(ScriptedAnswer::approve().held());
  // The command's thread writes this and the test reads it only after join(), so no lock is
  // needed.
  std::string answer = "not run";
  std::thread command([&] {
    auto r = approve(fork, tip);
    answer = r ? "approved" : r.error().english();
  });
  // Without this wait the branch could be settled before the command first looks it up, and the
  // test would no longer reach the second look-up.
  approver.wait_until_held();
  // Meanwhile the branch is followed by another approval.
  f.client->approve_fork(main.id_at(5), side.id_at(25));
  // This sync uses up the approval given for the block at 25, after which no branch is waiting.
  ASSERT_TRUE(f.client->sync_periods());
  approver.release();
  command.join();
  EXPECT_EQ(answer, contract::english_of("refusals.lightNoBranchWaiting"));
  // Empty for two reasons: the other approval was dropped once its branch was followed, and the
  // late yes added none.
  EXPECT_TRUE(f.client->approvals().empty());
}

// A node that answers every header request with no headers.
test::ScriptedNode::Handler no_headers() {
  // get() gives null for any other kind of message, and those are left unanswered. An empty list
  // of headers lets sync_headers() succeed without changing the chain.
  return [](const Message& m, test::NodeSession& s) {
    if (m.get<Message::GetHeadersWithProofs>() != nullptr) s.send(Message::HeadersWithProofs{});
  };
}

test::NodeScript on_regtest() {
  test::NodeScript s;
  // The node has to speak with the magic of the network the light core runs on, which is regtest.
  s.magic = NetworkParams::of(Network::regtest).magic;
  return s;
}

// The configured node "node.example:9333" pinned to one node's key, then
// answered by another.
class NodeKeyTest : public ::testing::Test {
 protected:
  // The first sync pins the key of the node it meets. The name is then pointed at a second node
  // with another key, so the next sync fails and leaves one mismatch. The name must stay the same
  // throughout, because the pin belongs to the name and not to the endpoint.
  void SetUp() override {
    ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords));
    f.client->replace_nodes({{kName, first->endpoint()}});
    ASSERT_TRUE(f.client->sync_headers());
    // The first node is shut down here; first_key was copied when the fixture was built and stays
    // usable.
    first.reset();
    f.client->replace_nodes({{kName, second.endpoint()}});
    ASSERT_FALSE(f.client->sync_headers());
    ASSERT_EQ(f.client->key_mismatches().size(), 1u);
  }
  // Two layers are unwrapped: a failed read of the store fails the test, while an empty optional
  // means that no key is pinned for the name.
  std::optional<Hash256> pinned() {
    auto key = f.client->with_store([](HeaderStore& s) { return s.node_key(kName); });
    EXPECT_TRUE(key);
    return key ? *key : std::nullopt;
  }
  MessageOr<void> trust(std::string_view node, std::string_view key) {
    return f.core->status().trust_node_key(approver, node, key);
  }

  // Being static, the name can be used in the lambda of pinned() without a capture.
  static constexpr const char* kName = "node.example:9333";
  PinEnv env;
  LightCore f;
  // Held by pointer so that SetUp() can end this node while the fixture lives on. The initialisers
  // of first_key and shown read the nodes declared before them, so the order of these members
  // matters.
  std::unique_ptr<test::ScriptedNode> first =
      std::make_unique<test::ScriptedNode>(no_headers(), on_regtest());
  Hash256 first_key = as_hash(first->key());
  test::ScriptedNode second{no_headers(), on_regtest()};
  const std::string shown = transport::key_fingerprint(second.key());
  ScriptedApprover approver;
};

TEST_F(NodeKeyTest, OnlyTheKeyShownIsTrusted) {
  // The Node tab lists the node with the key it shows, beside the one
  // trusted before.
  auto info = f.core->status().node_info();
  ASSERT_TRUE(info) << info.error();
  const std::string before = transport::key_fingerprint(first_key.bytes);
  EXPECT_NE(before, shown);
  // Each entry gives the name, the key now shown and then the key trusted before, in that order.
  EXPECT_EQ(info->key_changed_nodes, (std::vector<app::NodeKeyChange>{{kName, shown, before}}));
  EXPECT_EQ(f.core->status().overview().value().key_changed_nodes, 1u);

  std::string upper = shown;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Refusal {
    std::string node, key;
    contract::Message text;
  };
  // Name and key are both compared exactly: other letter case or a trailing space is refused. The
  // last row offers the key that is already pinned, which is not the one the node shows now.
  const Refusal refusals[] = {
      {"other.example:9333", shown, app::Status::kNoKeyChangeSaid},
      {"NODE.example:9333", shown, app::Status::kNoKeyChangeSaid},
      {kName, upper, app::Status::kOtherKeySaid},
      {kName, shown + " ", app::Status::kOtherKeySaid},
      {kName, transport::key_fingerprint(first_key.bytes), app::Status::kOtherKeySaid},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(trust(r.node, r.key).error(), r.text) << r.key;
  EXPECT_TRUE(approver.shown().empty());

  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(trust(kName, shown).error(), contract::Message(app::Status::kKeyNotTrustedSaid));
  // After a decline the old key stays pinned, so the node remains set aside.
  EXPECT_EQ(pinned(), first_key);
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_EQ(english_of(approver.shown()[0]),
            (ApprovalRequest{"Trust a node's new key",
                             std::string("Trust the new key that the node ") + kName +
                                 " now shows:\n" + shown +
                                 "\n\nDo this only if the node's operator read out the same key; "
                                 "otherwise someone may be pretending to be that node. If it "
                                 "shows another key later, it is set aside again.",
                             "Trust"}));
  EXPECT_EQ(approver.shown()[0].paragraphs,
            (std::vector<Phrase>{Phrase("desktop.node_key.trust", {PhraseValue::of_text(kName), PhraseValue::of_address(shown)}),
                                 Phrase("desktop.node_key.only_if")}));

  // The decline above started the gate's pause, so the clock has to pass it before the user can be
  // asked again.
  f.clock.advance(std::chrono::seconds(600));
  approver.push(ScriptedAnswer::approve());
  ASSERT_TRUE(trust(kName, shown));
  // The new key replaces the old pin under the same name, and the mismatch goes with it. The sync
  // below then succeeds against the node that was refused in SetUp().
  EXPECT_EQ(pinned(), as_hash(second.key()));
  EXPECT_TRUE(f.client->key_mismatches().empty());
  EXPECT_EQ(f.core->app_log().lines().back().text, "A node's new key was trusted");
  ASSERT_TRUE(f.client->sync_headers());
}

// The same race as for a branch: the mismatch is there when the question is asked and gone when
// the yes arrives.
TEST_F(NodeKeyTest, AMismatchGoneWhileTheUserReadsIsNotTrusted) {
  approver.push(ScriptedAnswer::approve().held());
  std::string answer = "not run";
  std::thread command([&] {
    auto r = trust(kName, shown);
    answer = r ? "trusted" : r.error().english();
  });
  // The node may be taken off the list only once the command has found the mismatch and is waiting
  // for the user.
  approver.wait_until_held();
  // Meanwhile the node is taken off the list: its pin and mismatch go.
  ASSERT_TRUE(f.client->set_node_addresses({}));
  approver.release();
  command.join();
  EXPECT_EQ(answer, contract::english_of("refusals.lightNoKeyChange"));
  // The removal cleared the old pin, and the late yes must not write a new one for a node the user
  // no longer has.
  EXPECT_EQ(pinned(), std::nullopt);
}

TEST(ConfiguredRelayNodes, AtMostThreeValidAddressesInOrder) {
  LightCore f;
  EXPECT_TRUE(f.core->status().configured_relay_nodes().empty());  // no settings file
  app::ConnectionSettings settings;
  settings.mode = app::ConnectionMode::Light;
  // A host name may be longer than a relay address may.
  settings.nodes = {"a.example:9333", std::string(100, 'b') + ".example:1", "127.0.0.1:9333",
                    "c-d.example:1", "f.example:2"};
  // The core was created before this file existed, so the settings are read when asked for and not
  // kept from the start.
  ASSERT_TRUE(app::ConnectionSettings::save(settings, f.core->data_folder()));
  EXPECT_EQ(f.core->status().configured_relay_nodes(),
            (std::vector<std::string>{"a.example:9333", "127.0.0.1:9333", "c-d.example:1"}));
}

// A light client of `network` over a fresh store, on a manual clock.
struct BareLightClient {
  explicit BareLightClient(Network network) {
    auto store = HeaderStore::open(dir.path() / "headers.db", NetworkParams::of(network));
    EXPECT_TRUE(store) << store.error().message();
    LightClientEnv env;
    // One manual clock serves the client, its wall time and its peers, so time stands still unless
    // a test moves it.
    env.clock = &clock;
    env.wall = &clock;
    env.peer_options.clock = &clock;
    // With no nodes to ask, whatever the client reports comes from the store and its settings.
    client = std::make_unique<LightClient>(std::move(*store), std::vector<NodeEndpoint>{}, env);
  }
  // The client is declared last and so destroyed first, while the clock it points to and the
  // folder of its database still exist.
  ManualClock clock;
  chain_testing::TempDir dir;
  std::unique_ptr<LightClient> client;
};

TEST(LightBranchStatus, LabelCheckpointAgeAndStartByNetwork) {
  // 90 days of 86,400 seconds.
  constexpr std::int64_t kNinetyDays = 7'776'000;
  struct Case {
    const char* name;
    Network network;
    std::optional<std::uint64_t> work_only_from;  // stored above the checkpoint by this
    std::optional<std::uint64_t> started_from;
    std::optional<std::uint64_t> upgrade_from;
    std::int64_t age;  // now minus the checkpoint's reference time
    const char* label;
    bool outdated;
  };
  // Exactly 90 days is still in date and one second more is not. The row at -100 matters because
  // an unsigned difference would wrap round to a huge age. Work-only blocks change the label only
  // when they start above the checkpoint, so an offset of 0 stays "verified".
  const Case cases[] = {
      {"nothing stored, 90 days old", Network::mainnet, {}, {}, {}, kNinetyDays, "verified", false},
      {"one second more", Network::mainnet, {}, {}, {}, kNinetyDays + 1, "verified", true},
      {"the test network too", Network::testnet, {}, {}, {}, kNinetyDays + 1, "verified", true},
      {"a clock before the reference", Network::mainnet, {}, {}, {}, -100, "verified", false},
      {"never on regtest", Network::regtest, 7, 40, 12, 100 * kNinetyDays, "work_only", false},
      {"work-only at the checkpoint", Network::mainnet, 0, {}, {}, 0, "verified", false},
      {"work-only above it", Network::testnet, 12, 3, 20, 0, "work_only", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BareLightClient l(c.network);
    const NetworkParams& params = NetworkParams::of(c.network);
    // A network without an assumed checkpoint counts from height 0.
    const std::uint64_t checkpoint =
        params.assumed_checkpoint ? params.assumed_checkpoint->height : 0;
    l.client->with_store([&](HeaderStore& s) {
      // The offset is added to the checkpoint's height, while started_from is stored as an
      // absolute height.
      if (c.work_only_from) {
        ASSERT_TRUE(s.set_meta("work_only_from", checkpoint + *c.work_only_from));
      }
      if (c.started_from) {
        ASSERT_TRUE(s.set_meta("started_from", *c.started_from));
      }
    });
    l.client->set_upgrade_height(c.upgrade_from);
    // The fresh store holds no checkpoint header: the parameters' reference
    // time counts.
    const std::uint64_t now = static_cast<std::uint64_t>(
        static_cast<std::int64_t>(params.genesis_time) + c.age);
    auto read = LightChoices(*l.client).branch_check(now);
    ASSERT_TRUE(read) << read.error();
    const std::optional<app::ChainCheck> check = app::chain_check_of(*read);
    app::ChainCheck want;
    want.label = c.label;
    // The string_view compares the characters; two const char pointers would compare addresses.
    if (std::string_view(c.label) == "work_only") {
      want.work_only_from = checkpoint + *c.work_only_from;
    }
    want.branch = "up_to_date";
    want.upgrade_from = c.upgrade_from;
    want.checkpoint_outdated = c.outdated;
    want.started_from = c.started_from;
    EXPECT_EQ(*check, want);
  }
}

TEST(LightBranchStatus, EachSyncStateInItsWords) {
  // Regtest: a branch forked at `fork_at` below a main chain reaching
  // `main_tip`, its tails stored and its periods derivable from the given
  // heights; too deep beyond 10 blocks below the tip, too far past the
  // fork beyond 10 verified blocks past it.
  struct Case {
    const char* name;
    std::uint64_t fork_at, main_tip, side_blocks;
    std::vector<std::uint64_t> periods;
    const char* branch;
    std::optional<std::uint64_t> pending_height;
    const char* reason;  // with "needs_approval"
    std::uint64_t blocks;
  };
  // The second row's fork is only 12 - 9 = 3 deep and its checks stop short of the tip at 9 + 16 =
  // 25, the height given as pending. The third would replace 20 - 5 = 15 blocks. The last replaces
  // just 12 - 5 = 7, but is checked up to 29, which is 24 past the fork.
  const Case cases[] = {
      {"no other branch", 5, 12, 0, {}, "up_to_date", {}, nullptr, 0},
      {"heavier, still checked", 9, 12, 16, {10}, "heavier_pending", 25, nullptr, 0},
      {"too deep", 5, 20, 25, {10, 20}, "needs_approval", {}, "too_deep", 15},
      {"too far past the fork", 5, 12, 25, {10, 20}, "needs_approval", {}, "too_far_past_fork", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LightCore f;
    f.clock.set_unix_seconds(1'800'000'000);  // after the headers' times
    HeaderChain main;
    main.extend(c.fork_at);
    HeaderChain side = main.fork();
    main.extend(c.main_tip - c.fork_at);
    side.extend(c.side_blocks, 3);
    const std::uint64_t side_tip = c.fork_at + c.side_blocks;
    const std::uint64_t now = f.clock.unix_seconds();
    f.client->with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.accept_headers(main.headers(), now));
      ASSERT_TRUE(s.switch_active(main.tip_id()));
      for (std::uint64_t h = 0; h <= c.main_tip; ++h) ASSERT_TRUE(s.save_tail(main.id_at(h), h, {}));
      // Leaves only the lambda: the row without a branch still goes through the sync and the
      // checks below.
      if (c.side_blocks == 0) return;
      const std::vector<HeaderWithProof> above(
          side.headers().begin() + static_cast<std::ptrdiff_t>(c.fork_at), side.headers().end());
      ASSERT_TRUE(s.accept_headers(above, now));
      for (std::uint64_t h = c.fork_at + 1; h <= side_tip; ++h) {
        ASSERT_TRUE(s.save_tail(side.id_at(h), h, {}));
      }
      // In every row these heights lie above the fork, so the states belong to the branch and not
      // to main.
      for (const std::uint64_t p : c.periods) {
        ASSERT_TRUE(s.save_period(side.id_at(p), p, PeriodState::empty()));
      }
    });
    ASSERT_TRUE(f.client->sync_periods());
    LightChoices choices(*f.client);
    auto read = choices.branch_check(now);
    ASSERT_TRUE(read) << read.error();
    const std::optional<app::ChainCheck> check = app::chain_check_of(*read);
    EXPECT_EQ(check->branch, c.branch);
    EXPECT_EQ(check->pending_height, c.pending_height);
    // Without a reason no decision is asked of the user, and the comparison with a waiting fork is
    // skipped.
    if (c.reason == nullptr) {
      EXPECT_FALSE(check->approval);
      continue;
    }
    // The periods from 10 and 20 check the branch up to 29.
    EXPECT_EQ(check->approval, (app::ForkApproval{main.id_at(c.fork_at).hex(), c.fork_at,
                                                  side.id_at(29).hex(), 29, c.reason, c.blocks}));
    EXPECT_EQ(choices.waiting_fork(), main.id_at(c.fork_at));
  }
}

}  // namespace
}  // namespace solvenby
