// Our Monero payments judged by Debian's monerod on regtest and by the
// payee's monero-wallet-rpc wallet: rings chosen by the age model over the
// daemon's output distribution, CLSAG signatures, one Bulletproofs+ proof
// and the fee at the daemon's rate. The daemon takes the payment, mines it,
// our scan sees the spend and the change, the payee's wallet shows the
// amount (and the integrated payee its payment id). Copies with one byte
// changed in a signature, the proof or the fee are refused with the
// node-refusal sentence around the daemon's reason.
//
// The chain is made once for the suite: a sender wallet mines and then
// spreads its coinbase over many outputs (two transfers of 15 destinations
// in each of 32 blocks), so that the decoy selection has several hundred
// outputs to draw from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "common/hex.h"
#include "consensus/testing/daemon_harness.h"
#include "monero_daemon_rpc/client/decoy_selection.h"
#include "xmr/address.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"
#include "xmr/scan/block_scan.h"
#include "xmr/send/decoy_source.h"
#include "xmr/send/payment.h"
#include "xmr/send/pending.h"
#include "xmr/testing/operator_proxy.h"
#include "xmr/send/sign_payment.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_scan.h"
#include "xmr_tx/monero_tx.h"
#include "xmr_tx/testing/seeded_random.h"

namespace solvenby::xmr {
namespace {

using daemon_harness::Json;
using daemon_harness::Monerod;
using daemon_harness::WalletRpc;
using xmr_tx::testing::SeededRandom;

constexpr std::uint64_t kXmr = 1'000'000'000'000ull;
// Regtest's young chain has a large block reward and so a high fee rate:
// the lowest priority keeps a payment of two inputs under the wallet's fee
// ceiling.
constexpr monero_daemon_rpc::FeePriority kLowFee{monero_daemon_rpc::FeePriority::Kind::Unimportant};

MoneroKeys our_keys() {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x21 + 5 * i);
  return *keys_from_bip32_key(Secret(ByteView(k)));
}

class PaymentSendInterop : public ::testing::Test {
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
    keys_ = new MoneroKeys(our_keys());
    auto pair = view_pair_from_keys(*keys_);
    const std::string primary = *address_string(*pair, MoneroNetwork::Mainnet, 0, 0);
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
    auto mine = [&](int n, const std::string& a) {
      return node_->call("generateblocks", Json{{"amount_of_blocks", n}, {"wallet_address", a}}).has_value();
    };
    auto dest = [](std::uint64_t amount, const std::string& a) { return Json{{"amount", amount}, {"address", a}}; };
    auto pay = [&](const Json& destinations) { return sender_->pay(*node_, destinations); };
    if (!mine(130, sender_address)) {
      error_ = "mining: " + node_->last_error;
      return;
    }
    // Spread outputs: two transfers of 15 outputs to the sender's own
    // address in each of 32 blocks, so that the locked coinbase outputs of
    // the last 60 blocks are few among the recent ones, as on a busy chain.
    // Ours come in the first four: three to the primary address, one to
    // subaddress 1; the other blocks confirm them.
    const std::string sub1 = *address_string(*pair, MoneroNetwork::Mainnet, 0, 1);
    for (int k = 0; k < 32; ++k) {
      for (int t = 0; t < 2; ++t) {
        Json d = Json::array();
        for (int i = 0; i < 15; ++i) d.push_back(dest(kXmr / 100 + static_cast<std::uint64_t>(i), sender_address));
        if (!pay(d)) {
          error_ = "spreading: " + sender_->last_error + "\n" + sender_->logs();
          return;
        }
      }
      if (k < 4 && !pay(Json::array({dest((k + 2) * kXmr / 10, k == 3 ? sub1 : primary)}))) {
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
    delete keys_;
    payee_ = sender_ = nullptr;
    node_ = nullptr;
    keys_ = nullptr;
  }
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(node_ != nullptr,
                                     "monerod or monero-wallet-rpc is not installed (Debian package monero)");
    ASSERT_TRUE(error_.empty()) << error_;
    node1_ = std::make_shared<MoneroDaemonNode>("your own node", true, transport::make(node_->url()), genesis_);
    nodes_ = {node1_};
  }

  void scan_to_tip(ScanState& s) {
    for (int i = 0; i < 200; ++i) {
      auto r = scan::scan_blocks(s, *keys_, nodes_, nullptr);
      ASSERT_TRUE(r) << r.error().message();
      if (r->kind == scan::ScanProgress::Kind::UpToDate) return;
    }
    FAIL() << "the scan did not reach the tip";
  }

  // The output with its ring, chosen by the age model over the daemon.
  send::OutputWithDecoys with_ring(const ScanState& s, const Owned& o, const RandomSource& rng) {
    auto w = send::read_wallet_output(o.wallet_output);
    EXPECT_TRUE(w);
    auto pair = view_pair_from_keys(*keys_);
    auto d = xmr_tx::derivation(pair->view, w->tx_public);
    const Secret mask(ByteView(xmr_tx::commitment_mask(xmr_tx::derivation_scalar(*d, w->index))));
    send::XmrDecoySource source(node1_, nullptr, *s.last_scanned_height());
    source.attempt() = true;
    monero_daemon_rpc::RealOutput real{o.global_index, o.key, &mask, o.amount};
    auto ring = monero_daemon_rpc::select_decoys(rng, source, *s.last_scanned_height(), 16, real);
    EXPECT_TRUE(ring) << (ring ? "" : ring.error().display());
    if (!ring) return {};
    EXPECT_FALSE(source.attempt().load()) << "the first request took the attempt flag";
    return {o.wallet_output, ring->offsets, ring->real, ring->members};
  }

  std::uint64_t fee_rate() {
    auto f = node1_->fee_estimate(kLowFee);
    EXPECT_TRUE(f) << (f ? "" : f.error().message());
    return f ? *f : 0;
  }

  std::uint64_t payee_balance() {
    (void)payee_->call("refresh", Json::object());
    auto b = payee_->call("get_balance", Json{{"account_index", 0}});
    return b ? (*b)["balance"].get<std::uint64_t>() : 0;
  }

  // The payee's balance once its wallet shows `expected`, asking again for
  // up to a minute: on a loaded machine monero-wallet-rpc's refresh can
  // time out or lag the node. A balance that never comes is a failure that
  // says what the wallet last answered.
  void expect_payee_balance(std::uint64_t expected) {
    std::uint64_t seen = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((seen = payee_balance()) != expected && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(seen, expected) << "the payee's wallet last said: " << payee_->last_error;
  }

  static Monerod* node_;
  static WalletRpc* sender_;
  static WalletRpc* payee_;
  static MoneroKeys* keys_;
  static std::string payee_address_;
  static std::string error_;
  static Hash32 genesis_;
  std::shared_ptr<MoneroDaemonNode> node1_;
  MoneroNodeSet nodes_;
};
Monerod* PaymentSendInterop::node_ = nullptr;
WalletRpc* PaymentSendInterop::sender_ = nullptr;
WalletRpc* PaymentSendInterop::payee_ = nullptr;
MoneroKeys* PaymentSendInterop::keys_ = nullptr;
std::string PaymentSendInterop::payee_address_;
std::string PaymentSendInterop::error_;
Hash32 PaymentSendInterop::genesis_{};

TEST_F(PaymentSendInterop, ThePaymentIsTakenMinedSeenByOurScanAndByThePayee) {
  ScanState s = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  ASSERT_GE(s.outputs.size(), 4u);
  // The largest primary-address output.
  const Owned* spend = nullptr;
  for (const Owned& o : s.outputs)
    if (o.minor == 0 && (!spend || o.amount > spend->amount)) spend = &o;
  ASSERT_NE(spend, nullptr);
  SeededRandom rng(1);
  const send::OutputWithDecoys input = with_ring(s, *spend, rng);
  ASSERT_EQ(input.ring.size(), 16u);
  auto dest = parse_address(payee_address_, MoneroNetwork::Mainnet);
  ASSERT_TRUE(dest);
  const std::uint64_t amount = 123'456'789'000ull, before = payee_balance();
  const std::uint64_t rate = fee_rate();
  auto signed_payment = send::sign_payment(*keys_, {input}, *dest, amount, rate, 10'000, rng);
  ASSERT_TRUE(signed_payment) << signed_payment.error().message();
  ASSERT_EQ(signed_payment->key_images.size(), 1u);
  EXPECT_EQ(signed_payment->key_images[0], spend->key_image);

  // One byte changed in the fee, in the proof and in the signature.
  auto read = xmr_tx::read_transaction(signed_payment->transaction);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->consumed, signed_payment->transaction.size());
  EXPECT_EQ(xmr_tx::transaction_hash(read->tx), signed_payment->tx_id);
  const std::size_t base = read->tx.prefix_len, prunable = base + read->tx.base_len;
  const std::size_t clsag = prunable + 1 + 6 * 32 + 1 + 7 * 32 + 1 + 7 * 32;
  struct Case {
    const char* what;
    std::size_t at;
  };
  for (const Case c : {Case{"fee", base + 1}, Case{"proof", prunable + 1 + 40}, Case{"proof L", prunable + 1 + 6 * 32 + 1 + 3},
                       Case{"signature", clsag + 5}, Case{"signature c1", clsag + 16 * 32 + 2}}) {
    Bytes bad = signed_payment->transaction;
    bad[c.at] ^= 0x04;
    auto r = node1_->send_raw_transaction(bad);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, XmrNodeError::Kind::Refused) << c.what << ": " << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("the Monero node refused the payment (")) << r.error().message();
  }

  auto sent = node1_->send_raw_transaction(signed_payment->transaction);
  ASSERT_TRUE(sent) << sent.error().message() << "\n" << node_->logs();
  ASSERT_TRUE(node_->generate(10));
  expect_payee_balance(before + amount);

  const Hash32 spend_key = spend->key;
  const std::uint64_t spend_amount = spend->amount;
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  const Owned* spent = nullptr;
  const Owned* change = nullptr;
  for (const Owned& o : s.outputs) {
    if (o.key == spend_key) spent = &o;
    if (o.tx == signed_payment->tx_id) change = &o;
  }
  ASSERT_NE(spent, nullptr);
  ASSERT_TRUE(spent->spent.has_value());
  EXPECT_EQ(spent->spent->tx, signed_payment->tx_id);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->amount, spend_amount - amount - signed_payment->fee);
}

// Prepared through two operators (loopback proxies before the daemon, each
// its own label), two inputs (one of a subaddress), paid to the payee's
// integrated address, marked pending and handed to both operators; the
// payee's wallet shows the amount under its payment id, our scan the spends
// and the change. A second preparation for the same outputs reuses the
// stored rings without asking either operator.
TEST_F(PaymentSendInterop, APreparedPaymentThroughTwoOperatorsReachesTheIntegratedPayee) {
  ScanState s = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  const testing::OperatorProxy pa(node_->port()), pb(node_->port());
  const MoneroNodeSet ops{pa.node("a", genesis_), pb.node("b", genesis_)};
  auto integrated = payee_->call("make_integrated_address", Json{{"payment_id", "1122334455667788"}});
  ASSERT_TRUE(integrated) << payee_->last_error;
  auto dest = parse_address((*integrated)["integrated_address"].get<std::string>(), MoneroNetwork::Mainnet);
  ASSERT_TRUE(dest);
  ASSERT_EQ(dest->kind, XmrAddressKind::Integrated);
  // More than the largest output, so that two are spent, one of them the
  // subaddress output.
  std::uint64_t largest = 0, unspent = 0;
  for (const Owned& o : s.outputs) {
    if (o.spent) continue;
    largest = std::max(largest, o.amount);
    unspent += o.amount;
  }
  const std::uint64_t amount = largest + kXmr / 20;
  ASSERT_LT(amount + kXmr / 10, unspent);
  auto pair = view_pair_from_keys(*keys_);
  SeededRandom rng(2);
  auto plan = send::prepare_payment(s, ops, *pair, amount, kLowFee, rng);
  // Both operators front one daemon, so they can differ only when its chain
  // moved between their answers (a block of the set-up still being taken
  // in): the preparation is then asked for once more, with the go-ahead a
  // user gives to choose the decoys again.
  if (!plan) {
    std::cerr << "first preparation: " << plan.error().message() << "\n";
    send::allow_ring_retry(s);
    SeededRandom again(2);
    plan = send::prepare_payment(s, ops, *pair, amount, kLowFee, again);
  }
  ASSERT_TRUE(plan) << plan.error().message();
  ASSERT_GE(plan->inputs.size(), 2u);
  const std::size_t asked_a = pa.daemon.requests().size(), asked_b = pb.daemon.requests().size();
  EXPECT_GT(asked_b, 0u) << "the second operator confirmed the decoy data";
  const std::vector<std::size_t> chosen = plan->input_indexes;
  for (std::size_t i : chosen) EXPECT_TRUE(s.outputs[i].ring.has_value());

  // Regtest's young chain asks more per unit of weight than the wallet's
  // ceiling. The lowest priority's rate is the network's floor, which the
  // plan pays uncut: the same payment at the ceiling is refused as too low.
  const std::uint64_t daemon_rate = fee_rate();
  EXPECT_EQ(plan->fee_per_weight, daemon_rate);
  EXPECT_FALSE(plan->fee_capped);
  if (daemon_rate > send::kMaxFeePerWeight) {
    send::XmrPaymentPlan capped = *plan;
    capped.fee_per_weight = send::kMaxFeePerWeight;
    auto low = send::sign_plan(*keys_, std::move(capped), *dest, amount, rng);
    ASSERT_TRUE(low) << low.error().message();
    auto refused = node1_->send_raw_transaction(low->transaction);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, XmrNodeError::Kind::Refused) << refused.error().message();
  }
  auto payment = send::sign_plan(*keys_, std::move(*plan), *dest, amount, rng);
  ASSERT_TRUE(payment) << payment.error().message();
  ASSERT_TRUE(send::mark_pending(s, *payment, 1'800'000'000));
  for (std::size_t i : chosen) EXPECT_EQ(s.outputs[i].pending->tx, payment->tx_id);

  // The same outputs again, after the marks are cleared: the stored rings,
  // and no ring member asked of either operator.
  ScanState again = s;
  send::unmark_pending(again, payment->tx_id);
  const std::size_t before_a = pa.daemon.requests().size(), before_b = pb.daemon.requests().size();
  auto replan = send::build_payment(again, ops, *pair, amount, send::XmrFeeQuote{20'000, 10'000, false}, rng);
  ASSERT_TRUE(replan) << replan.error().message();
  EXPECT_EQ(replan->input_indexes, chosen);
  auto outs_asked = [](const testing::OperatorProxy& p, std::size_t from) {
    const auto r = p.daemon.requests();
    return std::count_if(r.begin() + static_cast<std::ptrdiff_t>(from), r.end(), [](const auto& q) {
      return q.path == "/get_outs.bin" || q.path == "/get_output_distribution.bin";
    });
  };
  EXPECT_EQ(outs_asked(pa, before_a), 0);
  EXPECT_EQ(outs_asked(pb, before_b), 0);
  (void)asked_a;

  const std::uint64_t before = payee_balance();
  auto accepted = send::submit_payment(ops, payment->transaction);
  ASSERT_TRUE(accepted);
  ASSERT_FALSE(accepted->empty()) << node_->logs();
  EXPECT_EQ(accepted->front(), "a");
  auto sent_to = [](const testing::OperatorProxy& p) {
    const auto r = p.daemon.requests();
    return std::count_if(r.begin(), r.end(), [](const auto& q) { return q.path == "/send_raw_transaction"; });
  };
  EXPECT_EQ(sent_to(pa), 1);
  EXPECT_EQ(sent_to(pb), 1);
  ASSERT_TRUE(node_->generate(10));
  expect_payee_balance(before + amount);
  auto payments = payee_->call("get_payments", Json{{"payment_id", "1122334455667788"}});
  ASSERT_TRUE(payments) << payee_->last_error;
  ASSERT_EQ((*payments)["payments"].size(), 1u);
  EXPECT_EQ((*payments)["payments"][0]["amount"].get<std::uint64_t>(), amount);

  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  for (std::size_t i : chosen) {
    ASSERT_TRUE(s.outputs[i].spent.has_value());
    EXPECT_EQ(s.outputs[i].spent->tx, payment->tx_id);
  }
  EXPECT_TRUE(std::any_of(s.outputs.begin(), s.outputs.end(), [&](const Owned& o) { return o.tx == payment->tx_id; }))
      << "the change came back";

  // No secret went to either operator, raw or as hex in either case: the
  // spend and view keys, the inputs' one-time secrets and masks.
  std::vector<Bytes> secrets{Bytes(keys_->spend.view().begin(), keys_->spend.view().end()),
                             Bytes(keys_->view.view().begin(), keys_->view.view().end())};
  for (std::size_t i : chosen) {
    auto w = send::read_wallet_output(s.outputs[i].wallet_output);
    const Hash32 d = *xmr_tx::derivation(pair->view, w->tx_public);
    const Hash32 sc = xmr_tx::derivation_scalar(d, w->index);
    const Hash32 mask = xmr_tx::commitment_mask(sc);
    secrets.push_back(Bytes(mask.begin(), mask.end()));
    secrets.push_back(Bytes(sc.begin(), sc.end()));
    Hash32 b{};
    std::memcpy(b.data(), keys_->spend.data(), 32);
    Hash32 x = xmr_tx::group::sc_add(b, sc);
    if (w->minor != 0) {
      const Secret m = xmr_tx::subaddress_secret(pair->view, w->major, w->minor);
      Hash32 mk{};
      std::memcpy(mk.data(), m.data(), 32);
      x = xmr_tx::group::sc_add(x, mk);
    }
    secrets.push_back(Bytes(x.begin(), x.end()));
  }
  std::string seen;
  for (const auto* p : {&pa, &pb})
    for (const auto& q : p->daemon.requests()) seen += q.path + q.body;
  for (const Bytes& secret : secrets) {
    std::string hex_lower = hex::encode(secret), hex_upper = hex_lower;
    std::transform(hex_upper.begin(), hex_upper.end(), hex_upper.begin(), ::toupper);
    const std::string raw(secret.begin(), secret.end());
    for (const std::string& form : {hex_lower, hex_upper, raw})
      EXPECT_EQ(seen.find(form), std::string::npos) << "a secret reached a node";
  }
}

}  // namespace
}  // namespace solvenby::xmr
