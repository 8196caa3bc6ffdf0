/*
 * Takes an in-memory wallet through a confirmed payment in and then an unconfirmed payment out
 * that spends it, once for Bitcoin and once for Litecoin, and checks the history read back from
 * that wallet.
 */
#include "wallet_core/spend/coin_history.h"

#include <gtest/gtest.h>

#include "btc/testing/fake_chain.h"
#include "btc/testing/test_account.h"

namespace solvenby {
namespace {

using btc::Keychain;

TEST(BtcWalletHistory, EntriesCarrySentReceivedAndBlockTime) {
  for (btc::BtcCoin coin : {btc::BtcCoin::Bitcoin, btc::BtcCoin::Litecoin}) {
    const btc::test::TestAccount a(coin, Network::regtest, 41);
    btc::BtcWallet w = *btc::BtcWallet::open_in_memory(a.keys());
    const btc::Transaction in =
        btc::test::foreign_payment(a.script_at(Keychain::External, 0), 80'000, 1);
    ASSERT_TRUE(w.apply_update(btc::test::next_block(w, {in}, 0, 1'000)));
    btc::Transaction out;
    btc::TxIn spend;
    spend.prevout = {in.txid(), 0};
    out.inputs = {spend};
    // The 80,000 input splits into 30,000 to a script that isn't the wallet's, 49,000 back to its
    // internal keychain and 1,000 left as the fee.
    out.outputs = {{30'000, Bytes(22, 1)}, {49'000, a.script_at(Keychain::Internal, 0)}};
    ASSERT_TRUE(w.apply_and_persist(out, 5));

    const BtcWalletHistory history(w);
    EXPECT_EQ(history.coin(), coin == btc::BtcCoin::Bitcoin ? "BTC" : "LTC");
    const auto entries = history.transactions();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    // The unconfirmed payment is listed first. Sent is the whole coin spent, not the 30,000 paid
    // away.
    EXPECT_EQ((*entries)[0].sent, 80'000u);
    EXPECT_EQ((*entries)[0].received, 49'000u);
    EXPECT_FALSE((*entries)[0].confirmed_at);
    EXPECT_EQ((*entries)[1].received, 80'000u);
    EXPECT_EQ((*entries)[1].confirmed_at, 1'001u);  // the block's time
  }
}

}  // namespace
}  // namespace solvenby
