// The daemon client against Debian's monerod on regtest: every route of the
// client runs against the daemon, and what the client reads matches the
// daemon's own JSON for the same things (get_block, get_transactions,
// get_outs, get_output_distribution, get_fee_estimate). Debian's
// monero-wallet-rpc makes one real RingCT payment on the chain (its
// bulletproof+ and CLSAG proofs), so the readers and hashes of a spend are
// judged by the daemon too.
#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"
#include "common/testing/eventually.h"
#include "consensus/testing/daemon_harness.h"
#include "monero_daemon_rpc/client/chain_queries.h"
#include "monero_daemon_rpc/client/daemon_client.h"
#include "monero_daemon_rpc/client/outputs.h"
#include "monero_daemon_rpc/client/scan_blocks.h"
#include "monero_daemon_rpc/client/transactions.h"

namespace solvenby::monero_daemon_rpc {
namespace {

using daemon_harness::Json;
using daemon_harness::Monerod;

// The height of the last block, not the number of blocks: with the genesis block at height 0 the
// chain holds 101.
constexpr int kBlocks = 100;

xmr_tx::Hash32 hash_of(const std::string& hex_text) {
  xmr_tx::Hash32 h{};
  hex::decode_into(hex_text, h);
  return h;
}

using daemon_harness::WalletRpc;

// One daemon and one wallet serve the whole suite, because building the chain is slow; each test
// opens its own client. The tests leave the chain as it is, so they can run in any order. A new
// test that mines or pays would break the heights and hashes that the others expect.
class MonerodClient : public ::testing::Test {
 protected:
  // Nothing is asserted here. A missing monerod leaves `node_` null, and any later failure leaves
  // its text in `error_`; SetUp turns these into the outcome of each test.
  static void SetUpTestSuite() {
    auto program = daemon_harness::find_program("monerod");
    if (!program) return;
    node_ = new Monerod;
    if (!node_->start(*program)) {
      error_ = node_->start_error;
      return;
    }
    // The wallet's blocks first (its coinbase unlocks after 60), then one
    // payment mined into the last block.
    auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
    wallet_ = new WalletRpc;
    std::optional<Json> address;
    // The order matters: the wallet needs the running daemon's port, the account needs the wallet
    // process, and the address needs the account. The chain stops at the first failure, and
    // `address` is set only when all steps passed.
    if (!wallet_program || !wallet_->start(*wallet_program, node_->port()) ||
        !wallet_->call("create_wallet", Json{{"filename", "w"}, {"language", "English"}}) ||
        !(address = wallet_->call("get_address", Json{{"account_index", 0}}))) {
      error_ = "monero-wallet-rpc: " + wallet_->last_error + "\n" + wallet_->logs();
      return;
    }
    const std::string to = (*address)["address"];
    // 99 blocks pay the wallet, which leaves height 100 for the payment. With a lock of 60 blocks,
    // the miner outputs up to height 40 can be spent in that next block.
    if (!node_->call("generateblocks", Json{{"amount_of_blocks", kBlocks - 1}, {"wallet_address", to}})) {
      error_ = node_->last_error;
      return;
    }
    // One XMR in atomic units, sent back to the wallet's own address, so no second wallet is
    // needed.
    const std::optional<Json> paid = wallet_->transfer(
        *node_, Json{{"destinations", Json::array({Json{{"amount", 1'000'000'000'000ull}, {"address", to}}})}});
    // The wallet hands the payment to the daemon; it is mined once the
    // daemon's pool holds it.
    const auto pooled = [&] {
      auto pool = node_->route("/get_transaction_pool_hashes", Json::object());
      // A reply without the list counts as "not there yet", and the polling goes on.
      if (!pool || !pool->contains("tx_hashes")) return false;
      for (const Json& h : (*pool)["tx_hashes"])
        if (h == (*paid)["tx_hash"]) return true;
      return false;
    };
    // `paid` is tested first because `pooled` dereferences it. Mining comes last: a block made
    // before the daemon's pool holds the payment would not contain it.
    if (!paid || !common_testing::eventually(pooled, std::chrono::seconds(60)) ||
        !node_->mine_holding((*paid)["tx_hash"].get<std::string>())) {
      error_ = "payment: " + wallet_->last_error + node_->last_error + "\n" + wallet_->logs();
      return;
    }
    payment_ = hash_of((*paid)["tx_hash"]);
    // The genesis hash is asked from the daemon itself; SetUp passes it on as the network that the
    // client must find.
    auto g = node_->call("on_get_block_hash", Json::array({0}));
    if (g) genesis_ = hash_of(g->get<std::string>());
  }
  static void TearDownTestSuite() {
    // The wallet goes before the daemon it is connected to. Both pointers may be null when the
    // setup stopped early, which delete accepts.
    delete wallet_;
    wallet_ = nullptr;
    delete node_;
    node_ = nullptr;
  }
  void SetUp() override {
    // The null check must come first: without monerod `error_` is empty too, and `node_->url()`
    // below would go through a null pointer.
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(node_ != nullptr, "monerod is not installed (Debian package monero)");
    ASSERT_TRUE(error_.empty()) << error_;
    auto c = block_hashes_batch(xmr::transport::make(node_->url()), genesis_);
    ASSERT_TRUE(c) << c.error().display();
    client_ = *c;
  }
  // The answer is dereferenced unchecked, so the height must exist: 0 to kBlocks.
  Json block_json(std::uint64_t h) { return *node_->call("get_block", Json{{"height", h}}); }

  // Static because the suite's setup and teardown are static and run once, outside any test
  // object.
  static Monerod* node_;
  static WalletRpc* wallet_;
  static xmr_tx::Hash32 payment_;
  static std::string error_;
  static xmr_tx::Hash32 genesis_;
  std::optional<DaemonClient> client_;
};
Monerod* MonerodClient::node_ = nullptr;
WalletRpc* MonerodClient::wallet_ = nullptr;
xmr_tx::Hash32 MonerodClient::payment_{};
std::string MonerodClient::error_;
xmr_tx::Hash32 MonerodClient::genesis_{};

TEST_F(MonerodClient, OpeningTakesTheSingleRequestPathAndChecksTheNetwork) {
  // monerod answers the batch probe with -32700.
  EXPECT_FALSE(client_->batch_ok());
  xmr_tx::Hash32 other = genesis_;
  // One flipped bit is enough to name another network, and the client must refuse to open.
  other[0] ^= 1;
  auto c = block_hashes_batch(xmr::transport::make(node_->url()), other);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().display(), "invalid node (the node is on another Monero network)");
}

TEST_F(MonerodClient, ChainQueries) {
  auto h = get_height(*client_);
  ASSERT_TRUE(h) << h.error().display();
  const Json height = *node_->route("/get_height", Json::object());
  // The client returns the height of the tip, the daemon's route the number of blocks: 100 against
  // 101.
  EXPECT_EQ(*h + 1, height["height"].get<std::uint64_t>());
  // Both ends of the chain are included, the genesis block and the tip.
  for (std::uint64_t n : {0, 1, 35, kBlocks}) {
    auto b = block_hash(*client_, n);
    ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(hex::encode(*b), block_json(n)["block_header"]["hash"].get<std::string>());
  }
  auto missing = block_hash(*client_, 100'000);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "interface error (requested hash for block 100000, which the interface did not have)");

  auto fee = fee_estimate(*client_, FeePriority{FeePriority::Kind::Normal, 0});
  ASSERT_TRUE(fee) << fee.error().display();
  // The same grace period as the client's estimate is needed here, or the two fees need not agree.
  const Json f = *node_->call("get_fee_estimate", Json{{"grace_blocks", 10}});
  // Where the reply has a `fees` list, the normal priority is its second entry. Otherwise the
  // single base fee is multiplied by 5, so a base of 20 would give 100.
  const std::uint64_t want = f.contains("fees") ? f["fees"][1].get<std::uint64_t>()
                                                : f["fee"].get<std::uint64_t>() * 5;
  EXPECT_EQ(fee->per_weight, want);
  EXPECT_EQ(fee->quantization_mask, f["quantization_mask"].get<std::uint64_t>());
}

TEST_F(MonerodClient, ScannableBlocksMatchTheDaemonsBlocks) {
  struct Range {
    std::uint64_t start, end;
  };
  // Both ends of a range belong to it, so 5 to 40 gives 36 blocks. The rows cover the genesis
  // block alone, the whole chain, a middle part, and the tip alone with the payment in it.
  for (Range r : {Range{0, 0}, Range{0, kBlocks}, Range{5, 40}, Range{kBlocks, kBlocks}}) {
    auto blocks = scannable_blocks(*client_, r.start, r.end);
    ASSERT_TRUE(blocks) << r.start << ".." << r.end << ": " << blocks.error().display();
    ASSERT_EQ(blocks->size(), r.end - r.start + 1);
    for (std::size_t i = 0; i < blocks->size(); ++i) {
      const ScanBlock& b = (*blocks)[i];
      const Json j = block_json(r.start + i);
      // The hash is computed from the parsed block, not copied from a reply, so a field read
      // wrongly would show here.
      EXPECT_EQ(hex::encode(xmr_tx::block_hash(b.block)), j["block_header"]["hash"].get<std::string>());
      EXPECT_EQ(hex::encode(*xmr_tx::transaction_hash(b.block.miner_tx)), j["miner_tx_hash"].get<std::string>());
      // The daemon's JSON may lack `tx_hashes` for a block with only a miner transaction; the
      // default makes that a count of 0.
      EXPECT_EQ(b.transactions.size(), j.value("tx_hashes", Json::array()).size());
      // The first RingCT output is the miner transaction's first, as the
      // daemon numbers it; the genesis block's version-1 miner
      // transaction has no RingCT output.
      const Json t = *node_->route("/get_transactions",
                                   Json{{"txs_hashes", Json::array({j["miner_tx_hash"]})}});
      ASSERT_EQ(t["txs"].size(), 1u) << t.dump();
      if (b.block.miner_tx.version() == 1) {
        EXPECT_EQ(b.first_rct_output_index, std::nullopt);
      } else {
        EXPECT_EQ(b.first_rct_output_index, t["txs"][0]["output_indices"][0].get<std::uint64_t>());
      }
    }
  }
}

TEST_F(MonerodClient, TransactionsAndOutputIndexes) {
  std::vector<xmr_tx::Hash32> hashes;
  for (std::uint64_t n = 1; n <= 5; ++n) hashes.push_back(hash_of(block_json(n)["miner_tx_hash"]));
  auto pruned = get_pruned_transactions(*client_, hashes);
  ASSERT_TRUE(pruned) << pruned.error().display();
  auto checked = check_pruned_transactions(*client_, *pruned, hashes);
  ASSERT_TRUE(checked) << checked.error().display();
  auto full = get_transactions(*client_, hashes);
  ASSERT_TRUE(full) << full.error().display();
  ASSERT_EQ(full->size(), hashes.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    // As with blocks, the hash is computed again from what was parsed, which covers every hashed
    // part of the transaction.
    EXPECT_EQ(xmr_tx::transaction_hash((*full)[i]), hashes[i]);
    const Json t = *node_->route("/get_transactions",
                                 Json{{"txs_hashes", Json::array({hex::encode(hashes[i])})},
                                      {"decode_as_json", true}});
    // `as_json` is a string that itself holds JSON, so it has to be parsed a second time.
    const Json as_json = Json::parse(t["txs"][0]["as_json"].get<std::string>());
    EXPECT_EQ((*full)[i].prefix.unlock_time, as_json["unlock_time"].get<std::uint64_t>());
    auto idx = get_o_indexes(*client_, hashes[i]);
    ASSERT_TRUE(idx) << idx.error().display();
    EXPECT_EQ(Json(*idx), t["txs"][0]["output_indices"]);
  }
  xmr_tx::Hash32 unknown{};
  // No transaction on this chain has this hash, so the request must end in an error instead of an
  // empty or shorter list.
  unknown.fill(0x42);
  auto missing = get_pruned_transactions(*client_, {unknown});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "transaction wasn't found");
}

TEST_F(MonerodClient, OutputsAndDistribution) {
  std::vector<std::uint64_t> indexes;
  Json asked = Json::array();
  for (std::uint64_t i = 0; i < 20; ++i) {
    indexes.push_back(i);
    // RingCT outputs are numbered together under amount 0, whatever they really hold, so these are
    // the same twenty outputs that the client asked for.
    asked.push_back(Json{{"amount", 0}, {"index", i}});
  }
  auto outs = get_outs(*client_, UnlockEvaluation{}, indexes);
  ASSERT_TRUE(outs) << outs.error().display();
  const Json j = *node_->route("/get_outs", Json{{"outputs", asked}, {"get_txid", true}});
  ASSERT_EQ(j["outs"].size(), indexes.size()) << j.dump();
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const Json& o = j["outs"][i];
    // An output that is still locked comes back as an empty entry in its own place, so position i
    // means the same output on both sides. The keys can be compared only where there is one.
    ASSERT_EQ((*outs)[i].has_value(), o["unlocked"].get<bool>()) << i;
    if ((*outs)[i]) {
      EXPECT_EQ(hex::encode((*outs)[i]->key), o["key"].get<std::string>());
      EXPECT_EQ(hex::encode((*outs)[i]->commitment), o["mask"].get<std::string>());
    }
  }
  // Deterministically at the tip, a miner output (locked for 60 blocks)
  // is spendable exactly when its height is 59 or more below.
  const std::uint64_t tip = kBlocks;
  auto det = get_outs(*client_, UnlockEvaluation{true, tip}, indexes);
  ASSERT_TRUE(det) << det.error().display();
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::uint64_t h = j["outs"][i]["height"].get<std::uint64_t>();
    // With the tip at 100, an output of height 41 is spendable, as 101 >= 101, and one of height
    // 42 is not. The rule is worked out here from the heights, without the daemon's `unlocked`
    // flag.
    EXPECT_EQ((*det)[i].has_value(), tip + 1 >= h + 60) << i;
  }

  for (std::uint64_t to : {0, 1, 30, kBlocks}) {
    auto d = output_distribution(*client_, to);
    ASSERT_TRUE(d) << to << ": " << d.error().display();
    // The daemon reads `to_height` 0 as "up to the tip", so for block 0 alone it is asked up to
    // height 1.
    const Json dj = *node_->call("get_output_distribution",
                                 Json{{"amounts", Json::array({0})}, {"cumulative", true},
                                      {"from_height", 0}, {"to_height", to == 0 ? 1 : to},
                                      {"binary", false}});
    Json want = dj["distributions"][0]["distribution"];
    // That reply has two entries, for heights 0 and 1; dropping the last leaves the one the client
    // should return.
    if (to == 0) want.erase(want.size() - 1);
    EXPECT_EQ(Json(*d), want) << to;
  }
}

// The wallet's payment: a version-2 transaction with bulletproof+ and CLSAG
// proofs, read whole and pruned, named by our hashes as by the daemon.
TEST_F(MonerodClient, ARealRingctPayment) {
  auto blocks = scannable_blocks(*client_, kBlocks, kBlocks);
  ASSERT_TRUE(blocks) << blocks.error().display();
  const ScanBlock& b = blocks->front();
  // The block's list names the payment but not the miner transaction, so one entry is expected.
  ASSERT_EQ(b.block.tx_hashes.size(), 1u);
  EXPECT_EQ(b.block.tx_hashes[0], payment_);
  ASSERT_EQ(b.transactions.size(), 1u);
  const xmr_tx::TxView& pruned = b.transactions[0].tx;
  EXPECT_EQ(pruned.rct_type, xmr_tx::RctType::BulletproofPlus);
  // A pruned transaction lacks its proofs, so its hash can be formed only with the prunable part's
  // hash supplied beside it. A match with `payment_` shows that both pieces were read correctly.
  EXPECT_EQ(xmr_tx::transaction_hash(pruned, b.transactions[0].prunable_hash), payment_);

  const Json t = *node_->route("/get_transactions", Json{{"txs_hashes", Json::array({hex::encode(payment_)})},
                                                         {"decode_as_json", true}});
  const Json as_json = Json::parse(t["txs"][0]["as_json"].get<std::string>());
  // The miner's outputs come first in the block, then the payment's.
  const std::uint64_t miner_outputs = b.block.miner_tx.prefix.outputs.size();
  // If the block's first index were 99 and the miner had one output, the payment's outputs would
  // start at 100.
  EXPECT_EQ(*b.first_rct_output_index + miner_outputs, t["txs"][0]["output_indices"][0].get<std::uint64_t>());
  EXPECT_EQ(pruned.fee, as_json["rct_signatures"]["txnFee"].get<std::uint64_t>());
  EXPECT_EQ(pruned.prefix.inputs.size(), as_json["vin"].size());
  EXPECT_EQ(pruned.prefix.outputs.size(), as_json["vout"].size());

  auto full = get_transactions(*client_, {payment_});
  ASSERT_TRUE(full) << full.error().display();
  EXPECT_EQ(xmr_tx::transaction_hash(full->front()), payment_);
  // Here the hash of the proofs is computed from the full transaction and compared with the
  // daemon's own value.
  EXPECT_EQ(hex::encode(*xmr_tx::prunable_hash(full->front())), t["txs"][0]["prunable_hash"].get<std::string>());
  // Pruning removes only proofs, so the prefix must be the same in both forms.
  EXPECT_EQ(full->front().prefix, pruned.prefix);
  auto checked = check_pruned_transactions(*client_, b.transactions, std::vector{payment_});
  EXPECT_TRUE(checked) << checked.error().display();
}

TEST_F(MonerodClient, PublicationRefusal) {
  const Bytes junk = {0x02, 0x00, 0x01, 0x02, 0x00, 0x01};
  auto r = send_raw_transaction(*client_, junk);
  ASSERT_FALSE(r);
  // The kind is asserted before the reason is compared, so that another sort of failure stops the
  // test with its own message.
  ASSERT_EQ(r.error().kind, PublishError::Kind::Rejected) << r.error().display();
  // The same bytes go to the daemon directly. Since the first attempt was refused, nothing was
  // stored that could change the second answer, and the two reasons must agree.
  const Json j = *node_->route("/send_raw_transaction",
                               Json{{"tx_as_hex", hex::encode(junk)}, {"do_sanity_checks", false}});
  EXPECT_EQ(r.error().reason, j["reason"].get<std::string>());
}

}  // namespace
}  // namespace solvenby::monero_daemon_rpc
