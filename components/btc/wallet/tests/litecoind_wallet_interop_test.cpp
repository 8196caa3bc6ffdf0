// A Litecoin-kind wallet against Debian's litecoind on regtest: the node
// checks our descriptors and their checksums, pays our addresses, mines,
// accepts a payment we sign, and reorganises; every block reaches the
// wallet through one update as a sync client would give it.
#include <gtest/gtest.h>

#include "btc/address/address_checks.h"
#include "btc/primitives/descriptor.h"
#include "btc/testing/litecoind.h"
#include "btc/testing/test_account.h"
#include "btc/wallet/btc_wallet.h"
#include "common/testing/outside_program.h"

namespace solvenby::btc {
namespace {

using test::Json;
using test::Litecoind;
using test::TestAccount;

class LitecoindWallet : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    ASSERT_TRUE(node_.start(*program)) << node_.start_error;
    miner_ = node_.call("getnewaddress", Json::array())->get<std::string>();
  }

  void mine(std::uint32_t n) {
    ASSERT_TRUE(node_.call("generatetoaddress", Json::array({n, miner_}))) << node_.last_error;
  }

  void sync(BtcWallet& w) {
    auto u = test::update_from_node(node_, w, ++now_);
    ASSERT_TRUE(u) << node_.last_error;
    auto r = w.apply_update(*u);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(w.tip_height(), node_.height());
  }

  Hash256 pay(const std::string& address, const char* amount) {
    auto id = node_.call("sendtoaddress", Json::array({address, Json::parse(amount)}));
    EXPECT_TRUE(id) << node_.last_error;
    return id ? *parse_display_hex(id->get<std::string>()) : Hash256{};
  }

  Litecoind node_;
  std::string miner_;
  std::uint64_t now_ = 1'800'000'000;
};

// Checksums and derived scripts of both coins' descriptors, as litecoind
// computes them (the same forms serve Bitcoin and Litecoin).
TEST_F(LitecoindWallet, DescriptorsChecksumsAndScriptsMatchTheNode) {
  for (BtcCoin coin : {BtcCoin::Bitcoin, BtcCoin::Litecoin}) {
    for (std::uint8_t tag : {21, 22}) {
      const TestAccount a(coin, Network::regtest, tag);
      for (Keychain k : {Keychain::External, Keychain::Internal}) {
        const WpkhDescriptor d = a.keys().descriptor(k);
        SCOPED_TRACE(d.text());
        auto info = node_.call("getdescriptorinfo", Json::array({d.text()}));
        ASSERT_TRUE(info) << node_.last_error;
        EXPECT_EQ((*info)["checksum"], *descriptor::checksum(d.text()));
        auto addresses = node_.call("deriveaddresses",
                                    Json::array({d.text_with_checksum(), Json::array({0, 4})}));
        ASSERT_TRUE(addresses) << node_.last_error;
        const auto keys = DescriptorKeys::make(d);
        for (std::uint32_t i = 0; i <= 4; ++i) {
          auto script = ltc_address::parse((*addresses)[i].get<std::string>(), LtcNetwork::Regtest);
          ASSERT_TRUE(script);
          EXPECT_EQ(*script, *keys->script_at(i));
        }
      }
    }
  }
}

TEST_F(LitecoindWallet, PaymentsConfirmationsOwnSpendAndReorganisation) {
  const TestAccount a(BtcCoin::Litecoin, Network::regtest, 31);
  BtcWallet w = *BtcWallet::open_in_memory(a.keys());
  mine(101);
  sync(w);  // from our genesis block: the genesis hashes agree
  EXPECT_EQ(w.checkpoint_at(0).second, node_.hash_at(0));

  const std::string first = *w.reveal_address();
  EXPECT_TRUE(first.starts_with("rltc1q"));
  const Hash256 paid = pay(first, "1.5");
  sync(w);
  auto b = w.balance_summary();
  EXPECT_EQ(b.incoming, 150'000'000u);
  EXPECT_EQ(b.spendable, 0u);
  EXPECT_TRUE(w.waiting_outputs_now().empty());  // unconfirmed coins never wait

  // Litecoin: a foreign coin waits for 6 confirmations.
  struct Step {
    std::uint32_t blocks;
    std::uint32_t missing;  // 0: spendable
  };
  for (const Step& s : {Step{1, 5}, Step{2, 3}, Step{2, 1}, Step{1, 0}}) {
    mine(s.blocks);
    sync(w);
    SCOPED_TRACE(w.tip_height());
    const auto waiting = w.waiting_outputs_now();
    if (s.missing == 0) {
      EXPECT_TRUE(waiting.empty());
      EXPECT_EQ(w.balance_summary().spendable, 150'000'000u);
    } else {
      ASSERT_EQ(waiting.size(), 1u);
      EXPECT_EQ(waiting[0].missing, s.missing);
      EXPECT_EQ(waiting[0].outpoint.txid, paid);
      EXPECT_EQ(w.balance_summary().missing, s.missing);
    }
  }

  // Our own payment of the deep coin, signed here and accepted by the node.
  auto coin = w.get_tx(paid);
  ASSERT_TRUE(coin);
  std::uint32_t vout = 0;
  while (coin->outputs[vout].script != a.script_at(Keychain::External, 0)) ++vout;
  const Bytes change = *w.reveal_change_address();
  Transaction spend;
  TxIn in;
  in.prevout = {paid, vout};
  in.sequence = 0xfffffffd;
  spend.inputs = {in};
  auto miner_script = ltc_address::parse(miner_, LtcNetwork::Regtest);
  ASSERT_TRUE(miner_script);
  spend.outputs = {{50'000'000, *miner_script}, {99'990'000, change}};
  a.sign(spend, 0, Keychain::External, 0, 150'000'000);
  EXPECT_TRUE(w.verify_own_signatures(spend));
  auto sent = node_.call("sendrawtransaction", Json::array({hex::encode(spend.serialize())}));
  ASSERT_TRUE(sent) << node_.last_error;
  EXPECT_EQ(*parse_display_hex(sent->get<std::string>()), spend.txid());
  ASSERT_TRUE(w.apply_and_persist(spend, ++now_));
  b = w.balance_summary();
  EXPECT_EQ(b.change, 99'990'000u);
  EXPECT_EQ(b.spendable, 0u);

  // Its change is spendable at its first confirmation: the trust walk
  // reaches the deep coin.
  mine(1);
  sync(w);
  EXPECT_TRUE(w.waiting_outputs_now().empty());
  EXPECT_EQ(w.balance_summary().spendable, 99'990'000u);
  const std::uint32_t spent_at = w.tip_height();

  // A second foreign payment, unconfirmed: the history shows it first, then
  // the newest confirmed entries.
  const Hash256 second = pay(w.address_at(3), "0.25");
  sync(w);
  auto history = w.transactions();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].txid, second);
  EXPECT_FALSE(history[0].status.confirmed);
  EXPECT_EQ(history[1].txid, spend.txid());
  EXPECT_EQ(history[1].fee, 10'000u);
  EXPECT_EQ(history[1].status.confirmations, 1u);
  EXPECT_EQ(history[2].txid, paid);
  EXPECT_EQ(history[2].status.confirmations, 7u);
  EXPECT_EQ(w.unused_revealed_count(), 0u);  // index 3 has received

  // Reorganisation: the block holding our spend is replaced by an empty one.
  ASSERT_TRUE(node_.call("invalidateblock", Json::array({display_hex(node_.hash_at(spent_at))})));
  const Hash256 old_block = w.checkpoint_at(spent_at).second;
  ASSERT_TRUE(node_.call("generateblock", Json::array({miner_, Json::array()})))
      << node_.last_error;
  ASSERT_TRUE(node_.call("generateblock", Json::array({miner_, Json::array()})))
      << node_.last_error;
  sync(w);
  EXPECT_NE(w.checkpoint_at(spent_at).second, old_block);
  EXPECT_EQ(w.checkpoint_at(spent_at).second, node_.hash_at(spent_at));
  history = w.transactions();
  ASSERT_EQ(history.size(), 3u);
  bool spend_unconfirmed = false;
  for (const BtcTxSummary& s : history)
    if (s.txid == spend.txid()) spend_unconfirmed = !s.status.confirmed;
  EXPECT_TRUE(spend_unconfirmed);
  EXPECT_EQ(w.balance_summary().change, 99'990'000u);

  // An update that does not connect changes nothing.
  ChainUpdate stray;
  stray.checkpoints[w.tip_height() + 5] = Hash256{};
  const auto before = w.balance_summary();
  auto r = w.apply_update(stray);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, BtcError::Kind::UpdateDoesNotConnect);
  EXPECT_EQ(w.balance_summary(), before);
  EXPECT_EQ(w.tip_height(), node_.height());
}

}  // namespace
}  // namespace solvenby::btc
