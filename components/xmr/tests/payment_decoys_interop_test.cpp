// Preparing Monero payments whose decoys come from two operators, loopback
// proxies before one regtest monerod on the run's shared chain (a few
// thousand outputs): honest operators give a ring of sixteen and store it;
// one that changes a distribution entry or a commitment, or two that call
// three outputs locked on the first request, make the preparation fail
// with NodesDisagree, and the ring tries follow their states (taken back
// when no ring member was asked, kept when one was, so the next payment
// needs the user's go-ahead before any node is asked); a stored ring is
// reused without a node request, as the proxies count. With the random
// source fixed, the same state and nodes give the same rings and the same
// transaction bytes, and the daemon takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "common/hex.h"
#include "consensus/testing/daemon_harness.h"
#include "xmr/address.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"
#include "xmr/scan/block_scan.h"
#include "xmr/send/payment.h"
#include "xmr/send/pending.h"
#include "xmr/testing/lying_operators.h"
#include "xmr/testing/operator_proxy.h"
#include "xmr/testing/regtest_chain.h"
#include "xmr/testing/secret_texts.h"
#include "xmr/seed_words.h"
#include "xmr_tx/monero_scan.h"
#include "xmr_tx/group.h"
#include "xmr_tx/testing/seeded_random.h"

namespace solvenby::xmr {
namespace {

using daemon_harness::Json;
using daemon_harness::Monerod;
using daemon_harness::WalletRpc;
using monero_daemon_rpc::testing::ScriptedRequest;
using send::XmrSendError;
using testing::OperatorProxy;
using testing::first_two_commitments_swapped;
using testing::one_distribution_entry_changed;
using testing::three_called_locked;
using xmr_tx::testing::SeededRandom;

constexpr std::uint64_t kXmr = 1'000'000'000'000ull;
constexpr monero_daemon_rpc::FeePriority kLowFee{monero_daemon_rpc::FeePriority::Kind::Unimportant};

MoneroKeys our_keys() {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x35 + 11 * i);
  return *keys_from_bip32_key(Secret(ByteView(k)));
}

std::size_t ring_requests(const OperatorProxy& p) {
  const auto r = p.daemon.requests();
  return static_cast<std::size_t>(std::count_if(r.begin(), r.end(), [](const ScriptedRequest& q) {
    return q.path == "/get_outs.bin" || q.path == "/get_output_distribution.bin";
  }));
}
std::size_t outs_requests(const OperatorProxy& p) {
  const auto r = p.daemon.requests();
  return static_cast<std::size_t>(
      std::count_if(r.begin(), r.end(), [](const ScriptedRequest& q) { return q.path == "/get_outs.bin"; }));
}

class PaymentDecoysInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto program = daemon_harness::find_program("monerod");
    auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
    if (!program || !wallet_program) return;
    auto chain = testing::regtest_chain(*program, *wallet_program, error_);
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
        !funder_->call("open_wallet", Json{{"filename", testing::kFunder}})) {
      error_ = "the funder wallet: " + funder_->last_error + "\n" + funder_->logs();
      return;
    }
    keys_ = new MoneroKeys(our_keys());
    const std::string primary = *address_string(*view_pair_from_keys(*keys_), MoneroNetwork::Mainnet, 0, 0);
    (void)funder_->call("refresh", Json::object());
    Json d = Json::array();
    for (std::uint64_t a : {1 * kXmr, 2 * kXmr, 3 * kXmr, 4 * kXmr, 5 * kXmr}) d.push_back(Json{{"amount", a}, {"address", primary}});
    auto paid = funder_->transfer(*node_, Json{{"destinations", d}});
    if (!paid) {
      error_ = "paying us: " + funder_->last_error;
      return;
    }
    if (!testing::mine_in(*node_, (*paid)["tx_hash"], 9)) {
      error_ = "mining our outputs: " + node_->last_error + "\n" + node_->logs();
      return;
    }
    hex::decode_into(chain->genesis_hex, genesis_);
    funder_address_ = chain->funder_address;
    own_ = new std::shared_ptr<MoneroNode>(
        std::make_shared<MoneroDaemonNode>("your own node", true, transport::make(node_->url()), genesis_));
    scanned_ = new ScanState(ScanState::fresh(0));
    for (int i = 0; i < 400; ++i) {
      auto r = scan::scan_blocks(*scanned_, *keys_, MoneroNodeSet{*own_}, nullptr);
      if (!r) {
        error_ = "scan: " + r.error().message();
        return;
      }
      if (r->kind == scan::ScanProgress::Kind::UpToDate) return;
    }
    error_ = "the scan did not reach the tip";
  }
  static void TearDownTestSuite() {
    delete funder_;
    delete node_;
    delete keys_;
    delete own_;
    delete scanned_;
    funder_ = nullptr;
    node_ = nullptr;
    keys_ = nullptr;
    own_ = nullptr;
    scanned_ = nullptr;
  }
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(daemon_harness::find_program("monerod") &&
                                         daemon_harness::find_program("monero-wallet-rpc"),
                                     "monerod or monero-wallet-rpc is not installed (Debian package monero)");
    ASSERT_TRUE(error_.empty()) << error_;
    ASSERT_EQ(scanned_->outputs.size(), 5u);
  }

  // The shared state scanned again: outputs another test spent are seen so.
  static void scan_to_tip(ScanState& s) {
    for (int i = 0; i < 50; ++i) {
      auto r = scan::scan_blocks(s, *keys_, MoneroNodeSet{*own_}, nullptr);
      ASSERT_TRUE(r) << r.error().message();
      if (r->kind == scan::ScanProgress::Kind::UpToDate) return;
    }
    FAIL() << "the scan did not reach the tip";
  }

  // The largest output: the one a payment of half an XMR spends.
  static std::size_t largest(const ScanState& s) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < s.outputs.size(); ++i)
      if (s.outputs[i].amount > s.outputs[best].amount) best = i;
    return best;
  }

  static Monerod* node_;
  static WalletRpc* funder_;
  static MoneroKeys* keys_;
  static std::shared_ptr<MoneroNode>* own_;
  static ScanState* scanned_;
  static std::string error_, funder_address_;
  static Hash32 genesis_;
};
Monerod* PaymentDecoysInterop::node_ = nullptr;
WalletRpc* PaymentDecoysInterop::funder_ = nullptr;
MoneroKeys* PaymentDecoysInterop::keys_ = nullptr;
std::shared_ptr<MoneroNode>* PaymentDecoysInterop::own_ = nullptr;
ScanState* PaymentDecoysInterop::scanned_ = nullptr;
std::string PaymentDecoysInterop::error_;
std::string PaymentDecoysInterop::funder_address_;
Hash32 PaymentDecoysInterop::genesis_{};

TEST_F(PaymentDecoysInterop, OperatorsAgreeOrThePreparationStopsAndTheRingTriesFollow) {
  const std::string disagree = XmrSendError::of(XmrSendError::Kind::NodesDisagree).message();
  struct Case {
    const char* name;
    OperatorProxy::Rewrite a, b;
    bool ring_members_asked;  // whether the failing choice got as far as the outputs
  };
  const std::vector<Case> cases = {
      {"honest", {}, {}, true},
      {"one distribution entry changed", {}, one_distribution_entry_changed, false},
      {"two commitments swapped", {}, first_two_commitments_swapped, true},
      {"three outputs called locked on the first request", three_called_locked, three_called_locked, true},
  };
  const auto view = view_pair_from_keys(*keys_);
  ASSERT_TRUE(view);
  const std::uint64_t amount = kXmr / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanState s = *scanned_;
    const std::size_t spent = largest(s);
    const OperatorProxy pa(node_->port(), OperatorProxy::Mode::Forward, c.a),
        pb(node_->port(), OperatorProxy::Mode::Forward, c.b);
    const MoneroNodeSet ops{pa.node("a", genesis_), pb.node("b", genesis_)};
    SeededRandom rng(11);
    auto plan = send::prepare_payment(s, ops, *view, amount, kLowFee, rng);
    const bool honest = !c.a && !c.b;
    if (honest) {
      ASSERT_TRUE(plan) << plan.error().message();
      ASSERT_EQ(plan->input_indexes, std::vector<std::size_t>{spent});
      ASSERT_EQ(plan->inputs.size(), 1u);
      EXPECT_EQ(plan->inputs[0].ring.size(), send::kPaymentRing);
      EXPECT_EQ(plan->inputs[0].ring[plan->inputs[0].real].key, s.outputs[spent].key);
      EXPECT_TRUE(s.outputs[spent].ring.has_value());
      EXPECT_EQ(s.outputs[spent].ring_tries, 0);
      EXPECT_EQ(s.outputs[spent].ring_tip, *s.last_scanned_height());
      EXPECT_GT(outs_requests(pb), 0u) << "the second operator confirmed the outputs";
    } else {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().message(), disagree);
      EXPECT_FALSE(s.outputs[spent].ring.has_value());
      EXPECT_EQ(outs_requests(pa) > 0, c.ring_members_asked);
      EXPECT_EQ(s.outputs[spent].ring_tries, c.ring_members_asked ? 1 : 0);
    }
    if (!s.outputs[spent].ring && s.outputs[spent].ring_tries > 0) {
      // The next payment, even through honest operators, stops before any
      // ring member is asked, until the user's go-ahead.
      const OperatorProxy ha(node_->port()), hb(node_->port());
      const MoneroNodeSet honest_ops{ha.node("a", genesis_), hb.node("b", genesis_)};
      auto again = send::prepare_payment(s, honest_ops, *view, amount, kLowFee, rng);
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().kind, XmrSendError::Kind::RingRetryNeeded);
      EXPECT_EQ(ring_requests(ha) + ring_requests(hb), 0u);
      EXPECT_EQ(send::allow_ring_retry(s), 1u);
      auto allowed = send::prepare_payment(s, honest_ops, *view, amount, kLowFee, rng);
      ASSERT_TRUE(allowed) << allowed.error().message();
      EXPECT_TRUE(s.outputs[spent].ring.has_value());
    }
    if (!s.outputs[spent].ring) continue;
    // A stored ring is used again unchanged, and no operator is asked for
    // ring members, liars included.
    const Bytes stored = *s.outputs[spent].ring;
    const std::size_t asked_a = ring_requests(pa), asked_b = ring_requests(pb);
    auto reused = send::prepare_payment(s, ops, *view, amount, kLowFee, rng);
    ASSERT_TRUE(reused) << reused.error().message();
    EXPECT_EQ(ring_requests(pa), asked_a);
    EXPECT_EQ(ring_requests(pb), asked_b);
    EXPECT_EQ(s.outputs[spent].ring, stored);
    auto read = send::read_stored_ring(stored);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(reused->inputs[0], read->ring);
  }
}

TEST_F(PaymentDecoysInterop, AFixedRandomSourceGivesTheSameRingsAndBytesWhichTheDaemonTakes) {
  const auto view = view_pair_from_keys(*keys_);
  ASSERT_TRUE(view);
  const OperatorProxy pa(node_->port()), pb(node_->port());
  const MoneroNodeSet ops{pa.node("a", genesis_), pb.node("b", genesis_)};
  auto dest = parse_address(funder_address_, MoneroNetwork::Mainnet);
  ASSERT_TRUE(dest);
  ScanState now = *scanned_;
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(now));
  std::uint64_t top = 0;
  for (const Owned& o : now.outputs)
    if (!o.spent) top = std::max(top, o.amount);
  // More than the largest output: two inputs, two rings.
  const std::uint64_t amount = top + kXmr / 2;
  auto rate = (*own_)->fee_estimate(kLowFee);
  ASSERT_TRUE(rate) << rate.error().message();
  std::vector<send::SignedXmrPayment> made;
  std::vector<ScanState> states;
  for (int run = 0; run < 2; ++run) {
    ScanState s = now;
    SeededRandom rng(23);
    auto plan = send::prepare_payment(s, ops, *view, amount, kLowFee, rng);
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_EQ(plan->inputs.size(), 2u);
    // Regtest's young chain asks more per unit of weight than the wallet's
    // ceiling: the lowest priority pays the daemon's floor all the same.
    EXPECT_EQ(plan->fee_per_weight, *rate);
    auto signed_payment = send::sign_plan(*keys_, std::move(*plan), *dest, amount, rng);
    ASSERT_TRUE(signed_payment) << signed_payment.error().message();
    made.push_back(std::move(*signed_payment));
    states.push_back(std::move(s));
  }
  EXPECT_EQ(states[0], states[1]) << "the same rings stored";
  EXPECT_EQ(made[0].transaction, made[1].transaction);
  EXPECT_EQ(made[0].tx_id, made[1].tx_id);

  ASSERT_TRUE(send::mark_pending(states[0], made[0], 1'800'000'000));
  auto accepted = send::submit_payment(ops, made[0].transaction);
  ASSERT_TRUE(accepted);
  ASSERT_FALSE(accepted->empty()) << node_->logs();
  EXPECT_EQ(accepted->front(), "a");
  ASSERT_TRUE(node_->generate(1));
  for (int i = 0; i < 10; ++i) {
    auto r = scan::scan_blocks(states[0], *keys_, MoneroNodeSet{*own_}, nullptr);
    ASSERT_TRUE(r) << r.error().message();
    if (r->kind == scan::ScanProgress::Kind::UpToDate) break;
  }
  std::size_t spent = 0;
  for (const Owned& o : states[0].outputs)
    if (o.spent && o.spent->tx == made[0].tx_id) ++spent;
  EXPECT_EQ(spent, 2u);
}

// A whole send through two operators, with its refusals on the way, while
// the process's output is captured: no key of the wallet is in any error
// text, in any request an operator saw, or in the output.
TEST_F(PaymentDecoysInterop, AWholeSendLeavesNoSecretInAnyTextOrRequest) {
  const auto view = view_pair_from_keys(*keys_);
  ASSERT_TRUE(view);
  ScanState s = *scanned_;
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  auto dest = parse_address(funder_address_, MoneroNetwork::Mainnet);
  ASSERT_TRUE(dest);
  auto rate = (*own_)->fee_estimate(kLowFee);
  ASSERT_TRUE(rate) << rate.error().message();
  const OperatorProxy pa(node_->port()), pb(node_->port()),
      liar(node_->port(), OperatorProxy::Mode::Forward, first_two_commitments_swapped);
  const MoneroNodeSet ops{pa.node("a", genesis_), pb.node("b", genesis_)};
  std::vector<std::string> texts;
  std::optional<send::SignedXmrPayment> sent;
  {
    testing::CapturedOutput captured;
    SeededRandom rng(31);
    auto note = [&](const auto& r) {
      if (!r) texts.push_back(r.error().message());
    };
    ScanState tried = s;
    note(send::prepare_payment(tried, MoneroNodeSet{pa.node("a", genesis_), liar.node("b", genesis_)}, *view,
                               kXmr / 2, kLowFee, rng));
    note(send::prepare_payment(tried, ops, *view, 1'000 * kXmr, kLowFee, rng));
    auto plan = send::prepare_payment(s, ops, *view, kXmr / 2, kLowFee, rng);
    note(plan);
    if (plan) {
      plan->fee_per_weight = std::max(plan->fee_per_weight, *rate);
      note(send::sign_plan(*keys_, send::XmrPaymentPlan(*plan), *dest, kXmr / 3, rng));
      auto signed_payment = send::sign_plan(*keys_, std::move(*plan), *dest, kXmr / 2, rng);
      note(signed_payment);
      if (signed_payment) {
        Bytes bad = signed_payment->transaction;
        bad[bad.size() - 40] ^= 1;
        note((*own_)->send_raw_transaction(bad));
        Bytes longer = signed_payment->transaction;
        longer.push_back(0);
        note(send::submit_payment(ops, longer));
        note(send::mark_pending(s, *signed_payment, 1'800'000'000));
        auto took = send::submit_payment(ops, signed_payment->transaction);
        note(took);
        if (took && !took->empty()) sent = std::move(*signed_payment);
      }
    }
    texts.push_back(captured.finish());
  }
  ASSERT_TRUE(sent) << (texts.empty() ? "" : texts.front());
  EXPECT_GE(texts.size(), 5u) << "the refusals are there to be searched";
  ASSERT_TRUE(node_->generate(1));
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  for (const auto* p : {&pa, &pb, &liar})
    for (const auto& r : p->daemon.requests()) texts.push_back(r.path + " " + r.body);

  // Both keys, runs of three of the 25 words, and each output's one-time
  // secret x, its offset and its commitment mask.
  std::vector<std::string> secrets;
  for (const Secret* k : {&keys_->spend, &keys_->view})
    for (auto& f : testing::forms_of(k->view())) secrets.push_back(f);
  auto words = keys_to_backup_words(keys_->spend.clone());
  ASSERT_TRUE(words);
  std::vector<std::string> w;
  std::istringstream split(std::string(reinterpret_cast<const char*>(words->data()), words->size()));
  for (std::string x; split >> x;) w.push_back(x);
  ASSERT_EQ(w.size(), 25u);
  for (std::size_t i = 0; i + 3 <= w.size(); ++i) secrets.push_back(w[i] + " " + w[i + 1] + " " + w[i + 2]);
  for (const Owned& o : s.outputs) {
    auto rec = send::read_wallet_output(o.wallet_output);
    ASSERT_TRUE(rec);
    const Hash32 offset = xmr_tx::derivation_scalar(*xmr_tx::derivation(view->view, rec->tx_public), rec->index);
    Hash32 b{};
    std::memcpy(b.data(), keys_->spend.data(), 32);
    const Hash32 x = xmr_tx::group::sc_add(b, offset);
    for (const Hash32& k : {offset, x, xmr_tx::commitment_mask(offset)})
      for (auto& f : testing::forms_of(ByteView(k))) secrets.push_back(f);
  }
  std::size_t spent = 0;
  for (const Owned& o : s.outputs)
    if (o.spent && o.spent->tx == sent->tx_id) ++spent;
  EXPECT_EQ(spent, 1u) << "the send went through";
  for (const std::string& t : texts)
    for (const std::string& secret : secrets)
      EXPECT_EQ(t.find(secret), std::string::npos) << secret << " in " << t.substr(0, 200);
}

// After a run of new blocks, the newest outputs of a small regtest chain are
// nearly all miners', which stay locked for 60 blocks; the one node, honest,
// calls them locked. Each payment still gets its ring at the first try, with
// no go-ahead needed afterwards. Last in the suite: it mines.
TEST_F(PaymentDecoysInterop, MinersLockedOutputsAfterNewBlocksDoNotStopTheFirstTry) {
  ASSERT_TRUE(node_->generate(59)) << node_->last_error;
  ScanState base = *scanned_;
  scan_to_tip(base);
  const auto view = view_pair_from_keys(*keys_);
  ASSERT_TRUE(view);
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScanState s = base;
    SeededRandom rng(seed);
    auto plan = send::prepare_payment(s, MoneroNodeSet{*own_}, *view, kXmr / 10, kLowFee, rng);
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_EQ(plan->inputs.size(), 1u);
    EXPECT_EQ(plan->inputs[0].ring.size(), send::kPaymentRing);
    for (const Owned& o : s.outputs) EXPECT_EQ(o.ring_tries, 0);
  }
}

}  // namespace
}  // namespace solvenby::xmr
