// The block scan against Debian's monerod on regtest, judged by Debian's
// monero-wallet-rpc: the chain pays our keys by mining (regtest takes the
// main network's address bytes) and by a sender wallet's payments to our
// primary address and subaddresses, with and without additional transaction
// keys and with several outputs in one transaction; a wallet restored from
// our keys spends one of them. Our scan must find exactly the restored
// wallet's outputs, with its amounts, subaddresses, key images, spent flags
// and balance. Then the daemon's chain is cut back and mined on another
// branch, and the scan follows it to the same state as a fresh scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "common/hex.h"
#include "consensus/testing/daemon_harness.h"
#include "monero_daemon_rpc/testing/scripted_daemon.h"
#include "xmr/address.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"
#include "xmr/scan/block_scan.h"
#include "xmr/testing/operator_proxy.h"

namespace solvenby::xmr {
namespace {

using daemon_harness::Json;
using daemon_harness::Monerod;
using daemon_harness::WalletRpc;
using scan::ScanProgress;

// One XMR in atomic units, 10^12. Tenths of it are whole numbers, so 7 * kXmr / 10 is exactly
// 700,000,000,000.
constexpr std::uint64_t kXmr = 1'000'000'000'000ull;

// Expects the 64 hex digits of a block hash as the daemon writes them.
Hash32 hash_of(const std::string& hex_text) {
  Hash32 h{};
  hex::decode_into(hex_text, h);
  return h;
}

// Fixed keys, so the chain pays the same addresses in every run. The bytes go from 0x40 in steps
// of 3 up to 0x40 + 93 = 157, without wrapping.
MoneroKeys our_keys() {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x40 + 3 * i);
  return *keys_from_bip32_key(Secret(ByteView(k)));
}

// (tx hash, index in tx) -> what a wallet knows of the output.
struct Seen {
  // The global index is the output's place among the chain's outputs, not its place in the
  // transaction; the latter is part of the map's key.
  std::uint64_t amount = 0, global_index = 0;
  std::uint32_t major = 0, minor = 0;
  std::string key_image;
  bool spent = false;
  // Compares every field, so one comparison of two maps covers amounts, indexes, subaddresses, key
  // images and spent flags at once.
  bool operator==(const Seen&) const = default;
};
using Outputs = std::map<std::pair<std::string, std::uint64_t>, Seen>;

// Being sorted by transaction and index, the map leaves out of the comparison the order in which
// the scan found the outputs. What the scan knows about a spend is reduced to a flag, since the
// wallet reports no more than that.
Outputs ours(const ScanState& s) {
  Outputs out;
  for (const Owned& o : s.outputs)
    out[{hex::encode(o.tx), o.index}] = {o.amount, o.global_index, o.major, o.minor,
                                          hex::encode(o.key_image), o.spent.has_value()};
  return out;
}

// The daemon, wallets and keys are made once for the whole suite because mining and paying are
// slow. Every test starts its own ScanState at block 0, so the branch one test mines is simply the
// chain the next one reads.
class BlockScanInterop : public ::testing::Test {
 protected:
  // Failures are kept in error_ for SetUp to report before each test. A program that isn't found
  // leaves node_ null instead, which SetUp treats as not installed.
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
    restored_ = new WalletRpc;
    keys_ = new MoneroKeys(our_keys());
    auto pair = view_pair_from_keys(*keys_);
    const std::string primary = *address_string(*pair, MoneroNetwork::Mainnet, 0, 0);
    std::optional<Json> from;
    if (!sender_->start(*wallet_program, node_->port()) ||
        !sender_->call("create_wallet", Json{{"filename", "s"}, {"language", "English"}}) ||
        !(from = sender_->call("get_address", Json{{"account_index", 0}}))) {
      error_ = "sender: " + sender_->last_error + "\n" + sender_->logs();
      return;
    }
    sender_address_ = (*from)["address"];
    // Gives a bool, as pay does, so the steps below can be chained with || and stop at the first
    // that fails.
    auto mine = [&](int n, const std::string& to) {
      return node_->call("generateblocks", Json{{"amount_of_blocks", n}, {"wallet_address", to}}).has_value();
    };
    auto sub = [&](std::uint32_t i) { return *address_string(*pair, MoneroNetwork::Mainnet, 0, i); };
    auto pay_from = [&](WalletRpc& wallet, const Json& destinations) { return wallet.pay(*node_, destinations); };
    auto pay = [&](const Json& destinations) { return pay_from(*sender_, destinations); };
    auto dest = [](std::uint64_t amount, const std::string& a) { return Json{{"amount", amount}, {"address", a}}; };
    // Coinbase outputs unlock after 60 blocks, so the 90 blocks leave the sender about 30 to spend
    // and also free the three that pay us. The 12 blocks at the end take in the payments and pass
    // the ten for which an ordinary output stays locked.
    if (!mine(3, primary) || !mine(90, sender_address_) ||
        !pay(Json::array({dest(kXmr, primary)})) ||                 // the main key only
        !pay(Json::array({dest(7 * kXmr / 10, sub(1))})) ||         // one subaddress: R = rD
        !pay(Json::array({dest(2 * kXmr / 10, primary), dest(3 * kXmr / 10, sub(2)),
                          dest(4 * kXmr / 10, sub(3))})) ||         // additional keys
        !mine(12, sender_address_)) {
      error_ = "payments: " + sender_->last_error + node_->last_error + "\n" + sender_->logs();
      return;
    }
    // The restored wallet gets our own spend and view keys, so it owns exactly what our scan
    // should find and can serve as judge.
    auto hex_keys = seed_pair_encode(*keys_);
    // Restoring from height 0 lets the wallet see the coinbase of the first blocks. Its payment
    // leaves a spent output and a change output to compare. The 70 blocks on top bury that payment
    // deeper than the 30 blocks a later test cuts off.
    if (!restored_->start(*wallet_program, node_->port()) ||
        !restored_->call("generate_from_keys",
                         Json{{"filename", "r"}, {"address", primary},
                              {"spendkey", std::string(hex_keys->first.text())},
                              {"viewkey", std::string(hex_keys->second.text())},
                              {"password", ""}, {"restore_height", 0}}) ||
        !pay_from(*restored_, Json::array({dest(kXmr / 2, sender_address_)})) ||
        !mine(70, sender_address_)) {
      error_ = "restored wallet: " + restored_->last_error + node_->last_error + "\n" + restored_->logs();
      return;
    }
    // The hash of block 0 is handed to every node the tests make, those behind a proxy included.
    auto g = node_->call("on_get_block_hash", Json::array({0}));
    if (g) genesis_ = hash_of(g->get<std::string>());
  }
  // The wallets go before the daemon they talk to. After an early return from the set-up some
  // pointers are still null, which delete accepts.
  static void TearDownTestSuite() {
    delete restored_;
    delete sender_;
    delete node_;
    delete keys_;
    restored_ = sender_ = nullptr;
    node_ = nullptr;
    keys_ = nullptr;
  }
  void SetUp() override {
    // Both checks must come before nodes_ is filled, since that reads the address through node_.
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(node_ != nullptr, "monerod or monero-wallet-rpc is not installed (Debian package monero)");
    ASSERT_TRUE(error_.empty()) << error_;
    nodes_ = {std::make_shared<MoneroDaemonNode>("your own node", true, transport::make(node_->url()), genesis_)};
  }

  // Steps until up to date (a bounded number of steps).
  void scan_to_tip(ScanState& s, scan::ScannerCache* cache = nullptr, std::vector<scan::ScanProgress>* seen = nullptr) {
    // The bound makes a scan that never reports being up to date fail the test instead of hanging
    // it; 200 steps are ample for a chain of under 200 blocks.
    for (int i = 0; i < 200; ++i) {
      auto r = scan::scan_blocks(s, *keys_, nodes_, cache);
      // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
      // stop as well.
      ASSERT_TRUE(r) << r.error().message();
      if (seen) seen->push_back(*r);
      if (r->kind == scan::ScanProgress::Kind::UpToDate) return;
    }
    FAIL() << "the scan did not reach the tip";
  }

  // Refreshes first, so the wallet has read up to the daemon's tip, and asks for all transfers,
  // because spent outputs belong in the comparison too.
  Outputs theirs() {
    (void)restored_->call("refresh", Json::object());
    auto t = restored_->call("incoming_transfers", Json{{"transfer_type", "all"}, {"account_index", 0}});
    EXPECT_TRUE(t) << restored_->last_error;
    Outputs out;
    if (!t || !t->contains("transfers")) return out;
    for (const Json& x : (*t)["transfers"]) {
      // incoming_transfers has no index in the transaction; find it by the
      // global index among the transaction's output indexes.
      auto tx = node_->route("/get_transactions", Json{{"txs_hashes", Json::array({x["tx_hash"]})}});
      // For example, with output indexes 500, 501 and 502 and a global index of 501, the output is
      // number 1 of its transaction.
      std::uint64_t index = 0;
      const auto& idx = (*tx)["txs"][0]["output_indices"];
      for (std::size_t i = 0; i < idx.size(); ++i)
        if (idx[i] == x["global_index"]) index = i;
      out[{x["tx_hash"].get<std::string>(), index}] = {
          x["amount"].get<std::uint64_t>(), x["global_index"].get<std::uint64_t>(),
          x["subaddr_index"]["major"].get<std::uint32_t>(), x["subaddr_index"]["minor"].get<std::uint32_t>(),
          x["key_image"].get<std::string>(), x["spent"].get<bool>()};
    }
    return out;
  }

  static Monerod* node_;
  static WalletRpc* sender_;
  static WalletRpc* restored_;
  static MoneroKeys* keys_;
  static std::string sender_address_;
  // Empty as long as the set-up went through; otherwise the text with which every test of the
  // suite fails.
  static std::string error_;
  static Hash32 genesis_;
  // Made anew for each test and holding one node, marked as the user's own, which the scan accepts
  // without a second operator.
  MoneroNodeSet nodes_;
};
Monerod* BlockScanInterop::node_ = nullptr;
WalletRpc* BlockScanInterop::sender_ = nullptr;
WalletRpc* BlockScanInterop::restored_ = nullptr;
MoneroKeys* BlockScanInterop::keys_ = nullptr;
std::string BlockScanInterop::sender_address_;
std::string BlockScanInterop::error_;
Hash32 BlockScanInterop::genesis_{};

// At least nine outputs are due: three coinbase, 1 + 1 + 3 from the payments, and the change.
// Spent ones stay in both maps, so the restored wallet's own payment doesn't lower the count.
TEST_F(BlockScanInterop, OutputsKeyImagesAndBalancesEqualTheRestoredWallet) {
  ScanState s = ScanState::fresh(0);
  scan::ScannerCache cache;
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s, &cache));
  const Outputs mine = ours(s), wallet = theirs();
  EXPECT_EQ(mine, wallet);
  // Coinbase, the three payments' five outputs and the change come back.
  EXPECT_GE(mine.size(), 9u);
  // Coinbase, payments to the primary address and change fall under index 0; 1 to 3 are the
  // subaddresses paid in the set-up. A subaddress the scan overlooked would be missing from this
  // set.
  std::set<std::uint32_t> minors;
  for (const auto& [k, v] : mine) minors.insert(v.minor);
  EXPECT_EQ(minors, (std::set<std::uint32_t>{0, 1, 2, 3}));

  auto b = restored_->call("get_balance", Json{{"account_index", 0}});
  ASSERT_TRUE(b) << restored_->last_error;
  // The wallet's balance includes what is still locked, so it is compared with the sum of our two
  // amounts, and its unlocked balance with the spendable part alone.
  const Balances ours_now = s.balances();
  EXPECT_EQ(ours_now.spendable + ours_now.locked, (*b)["balance"].get<std::uint64_t>());
  EXPECT_EQ(ours_now.spendable, (*b)["unlocked_balance"].get<std::uint64_t>());
}

TEST_F(BlockScanInterop, ACutBackAndReminedChainEndsAsAFreshScanOfIt) {
  ScanState s = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s));
  // Cutting 30 blocks and mining 35 puts the new tip five blocks above the old one, so the scan
  // meets a longer branch whose last blocks differ from those it has read.
  ASSERT_TRUE(node_->route("/pop_blocks", Json{{"nblocks", 30}})) << node_->last_error;
  ASSERT_TRUE(node_->call("generateblocks", Json{{"amount_of_blocks", 35}, {"wallet_address", sender_address_}}));
  // The steps are recorded to show that the scan really went back; equal end states alone would
  // not prove it.
  std::vector<scan::ScanProgress> steps;
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(s, nullptr, &steps));
  EXPECT_TRUE(std::any_of(steps.begin(), steps.end(),
                          [](const auto& p) { return p.kind == scan::ScanProgress::Kind::SteppedBack; }));
  ScanState fresh = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(fresh));
  EXPECT_EQ(ours(s), ours(fresh));
  // Beyond the outputs, the place from which the next scan goes on must agree too: the next block,
  // the RingCT count and the newest block remembered.
  EXPECT_EQ(s.next, fresh.next);
  EXPECT_EQ(s.next_ringct, fresh.next_ringct);
  EXPECT_EQ(s.recent.back(), fresh.recent.back());
}

using Proxy = testing::OperatorProxy;

// All the proxies stand before the same daemon, so honest answers agree and the cases differ just
// in how many operators respond.
TEST_F(BlockScanInterop, OperatorsInFrontOfTheDaemon) {
  ScanState own = ScanState::fresh(0);
  ASSERT_NO_FATAL_FAILURE(scan_to_tip(own));
  const Proxy a(node_->port()), b(node_->port()), slow(node_->port(), Proxy::Mode::Stall);
  // Unlike scan_to_tip this hands a failure back to the caller, because some cases expect one. The
  // value r starts with is replaced in the first pass.
  auto scan_with = [&](const MoneroNodeSet& set, ScanState& s) -> Result<ScanProgress, XmrScanError> {
    Result<ScanProgress, XmrScanError> r = std::unexpected(XmrScanError::of(XmrScanError::Kind::Disagree));
    for (int i = 0; i < 200; ++i) {
      r = scan::scan_blocks(s, *keys_, set);
      if (!r || r->kind == scan::ScanProgress::Kind::UpToDate) break;
    }
    return r;
  };
  struct Case {
    const char* name;
    MoneroNodeSet nodes;
    std::string error;  // empty: the scan ends as the own node's
  };
  // Operators are told apart by label, not by address: two proxies both labelled "a" count as one,
  // hence 1 of 2. A stalled operator doesn't count either, so it does no harm beside two honest
  // ones but leaves a single honest one short.
  const std::vector<Case> cases = {
      {"two honest operators", {a.node("a", genesis_), b.node("b", genesis_)}, ""},
      {"a stalled operator beside two honest ones",
       {slow.node("s", genesis_), a.node("a", genesis_), b.node("b", genesis_)}, ""},
      {"one operator behind two proxies", {a.node("a", genesis_), b.node("a", genesis_)},
       "not enough Monero nodes answered (1 of 2 needed)"},
      {"a stalled operator beside one honest", {slow.node("s", genesis_), a.node("a", genesis_)},
       "not enough Monero nodes answered (1 of 2 needed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanState s = ScanState::fresh(0);
    auto r = scan_with(c.nodes, s);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(ours(s), ours(own));
      EXPECT_EQ(s.next, own.next);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      // A scan refused for want of answers must leave the state untouched, so a later attempt can
      // start from the same place.
      EXPECT_EQ(s, ScanState::fresh(0));
    }
  }
}

}  // namespace
}  // namespace solvenby::xmr
