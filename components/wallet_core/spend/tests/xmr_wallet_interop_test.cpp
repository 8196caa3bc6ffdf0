// An XMR payment of an open wallet judged by Debian's monerod on regtest and
// by the payee's monero-wallet-rpc wallet: the wallet's own keys receive on
// the chain, the payment is checked and held under the dollar limits,
// planned over the daemon, signed with its input marked pending in the
// saved scan state, handed to the node and recorded; the daemon mines it,
// the payee's wallet shows the amount and our scan the spend.
//
// Regtest uses the main network's address bytes while the wallet forms and
// reads stagenet ones; an address carries only its two keys into a
// transaction, so each side gets the same keys in its own network's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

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
  static void SetUpTestSuite() {
    auto program = daemon_harness::find_program("monerod");
    auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
    if (!program || !wallet_program) return;
    node_ = new Monerod;
    if (!node_->start(*program)) {
      error_ = node_->start_error;
      return;
    }
    sender_ = new WalletRpc;
    payee_ = new WalletRpc;
    std::optional<Json> from, to;
    if (!sender_->start(*wallet_program, node_->port()) ||
        !sender_->call("create_wallet", Json{{"filename", "s"}, {"language", "English"}}) ||
        !(from = sender_->call("get_address", Json{{"account_index", 0}})) ||
        !payee_->start(*wallet_program, node_->port()) ||
        !payee_->call("create_wallet", Json{{"filename", "p"}, {"language", "English"}}) ||
        !(to = payee_->call("get_address", Json{{"account_index", 0}}))) {
      error_ = "wallets: " + sender_->last_error + payee_->last_error;
      return;
    }
    const std::string sender_address = (*from)["address"];
    payee_address_ = (*to)["address"];
    // The wallet's primary address, as regtest writes it.
    const auto pair = hd::monero_view_pair(recovery_phrase::seed(test::test_words()).view());
    if (!pair) {
      error_ = "the test wallet's Monero keys";
      return;
    }
    const std::string ours = *xmr::address_string(*pair, xmr::MoneroNetwork::Mainnet, 0, 0);
    auto mine = [&](int n, const std::string& a) {
      return node_->call("generateblocks", Json{{"amount_of_blocks", n}, {"wallet_address", a}}).has_value();
    };
    auto dest = [](std::uint64_t amount, const std::string& a) { return Json{{"amount", amount}, {"address", a}}; };
    auto pay = [&](const Json& destinations) { return sender_->pay(*node_, destinations); };
    if (!mine(130, sender_address)) {
      error_ = "mining: " + node_->last_error;
      return;
    }
    // Outputs spread over 32 blocks for the decoys to draw from; ours come
    // in the first three, the later blocks confirm them.
    for (int k = 0; k < 32; ++k) {
      for (int t = 0; t < 2; ++t) {
        Json d = Json::array();
        for (int i = 0; i < 15; ++i) d.push_back(dest(kXmr / 100 + static_cast<std::uint64_t>(i), sender_address));
        if (!pay(d)) {
          error_ = "spreading: " + sender_->last_error;
          return;
        }
      }
      if (k < 3 && !pay(Json::array({dest((k + 2) * kXmr / 10, ours)}))) {
        error_ = "paying us: " + sender_->last_error;
        return;
      }
      if (!mine(1, sender_address)) {
        error_ = "mining: " + node_->last_error;
        return;
      }
    }
    auto g = node_->call("on_get_block_hash", Json::array({0}));
    if (g) hex::decode_into(g->get<std::string>(), genesis_);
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

  std::uint64_t payee_balance() {
    (void)payee_->call("refresh", Json::object());
    auto b = payee_->call("get_balance", Json{{"account_index", 0}});
    return b ? (*b)["balance"].get<std::uint64_t>() : 0;
  }

  static Monerod* node_;
  static WalletRpc* sender_;
  static WalletRpc* payee_;
  static std::string payee_address_;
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
  // cap, which would be refused as too low: sign at the daemon's own rate.
  if (plan->fee_capped) {
    const auto rate = nodes_[0]->fee_estimate(kLowFee);
    ASSERT_TRUE(rate) << rate.error().message();
    plan->fee_per_weight = *rate;
  }
  std::optional<xmr::ScanState> saved;
  const XmrScanSaver save = [&saved](const xmr::ScanState& state) -> Result<void, WalletError> {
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

}  // namespace
}  // namespace solvenby
