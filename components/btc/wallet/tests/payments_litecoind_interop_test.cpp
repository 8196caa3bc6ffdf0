// The wallet's payments judged by Debian's litecoind on regtest (script
// rules and BIP-143 are Bitcoin's): a payment built and signed here, its
// fee bump and a payment with a data output all pass testmempoolaccept and
// sendrawtransaction, and the replacement evicts the payment it replaces.
// The node runs with Bitcoin's replacement and relay settings (opt-in
// replacement on, 1 sat/vB relay fee and increment) so that the rule judged
// is the one the wallet follows. The chain stays below height 432.
#include <gtest/gtest.h>

#include "btc/address/address_checks.h"
#include "btc/chain_data/tx_builder.h"
#include "btc/testing/litecoind.h"
#include "btc/testing/test_account.h"
#include "btc/testing/test_signers.h"
#include "btc/wallet/btc_wallet.h"
#include "common/testing/outside_program.h"

namespace solvenby::btc {
namespace {

using test::Json;

class LitecoindPayments : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    ASSERT_TRUE(node_.start(*program, {"-minrelaytxfee=0.00001", "-incrementalrelayfee=0.00001",
                                      "-mempoolreplacement=1"}))
        << node_.start_error;
    miner_ = node_.call("getnewaddress", Json::array())->get<std::string>();
    mine(101);
  }

  void mine(std::uint32_t n) {
    ASSERT_TRUE(node_.call("generatetoaddress", Json::array({n, miner_}))) << node_.last_error;
  }

  void sync() {
    auto u = test::update_from_node(node_, w_, ++now_);
    ASSERT_TRUE(u) << node_.last_error;
    auto r = w_.apply_update(*u);
    ASSERT_TRUE(r) << r.error().text();
  }

  void accepted(const Transaction& tx) {
    EXPECT_EQ(node_.mempool_refusal(tx), "");
    ASSERT_TRUE(node_.send(tx)) << node_.last_error;
    ASSERT_TRUE(w_.apply_and_persist(tx, ++now_));
  }

  test::Litecoind node_;
  std::string miner_;
  test::TestAccount a_{BtcCoin::Litecoin, Network::regtest, 51};
  test::TestAccountSigner signer_{a_};
  BtcWallet w_ = *BtcWallet::open_in_memory(a_.keys());
  std::uint64_t now_ = 1'800'000'000;
};

TEST_F(LitecoindPayments, PaymentReplacementAndDataOutput) {
  // Three coins of ours, buried past Litecoin's six confirmations.
  for (const char* amount : {"0.4", "0.3", "0.2"}) {
    ASSERT_TRUE(node_.call("sendtoaddress", Json::array({*w_.reveal_address(), Json::parse(amount)})));
  }
  mine(6);
  sync();
  ASSERT_EQ(w_.balance_summary().spendable, 90'000'000u);

  // 0.5 needs two coins; the change comes back to us.
  auto built = w_.build_payment(miner_, 50'000'000, 1'000, false, std::nullopt);
  ASSERT_TRUE(built) << built.error().text();
  ASSERT_EQ(built->tx.inputs.size(), 2u);
  auto signed_one = w_.sign_payment(std::move(*built), signer_);
  ASSERT_TRUE(signed_one) << signed_one.error().text();
  accepted(signed_one->tx);
  const Hash256 first = signed_one->tx.txid();
  ASSERT_TRUE(node_.in_mempool(first));

  // The replacement at the least rate the wallet allows, measured from the
  // signed payment (above the rate asked, since the build's estimate takes
  // the largest signatures).
  auto low = w_.bump_fee(first, 1'250);
  ASSERT_FALSE(low);
  ASSERT_EQ(low.error().kind, BtcError::Kind::ReplacementFeeTooLow);
  const std::uint64_t paid_rate = signed_one->fee * 1000 / tx_weight(signed_one->tx);
  EXPECT_EQ(low.error().first, std::max((paid_rate * 125 + 99) / 100, paid_rate + 250));
  auto bump = w_.bump_fee(first, low.error().first);
  ASSERT_TRUE(bump) << bump.error().text();
  auto signed_bump = w_.sign_payment(std::move(*bump), signer_);
  ASSERT_TRUE(signed_bump) << signed_bump.error().text();
  EXPECT_GT(signed_bump->fee, signed_one->fee);
  accepted(signed_bump->tx);
  EXPECT_FALSE(node_.in_mempool(first));
  EXPECT_TRUE(node_.in_mempool(signed_bump->tx.txid()));

  mine(1);
  sync();
  // The replacement confirmed: the wallet holds its change, not the first's.
  const auto history = w_.transactions();
  bool bump_confirmed = false;
  for (const BtcTxSummary& s : history) {
    if (s.txid == signed_bump->tx.txid()) bump_confirmed = s.status.confirmed;
    EXPECT_NE(s.txid, first) << "the replaced payment is still in the history";
  }
  EXPECT_TRUE(bump_confirmed);

  // A payment with an 80-byte data output spends the third coin.
  const Bytes note(80, 0x4e);
  auto with_data = w_.build_payment(miner_, 10'000'000, 2'500, false, ByteView(note));
  ASSERT_TRUE(with_data) << with_data.error().text();
  auto signed_data = w_.sign_payment(std::move(*with_data), signer_);
  ASSERT_TRUE(signed_data) << signed_data.error().text();
  accepted(signed_data->tx);
  // The node decodes the same data output.
  auto decoded = node_.call("decoderawtransaction",
                            Json::array({hex::encode(signed_data->tx.serialize())}));
  ASSERT_TRUE(decoded);
  bool found = false;
  for (const Json& out : (*decoded)["vout"])
    if (out["scriptPubKey"]["type"] == "nulldata")
      found = out["scriptPubKey"]["hex"].get<std::string>() == "6a4c50" + hex::encode(note);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace solvenby::btc
