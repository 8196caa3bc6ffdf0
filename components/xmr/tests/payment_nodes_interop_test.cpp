// The payment side of the node set against Debian's monerod on regtest: two
// daemons linked to each other on loopback (each connects only to the
// other) serve one chain, and a third, offline, mines a chain of its own.
// Operators are loopback proxies in front of them. What the node calls
// read (fee estimate, output distribution, outputs, send) matches the
// daemon's own JSON; two honest operators agree on the fee and the decoy
// data, and a payment handed to one reaches the other's pool; an operator
// that changes a distribution entry, a commitment or a key, serves another
// chain, inflates the fee or stalls is refused with its kind. Last, a scan
// and the payment-side calls run with the process's output captured, and no
// key of the wallet appears in it, in any error text or in any request the
// nodes saw.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/hex.h"
#include "common/testing/eventually.h"
#include "consensus/testing/daemon_harness.h"
#include "xmr/address.h"
#include "xmr/monero_keys.h"
#include "xmr/scan/block_scan.h"
#include "xmr/seed_words.h"
#include "xmr/send/decoy_source.h"
#include "xmr/send/fee_quote.h"
#include "xmr/testing/operator_proxy.h"
#include "xmr/testing/secret_texts.h"
#include "xmr_tx/monero_base58.h"
#include "xmr_tx/monero_scan.h"

namespace solvenby::xmr {
namespace {

using daemon_harness::Json;
using daemon_harness::Monerod;
using daemon_harness::WalletRpc;
using monero_daemon_rpc::DaemonTransportError;
using monero_daemon_rpc::FeePriority;
using monero_daemon_rpc::HeightRange;
using monero_daemon_rpc::OutputKeys;
using monero_daemon_rpc::testing::ScriptedRequest;
using send::XmrDecoySource;
using testing::CapturedOutput;
using testing::forms_of;
using testing::OperatorProxy;
using Outs = std::vector<std::optional<OutputKeys>>;

constexpr std::uint64_t kXmr = 1'000'000'000'000ull;

Hash32 hash_of(const std::string& hex_text) {
  Hash32 h{};
  hex::decode_into(hex_text, h);
  return h;
}

MoneroKeys our_keys() {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x91 + 7 * i);
  return *keys_from_bip32_key(Secret(ByteView(k)));
}

// Epee's varint at `at`: its value and its length.
std::pair<std::uint64_t, std::size_t> epee_varint(const std::string& b, std::size_t at) {
  const std::size_t len = std::size_t{1} << (static_cast<std::uint8_t>(b[at]) & 3);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < len; ++i) v |= std::uint64_t{static_cast<std::uint8_t>(b[at + i])} << (8 * i);
  return {v >> 2, len};
}

// The places of each string field `name` in an epee answer: where its
// bytes begin and how many there are.
std::vector<std::pair<std::size_t, std::size_t>> string_fields(const std::string& b, const std::string& name) {
  const std::string tag = std::string(1, static_cast<char>(name.size())) + name + "\x0a";
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t at = b.find(tag); at != std::string::npos; at = b.find(tag, at + 1)) {
    const auto [n, len] = epee_varint(b, at + tag.size());
    out.emplace_back(at + tag.size() + len, n);
  }
  return out;
}

// Lying operators' rewrites of the daemon's answers.
std::string last_distribution_entry_plus_one(const ScriptedRequest& r, std::string body) {
  if (r.path != "/get_output_distribution.bin") return body;
  for (auto [at, n] : string_fields(body, "distribution")) {
    if (n >= 8) body[at + n - 8] = static_cast<char>(body[at + n - 8] + 1);
  }
  return body;
}
OperatorProxy::Rewrite swap_first_two(const std::string& field) {
  return [field](const ScriptedRequest& r, std::string body) {
    if (r.path != "/get_outs.bin") return body;
    const auto f = string_fields(body, field);
    if (f.size() >= 2 && f[0].second == 32 && f[1].second == 32) {
      const std::string first = body.substr(f[0].first, 32);
      body.replace(f[0].first, 32, body.substr(f[1].first, 32));
      body.replace(f[1].first, 32, first);
    }
    return body;
  };
}
std::string fee_times_three(const ScriptedRequest& r, std::string body) {
  if (r.path != "/json_rpc" || r.body.find("get_fee_estimate") == std::string::npos) return body;
  Json j = Json::parse(body);
  auto& res = j["result"];
  res["fee"] = res["fee"].get<std::uint64_t>() * 3;
  if (res.contains("fees")) {
    for (auto& f : res["fees"]) f = f.get<std::uint64_t>() * 3;
  }
  return j.dump();
}

class PaymentNodesInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto program = daemon_harness::find_program("monerod");
    auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
    if (!program || !wallet_program) return;
    a_ = new Monerod;
    b_ = new Monerod;
    c_ = new Monerod;
    // b dials a, once a listens on its peer port.
    a_->link(0);
    for (Monerod* m : {a_, b_, c_}) {
      if (m == b_) b_->link(a_->p2p_port());
      if (!m->start(*program)) {
        error_ = m->start_error;
        return;
      }
    }
    keys_ = new MoneroKeys(our_keys());
    const std::string primary = *address_string(*view_pair_from_keys(*keys_), MoneroNetwork::Mainnet, 0, 0);
    wallet_ = new WalletRpc;
    std::optional<Json> from;
    if (!wallet_->start(*wallet_program, a_->port()) ||
        !wallet_->call("create_wallet", Json{{"filename", "w"}, {"language", "English"}}) ||
        !(from = wallet_->call("get_address", Json{{"account_index", 0}}))) {
      error_ = "wallet: " + wallet_->last_error + "\n" + wallet_->logs();
      return;
    }
    const std::string sender = (*from)["address"];
    auto mine = [&](Monerod* m, int n, const std::string& to) {
      return m->call("generateblocks", Json{{"amount_of_blocks", n}, {"wallet_address", to}}).has_value();
    };
    if (!mine(a_, 3, primary) || !mine(a_, 100, sender) || !mine(c_, 110, Monerod::kAddress)) {
      error_ = "mining: " + a_->last_error + c_->last_error;
      return;
    }
    // A payment to us, signed by the wallet and kept back: the tests hand
    // it to the nodes themselves.
    if (!wallet_->caught_up(*a_)) {
      error_ = "wallet: " + wallet_->last_error + "\n" + wallet_->logs();
      return;
    }
    auto paid = wallet_->call("transfer", Json{{"destinations", Json::array({Json{{"amount", kXmr}, {"address", primary}}})},
                                               {"do_not_relay", true},
                                               {"get_tx_hex", true}});
    if (!paid) {
      error_ = "payment: " + wallet_->last_error + "\n" + wallet_->logs();
      return;
    }
    payment_ = new Bytes(hex::decode((*paid)["tx_blob"].get<std::string>()).value_or(Bytes{}));
    payment_hash_ = hash_of((*paid)["tx_hash"]);
    auto g = a_->call("on_get_block_hash", Json::array({0}));
    if (g) genesis_ = hash_of(g->get<std::string>());
    auto h = a_->route("/get_height", Json::object());
    tip_ = h ? (*h)["height"].get<std::uint64_t>() - 1 : 0;
    const bool synced = common_testing::eventually(
        [&] {
          auto hb = b_->route("/get_height", Json::object());
          return hb && (*hb)["height"].get<std::uint64_t>() == tip_ + 1;
        },
        std::chrono::seconds(60));
    if (!synced) error_ = "the linked daemon did not catch up\n" + b_->logs();
  }
  static void TearDownTestSuite() {
    delete wallet_;
    delete a_;
    delete b_;
    delete c_;
    delete keys_;
    delete payment_;
    wallet_ = nullptr;
    a_ = b_ = c_ = nullptr;
    keys_ = nullptr;
    payment_ = nullptr;
  }
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(a_ != nullptr, "monerod or monero-wallet-rpc is not installed (Debian package monero)");
    ASSERT_TRUE(error_.empty()) << error_;
  }
  static std::shared_ptr<MoneroDaemonNode> direct(const Monerod& m, std::string label, bool own) {
    return std::make_shared<MoneroDaemonNode>(std::move(label), own, transport::make(m.url()), genesis_);
  }
  // What the daemon itself says of the outputs at `indexes`.
  static Outs daemon_outs(Monerod& m, const std::vector<std::uint64_t>& indexes) {
    Json asked = Json::array();
    for (auto i : indexes) asked.push_back(Json{{"amount", 0}, {"index", i}});
    const Json j = *m.route("/get_outs", Json{{"outputs", asked}, {"get_txid", true}});
    Outs out;
    for (const Json& o : j["outs"]) {
      if (!o["unlocked"].get<bool>()) {
        out.emplace_back();
        continue;
      }
      OutputKeys k;
      hex::decode_into(o["key"].get<std::string>(), k.key);
      hex::decode_into(o["mask"].get<std::string>(), k.commitment);
      out.push_back(k);
    }
    return out;
  }
  static std::vector<std::uint64_t> daemon_distribution(Monerod& m, std::uint64_t to) {
    const Json j = *m.call("get_output_distribution",
                           Json{{"amounts", Json::array({0})}, {"cumulative", true}, {"from_height", 0}, {"to_height", to}, {"binary", false}});
    EXPECT_EQ(j["distributions"][0]["start_height"].get<std::uint64_t>(), 0u);
    return j["distributions"][0]["distribution"].get<std::vector<std::uint64_t>>();
  }

  // The number of RingCT outputs on the chain.
  static std::uint64_t outputs() { return daemon_distribution(*a_, tip_).back(); }

  static Monerod *a_, *b_, *c_;
  static WalletRpc* wallet_;
  static MoneroKeys* keys_;
  static Bytes* payment_;
  static Hash32 payment_hash_;
  static Hash32 genesis_;
  static std::uint64_t tip_;
  static std::string error_;
};
Monerod* PaymentNodesInterop::a_ = nullptr;
Monerod* PaymentNodesInterop::b_ = nullptr;
Monerod* PaymentNodesInterop::c_ = nullptr;
WalletRpc* PaymentNodesInterop::wallet_ = nullptr;
MoneroKeys* PaymentNodesInterop::keys_ = nullptr;
Bytes* PaymentNodesInterop::payment_ = nullptr;
Hash32 PaymentNodesInterop::payment_hash_{};
Hash32 PaymentNodesInterop::genesis_{};
std::uint64_t PaymentNodesInterop::tip_ = 0;
std::string PaymentNodesInterop::error_;

const std::vector<std::uint64_t> kOld = {2, 9, 20, 33, 41};  // unlocked long ago

TEST_F(PaymentNodesInterop, NodeCallsReadWhatTheDaemonSays) {
  auto own = direct(*a_, "your own node", true);
  auto fee = own->fee_estimate(FeePriority{});
  ASSERT_TRUE(fee) << fee.error().message();
  const Json f = *a_->call("get_fee_estimate", Json{{"grace_blocks", 10}});
  EXPECT_EQ(*fee, f.contains("fees") ? f["fees"][1].get<std::uint64_t>() : f["fee"].get<std::uint64_t>() * 5);

  for (std::uint64_t to : {std::uint64_t{0}, std::uint64_t{50}, tip_}) {
    SCOPED_TRACE(to);
    auto d = own->output_distribution(to);
    ASSERT_TRUE(d) << d.error().message();
    auto want = daemon_distribution(*a_, std::max<std::uint64_t>(to, 1));
    if (to == 0) want.pop_back();
    EXPECT_EQ(*d, want);
  }

  // Old outputs, and the newest, whose coinbase lock still holds.
  std::vector<std::uint64_t> indexes = kOld;
  for (std::uint64_t i = outputs() - 4; i < outputs(); ++i) indexes.push_back(i);
  auto outs = own->get_outs(indexes, {});
  ASSERT_TRUE(outs) << outs.error().message();
  EXPECT_EQ(*outs, daemon_outs(*a_, indexes));
  EXPECT_TRUE((*outs)[0].has_value());
  EXPECT_FALSE(outs->back().has_value());

  const Bytes junk = {0x02, 0x00, 0x01, 0x02, 0x00, 0x01};
  auto refused = own->send_raw_transaction(junk);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, XmrNodeError::Kind::Refused);
  const Json j = *a_->route("/send_raw_transaction", Json{{"tx_as_hex", hex::encode(junk)}, {"do_sanity_checks", false}});
  EXPECT_EQ(refused.error().message(), "the Monero node refused the payment (" + j["reason"].get<std::string>() + ")");

  // A daemon that is gone: every call is Unreachable, nothing is kept.
  const port_testing::RefusingPort nowhere;
  auto gone = std::make_shared<MoneroDaemonNode>(
      "gone", false, transport::make("http://127.0.0.1:" + std::to_string(nowhere.port())), genesis_);
  auto sent = gone->send_raw_transaction(junk);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, XmrNodeError::Kind::Unreachable);
  EXPECT_TRUE(sent.error().message().starts_with("the Monero node couldn't be reached or answered badly (")) << sent.error().message();
  EXPECT_FALSE(gone->fee_estimate(FeePriority{}));
  EXPECT_FALSE(gone->output_distribution(10));
  EXPECT_FALSE(gone->get_outs(kOld, {}));
}

TEST_F(PaymentNodesInterop, TwoHonestOperatorsAgreeAndAPaymentReachesBoth) {
  const OperatorProxy pa(a_->port()), pb(b_->port());
  const MoneroNodeSet set{pa.node("a", genesis_), pb.node("b", genesis_)};
  auto quote = send::query_nodes(set, FeePriority{});
  ASSERT_TRUE(quote) << quote.error().message();
  // Regtest's estimate lies above the cap, which the quote says; the rate
  // is cut down no further than the daemon's floor (its lowest priority).
  const std::uint64_t rate = *direct(*a_, "x", false)->fee_estimate(FeePriority{});
  const std::uint64_t floor = *direct(*a_, "x", false)->fee_estimate(FeePriority{FeePriority::Kind::Unimportant, 0});
  EXPECT_EQ(quote->fee_per_weight, std::min(rate, std::max(floor, send::kMaxFeePerWeight)));
  EXPECT_EQ(quote->fee_capped, rate > std::max(floor, send::kMaxFeePerWeight));

  XmrDecoySource source(set[0], set[1], tip_);
  auto d = source.output_distribution(HeightRange::below(tip_ + 1));
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(*d, daemon_distribution(*b_, tip_));
  source.attempt() = true;
  const bool first = source.take_first_request();
  auto o = source.unlocked_outputs(kOld, first);
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(*o, daemon_outs(*b_, kOld));
  // The newest outputs are honestly locked, a miner's for 60 blocks: the
  // first request may call them locked, since the distribution places them
  // in blocks that lock still holds.
  std::vector<std::uint64_t> recent;
  for (std::uint64_t i = outputs() - 4; i < outputs(); ++i) recent.push_back(i);
  source.attempt() = true;
  auto newest = source.unlocked_outputs(recent, source.take_first_request());
  ASSERT_TRUE(newest) << newest.error().display();
  EXPECT_EQ(*newest, daemon_outs(*b_, recent));
  EXPECT_GE(std::count(newest->begin(), newest->end(), std::nullopt), 3);

  // Handed to one operator, the payment reaches the other's pool.
  ASSERT_FALSE(payment_->empty());
  auto sent = set[0]->send_raw_transaction(*payment_);
  ASSERT_TRUE(sent) << sent.error().message();
  auto other = direct(*b_, "b", false);
  EXPECT_TRUE(common_testing::eventually(
      [&] {
        auto known = other->get_transactions(payment_hash_);
        return known && *known;
      },
      std::chrono::seconds(60)))
      << b_->logs();
}

TEST_F(PaymentNodesInterop, LyingOperatorsAreRefusedWithTheirKind) {
  const OperatorProxy honest(a_->port());
  const auto a = honest.node("a", genesis_);
  const std::string differ_outs = "invalid node (the operators' outputs differ)";
  const std::string stalled = "interface error (the Monero node couldn't be reached or answered badly (";
  struct Case {
    const char* name;
    int port;
    OperatorProxy::Mode mode;
    OperatorProxy::Rewrite rewrite;
    std::string fee, distribution, outputs;  // "ok", the failure, or its start
  };
  const std::string disagree = "Monero nodes disagree about what a payment needs, so nothing was signed";
  const std::vector<Case> cases = {
      {"honest, the linked daemon", b_->port(), OperatorProxy::Mode::Forward, {}, "ok", "ok", "ok"},
      {"one distribution entry changed", b_->port(), OperatorProxy::Mode::Forward, last_distribution_entry_plus_one,
       "ok", "invalid node (the operators' output distributions differ)", "ok"},
      {"two commitments swapped", b_->port(), OperatorProxy::Mode::Forward, swap_first_two("mask"), "ok", "ok",
       differ_outs},
      {"two keys swapped", b_->port(), OperatorProxy::Mode::Forward, swap_first_two("key"), "ok", "ok", differ_outs},
      {"the fee three times over", b_->port(), OperatorProxy::Mode::Forward, fee_times_three, disagree, "ok", "ok"},
      // Another chain with as many outputs per block: its distribution
      // matches, its outputs do not.
      {"another chain", c_->port(), OperatorProxy::Mode::Forward, {}, "ok", "ok", differ_outs},
      {"stalled", b_->port(), OperatorProxy::Mode::Stall, {}, "not enough Monero nodes answered (fee)", stalled,
       stalled},
  };
  auto text = [](const auto& r) -> std::string {
    if (r) return "ok";
    if constexpr (requires { r.error().display(); }) {
      return r.error().display();
    } else {
      return r.error().message();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OperatorProxy liar(c.port, c.mode, c.rewrite);
    const MoneroNodeSet set{a, liar.node("b", genesis_)};
    EXPECT_TRUE(text(send::query_nodes(set, FeePriority{})).starts_with(c.fee)) << text(send::query_nodes(set, FeePriority{}));
    XmrDecoySource source(set[0], set[1], tip_);
    const auto d = source.output_distribution(HeightRange::below(tip_ + 1));
    EXPECT_TRUE(text(d).starts_with(c.distribution)) << text(d);
    const auto o = source.unlocked_outputs(kOld, false);
    EXPECT_TRUE(text(o).starts_with(c.outputs)) << text(o);
    // As the payment reports a refused decoy source: a lie is a
    // disagreement, a stall too few nodes.
    const auto want = c.mode == OperatorProxy::Mode::Stall ? send::XmrSendError::Kind::Nodes
                                                            : send::XmrSendError::Kind::NodesDisagree;
    if (!d) {
      EXPECT_EQ(send::send_error_of_decoys(d.error()).kind, want);
    }
    if (!o) {
      EXPECT_EQ(send::send_error_of_decoys(o.error()).kind, want);
    }
  }
}

TEST_F(PaymentNodesInterop, AnotherChainsHashesStopTheScan) {
  const OperatorProxy honest(a_->port()), other(c_->port());
  const MoneroNodeSet set{honest.node("a", genesis_), other.node("c", genesis_)};
  ScanState s = ScanState::fresh(0);
  auto r = scan::scan_blocks(s, *keys_, set);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Monero nodes disagree about the chain, so nothing new is shown");
  EXPECT_EQ(s, ScanState::fresh(0));
}

TEST_F(PaymentNodesInterop, NoKeyReachesAnyTextOrNode) {
  const OperatorProxy pa(a_->port()), pb(b_->port()), liar(b_->port(), OperatorProxy::Mode::Forward, swap_first_two("key"));
  std::vector<std::string> texts;
  CapturedOutput captured;
  // A scan by the own node, then the payment side, honest and refused.
  const MoneroNodeSet own{direct(*a_, "your own node", true)};
  ScanState s = ScanState::fresh(0);
  for (int i = 0; i < 50; ++i) {
    auto r = scan::scan_blocks(s, *keys_, own);
    if (!r) {
      texts.push_back(r.error().message());
      break;
    }
    if (r->kind == scan::ScanProgress::Kind::UpToDate) break;
  }
  auto lied = scan::scan_blocks(s, *keys_, MoneroNodeSet{pa.node("a", genesis_), pa.node("a", genesis_)});
  if (!lied) texts.push_back(lied.error().message());
  auto quote = send::query_nodes(MoneroNodeSet{pa.node("a", genesis_), pb.node("b", genesis_)}, FeePriority{});
  if (!quote) texts.push_back(quote.error().message());
  std::vector<std::uint64_t> ours;
  for (const Owned& o : s.outputs) ours.push_back(o.global_index);
  ours.insert(ours.end(), kOld.begin(), kOld.end());
  for (const auto* b : {&pb, &liar}) {
    XmrDecoySource source(pa.node("a", genesis_), b->node("b", genesis_), tip_);
    source.attempt() = true;
    if (auto d = source.output_distribution(HeightRange::below(tip_ + 1)); !d) texts.push_back(d.error().display());
    if (auto o = source.unlocked_outputs(ours, source.take_first_request()); !o) {
      texts.push_back(o.error().display());
      texts.push_back(send::send_error_of_decoys(o.error()).message());
    }
  }
  texts.push_back(captured.finish());
  ASSERT_FALSE(s.outputs.empty());
  EXPECT_GE(texts.size(), 3u);  // the refusals are there to be searched
  for (const auto* p : {&pa, &pb, &liar}) {
    for (const auto& r : p->daemon.requests()) texts.push_back(r.path + " " + r.body);
  }

  // The secrets: both keys, the 25 words, and each found output's one-time
  // key x = b + Hs(8aR || i) with its offset, each checked by its key image.
  std::vector<std::string> secrets;
  for (const Secret* k : {&keys_->spend, &keys_->view}) {
    for (auto& f : forms_of(k->view())) secrets.push_back(f);
  }
  auto words = keys_to_backup_words(keys_->spend.clone());
  ASSERT_TRUE(words);
  const std::string phrase(reinterpret_cast<const char*>(words->data()), words->size());
  std::vector<std::string> w;
  std::istringstream split(phrase);
  for (std::string x; split >> x;) w.push_back(x);
  ASSERT_EQ(w.size(), 25u);
  for (std::size_t i = 0; i + 3 <= w.size(); ++i) secrets.push_back(w[i] + " " + w[i + 1] + " " + w[i + 2]);
  std::size_t one_time = 0;
  for (const Owned& o : s.outputs) {
    Key32 r{};
    std::copy_n(o.wallet_output.begin(), 32, r.begin());
    auto der = xmr_tx::derivation(keys_->view, r);
    ASSERT_TRUE(der);
    Secret offset(ByteView(xmr_tx::derivation_scalar(*der, o.index)));
    Secret x(32);
    crypto_core_ed25519_scalar_add(x.data(), keys_->spend.data(), offset.data());
    if (xmr_tx::key_image(x, o.key) != o.key_image) continue;  // a subaddress's output
    ++one_time;
    for (const Secret* k : {&x, &offset}) {
      for (auto& f : forms_of(k->view())) secrets.push_back(f);
    }
  }
  EXPECT_GE(one_time, 3u);
  for (const std::string& t : texts) {
    for (const std::string& secret : secrets) EXPECT_EQ(t.find(secret), std::string::npos) << secret << " in " << t.substr(0, 200);
  }
}

}  // namespace
}  // namespace solvenby::xmr
