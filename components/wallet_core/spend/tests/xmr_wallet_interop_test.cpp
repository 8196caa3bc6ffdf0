// XMR of an open wallet judged by Debian's monerod on regtest (the run's
// shared chain) and by monero-wallet-rpc wallets. A payment: the wallet's
// own keys receive on the chain, the payment is checked and held under the
// dollar limits, planned over the daemon, signed with its input marked
// pending in the saved scan state, handed to the node and recorded; the
// daemon mines it, the payee's wallet shows the amount and our scan the
// spend. The Monero side: the own node set behind the password and a day,
// a receive subaddress that gets paid (and refused as a recipient, like a
// fresh one), the one-payment capacity with its allowance, the export's
// words and view key restoring wallets that show our address and balance,
// and a failed decoy choice released by the ring retry.
//
// Regtest uses the main network's address bytes while the wallet forms and
// reads stagenet ones; an address carries only its two keys into a
// transaction, so each side gets the same keys in its own network's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "common/amount.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "consensus/testing/daemon_harness.h"
#include "wallet_core/keys/monero_keys.h"
#include "wallet_core/spend/xmr_payments.h"
#include "wallet_core/testing/wallet_fixture.h"
#include "xmr/node/node_url.h"
#include "xmr/scan/block_scan.h"
#include "xmr/send/payment.h"
#include "xmr/send/pending.h"
#include "xmr/testing/lying_operators.h"
#include "xmr/testing/operator_proxy.h"
#include "xmr/testing/regtest_chain.h"
#include "xmr_tx/testing/seeded_random.h"

namespace solvenby {
namespace {

using daemon_harness::Json;
using daemon_harness::Monerod;
using daemon_harness::WalletRpc;
using xmr_tx::testing::SeededRandom;

constexpr std::uint64_t kXmr = 1'000'000'000'000ull;
constexpr monero_daemon_rpc::FeePriority kLowFee{monero_daemon_rpc::FeePriority::Kind::Unimportant};

// The same keys in another network's text.
std::string in_network(const std::string& text, xmr::MoneroNetwork from, xmr::MoneroNetwork to) {
  const auto a = xmr::parse_address(text, from);
  if (!a) return {};
  xmr::XmrAddress b = *a;
  b.network = to;
  return b.fmt();
}

class XmrWalletInterop : public ::testing::Test {
 protected:
  // The run's shared chain; the funder pays the wallet three outputs and a
  // payee wallet waits for its payment.
  static void SetUpTestSuite() {
    auto program = daemon_harness::find_program("monerod");
    auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
    if (!program || !wallet_program) return;
    wallet_program_ = *wallet_program;
    auto chain = xmr::testing::regtest_chain(*program, *wallet_program, error_);
    if (!chain) return;
    node_ = new Monerod;
    node_->from_copy(chain->daemon_dir);
    if (!node_->start(*program)) {
      error_ = node_->start_error;
      return;
    }
    sender_ = new WalletRpc;
    sender_->from_copy(chain->wallet_dir);
    payee_ = new WalletRpc;
    std::optional<Json> to;
    if (!sender_->start(*wallet_program, node_->port()) ||
        !sender_->call("open_wallet", Json{{"filename", xmr::testing::kFunder}}) ||
        !payee_->start(*wallet_program, node_->port()) ||
        !payee_->call("create_wallet", Json{{"filename", "p"}, {"language", "English"}}) ||
        !(to = payee_->call("get_address", Json{{"account_index", 0}}))) {
      error_ = "wallets: " + sender_->last_error + payee_->last_error;
      return;
    }
    payee_address_ = (*to)["address"];
    // The wallet's primary address, as regtest writes it.
    const auto pair = hd::monero_view_pair(recovery_phrase::seed(test::test_words()).view());
    if (!pair) {
      error_ = "the test wallet's Monero keys";
      return;
    }
    const std::string ours = *xmr::address_string(*pair, xmr::MoneroNetwork::Mainnet, 0, 0);
    Json d = Json::array();
    for (int k = 0; k < 3; ++k) d.push_back(Json{{"amount", (k + 2) * kXmr / 10}, {"address", ours}});
    if (!pay(d)) {
      // The daemon's and the wallet's own logs say why it failed.
      error_ = "paying us: " + sender_->last_error + node_->last_error + "\n" + node_->logs() +
               "\n" + sender_->logs();
      return;
    }
    hex::decode_into(chain->genesis_hex, genesis_);
  }
  // The funder pays `destinations` (regtest texts), and the payment is
  // mined with nine blocks on top, so that it can be spent.
  static bool pay(const Json& destinations) {
    auto paid = sender_->transfer(*node_, Json{{"destinations", destinations}});
    return paid && xmr::testing::mine_in(*node_, (*paid)["tx_hash"].get<std::string>(), 9);
  }
  static void TearDownTestSuite() {
    delete payee_;
    delete sender_;
    delete node_;
    payee_ = sender_ = nullptr;
    node_ = nullptr;
  }
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(node_ != nullptr,
                                     "monerod or monero-wallet-rpc is not installed (Debian package monero)");
    ASSERT_TRUE(error_.empty()) << error_;
    auto own = xmr::node::own_node_from_url(node_->url(), genesis_);
    ASSERT_TRUE(own) << own.error();
    nodes_ = {*own};
    pins_ = std::make_shared<PinFileStore>(pin_dir_.path());
    WalletOptions o{&clock_, &clock_};
    auto w = Wallet::restore(dir_.path() / "regtest", Network::regtest, test::test_genesis(),
                             test::test_words(), test::kPassword, test::kFastKdf, pins_, o);
    ASSERT_TRUE(w) << w.error().message();
    w_.emplace(std::move(*w));
    auto s = w_->safety().state();
    ASSERT_TRUE(s);
    s->chain_time = clock_.unix_seconds();
    ASSERT_TRUE(w_->safety().save(*s));
    ASSERT_TRUE(wallet::note_price(*w_, "XMR", 150'000'000));
  }

  void scan_to_tip(xmr::ScanState& s) {
    const auto keys = wallet::xmr_keys(*w_);
    ASSERT_TRUE(keys);
    for (int i = 0; i < 200; ++i) {
      auto r = xmr::scan::scan_blocks(s, *keys, nodes_, nullptr);
      ASSERT_TRUE(r) << r.error().message();
      if (r->kind == xmr::scan::ScanProgress::Kind::UpToDate) return;
    }
    FAIL() << "the scan did not reach the tip";
  }

  // The payee's balance once its wallet has every block its daemon has: on
  // a busy machine one refresh can fail or stop short of the tip.
  std::uint64_t payee_balance() {
    EXPECT_TRUE(payee_->caught_up(*node_)) << payee_->last_error;
    auto b = payee_->call("get_balance", Json{{"account_index", 0}});
    EXPECT_TRUE(b) << payee_->last_error;
    return b ? (*b)["balance"].get<std::uint64_t>() : 0;
  }

  static Monerod* node_;
  static WalletRpc* sender_;
  static WalletRpc* payee_;
  static std::string payee_address_, wallet_program_;
  static std::string error_;
  static xmr::Hash32 genesis_;
  xmr::MoneroNodeSet nodes_;
  test::WalletDir dir_, pin_dir_;
  ManualClock clock_{1'700'000'000};
  std::shared_ptr<PinFileStore> pins_;
  std::optional<Wallet> w_;
};
Monerod* XmrWalletInterop::node_ = nullptr;
WalletRpc* XmrWalletInterop::sender_ = nullptr;
WalletRpc* XmrWalletInterop::payee_ = nullptr;
std::string XmrWalletInterop::payee_address_;
std::string XmrWalletInterop::wallet_program_;
std::string XmrWalletInterop::error_;
xmr::Hash32 XmrWalletInterop::genesis_{};

TEST_F(XmrWalletInterop, CheckedHeldSignedMarkedTakenAndMined) {
  xmr::ScanState s = xmr::ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  ASSERT_GE(s.outputs.size(), 3u);
  const std::uint64_t received = 2 * kXmr / 10 + 3 * kXmr / 10 + 4 * kXmr / 10;
  EXPECT_EQ(s.balances().spendable, received);

  // Our own address, in the wallet's network, is refused as a recipient.
  const auto primary = wallet::xmr_primary_address(*w_);
  ASSERT_TRUE(primary);
  EXPECT_EQ(wallet::check_xmr_payment(*w_, *primary, kXmr / 10, s).error().message(),
            "that is one of this wallet's own Monero addresses");
  // The largest single payment bounds the amount with the allowance.
  const std::uint64_t largest = xmr::send::max_single_payment(s);
  EXPECT_EQ(largest, received);
  const std::string payee = in_network(payee_address_, xmr::MoneroNetwork::Mainnet, kXmrNetwork);
  ASSERT_FALSE(payee.empty());
  EXPECT_FALSE(wallet::check_xmr_payment(*w_, payee, largest - xmr::send::fee_allowance() + 1, s));

  const std::uint64_t amount = 123'456'789'000ull, before = payee_balance();
  auto p = wallet::prepare_xmr_send(*w_, payee, amount, s, {});
  ASSERT_TRUE(p) << p.error().message();

  SeededRandom rng(7);
  const auto view = hd::monero_view_pair(w_->keys().seed.view());
  ASSERT_TRUE(view);
  auto plan = xmr::send::prepare_payment(s, nodes_, *view, amount, kLowFee, rng);
  ASSERT_TRUE(plan) << plan.error().message();
  // Regtest's young chain asks more per unit of weight than the wallet's
  // ceiling: the lowest priority pays the daemon's floor all the same.
  {
    const auto rate = nodes_[0]->fee_estimate(kLowFee);
    ASSERT_TRUE(rate) << rate.error().message();
    EXPECT_EQ(plan->fee_per_weight, *rate);
    EXPECT_FALSE(plan->fee_capped);
  }
  std::optional<xmr::ScanState> saved;
  const XmrScanSaver save = [&saved](const xmr::ScanState& state,
                                     const xmr::send::SignedXmrPayment&) -> Result<void, WalletError> {
    saved = state;
    return {};
  };
  auto signed_payment = wallet::sign_xmr_payment(*w_, *p, s, std::move(*plan), save, rng);
  ASSERT_TRUE(signed_payment) << signed_payment.error().message();
  ASSERT_EQ(saved, s);
  const std::size_t pending = static_cast<std::size_t>(std::count_if(
      s.outputs.begin(), s.outputs.end(),
      [&](const xmr::Owned& o) { return o.pending && o.pending->tx == signed_payment->tx_id; }));
  EXPECT_EQ(pending, signed_payment->key_images.size());

  const auto took = xmr::send::submit_payment(nodes_, signed_payment->transaction);
  ASSERT_TRUE(took) << took.error().message();
  if (took->empty()) {
    const auto again = nodes_[0]->send_raw_transaction(signed_payment->transaction);
    FAIL() << "the node did not take the payment: " << (again ? "taken on a second try" : again.error().message());
  }
  EXPECT_EQ(wallet::record_xmr_sent_or_warn(*w_, *p), std::nullopt);
  EXPECT_EQ(wallet::cancel_xmr_payment(*w_, *p).error().message(),
            "a signed payment may be out; its count stays");

  ASSERT_TRUE(node_->generate(10));
  EXPECT_EQ(payee_balance(), before + amount);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  for (const xmr::Owned& o : s.outputs) {
    if (std::find(signed_payment->key_images.begin(), signed_payment->key_images.end(),
                  o.key_image) == signed_payment->key_images.end())
      continue;
    ASSERT_TRUE(o.spent) << "a spent input";
    EXPECT_EQ(o.spent->tx, signed_payment->tx_id);
  }
  const auto state = w_->safety().state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->usd.paid.size(), 1u);
  EXPECT_EQ(state->usd.spends.size(), 1u);
}

TEST_F(XmrWalletInterop, OwnNodeReceiveAddressesCapacityExportAndRingRetry) {
  // The own node waits a day on the wall clock and the chain time, behind
  // the password; then it is the node the wallet scans and pays through.
  const std::uint64_t t0 = clock_.unix_seconds();
  EXPECT_EQ(wallet::set_xmr_own_node(*w_, node_->url(), std::nullopt).error().message(),
            "wrong password, or the wallet file is damaged");
  const auto waiting = wallet::set_xmr_own_node(*w_, node_->url(), test::kPassword);
  ASSERT_TRUE(waiting) << waiting.error().message();
  EXPECT_EQ(*waiting, (safety::Waiting{true, t0 + 86'400}));
  EXPECT_EQ(wallet::xmr_own_node(*w_)->own, std::nullopt);
  clock_.advance(std::chrono::seconds(86'400));
  {
    auto st = w_->safety().state();
    ASSERT_TRUE(st);
    st->chain_time = clock_.unix_seconds();
    ASSERT_TRUE(w_->safety().save(*st));
  }
  const auto own = wallet::xmr_own_node(*w_);
  ASSERT_TRUE(own && own->own) << "the own node took effect";
  auto node = xmr::node::own_node_from_url(*own->own, genesis_);
  ASSERT_TRUE(node) << node.error();
  nodes_ = {*node};

  xmr::ScanState s = xmr::ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  // The other test's change may still be locked: the blocks the payment
  // below mines would unlock it in the middle of the sums, so it is let
  // unlock first.
  if (s.balances().locked > 0) {
    ASSERT_TRUE(node_->generate(10));
    ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  }
  ASSERT_EQ(s.balances().locked, 0u);
  // What is ours now (the other test may have spent some of it).
  const std::uint64_t before = s.balances().spendable;
  ASSERT_GT(before, 0u);

  // A receive subaddress gets paid; it, a fresh one nothing reached, and
  // the primary address are all refused as recipients.
  const auto paid_sub = wallet::xmr_receive_address(*w_, s);
  const auto fresh_sub = wallet::xmr_receive_address(*w_, s);
  const auto primary = wallet::xmr_primary_address(*w_);
  ASSERT_TRUE(paid_sub && fresh_sub && primary);
  EXPECT_NE(*paid_sub, *fresh_sub);
  const std::string regtest_sub = in_network(*paid_sub, kXmrNetwork, xmr::MoneroNetwork::Mainnet);
  ASSERT_FALSE(regtest_sub.empty());
  ASSERT_TRUE(pay(Json::array({Json{{"amount", kXmr / 2}, {"address", regtest_sub}}}))) << sender_->last_error;
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  const auto on_sub = std::find_if(s.outputs.begin(), s.outputs.end(),
                                   [](const xmr::Owned& o) { return o.minor != 0 && o.amount == kXmr / 2; });
  ASSERT_NE(on_sub, s.outputs.end()) << "the subaddress payment was found";
  const std::uint64_t total = before + kXmr / 2;
  ASSERT_EQ(s.balances().spendable, total);
  std::uint64_t ever = 0;  // what a view-only wallet sees: every output, spent or not
  for (const xmr::Owned& o : s.outputs) ever += o.amount;
  for (const std::string& own_address : {*paid_sub, *fresh_sub, *primary}) {
    SCOPED_TRACE(own_address);
    EXPECT_EQ(wallet::check_xmr_payment(*w_, own_address, kXmr / 10, s).error().message(),
              "that is one of this wallet's own Monero addresses");
  }

  // One payment carries everything spendable less the fee allowance.
  EXPECT_EQ(xmr::send::max_single_payment(s), total);
  const std::string payee = in_network(payee_address_, xmr::MoneroNetwork::Mainnet, kXmrNetwork);
  EXPECT_TRUE(wallet::check_xmr_payment(*w_, payee, total - xmr::send::fee_allowance(), s));
  EXPECT_EQ(wallet::check_xmr_payment(*w_, payee, total - xmr::send::fee_allowance() + 1, s).error().message(),
            "not enough XMR can be spent now in one payment: " + amount::format_units(total, 12) +
                " XMR, and the payment needs its amount and a network fee");

  // The export's words restore a wallet that shows our address and
  // balance; its view key a view-only one that sees every output we found.
  const auto exported = wallet::xmr_export_data(*w_, true, 0);
  ASSERT_TRUE(exported) << exported.error().message();
  ASSERT_TRUE(exported->words);
  const std::string regtest_primary = in_network(*primary, kXmrNetwork, xmr::MoneroNetwork::Mainnet);
  EXPECT_EQ(in_network(exported->address, kXmrNetwork, xmr::MoneroNetwork::Mainnet), regtest_primary);
  WalletRpc restorer;
  ASSERT_TRUE(restorer.start(wallet_program_, node_->port())) << restorer.logs();
  struct Restore {
    const char* name;
    std::string method;
    Json params;
    std::uint64_t balance;
  };
  const std::vector<Restore> restores = {
      {"words", "restore_deterministic_wallet",
       Json{{"filename", "words"}, {"password", ""}, {"restore_height", 0},
            {"seed", std::string(exported->words->text())}},
       total},
      {"view key", "generate_from_keys",
       Json{{"filename", "view"}, {"password", ""}, {"restore_height", 0}, {"address", regtest_primary},
            {"viewkey", std::string(exported->view_key.text())}},
       ever},
  };
  for (const Restore& r : restores) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(restorer.call(r.method, r.params)) << restorer.last_error;
    auto a = restorer.call("get_address", Json{{"account_index", 0}});
    ASSERT_TRUE(a) << restorer.last_error;
    EXPECT_EQ((*a)["address"].get<std::string>(), regtest_primary);
    ASSERT_TRUE(restorer.caught_up(*node_)) << restorer.last_error;
    auto b = restorer.call("get_balance", Json{{"account_index", 0}});
    ASSERT_TRUE(b) << restorer.last_error;
    EXPECT_EQ((*b)["balance"].get<std::uint64_t>(), r.balance);
    ASSERT_TRUE(restorer.call("close_wallet", Json::object())) << restorer.last_error;
  }

  // A decoy choice that failed after asking for ring members blocks the
  // output until the ring retry releases it.
  const xmr::testing::OperatorProxy honest(node_->port()),
      liar(node_->port(), xmr::testing::OperatorProxy::Mode::Forward, xmr::testing::first_two_commitments_swapped);
  const xmr::MoneroNodeSet ops{honest.node("a", genesis_), liar.node("b", genesis_)};
  const auto view = hd::monero_view_pair(w_->keys().seed.view());
  ASSERT_TRUE(view);
  SeededRandom rng(3);
  auto lied = xmr::send::prepare_payment(s, ops, *view, kXmr / 10, kLowFee, rng);
  ASSERT_FALSE(lied);
  EXPECT_EQ(lied.error().kind, xmr::send::XmrSendError::Kind::NodesDisagree);
  auto blocked = xmr::send::prepare_payment(s, nodes_, *view, kXmr / 10, kLowFee, rng);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, xmr::send::XmrSendError::Kind::RingRetryNeeded);
  EXPECT_EQ(wallet::xmr_allow_ring_retry(*w_, s), 1u);
  auto plan = xmr::send::prepare_payment(s, nodes_, *view, kXmr / 10, kLowFee, rng);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->inputs.size(), 1u);
  EXPECT_EQ(wallet::xmr_allow_ring_retry(*w_, s), 0u);
}

}  // namespace
}  // namespace solvenby
