// Own-chain payments across a restart of the program, as it runs: the
// AppCore over its node from start_full_node in a temporary data folder,
// with a regtest full node run as a separate process (solvenby_test_node)
// as its peer on loopback, which mines. A payment's confirm is cut short
// at each of its steps, then the core and its node are stopped and started
// again on the same folders (the node's pool starts empty) and the wallet
// unlocked: what may have left the wallet is on its way in the history,
// its coin spent and its spend held, the node and the peer holding the
// same transaction; a second payment takes other coins; the peer's next
// block confirms the first.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/sends/relay_pace.h"
#include "app_core/sends/sends.h"
#include "app_core/sends/sends_part.h"
#include "app_core/session/wallet_session.h"
#include "app_core/sync/chain_sync.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/text/text_helpers.h"
#include "common/testing/console_process.h"
#include "common/testing/eventually.h"
#include "consensus/primitives/address.h"
#include "node/mempool/mempool.h"
#include "node/startup/full_node.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"

namespace solvenby {
namespace {

using app::SendsPart;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using process_testing::NodeProcess;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class OnItsWay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer->ok());
    start();
    ASSERT_TRUE(core->session().restore_wallet(kPassword, kWords));
    address = *core->session().with_open([&](Wallet& w) -> Result<std::string, std::string> {
      auto lock = w.addresses().derived_lock(KeyKind::Receive, 0);
      if (!lock) return fail(lock.error().message());
      auto text = address::encode(w.params().address_prefix, *lock);
      if (!text) return fail(std::string("no address"));
      return *text;
    });
    // A reward is spendable from its 100th confirmation on.
    ASSERT_EQ(peer->result("generatetoaddress 105 " + address).front(), '[');
    catch_up();
  }
  void TearDown() override {
    stop();
    if (peer) (void)peer->stop();
  }

  // The core over its node, which dials the peer unless told otherwise.
  void start(bool dial_peer = true) {
    FullNodeConfig config;
    config.network = Network::regtest;
    config.data_folder = folder.data();
    config.port = 0;
    if (dial_peer) config.connect = peer->endpoint()->to_string();
    auto started = start_full_node(std::move(config));
    ASSERT_TRUE(started) << started.error();
    full = std::move(*started);
    clock.set_unix_seconds(system_wall_clock().unix_seconds());
    core =
        AppCore::open_full_node(full.node, folder.wallet(), app_core_testing::fast_kdf(),
                                app_core_testing::loopback_services(), AppClocks{&clock, &clock});
  }
  // The program stopped (killed or quit: the core and its node go, the
  // files stay) and started again, the wallet unlocked.
  void restart() {
    stop();
    start();
    // The password is typed once the node has its peer again: what the
    // unlock hands the node goes on to the peer (a pool's older entries
    // are not announced to a peer that connects later).
    ASSERT_TRUE(
        common_testing::eventually([&] { return full.node->peer_list().size() == 1; }, kLimit))
        << "the node never connected to its peer again";
    ASSERT_TRUE(core->session().unlock(kPassword));
    catch_up();
  }
  // The payment held by the last prepare recorded as sending, and the app
  // stopped before it went anywhere.
  void record_held() {
    ASSERT_TRUE(core->session().with_open<SendsPart>(
        [](Wallet& w, SendsPart& sends) -> Result<void, std::string> {
          PreparedPayment p = std::move(sends.prepared_payment->payment);
          sends.prepared_payment.reset();
          if (auto r = wallet::record_sending(w, p); !r) return fail(r.error().message());
          return {};
        }));
  }
  void stop() {
    if (core) core->stop();
    core.reset();
    if (full.node) full.node->stop();
    full = FullNode{};
  }
  // The node at the peer's height and the wallet after it.
  void catch_up() {
    const std::uint64_t want = std::stoull(peer->result("getblockcount"));
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          return full.node->read_chain([](const ChainView& c) { return c.tip_height(); }) == want;
        },
        kLimit))
        << "the node never reached the peer's block " << want;
    ASSERT_TRUE(core->chain_sync().sync());
  }

  bool in_our_pool(const Hash256& id) {
    return full.node->mempool().with_pool(
        [&](const Mempool& p) { return p.get_transaction(id).has_value(); });
  }
  bool in_peer_pool(const Hash256& id) {
    return peer->result("getrawmempool").find(app::hash_hex(id)) != std::string::npos;
  }
  struct View {
    std::optional<std::optional<std::uint64_t>> height;  // none: no history row
    std::uint64_t spendable = 0;
    std::size_t holds = 0;
  };
  View view(const Hash256& id) {
    auto v = core->session().with_open([&](Wallet& w) -> Result<View, std::string> {
      View out;
      auto page = w.history().entries(500);
      if (!page) return fail(page.error().message());
      for (const auto& row : *page)
        if (row.txid == id) out.height.emplace(row.height);
      auto b = w.coins().balances();
      if (!b) return fail(b.error().message());
      out.spendable = b->spendable;
      auto s = wallet::safety_snapshot(w);
      if (!s) return fail(s.error().message());
      out.holds = s->spends.size();
      return out;
    });
    EXPECT_TRUE(v) << v.error();
    return v ? *v : View{};
  }
  Transaction held() {
    auto tx = core->session().with_open<SendsPart>(
        [](Wallet&, SendsPart& sends) -> Result<Transaction, std::string> {
          if (!sends.prepared_payment) return fail(std::string("nothing held"));
          return sends.prepared_payment->payment.tx;
        });
    EXPECT_TRUE(tx) << tx.error();
    return tx ? *tx : Transaction{};
  }
  std::uint64_t coin_amount(const OutPoint& op) {
    auto a = core->session().with_open([&](Wallet& w) -> Result<std::uint64_t, std::string> {
      auto coins = w.coins().unspent();
      if (!coins) return fail(coins.error().message());
      for (const WalletCoin& c : *coins)
        if (c.txid == op.txid && c.vout == op.index) return c.output.amount;
      return 0;
    });
    EXPECT_TRUE(a) << a.error();
    return a ? *a : 0;
  }

  static constexpr std::chrono::milliseconds kLimit{120'000};
  app_core_testing::PinEnv env;
  app_core_testing::DataFolder folder;
  std::unique_ptr<NodeProcess> peer =
      std::make_unique<NodeProcess>((folder.data() / "peer").string(), "");
  FullNode full;
  ManualClock clock;
  std::shared_ptr<AppCore> core;
  std::string address;
};

TEST_F(OnItsWay, APaymentCutShortAnywhereSurvivesARestart) {
  enum class Cut { AfterSigning, AfterTheRecord, AfterTheNodeTookIt, AfterTheAnswer };
  struct Case {
    const char* what;
    Cut cut;
    bool on_its_way;
  };
  const Case cases[] = {
      {"after signing", Cut::AfterSigning, false},
      {"after the record", Cut::AfterTheRecord, true},
      {"after the node took it, before the answer was recorded", Cut::AfterTheNodeTookIt, true},
      {"after the answer was recorded", Cut::AfterTheAnswer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const View before = view(Hash256{});
    ASSERT_TRUE(core->sends().prepare_send(address, "1.25", std::nullopt, {}));
    Transaction tx = held();
    const Hash256 id = tx.txid();
    const std::uint64_t spent = coin_amount(tx.inputs.at(0).prevout);
    ASSERT_EQ(tx.inputs.size(), 1u);
    if (c.cut == Cut::AfterTheRecord || c.cut == Cut::AfterTheNodeTookIt) {
      record_held();
      ASSERT_FALSE(HasFailure());
      if (c.cut == Cut::AfterTheNodeTookIt) {
        ASSERT_TRUE(core->sends().submit_to_chain(tx));
      }
    }
    if (c.cut == Cut::AfterTheAnswer) {
      ScriptedApprover approver({ScriptedAnswer::approve()});
      auto sent = core->sends().confirm_send(approver);
      ASSERT_TRUE(sent) << sent.error();
    }
    if (c.cut == Cut::AfterTheNodeTookIt || c.cut == Cut::AfterTheAnswer) {
      ASSERT_TRUE(common_testing::eventually([&] { return in_peer_pool(id); }, kLimit))
          << "the peer never had the payment";
    }

    restart();
    ASSERT_FALSE(HasFailure());
    if (c.on_its_way) {
      ASSERT_TRUE(common_testing::eventually([&] { return in_peer_pool(id); }, kLimit))
          << "the peer never had the payment after the restart";
    }
    const View after = view(id);
    EXPECT_EQ(in_our_pool(id), c.on_its_way);
    EXPECT_EQ(in_peer_pool(id), c.on_its_way);
    if (!c.on_its_way) {
      EXPECT_FALSE(after.height);
      EXPECT_EQ(after.spendable, before.spendable);
      continue;
    }
    ASSERT_TRUE(after.height);
    EXPECT_FALSE(*after.height);  // unconfirmed: on its way
    EXPECT_EQ(after.spendable, before.spendable - spent);
    EXPECT_EQ(after.holds, before.holds + 1);

    // A second payment takes other coins.
    ASSERT_TRUE(core->sends().prepare_send(address, "1", std::nullopt, {}));
    for (const TxInput& in : held().inputs) EXPECT_NE(in.prevout, tx.inputs.at(0).prevout);
    core->sends().cancel_send();

    ASSERT_EQ(peer->result("generatetoaddress 1 " + address).front(), '[');
    catch_up();
    const View settled = view(id);
    ASSERT_TRUE(settled.height);
    EXPECT_TRUE(*settled.height);
    EXPECT_FALSE(in_peer_pool(id));
  }
}

// The password typed before the node has any peer: the unlock hands the
// payment to the node alone, and it reaches the peer that connects later
// at the sync loop's next relay of what is on its way.
TEST_F(OnItsWay, APaymentOnItsWayReachesAPeerThatConnectsAfterTheUnlock) {
  ASSERT_TRUE(core->sends().prepare_send(address, "1.25", std::nullopt, {}));
  const Hash256 id = held().txid();
  record_held();
  ASSERT_FALSE(HasFailure());
  EXPECT_FALSE(in_peer_pool(id));

  stop();
  start(false);
  ASSERT_TRUE(core->session().unlock(kPassword));
  ASSERT_TRUE(full.node->peer_list().empty());
  ASSERT_TRUE(in_our_pool(id)) << "the unlock never handed the payment to the node";
  app::RelayPace pace;                   // the sync loop's
  app::relay_on_their_way(core->context(), core->session(), pace);  // no peer yet

  ASSERT_TRUE(full.node->connect(*peer->endpoint()));
  ASSERT_TRUE(
      common_testing::eventually([&] { return full.node->peer_list().size() == 1; }, kLimit))
      << "the node never connected to its peer";
  app::relay_on_their_way(core->context(), core->session(), pace);
  ASSERT_TRUE(common_testing::eventually([&] { return in_peer_pool(id); }, kLimit))
      << "the payment on its way never reached the peer that connected after the unlock";

  ASSERT_EQ(peer->result("generatetoaddress 1 " + address).front(), '[');
  catch_up();
  const View settled = view(id);
  ASSERT_TRUE(settled.height);
  EXPECT_TRUE(*settled.height);
}

}  // namespace
}  // namespace solvenby
