// Monero in the app core against Debian's monerod on the run's shared
// regtest chain, reached through loopback operators: the funder pays the
// restored wallet three outputs; with two honest operators the tick scans
// from the chosen start to the tip, the status says "ok" with the paid
// amount, and receive subaddresses come once the scan has caught up. One
// operator lying about block hashes changes nothing; two of them, or an
// operator that stalls, stop the scan with the problem texts and nothing
// new shown. Payments go the whole road to a payee's wallet, are handed to
// no node when their records can't be saved, are given up when no node
// takes them, and stopped at each point of their way out (the program
// killed or the wallet locked) are never sent or stay on their way; a
// lying operator's ring members refuse a payment, whose decoys are chosen
// again once allowed; both exports restore the wallet in monero-wallet-rpc.
// No key appears in the activity log, the problem texts or the status (nor,
// with a payment and both exports, a seed word run or password in the
// process's output or the operators' requests).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_core/coins/xmr/monero.h"
#include "app_core/testing/disk_copy.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "wallet_core/spend/safety_operations.h"
#include "common/hex.h"
#include "common/mutex.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"
#include "consensus/testing/daemon_harness.h"
#include "contract/message.h"
#include "contract/reply.h"
#include "wallet_core/keys/monero_keys.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "xmr/testing/lying_operators.h"
#include "xmr/testing/operator_proxy.h"
#include "xmr/export_file.h"
#include "xmr/testing/regtest_chain.h"
#include "xmr_tx/group.h"

namespace solvenby::app {
namespace {

using daemon_harness::Json;
using daemon_harness::Monerod;
using daemon_harness::WalletRpc;
using xmr::testing::OperatorProxy;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::uint64_t kXmr = 1'000'000'000'000ull;

Secret seed_of_words() {
  auto phrase = recovery_phrase::parse(kWords);
  return recovery_phrase::seed(*phrase);
}

// A block-hash answer other than the daemon's, for every block but the
// genesis (which the client checks when it opens).
std::string wrong_hashes(const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
  if (r.body.find("on_get_block_hash") == std::string::npos || r.body.find("[0]") != std::string::npos)
    return body;
  for (std::size_t at = body.find("\"result\""); at != std::string::npos; at = body.find("\"result\"", at + 1)) {
    const std::size_t q = body.find('"', body.find(':', at) + 1);
    if (q == std::string::npos || q + 1 >= body.size()) break;
    char& c = body[q + 1];
    c = c == '0' ? '1' : '0';
  }
  return body;
}

class MoneroRegtestInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto program = daemon_harness::find_program("monerod");
    auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
    if (!program || !wallet_program) return;
    auto chain = xmr::testing::regtest_chain(*program, *wallet_program, error_);
    if (!chain) return;
    node_ = new Monerod;
    node_->from_copy(chain->daemon_dir);
    if (!node_->start(*program)) {
      error_ = node_->start_error;
      return;
    }
    funder_ = new WalletRpc;
    funder_->from_copy(chain->wallet_dir);
    if (!funder_->start(*wallet_program, node_->port()) ||
        !funder_->call("open_wallet", Json{{"filename", xmr::testing::kFunder}})) {
      error_ = "the funder wallet: " + funder_->last_error;
      return;
    }
    start_ = chain->height;
    const auto pair = hd::monero_view_pair(seed_of_words().view());
    if (!pair) {
      error_ = "the wallet's Monero keys";
      return;
    }
    // Regtest writes addresses with the main network's bytes.
    const std::string ours = *xmr::address_string(*pair, xmr::MoneroNetwork::Mainnet, 0, 0);
    Json d = Json::array();
    for (int k = 0; k < 3; ++k) d.push_back(Json{{"amount", (k + 2) * kXmr / 10}, {"address", ours}});
    auto paid = funder_->transfer(*node_, Json{{"destinations", d}});
    if (!paid || !xmr::testing::mine_in(*node_, (*paid)["tx_hash"].get<std::string>(), 9)) {
      error_ = "paying the wallet: " + funder_->last_error + node_->last_error;
      return;
    }
    hex::decode_into(chain->genesis_hex, genesis_);
  }
  static void TearDownTestSuite() {
    delete funder_;
    delete node_;
    funder_ = nullptr;
    node_ = nullptr;
  }

  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(node_ != nullptr,
                                     "monerod or monero-wallet-rpc is not installed (Debian package monero)");
    ASSERT_TRUE(error_.empty()) << error_;
    const char* kept = std::getenv("SOLVENBY_XMR");
    kept_ = kept ? std::optional<std::string>(kept) : std::nullopt;
    ::setenv("SOLVENBY_XMR", "1", 1);
  }
  void TearDown() override {
    if (kept_) {
      ::setenv("SOLVENBY_XMR", kept_->c_str(), 1);
    } else {
      ::unsetenv("SOLVENBY_XMR");
    }
  }
  // Opens the restored wallet's Monero over these nodes, from the start.
  void open_over(xmr::MoneroNodeSet nodes) {
    xmr().set_node_source([nodes](xmr::MoneroNetwork) { return nodes; });
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(lc.core->session().with_open([](Wallet& w) { return w.meta().confirm_backup().has_value(); }));
    ASSERT_TRUE(xmr().is_open());
    auto from = xmr().set_scan_from(start_ - 5);
    ASSERT_TRUE(from) << from.error();
  }
  Monero& xmr() { return lc.core->coins().monero(); }
  // An address of nobody's in the wallet's own form.
  static std::string stranger_text() {
    xmr_tx::group::Ops ops;
    return xmr::encode_address(
        xmr::network_byte(xmr::MoneroNetwork::Stagenet, xmr::XmrAddressKind::Standard),
        ops.mul_base(xmr_tx::group::sc_of(4242)), ops.mul_base(xmr_tx::group::sc_of(4343)),
        std::nullopt);
  }
  // The own chain's time and the coin's price, which the dollar limits need.
  void ready_to_pay() {
    const std::uint64_t now = lc.clock.unix_seconds();
    ASSERT_TRUE(lc.core->session().with_open([now](Wallet& w) {
      auto s = w.safety().state();
      if (!s) return false;
      s->chain_time = now;
      return w.safety().save(*s).has_value() && wallet::note_price(w, "XMR", 160'000'000).has_value();
    }).value_or(false));
  }
  // On this small chain the newest outputs are mostly coinbase outputs that
  // are still locked, and the decoys (drawn at random, the newest most often)
  // now and then hold three of them. The wallet then refuses the nodes'
  // answer, as it must when a node may be lying, and asks to try again
  // (with the user's go-ahead from the second time on). A user tries again;
  // so do these tests, twelve confirms at most (a refusal that needs the
  // go-ahead takes one of them). `tries` counts the approvals.
  template <class Prepare>
  MessageOr<std::string> confirm_as_a_user(app_core_testing::ScriptedApprover& approver, Prepare prepare,
                                         int* tries = nullptr) {
    auto r = xmr().confirm_send(approver);
    int n = 1;
    for (; n < 12 && !r && decoys_refused(r.error().english()); ++n) {
      if (r.error().english().find("privacy decoys failed before") != std::string::npos && !xmr().allow_ring_retry())
        break;
      if (!prepare()) break;
      approver.push(app_core_testing::ScriptedAnswer::approve());
      r = xmr().confirm_send(approver);
    }
    if (tries) *tries = n;
    return r;
  }
  static bool decoys_refused(const std::string& error) {
    return error == "Not enough Monero nodes answered to make the payment. Nothing was sent: try again in a moment." ||
           error.find("privacy decoys failed before") != std::string::npos;
  }
  // Every text the user or the log could see.
  std::string seen_texts() {
    std::string all;
    for (const auto& l : lc.core->app_log().lines()) all += l.text + "\n";
    const auto st = xmr().status();
    all += st.sync_words + "\n" + st.spendable + "\n";
    return all;
  }
  void expect_no_key_in(const std::string& text) {
    auto keys = hd::monero_keys(seed_of_words().view());
    ASSERT_TRUE(keys);
    for (const Secret* k : {&keys->spend, &keys->view})
      EXPECT_EQ(text.find(hex::encode(k->view())), std::string::npos);
  }

  app_core_testing::PinEnv pins;
  app_core_testing::LightCore lc;
  inline static Monerod* node_ = nullptr;
  inline static WalletRpc* funder_ = nullptr;
  inline static std::string error_;
  inline static std::uint64_t start_ = 0;
  inline static xmr_tx::Hash32 genesis_{};

 private:
  std::optional<std::string> kept_;
};

TEST_F(MoneroRegtestInterop, TwoHonestOperatorsScanToTheTipAndFindThePayment) {
  OperatorProxy a(node_->port()), b(node_->port());
  open_over({a.node("a", genesis_), b.node("b", genesis_)});
  xmr().tick();
  auto st = xmr().status();
  EXPECT_EQ(st.sync, "ok") << st.sync_words;
  ASSERT_TRUE(st.scanned_to && st.tip);
  EXPECT_EQ(*st.scanned_to, *st.tip);
  EXPECT_EQ(st.spendable, "0.9");
  EXPECT_EQ(st.scan_from, start_ - 5);
  // Caught up: a restored wallet now gets fresh subaddresses.
  auto first = xmr().receive();
  ASSERT_TRUE(first) << first.error();
  auto second = xmr().receive();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->address, second->address);
  EXPECT_EQ(first->address.size(), 95u);
  expect_no_key_in(seen_texts());
}

// A user on the regtest network names the local monerod with
// SOLVENBY_XMR_RPC, as the other coins name their local servers: it is the
// one node from the start (no day's wait, no public node, the regtest
// chain's own block 0), the scan finds the payment, and addresses are
// written and read as the local chain's wallets write them.
TEST_F(MoneroRegtestInterop, TheLocalNodeTheVariableNamesIsTheOneNodeAtOnce) {
  const xmr::MoneroNodeSet none;
  xmr().set_node_source([none](xmr::MoneroNetwork) { return none; });
  ::setenv("SOLVENBY_XMR_RPC", ("http://127.0.0.1:" + std::to_string(node_->port())).c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("SOLVENBY_XMR_RPC"); }
  } unset;
  ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
  ASSERT_TRUE(lc.core->session().with_open(
      [](Wallet& w) { return w.meta().confirm_backup().has_value(); }));
  ASSERT_TRUE(xmr().is_open());
  auto from = xmr().set_scan_from(start_ - 5);
  ASSERT_TRUE(from) << from.error();
  xmr().tick();
  const auto st = xmr().status();
  EXPECT_EQ(st.sync, "ok") << st.sync_words;
  EXPECT_EQ(st.sync_words, "Up to date, checked by the local Monero node.");
  EXPECT_EQ(st.network, "regtest");
  ASSERT_TRUE(st.scanned_to && st.tip);
  EXPECT_EQ(*st.scanned_to, *st.tip);
  EXPECT_EQ(st.spendable, "0.9");

  // The receive address is one a regtest wallet can pay.
  auto got = xmr().receive();
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(xmr::parse_address(got->address, xmr::MoneroNetwork::Mainnet)) << got->address;
  auto primary = xmr().primary_address();
  ASSERT_TRUE(primary) << primary.error();
  EXPECT_TRUE(xmr::parse_address(*primary, xmr::MoneroNetwork::Mainnet)) << *primary;
  // A regtest wallet's address is taken for a payment.
  auto payee = xmr::parse_address(stranger_text(), xmr::MoneroNetwork::Stagenet);
  ASSERT_TRUE(payee);
  payee->network = xmr::MoneroNetwork::Mainnet;
  ready_to_pay();
  auto preview = xmr().prepare_send(payee->fmt(), "0.1", XmrPriority::normal);
  ASSERT_TRUE(preview) << preview.error();
  // The review and the approval name the payee as it was typed.
  EXPECT_EQ(preview->address, payee->fmt());
  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::decline()});
  EXPECT_FALSE(xmr().confirm_send(approver));
  const auto asked = approver.shown();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].message.find("XMR to\n" + payee->fmt() + "\n"), std::string::npos)
      << asked[0].message;
  xmr().cancel_send();
}

TEST_F(MoneroRegtestInterop, LyingOperatorsChangeNothingThatIsShown) {
  // One operator's false block hashes: the blocks the honest one confirms
  // are scanned, and the payment is found as it is.
  {
    OperatorProxy a(node_->port());
    OperatorProxy liar(node_->port(), OperatorProxy::Mode::Forward, wrong_hashes);
    open_over({a.node("a", genesis_), liar.node("liar", genesis_)});
    xmr().tick();
    const auto st = xmr().status();
    EXPECT_EQ(st.sync, "ok") << st.sync_words;
    EXPECT_EQ(st.spendable, "0.9");
    lc.core->session().lock_wallet();
  }
  // Two operators whose hashes match no block they serve: nothing is
  // confirmed and nothing new is shown.
  OperatorProxy b(node_->port(), OperatorProxy::Mode::Forward, wrong_hashes);
  OperatorProxy c(node_->port(), OperatorProxy::Mode::Forward, wrong_hashes);
  const xmr::MoneroNodeSet liars{b.node("b", genesis_), c.node("c", genesis_)};
  xmr().set_node_source([liars](xmr::MoneroNetwork) { return liars; });
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  auto from = xmr().set_scan_from(start_ - 5);
  ASSERT_TRUE(from) << from.error();
  xmr().tick();
  const auto st = xmr().status();
  EXPECT_EQ(st.sync, "problem");
  EXPECT_EQ(st.sync_words, "Monero nodes disagree about the chain, so nothing new is shown. It will be tried again.");
  EXPECT_FALSE(st.scanned_to);
  EXPECT_EQ(st.spendable, "0");
  expect_no_key_in(seen_texts());
}

TEST_F(MoneroRegtestInterop, AStalledOperatorLeavesTooFewAnswers) {
  OperatorProxy a(node_->port());
  OperatorProxy stalled(node_->port(), OperatorProxy::Mode::Stall);
  open_over({a.node("a", genesis_), stalled.node("stalled", genesis_)});
  xmr().tick();
  auto st = xmr().status();
  EXPECT_EQ(st.sync, "problem");
  EXPECT_EQ(st.sync_words,
            "Your XMR couldn't be checked: not enough Monero nodes answered properly. It will be tried "
            "again; nothing was changed.");
  EXPECT_FALSE(st.scanned_to);
}

// A stagenet address nobody here owns (the chain takes any keys).
std::string stranger() {
  xmr_tx::group::Ops ops;
  return xmr::encode_address(xmr::network_byte(xmr::MoneroNetwork::Stagenet, xmr::XmrAddressKind::Standard),
                             ops.mul_base(xmr_tx::group::sc_of(4242)), ops.mul_base(xmr_tx::group::sc_of(4343)),
                             std::nullopt);
}

TEST_F(MoneroRegtestInterop, AnApprovedPaymentIsSavedBeforeTheDaemonIsHandedIt) {
  OperatorProxy a(node_->port());
  // What the records on disk hold when the daemon is first handed the
  // payment: it must already be there.
  std::optional<std::size_t> saved_when_handed;
  OperatorProxy::Rewrite watch = [&](const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
    if (r.path.find("send_raw_transaction") != std::string::npos && !saved_when_handed) {
      auto ctx = xmr().scan_context();
      if (ctx) saved_when_handed = XmrScan::load(ctx->seal, ctx->address).store.sent.size();
    }
    return body;
  };
  OperatorProxy b(node_->port(), OperatorProxy::Mode::Forward, watch);
  open_over({a.node("a", genesis_), b.node("b", genesis_)});
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
  ready_to_pay();
  // The regtest daemon's fee rates are above the wallet's highest rate: a
  // Faster payment is reviewed as capped, and goes ahead at the most the
  // wallet pays, which is never below the daemon's floor: the daemon takes it.
  auto preview = xmr().prepare_send(stranger(), "0.15", XmrPriority::elevated);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->total, "0.16");
  EXPECT_TRUE(preview->fee_capped);

  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
  int tries = 0;
  auto confirmed = confirm_as_a_user(
      approver, [&] { return xmr().prepare_send(stranger(), "0.15", XmrPriority::elevated).has_value(); }, &tries);
  ASSERT_TRUE(confirmed) << confirmed.error();
  const std::string text = *confirmed;
  ASSERT_GE(text.size(), 64u) << text;
  const std::string id = text.substr(text.size() - 64);
  const std::optional<std::string> txid = id;
  EXPECT_EQ(approver.shown().size(), static_cast<std::size_t>(tries));
  // The chain's locked outputs, its miners' newest among them, cost the
  // user no second approval.
  EXPECT_EQ(tries, 1);
  ASSERT_TRUE(saved_when_handed);
  EXPECT_EQ(*saved_when_handed, 1u);
  {
    auto pool = node_->route("/get_transactions", Json{{"txs_hashes", Json::array({id})}});
    ASSERT_TRUE(pool) << node_->last_error;
    ASSERT_EQ((*pool)["txs"].size(), 1u) << pool->dump();
    EXPECT_TRUE((*pool)["txs"][0].value("in_pool", false));
  }
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  const auto records = XmrScan::load(ctx->seal, ctx->address).store;
  ASSERT_EQ(records.sent.size(), 1u);
  EXPECT_EQ(hex::encode(ByteView(records.sent[0].hash.data(), 32)), *txid);
  ASSERT_EQ(records.sends.size(), 1u);
  EXPECT_EQ(records.sends[0].amount, 150'000'000'000u);
  EXPECT_EQ(xmr().status().waiting, 1u);
  auto rows = xmr().history(10);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_FALSE(rows->empty());
  EXPECT_EQ((*rows)[0].txid, *txid);
  EXPECT_EQ((*rows)[0].state, "pending");
  EXPECT_EQ((*rows)[0].amount, "0.15");
  EXPECT_TRUE((*rows)[0].fee);
  EXPECT_FALSE(xmr().with_state([](XmrState* s) { return s->prepared.has_value(); }));
  // A second confirm has nothing to send.
  EXPECT_EQ(xmr().confirm_send(approver).error().english(), "There is no XMR payment waiting to be confirmed.");
  expect_no_key_in(seen_texts() + text);
}

// The whole road of a payment: reviewed at the lowest priority (whose rate
// is the daemon's floor, above the wallet's usual ceiling on this young
// chain), approved, saved, taken by monerod, mined, and seen by the payee's
// own monero-wallet-rpc wallet with its amount and id.
TEST_F(MoneroRegtestInterop, APaymentTakenByTheDaemonReachesThePayeesWallet) {
  auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
  ASSERT_TRUE(wallet_program);
  WalletRpc payee;
  std::optional<Json> to;
  ASSERT_TRUE(payee.start(*wallet_program, node_->port()) &&
              payee.call("create_wallet", Json{{"filename", "payee"}, {"language", "English"}}) &&
              (to = payee.call("get_address", Json{{"account_index", 0}})))
      << payee.last_error;
  // Regtest writes the main network's bytes; the wallet takes stagenet's.
  auto parsed = xmr::parse_address((*to)["address"].get<std::string>(), xmr::MoneroNetwork::Mainnet);
  ASSERT_TRUE(parsed);
  parsed->network = xmr::MoneroNetwork::Stagenet;
  const std::string payee_address = parsed->fmt();
  // A payment an earlier test left in the pool is mined, and its change
  // unlocks, so this wallet's fresh scan knows what is already spent.
  ASSERT_TRUE(node_->generate(10)) << node_->last_error;

  OperatorProxy a(node_->port()), b(node_->port());
  open_over({a.node("a", genesis_), b.node("b", genesis_)});
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
  ready_to_pay();
  auto preview = xmr().prepare_send(payee_address, "0.25", XmrPriority::low);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_FALSE(preview->fee_capped);
  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
  auto confirmed = confirm_as_a_user(
      approver, [&] { return xmr().prepare_send(payee_address, "0.25", XmrPriority::low).has_value(); });
  ASSERT_TRUE(confirmed) << confirmed.error();
  ASSERT_GE(confirmed->size(), 64u);
  const std::string txid = confirmed->substr(confirmed->size() - 64);
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  ASSERT_EQ(XmrScan::load(ctx->seal, ctx->address).store.sent.size(), 1u);
  ASSERT_TRUE(xmr::testing::mine_in(*node_, txid, 1)) << node_->last_error;

  // The payee's wallet, asked again while monero-wallet-rpc catches up.
  std::optional<Json> seen;
  const bool arrived = common_testing::eventually(
      [&] {
        (void)payee.call("refresh", Json::object());
        seen = payee.call("get_transfer_by_txid", Json{{"txid", txid}});
        return seen.has_value();
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(arrived) << payee.last_error;
  const Json& transfer = (*seen)["transfer"];
  EXPECT_EQ(transfer.value("type", ""), "in");
  EXPECT_EQ(transfer.value("amount", std::uint64_t{0}), 250'000'000'000u);
  EXPECT_EQ(transfer.value("txid", ""), txid);
  EXPECT_GE(transfer.value("confirmations", std::uint64_t{0}), 1u);
  expect_no_key_in(seen_texts() + *confirmed);
}

// The fee check at Normal speed. The regtest daemon's rates are above the
// wallet's highest rate at every speed: a Normal payment reviewed while the
// rate was already capped goes ahead at that most (the review says nothing
// of it, as it does only for Faster); one reviewed at a low rate whose rate
// rose above the most before it was confirmed is refused and handed to no
// node.
TEST_F(MoneroRegtestInterop, ANormalPaymentIsRefusedOnlyWhenItsFeeRoseAboveTheMostSinceItsReview) {
  ASSERT_TRUE(node_->generate(10)) << node_->last_error;
  std::atomic<bool> low_rates{false};
  std::atomic<int> handed{0};
  OperatorProxy::Rewrite rewrite = [&](const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
    if (r.path.find("send_raw_transaction") != std::string::npos) ++handed;
    if (!low_rates.load() || r.body.find("get_fee_estimate") == std::string::npos) return body;
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.contains("result")) return body;
    j["result"]["fee"] = 20'000;
    j["result"]["fees"] = Json::array({20'000, 80'000, 320'000, 4'000'000});
    return j.dump();
  };
  OperatorProxy a(node_->port(), OperatorProxy::Mode::Forward, rewrite),
      b(node_->port(), OperatorProxy::Mode::Forward, rewrite);
  open_over({a.node("a", genesis_), b.node("b", genesis_)});
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
  ready_to_pay();

  // Reviewed at 80,000 a unit, confirmed at the daemon's own rates. On a
  // young regtest chain a confirm's decoy picks are refused now and then
  // before the fee is looked at; such a try is reviewed again.
  MessageOr<std::string> refused = std::unexpected(contract::Message());
  for (int tries = 0; tries < 6; ++tries) {
    low_rates = true;
    auto low = xmr().prepare_send(stranger(), "0.1", XmrPriority::normal);
    ASSERT_TRUE(low) << low.error();
    EXPECT_FALSE(low->fee_capped);
    low_rates = false;
    app_core_testing::ScriptedApprover refused_approver({app_core_testing::ScriptedAnswer::approve()});
    refused = xmr().confirm_send(refused_approver);
    if (refused || !decoys_refused(refused.error().english())) break;
    // A try whose decoy picks failed asks for the go-ahead before the next.
    if (refused.error().english().find("privacy decoys failed before") != std::string::npos && !xmr().allow_ring_retry())
      break;
  }
  ASSERT_FALSE(refused) << *refused;
  EXPECT_EQ(refused.error().english(),
            "Monero's network fee rose above the most this wallet pays per unit of size since you reviewed the "
            "payment, so nothing was sent. Review it again.");
  EXPECT_EQ(handed.load(), 0);
  EXPECT_FALSE(xmr().with_state([](XmrState* s) { return s->prepared.has_value(); }));

  // Reviewed and confirmed at the daemon's rates: capped both times.
  auto capped = xmr().prepare_send(stranger(), "0.1", XmrPriority::normal);
  ASSERT_TRUE(capped) << capped.error();
  EXPECT_FALSE(capped->fee_capped);
  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
  auto confirmed = confirm_as_a_user(
      approver, [&] { return xmr().prepare_send(stranger(), "0.1", XmrPriority::normal).has_value(); });
  ASSERT_TRUE(confirmed) << confirmed.error();
  ASSERT_GE(confirmed->size(), 64u);
  EXPECT_GE(handed.load(), 1);
  for (const auto& shown : approver.shown())
    EXPECT_EQ(shown.message.find("for Faster"), std::string::npos) << shown.message;
}

// Records that can't be saved (a plain file left where the sealed records
// go, which a write never replaces): the signed payment is handed to no
// node, its outputs stay free, and the reply says nothing was sent.
TEST_F(MoneroRegtestInterop, APaymentWhoseRecordsCantBeSavedIsHandedToNoNode) {
  ASSERT_TRUE(node_->generate(10)) << node_->last_error;
  int handed = 0;
  OperatorProxy::Rewrite count = [&](const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
    if (r.path.find("send_raw_transaction") != std::string::npos) ++handed;
    return body;
  };
  OperatorProxy a(node_->port(), OperatorProxy::Mode::Forward, count),
      b(node_->port(), OperatorProxy::Mode::Forward, count);
  open_over({a.node("a", genesis_), b.node("b", genesis_)});
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
  ready_to_pay();
  auto preview = xmr().prepare_send(stranger(), "0.1", XmrPriority::low);
  ASSERT_TRUE(preview) << preview.error();
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  const auto records_path = ctx->seal.folder / kXmrScanFile;
  { std::ofstream(records_path, std::ios::trunc) << "{\"left\":true}"; }

  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
  auto confirmed = confirm_as_a_user(
      approver, [&] { return xmr().prepare_send(stranger(), "0.1", XmrPriority::low).has_value(); });
  ASSERT_FALSE(confirmed) << *confirmed;
  // Mostly the records' failure; now and then the decoy picks were refused
  // first and the ring-retry go-ahead can't be recorded either. Either way
  // nothing reached a node.
  EXPECT_NE(confirmed.error().english().find("Nothing was sent"), std::string::npos) << confirmed.error();
  EXPECT_EQ(handed, 0);
  EXPECT_EQ(xmr().status().waiting, 0u);
  EXPECT_FALSE(xmr().with_state([](XmrState* s) { return s->prepared.has_value(); }));
  std::ifstream in(records_path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"left\":true}");
  auto pool = node_->route("/get_transaction_pool_hashes", Json::object());
  ASSERT_TRUE(pool) << node_->last_error;
  EXPECT_FALSE(pool->contains("tx_hashes") && !(*pool)["tx_hashes"].empty()) << pool->dump();
}

// Once a node took the payment, the wallet's record of its recipient can't
// be written (a folder stands where the safety file goes while the node
// answers): the reply is still the id, the failure a warning in the log and
// a security notice, and the tick writes the record once it can, once.
TEST_F(MoneroRegtestInterop, ARecordNotWrittenOnceANodeTookThePaymentIsAWarningTheTickWrites) {
  ASSERT_TRUE(node_->generate(10)) << node_->last_error;
  std::filesystem::path safety_file;
  std::filesystem::path kept;
  std::atomic<bool> block_once{false};
  OperatorProxy::Rewrite block = [&](const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
    if (r.path.find("send_raw_transaction") != std::string::npos && block_once.exchange(false)) {
      std::filesystem::rename(safety_file, kept);
      std::filesystem::create_directories(safety_file / "blocker");
    }
    return body;
  };
  OperatorProxy a(node_->port(), OperatorProxy::Mode::Forward, block), b(node_->port());
  open_over({a.node("a", genesis_), b.node("b", genesis_)});
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
  ready_to_pay();
  for (const auto& e : std::filesystem::recursive_directory_iterator(lc.folder.wallet()))
    if (e.path().filename() == "safety.json") safety_file = e.path();
  ASSERT_FALSE(safety_file.empty());
  kept = safety_file.parent_path() / "kept.json";
  const auto paid = [&]() -> std::size_t {
    auto n = lc.core->session().with_open([](Wallet& w) -> std::size_t {
      auto st = wallet::safety_snapshot(w);
      return st ? st->usd.paid.size() : 999;
    });
    return n ? *n : 999;
  };
  const std::size_t before = paid();
  const auto unrecorded = [&] { return xmr().unrecorded_count(); };

  auto preview = xmr().prepare_send(stranger(), "0.1", XmrPriority::low);
  ASSERT_TRUE(preview) << preview.error();
  block_once = true;
  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
  auto confirmed = confirm_as_a_user(approver, [&] {
    block_once = true;
    return xmr().prepare_send(stranger(), "0.1", XmrPriority::low).has_value();
  });
  ASSERT_TRUE(confirmed) << confirmed.error();
  ASSERT_FALSE(block_once.load());
  ASSERT_EQ(confirmed->size(), 64u) << *confirmed;
  const std::string txid = *confirmed;
  const auto log = lc.core->app_log().lines();
  const std::string warning = "A Monero payment was sent, but this wallet couldn't save its record (";
  const auto line = std::find_if(log.begin(), log.end(), [&](const auto& l) { return l.text.starts_with(warning); });
  ASSERT_NE(line, log.end());
  EXPECT_TRUE(line->text.ends_with("Don't send it again: check History once it confirms.")) << line->text;
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const auto& l) { return l.text == "An XMR payment was handed to Monero nodes"; }));
  const auto notices = lc.core->settings().notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().title, "XMR payment sent, record not saved");
  EXPECT_EQ(notices.front().kind, NoticeKind::security);
  // The notice in the catalog's words, the log's reason inside them.
  const std::string reason = line->text.substr(warning.size());
  EXPECT_EQ(notices.front().body, "A payment in Monero was sent, but this wallet couldn't save its record (" + reason +
                                      " Its id: " + txid);
  EXPECT_EQ(unrecorded(), 1u);

  // Still failing: kept for the next tick.
  xmr().tick();
  EXPECT_EQ(unrecorded(), 1u);
  std::filesystem::remove_all(safety_file);
  std::filesystem::rename(kept, safety_file);
  EXPECT_EQ(paid(), before);
  xmr().tick();
  EXPECT_EQ(unrecorded(), 0u);
  EXPECT_EQ(paid(), before + 1);
  // Written once: a later tick leaves the file as it is.
  const auto bytes = [&] {
    std::ifstream in(safety_file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string written = bytes();
  xmr().tick();
  EXPECT_EQ(bytes(), written);
  EXPECT_EQ(paid(), before + 1);
  expect_no_key_in(seen_texts() + txid);
}

// Operators that never take the payment: it is saved and waits, then the
// tick gives it up once no node has it half an hour after signing (on the
// manual clock), and its outputs count again.
TEST_F(MoneroRegtestInterop, APaymentNoNodeTakesIsGivenUpAfterHalfAnHour) {
  ASSERT_TRUE(node_->generate(10)) << node_->last_error;
  OperatorProxy a(node_->port(), OperatorProxy::Mode::DropPayments),
      b(node_->port(), OperatorProxy::Mode::DropPayments);
  open_over({a.node("a", genesis_), b.node("b", genesis_)});
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
  const std::string spendable = xmr().status().spendable;
  ready_to_pay();
  const std::uint64_t signed_at = lc.clock.unix_seconds();
  auto preview = xmr().prepare_send(stranger(), "0.1", XmrPriority::low);
  ASSERT_TRUE(preview) << preview.error();
  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
  auto confirmed = confirm_as_a_user(
      approver, [&] { return xmr().prepare_send(stranger(), "0.1", XmrPriority::low).has_value(); });
  ASSERT_FALSE(confirmed) << *confirmed;
  EXPECT_TRUE(confirmed.error().english().starts_with("No Monero node confirmed taking the payment. It may still go through"))
      << confirmed.error();
  const std::optional<Phrase> said = contract::Reply::failure(confirmed.error()).failure_phrase();
  ASSERT_TRUE(said) << confirmed.error();
  EXPECT_EQ(said->key, "refusals.xmrNotTaken");
  ASSERT_EQ(said->values.size(), 2u);
  EXPECT_EQ(said->values[0], PhraseValue::of_count(30));
  EXPECT_TRUE(confirmed.error().english().ends_with("Its id: " + said->values[1].text)) << confirmed.error();
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  const auto waiting = XmrScan::load(ctx->seal, ctx->address).store;
  ASSERT_EQ(waiting.sent.size(), 1u);
  const xmr_tx::Hash32 id = waiting.sent[0].hash;
  EXPECT_EQ(xmr().status().waiting, 1u);

  // Not yet half an hour: kept.
  lc.clock.set_unix_seconds(signed_at + 1'000);
  xmr().tick();
  EXPECT_EQ(XmrScan::load(ctx->seal, ctx->address).store.sent.size(), 1u);
  EXPECT_EQ(xmr().status().waiting, 1u);

  lc.clock.set_unix_seconds(signed_at + 1'800);
  xmr().tick();
  const auto after = XmrScan::load(ctx->seal, ctx->address).store;
  EXPECT_TRUE(after.sent.empty());
  std::size_t given_up = 0;
  for (const auto& o : after.scan->outputs) {
    EXPECT_FALSE(o.pending);
    given_up += static_cast<std::size_t>(std::count(o.given_up.begin(), o.given_up.end(), id));
  }
  EXPECT_GE(given_up, 1u);
  EXPECT_EQ(xmr().status().waiting, 0u);
  EXPECT_EQ(xmr().status().spendable, spendable);
  const auto log = lc.core->app_log().lines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& l) {
    return l.text == "An XMR payment no Monero node had was given up; its money counts again, and your next XMR "
                     "payment cancels it";
  }));
  expect_no_key_in(seen_texts() + confirmed.error().english());
}

// A loopback operator in front of the daemon whose hand-over of a signed
// payment the test can stop at: `reached` runs once, when a payment first
// comes to any of them; while `hold_back` is set no payment is passed on
// (answered as a gateway that failed); `taken` runs once, when the daemon
// first answered one.
struct HandOver {
  Mutex mu;
  std::function<void()> reached GUARDED_BY(mu);
  std::function<void()> taken GUARDED_BY(mu);
  std::atomic<bool> hold_back{false};
  void set(std::function<void()> HandOver::*hook, std::function<void()> f) EXCLUDES(mu) {
    MutexLock lock(mu);
    this->*hook = std::move(f);
  }
  bool pending() EXCLUDES(mu) {
    MutexLock lock(mu);
    return reached || taken;
  }
  void run(std::function<void()> HandOver::*hook) EXCLUDES(mu) {
    std::function<void()> f;
    {
      MutexLock lock(mu);
      f = std::exchange(this->*hook, nullptr);
    }
    if (f) f();
  }
};

struct WatchedOperator {
  WatchedOperator(int daemon_port, std::shared_ptr<HandOver> hand)
      : daemon([daemon_port, hand](const monero_daemon_rpc::testing::ScriptedRequest& r) {
          using monero_daemon_rpc::testing::ScriptedReply;
          const bool payment = r.path.find("send_raw_transaction") != std::string::npos;
          if (payment) hand->run(&HandOver::reached);
          if (payment && hand->hold_back) return ScriptedReply(502, "held back");
          auto reply = daemon_harness::http_post(daemon_port, r.path, r.body);
          if (!reply.error.empty()) return ScriptedReply(502, reply.error);
          if (payment) hand->run(&HandOver::taken);
          return ScriptedReply(reply.status, reply.body);
        }) {}
  std::shared_ptr<xmr::MoneroNode> node(std::string label, const xmr_tx::Hash32& genesis) const {
    return std::make_shared<xmr::MoneroDaemonNode>(
        std::move(label), false, xmr::transport::make(daemon.url()).with_timeout(std::chrono::milliseconds(1500)),
        genesis);
  }
  monero_daemon_rpc::testing::ScriptedDaemon daemon;
};

// A payment is stopped at each point of its way out: the program killed
// (the core dropped, its folder as it was at that point, and a new core
// opened on it) or the wallet locked. After the restart (or unlock) and
// its first tick, one that was signed is in History as on its way, its
// outputs stay spent, its dollar hold stays counted, and it is in the
// daemon's pool, handed over again where no node had taken it; one whose
// dialog was open was never signed and nothing is out.
TEST_F(MoneroRegtestInterop, APaymentKilledOrLockedAtEachPointIsNeverSentOrOnItsWay) {
  ASSERT_TRUE(node_->generate(10)) << node_->last_error;
  auto hand = std::make_shared<HandOver>();
  WatchedOperator a(node_->port(), hand), b(node_->port(), hand);
  const xmr::MoneroNodeSet nodes{a.node("a", genesis_), b.node("b", genesis_)};
  open_over(nodes);
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
  ready_to_pay();

  auto in_pool = [&](const std::string& id) {
    auto pool = node_->route("/get_transactions", Json{{"txs_hashes", Json::array({id})}});
    return pool && pool->contains("txs") && (*pool)["txs"].size() == 1 && (*pool)["txs"][0].value("in_pool", false);
  };
  auto pool_empty = [&] {
    auto pool = node_->route("/get_transaction_pool_hashes", Json::object());
    return pool && !(pool->contains("tx_hashes") && !(*pool)["tx_hashes"].empty());
  };
  auto safety = [&] {
    return *lc.core->session().with_open([](Wallet& w) { return *wallet::safety_snapshot(w); });
  };
  auto listed = [&](const std::string& id) -> std::optional<std::string> {
    auto rows = xmr().history(50);
    if (!rows) return std::nullopt;
    for (const auto& r : *rows)
      if (r.txid == id) return r.state;
    return std::nullopt;
  };
  // Each row pays an address of its own, so its paid mark is its own.
  auto payee = [](std::uint64_t k) {
    xmr_tx::group::Ops ops;
    return xmr::encode_address(xmr::network_byte(xmr::MoneroNetwork::Stagenet, xmr::XmrAddressKind::Standard),
                               ops.mul_base(xmr_tx::group::sc_of(5000 + 2 * k)),
                               ops.mul_base(xmr_tx::group::sc_of(5001 + 2 * k)), std::nullopt);
  };

  enum class At { dialog_open, sending, node_took_it, locked_sending, locked_node_took_it };
  struct Row {
    const char* name;
    At at;
    bool on_its_way;
  };
  const Row rows[] = {
      {"killed while the dialog is open", At::dialog_open, false},
      {"killed once recorded as sending, no node asked", At::sending, true},
      {"killed once a node took it, its answer not recorded", At::node_took_it, true},
      {"locked once recorded as sending, no node taking it", At::locked_sending, true},
      {"locked while a node takes it", At::locked_node_took_it, true},
  };
  std::uint64_t k = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string to = payee(++k);
    app_core_testing::DiskCopy disk(lc.folder.wallet(), pins.pins());
    const bool killed = row.at == At::dialog_open || row.at == At::sending || row.at == At::node_took_it;
    const std::string before = xmr().status().spendable;
    auto preview = xmr().prepare_send(to, "0.01", XmrPriority::low);
    ASSERT_TRUE(preview) << preview.error();
    // The hold of the payment prepared last: a try again after refused
    // decoys prepares it anew, under a hold of its own.
    auto hold_of_prepared = [&] { return xmr().with_state([](XmrState* s) { return s->prepared->hold_id; }); };
    auto hold = hold_of_prepared();
    switch (row.at) {
      case At::dialog_open:
        break;
      case At::sending:
        hand->hold_back = true;
        hand->set(&HandOver::reached, [&] { disk.take(); });
        break;
      case At::node_took_it:
        hand->set(&HandOver::taken, [&] { disk.take(); });
        break;
      case At::locked_sending:
        hand->hold_back = true;
        hand->set(&HandOver::reached, [&] { lc.core->session().lock_wallet(); });
        break;
      case At::locked_node_took_it:
        hand->set(&HandOver::taken, [&] { lc.core->session().lock_wallet(); });
        break;
    }
    std::string id;
    if (row.at == At::dialog_open) {
      app_core_testing::KilledDialog dialog([&] { disk.take(); });
      ASSERT_FALSE(xmr().confirm_send(dialog));
    } else {
      app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
      auto confirmed = confirm_as_a_user(approver, [&] {
        if (!xmr().prepare_send(to, "0.01", XmrPriority::low)) return false;
        hold = hold_of_prepared();
        return true;
      });
      const std::string& text = confirmed ? *confirmed : confirmed.error().english();
      ASSERT_TRUE(confirmed || text.starts_with("No Monero node confirmed taking the payment")) << text;
      ASSERT_GE(text.size(), 64u) << text;
      id = text.substr(text.size() - 64);
      ASSERT_FALSE(hand->pending()) << "the payment never reached an operator";
    }
    hand->hold_back = false;
    // What the first core shows once it answered: the restart shows the same.
    const std::string after_send = killed ? xmr().status().spendable : "";

    if (killed) {
      ASSERT_TRUE(disk.taken());
      lc.restart([&] { disk.put_back(); });
      xmr().set_node_source([nodes](xmr::MoneroNetwork) { return nodes; });
    }
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    ASSERT_TRUE(xmr().is_open());
    xmr().tick();
    ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
    const safety::SafetyState s = safety();
    const auto spend =
        std::find_if(s.usd.spends.begin(), s.usd.spends.end(), [&](const safety::UsdSpend& e) { return e.id == hold; });
    EXPECT_NE(spend, s.usd.spends.end()) << "the dollar hold was given back";
    if (!row.on_its_way) {
      EXPECT_EQ(xmr().status().spendable, before);
      EXPECT_EQ(xmr().status().waiting, 0u);
      EXPECT_TRUE(pool_empty());
      continue;
    }
    EXPECT_EQ(listed(id), std::optional<std::string>("pending"));
    EXPECT_NE(xmr().status().spendable, before);
    if (killed) {
      EXPECT_EQ(xmr().status().spendable, after_send);
    }
    EXPECT_GE(xmr().status().waiting, 1u);
    EXPECT_TRUE(in_pool(id)) << "the payment on its way never reached the daemon";
    if (row.at == At::locked_node_took_it && spend != s.usd.spends.end()) {
      // The lock kept the paid mark from being written; the unlock's tick
      // writes it.
      EXPECT_EQ(xmr().unrecorded_count(), 0u);
      EXPECT_TRUE(std::any_of(s.usd.paid.begin(), s.usd.paid.end(),
                              [&](const safety::Paid& p) { return p.to == spend->to; }))
          << "the recipient was not recorded as paid";
    }
    // Mined; the change unlocks for the next row.
    ASSERT_TRUE(node_->generate(11)) << node_->last_error;
    xmr().tick();
    EXPECT_NE(listed(id).value_or("gone"), "pending");
  }
}

// This process's output from now on; what was captured goes back out when
// the test ends (a failed assertion) before taking it.
struct CapturedOutput {
  CapturedOutput() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
  }
  std::string take() {
    taken = true;
    return ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  }
  ~CapturedOutput() {
    if (taken) return;
    std::cout << ::testing::internal::GetCapturedStdout();
    std::cerr << ::testing::internal::GetCapturedStderr();
  }
  bool taken = false;
};

// The regtest form of a stagenet address (the main network's bytes).
std::string on_regtest(const std::string& stagenet) {
  auto a = xmr::parse_address(stagenet, xmr::MoneroNetwork::Stagenet);
  if (!a) return {};
  a->network = xmr::MoneroNetwork::Mainnet;
  return a->fmt();
}

// The amounts monero-wallet-rpc's restored wallet shows as received, one a
// transaction, once `expected` is among them (or after a minute).
std::vector<std::uint64_t> received_amounts(WalletRpc& w, std::uint64_t expected) {
  std::vector<std::uint64_t> got;
  (void)common_testing::eventually(
      [&] {
        got.clear();
        (void)w.call("refresh", Json::object());
        auto t = w.call("get_transfers", Json{{"in", true}});
        if (t && t->contains("in"))
          for (const Json& row : (*t)["in"]) got.push_back(row.value("amount", std::uint64_t{0}));
        return std::find(got.begin(), got.end(), expected) != got.end();
      },
      std::chrono::seconds(60));
  return got;
}

// Both exports, saved as files and opened with their password, restore the
// wallet in monero-wallet-rpc: the view-only one from the address and view
// key, the full one from its 25 words, each from the restore height, and
// each shows the funder's three payments; the full one's spend key is the
// export's. No key, word or password reaches the activity log, the status,
// an error text, this process's output or any request an operator saw.
TEST_F(MoneroRegtestInterop, BothExportsRestoreInMoneroWalletRpcAndNoSecretLeaks) {
  auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
  ASSERT_TRUE(wallet_program);
  CapturedOutput output;
  std::string errors;
  OperatorProxy a(node_->port()), b(node_->port());
  open_over({a.node("a", genesis_), b.node("b", genesis_)});
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;

  const std::string file_password = "file password 1";
  const std::filesystem::path dir = lc.store_dir.path() / "exports";
  std::filesystem::create_directories(dir);
  auto wrong = xmr().save_export("not the password", true, file_password, dir / "wrong.json", false);
  ASSERT_FALSE(wrong);
  errors += wrong.error().english() + "\n";
  std::optional<xmr::XmrExport> opened[2];
  for (const bool full : {false, true}) {
    const auto path = dir / (full ? "solvenby-monero-keys.json" : "solvenby-monero-view-only.json");
    auto saved = xmr().save_export(kPassword, full, file_password, path, false);
    ASSERT_TRUE(saved) << saved.error();
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    auto open = xmr::open_export_file(file, file_password);
    ASSERT_TRUE(open) << open.error().message();
    EXPECT_EQ(open->restore_height, start_ - 5);
    EXPECT_EQ(open->words.has_value(), full);
    opened[full] = std::move(*open);
  }
  const xmr::XmrExport& view_only = *opened[0];
  const xmr::XmrExport& full = *opened[1];
  EXPECT_EQ(view_only.address, full.address);
  const std::string address = on_regtest(full.address);

  WalletRpc restored;
  ASSERT_TRUE(restored.start(*wallet_program, node_->port())) << restored.logs();
  ASSERT_TRUE(restored.call("generate_from_keys", Json{{"filename", "view-only"},
                                                       {"address", address},
                                                       {"viewkey", std::string(view_only.view_key.text())},
                                                       {"restore_height", view_only.restore_height},
                                                       {"password", ""}}))
      << restored.last_error;
  // The funder's one transaction of three outputs: 0.2 + 0.3 + 0.4.
  const std::uint64_t paid = kXmr * 9 / 10;
  auto includes_paid = [&](const std::vector<std::uint64_t>& got) {
    return std::find(got.begin(), got.end(), paid) != got.end();
  };
  EXPECT_TRUE(includes_paid(received_amounts(restored, paid)));
  ASSERT_TRUE(restored.call("close_wallet", Json::object())) << restored.last_error;
  ASSERT_TRUE(restored.call("restore_deterministic_wallet", Json{{"filename", "full"},
                                                                 {"seed", std::string(full.words->text())},
                                                                 {"restore_height", full.restore_height},
                                                                 {"password", ""},
                                                                 {"language", "English"}}))
      << restored.last_error;
  auto got_address = restored.call("get_address", Json{{"account_index", 0}});
  ASSERT_TRUE(got_address) << restored.last_error;
  EXPECT_EQ((*got_address)["address"], address);
  auto spend = restored.call("query_key", Json{{"key_type", "spend_key"}});
  ASSERT_TRUE(spend) << restored.last_error;
  EXPECT_EQ((*spend)["key"], std::string(full.spend_key->text()));
  EXPECT_TRUE(includes_paid(received_amounts(restored, paid)));

  // A payment beside the exports, through the same operators.
  ASSERT_TRUE(node_->generate(10)) << node_->last_error;
  xmr().tick();
  ready_to_pay();
  auto preview = xmr().prepare_send(stranger(), "0.05", XmrPriority::low);
  ASSERT_TRUE(preview) << preview.error();
  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
  auto confirmed = confirm_as_a_user(
      approver, [&] { return xmr().prepare_send(stranger(), "0.05", XmrPriority::low).has_value(); });
  EXPECT_TRUE(confirmed) << confirmed.error();
  errors += (confirmed ? *confirmed : confirmed.error().english()) + "\n";

  std::string seen = seen_texts() + errors + output.take();
  for (const OperatorProxy* p : {&a, &b})
    for (const auto& r : p->daemon.requests()) seen += r.path + " " + r.body + "\n";
  expect_no_key_in(seen);
  for (const std::string_view secret : {full.spend_key->text(), full.view_key.text()})
    EXPECT_EQ(seen.find(secret), std::string::npos);
  // No run of three of the Monero words, nor of the recovery phrase.
  for (const std::string_view phrase : {full.words->text(), std::string_view(kWords)}) {
    std::vector<std::string> words;
    std::istringstream split{std::string(phrase)};
    for (std::string w; split >> w;) words.push_back(w);
    for (std::size_t i = 0; i + 2 < words.size(); ++i)
      EXPECT_EQ(seen.find(words[i] + " " + words[i + 1] + " " + words[i + 2]), std::string::npos) << i;
  }
  for (const std::string& pw : {std::string(kPassword), file_password, std::string("not the password")})
    EXPECT_EQ(seen.find(pw), std::string::npos) << pw;
}

// An operator that lies about ring members (two commitments swapped, both
// still points): the comparison with the honest operator refuses the
// payment, nothing is handed out, and the output's decoys are chosen again
// only once the user lets them be; then, over honest operators, the payment
// goes through.
TEST_F(MoneroRegtestInterop, ALyingOperatorsRingsAreRefusedAndTriedAgainWhenAllowed) {
  ASSERT_TRUE(node_->generate(10)) << node_->last_error;
  int handed = 0;
  OperatorProxy::Rewrite lie = [&](const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
    if (r.path.find("send_raw_transaction") != std::string::npos) ++handed;
    return xmr::testing::first_two_commitments_swapped(r, std::move(body));
  };
  OperatorProxy a(node_->port()), liar(node_->port(), OperatorProxy::Mode::Forward, lie);
  open_over({a.node("a", genesis_), liar.node("liar", genesis_)});
  xmr().tick();
  ASSERT_EQ(xmr().status().sync, "ok") << xmr().status().sync_words;
  ready_to_pay();
  auto preview = xmr().prepare_send(stranger(), "0.1", XmrPriority::low);
  ASSERT_TRUE(preview) << preview.error();
  app_core_testing::ScriptedApprover approver(
      {app_core_testing::ScriptedAnswer::approve(), app_core_testing::ScriptedAnswer::approve(),
       app_core_testing::ScriptedAnswer::approve()});
  auto refused = xmr().confirm_send(approver);
  ASSERT_FALSE(refused) << *refused;
  EXPECT_EQ(refused.error().english(), "Monero nodes disagree about what a payment needs, so nothing was signed.");
  EXPECT_EQ(handed, 0);
  EXPECT_EQ(xmr().status().waiting, 0u);
  EXPECT_TRUE(xmr().status().ring_retry);

  // The same payment again: the output whose ring failed waits for the go-ahead.
  preview = xmr().prepare_send(stranger(), "0.1", XmrPriority::low);
  ASSERT_TRUE(preview) << preview.error();
  auto again = xmr().confirm_send(approver);
  ASSERT_FALSE(again) << *again;
  EXPECT_EQ(again.error().english(),
            "Choosing this payment's privacy decoys failed before; trying again tells the nodes more about which "
            "coins are yours, so it needs your go-ahead. Nothing was sent. Choose \"Try again\" to go ahead; using "
            "other Monero nodes first is better.");
  EXPECT_EQ(handed, 0);
  auto allowed = xmr().allow_ring_retry();
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(*allowed, 1u);
  EXPECT_FALSE(xmr().status().ring_retry);

  // Over honest operators the payment goes through.
  lc.core->session().lock_wallet();
  OperatorProxy b(node_->port());
  const xmr::MoneroNodeSet honest{a.node("a", genesis_), b.node("b", genesis_)};
  xmr().set_node_source([honest](xmr::MoneroNetwork) { return honest; });
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  xmr().tick();
  ready_to_pay();
  preview = xmr().prepare_send(stranger(), "0.1", XmrPriority::low);
  ASSERT_TRUE(preview) << preview.error();
  auto sent = confirm_as_a_user(
      approver, [&] { return xmr().prepare_send(stranger(), "0.1", XmrPriority::low).has_value(); });
  EXPECT_TRUE(sent) << sent.error();
  expect_no_key_in(seen_texts() + refused.error().english());
}

}  // namespace
}  // namespace solvenby::app
