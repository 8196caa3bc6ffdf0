// The swap contract's spends judged by Debian's litecoind on regtest (the
// script rules are Bitcoin's): the node's wallet funds contracts at their
// address; claims, refunds and their replacements built and signed here go
// through testmempoolaccept and sendrawtransaction. The chain is taken past
// height 1,351, where the node enforces CHECKLOCKTIMEVERIFY (CSV is active
// from 432), after the peg-in at 431 that lets it mine on.
#include <gtest/gtest.h>

#include "btc/address/address_checks.h"
#include "btc/contract/htlc.h"
#include "btc/testing/litecoind.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "common/testing/outside_program.h"

namespace solvenby::btc {
namespace {

using test::Json;
using test::TestKeySigner;

class LitecoindContract : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    ASSERT_TRUE(node_.start(*program, {"-minrelaytxfee=0.00001", "-incrementalrelayfee=0.00001",
                                       "-mempoolreplacement=1"}))
        << node_.start_error;
    miner_ = node_.call("getnewaddress", Json::array())->get<std::string>();
    destination_ = *ltc_address::parse(miner_, LtcNetwork::Regtest);
    mine(431);
    const std::string mweb = node_.call("getnewaddress", Json::array({"", "mweb"}))->get<std::string>();
    ASSERT_TRUE(node_.call("sendtoaddress", Json::array({mweb, 2.0}))) << node_.last_error;
    while (node_.height() < 1'360) mine(std::min<std::uint32_t>(200, 1'360 - node_.height()));
  }

  void mine(std::uint32_t n) {
    ASSERT_TRUE(node_.call("generatetoaddress", Json::array({n, miner_}))) << node_.last_error;
  }

  Htlc contract(HtlcTimelock lock) const {
    return *Htlc::make(HtlcTerms{lock, hashes::sha256(secret_.view()), claim_.public_key(),
                                 refund_.public_key()},
                       BtcNetwork::Regtest);
  }

  // The node's wallet pays the contract's Litecoin address.
  HtlcFunding fund(const Htlc& c, const char* amount, std::uint64_t agreed) {
    const std::string address = *ltc_address::from_script(c.script_pubkey(), LtcNetwork::Regtest);
    auto id = node_.call("sendtoaddress", Json::array({address, Json::parse(amount)}));
    EXPECT_TRUE(id) << node_.last_error;
    auto tx = node_.wallet_tx(*parse_display_hex(id->get<std::string>()));
    EXPECT_TRUE(tx);
    auto f = c.match_funding(*tx, agreed);
    EXPECT_TRUE(f) << f.error().text();
    return *f;
  }

  // Signs input 0 of a spend again after a change to it.
  void resign(const Htlc& c, Transaction& tx, const HtlcFunding& f, std::size_t sig_item) {
    Transaction bare = tx;
    bare.inputs[0].witness.clear();
    Bytes sig = *refund_.sign(*c.spend_sighash(bare, f.value));
    sig.push_back(0x01);
    tx.inputs[0].witness[sig_item] = sig;
  }

  test::Litecoind node_;
  std::string miner_;
  Bytes destination_;
  TestKeySigner claim_{0x31};
  TestKeySigner refund_{0x32};
  Secret secret_{Bytes(32, 0xa5)};
};

TEST_F(LitecoindContract, ClaimsRefundsAndReplacements) {
  const std::uint32_t lock = node_.height() + 3;
  const Htlc c = contract(HtlcTimelock::after(lock));
  const HtlcFunding f = fund(c, "0.5", 50'000'000);
  mine(1);

  // Claims: another 32-byte item in place of the secret fails the script;
  // the secret passes.
  auto claim = c.claim_tx(f, destination_, 1'000, secret_, claim_);
  ASSERT_TRUE(claim) << claim.error().text();
  Transaction forged = *claim;
  forged.inputs[0].witness[0] = Bytes(32, 0xa6);
  EXPECT_NE(node_.mempool_refusal(forged).find("script-verify"), std::string::npos)
      << node_.mempool_refusal(forged);
  EXPECT_EQ(node_.mempool_refusal(*claim), "");

  // Refunds: non-final below the lock height.
  auto refund = c.refund_tx(f, destination_, 1'000, refund_);
  ASSERT_TRUE(refund) << refund.error().text();
  ASSERT_LT(node_.height(), lock);
  EXPECT_EQ(node_.mempool_refusal(*refund), "non-final");
  while (node_.height() < lock) mine(1);
  // At the lock height a lock time one below it is final, but the script's
  // CHECKLOCKTIMEVERIFY refuses it.
  Transaction early = *refund;
  early.lock_time = lock - 1;
  resign(c, early, f, 0);
  EXPECT_NE(node_.mempool_refusal(early).find("script-verify"), std::string::npos)
      << node_.mempool_refusal(early);
  EXPECT_EQ(node_.mempool_refusal(*refund), "");
  ASSERT_TRUE(node_.send(*refund)) << node_.last_error;

  // The refund replaced at a higher rate evicts it.
  auto low = c.bump_refund(*refund, f, 1'000, refund_);
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().kind, HtlcError::Kind::ReplacementFee);
  auto bumped = c.bump_refund(*refund, f, low.error().first, refund_);
  ASSERT_TRUE(bumped) << bumped.error().text();
  EXPECT_EQ(node_.mempool_refusal(*bumped), "");
  ASSERT_TRUE(node_.send(*bumped)) << node_.last_error;
  EXPECT_FALSE(node_.in_mempool(refund->txid()));
  EXPECT_TRUE(node_.in_mempool(bumped->txid()));
  // Our claim now conflicts with a spend in the mempool that pays more.
  EXPECT_NE(node_.mempool_refusal(*claim), "");
}

TEST_F(LitecoindContract, ClaimReplacedAndItsSecretReadFromTheMempool) {
  const Htlc c = contract(HtlcTimelock::after(node_.height() + 100));
  const HtlcFunding f = fund(c, "0.25", 25'000'000);
  auto claim = c.claim_tx(f, destination_, 250, secret_, claim_);
  ASSERT_TRUE(claim);
  EXPECT_EQ(node_.mempool_refusal(*claim), "");  // spends an unconfirmed funding
  ASSERT_TRUE(node_.send(*claim)) << node_.last_error;
  auto bumped = c.bump_claim(*claim, f, 2'500, secret_, claim_);
  ASSERT_TRUE(bumped) << bumped.error().text();
  ASSERT_TRUE(node_.send(*bumped)) << node_.last_error;
  EXPECT_FALSE(node_.in_mempool(claim->txid()));

  // The node's copy of the spend reveals the secret.
  auto raw = node_.call("getrawtransaction", Json::array({display_hex(bumped->txid())}));
  ASSERT_TRUE(raw) << node_.last_error;
  auto seen = Transaction::decode(*hex::decode(raw->get<std::string>()));
  ASSERT_TRUE(seen);
  auto found = c.find_secret_spending(seen->inputs, f.outpoint);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->equals(secret_.view()));
}

TEST_F(LitecoindContract, RelativeRefundWaitsForItsBlocks) {
  const Htlc c = contract(HtlcTimelock::older(3));
  const HtlcFunding f = fund(c, "0.1", 10'000'000);
  mine(1);
  auto refund = c.refund_tx(f, destination_, 1'000, refund_);
  ASSERT_TRUE(refund);
  EXPECT_EQ(refund->inputs[0].sequence, 3u);
  EXPECT_EQ(node_.mempool_refusal(*refund), "non-BIP68-final");
  mine(2);
  EXPECT_EQ(node_.mempool_refusal(*refund), "");
  ASSERT_TRUE(node_.send(*refund)) << node_.last_error;
}

}  // namespace
}  // namespace solvenby::btc
