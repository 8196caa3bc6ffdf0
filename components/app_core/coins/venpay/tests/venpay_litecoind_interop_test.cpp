// The till over a light-mode core whose Litecoin wallet follows Debian's
// litecoind on regtest (its one peer): a sale charged and paid by the
// node's wallet, seen (once the coin wallet holds it unconfirmed) and then
// paid, spendable after six blocks; a short
// payment; a cancelled sale that was partly paid. The core's clock is set
// to the real time so that the blocks' times fall within the sales'.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/venpay/venpay.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/disk_copy.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "btc/testing/litecoind.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using btc::test::Json;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class LitecoinTill : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(), "litecoind is not installed (Debian package litecoind)");
    node.listen_for_peers();
    ASSERT_TRUE(node.start(*program, {"-blockfilterindex=1", "-peerblockfilters=1"})) << node.start_error;
    miner = node.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
    mine(101);

    lc.clock.set_unix_seconds(static_cast<std::uint64_t>(std::time(nullptr)));
    wire();
    ::setenv("SOLVENBY_LTC", "1", 1);
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    twins().open(TwinCoin::litecoin);
    ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
    follow();
  }
  void TearDown() override { ::unsetenv("SOLVENBY_LTC"); }

  // The core's Litecoin over the node, and the coin's price ($100 a coin):
  // what a new core is given too.
  void wire() {
    const std::string peer = "127.0.0.1:" + std::to_string(node.p2p_port());
    twins().set_client_maker(TwinCoin::litecoin, [peer]() -> Result<std::unique_ptr<CoinChain>, std::string> {
      CoinChainEnv env;
      env.network = Network::regtest;
      env.idle_poll = 200ms;
      env.getenv = [peer](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "SOLVENBY_LTC_PEER") return peer;
        return std::nullopt;
      };
      env.mempool.getenv = env.getenv;
      env.mempool.http = std::make_shared<http::HttpClient>();
      return make_ltc_chain(env);
    });
    lc.core->coins().set_price(FeatureSlot::litecoin, CoinPrice{100'000'000, lc.clock.unix_seconds()});
  }

  TwinWallets& twins() { return lc.core->coins().twins(); }
  VenPay& till() { return lc.core->coins().venpay(); }
  std::uint32_t wallet_tip() {
    return app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [](CoinWalletState* cw) {
      return cw ? cw->wallet.tip_height() : 0u;
    });
  }
  void mine(int n) {
    ASSERT_TRUE(node.call("generatetoaddress", Json::array({n, miner})));
    const std::uint32_t tip = node.height();
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          auto info = node.call("getindexinfo", Json::array());
          return info && (*info)["basic block filter index"]["synced"].get<bool>() &&
                 (*info)["basic block filter index"]["best_block_height"].get<std::uint32_t>() == tip;
        },
        30s));
  }
  // Sync steps until the coin wallet has the node's tip.
  void follow() {
    const std::uint32_t tip = node.height();
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          twins().sync(TwinCoin::litecoin);
          return wallet_tip() == tip;
        },
        60s))
        << "the wallet is at " << wallet_tip() << " of " << tip;
  }
  Hash256 pay(const std::string& address, double coins) {
    auto txid = node.call("sendtoaddress", Json::array({address, coins}));
    EXPECT_TRUE(txid) << node.last_error;
    return txid ? btc::parse_display_hex(txid->get<std::string>()).value_or(Hash256{}) : Hash256{};
  }
  VenPaySaleView view(std::uint64_t id) {
    auto v = till().venpay_sale(id);
    EXPECT_TRUE(v) << v.error();
    return v.value_or(VenPaySaleView{});
  }

  PinEnv pins;
  btc::test::Litecoind node;
  LightCore lc;
  std::string miner;
};

TEST_F(LitecoinTill, ASaleIsPaidSeenAndThenSpendable) {
  // $12.50 at $100 a coin.
  auto sale = till().venpay_charge("12.50", "LTC");
  ASSERT_TRUE(sale) << sale.error();
  EXPECT_EQ(sale->amount, "0.125");
  EXPECT_TRUE(sale->address.starts_with("rltc1")) << sale->address;
  EXPECT_EQ(sale->uri, "litecoin:" + sale->address + "?amount=0.125");
  const Hash256 txid = pay(sale->address, 0.125);
  // The light client learns of a payment from its block; before that the
  // coin wallet holds it only when told of it, as here.
  twins().sync(TwinCoin::litecoin);
  EXPECT_EQ(view(sale->id).state, "waiting");
  auto tx = node.wallet_tx(txid);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(
      app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [&](CoinWalletState* cw) {
        return cw->wallet.apply_and_persist(*tx, lc.clock.unix_seconds()).has_value();
      }));
  auto seen = view(sale->id);
  EXPECT_EQ(seen.state, "seen");
  EXPECT_EQ(seen.state_words, "Payment seen \u00b7 waiting for its first block");
  EXPECT_EQ(seen.received, "0.125");
  mine(1);
  follow();
  auto paid = view(sale->id);
  EXPECT_EQ(paid.state, "paid");
  EXPECT_EQ(paid.state_words, "Paid \u00b7 in 1 block");
  EXPECT_EQ(paid.received, "0.125");
  EXPECT_EQ(paid.spend_words, "It can be spent from this wallet after 5 more blocks, about 13 minutes.");
  EXPECT_EQ(paid.hold_left, 0u);
  mine(5);
  follow();
  paid = view(sale->id);
  EXPECT_EQ(paid.state_words, "Paid \u00b7 in 6 blocks");
  EXPECT_EQ(paid.spend_words, "It can be spent from this wallet now.");
  // Cancelling a paid sale leaves it paid.
  EXPECT_EQ(till().venpay_cancel(sale->id)->state, "paid");
}

TEST_F(LitecoinTill, AShortPaymentAndACancelledSalePartlyPaid) {
  auto short_sale = till().venpay_charge("5", "LTC");
  auto cancelled = till().venpay_charge("3", "LTC");
  ASSERT_TRUE(short_sale && cancelled);
  EXPECT_NE(short_sale->address, cancelled->address);
  ASSERT_TRUE(till().venpay_cancel(cancelled->id));
  EXPECT_EQ(view(cancelled->id).state, "cancelled");
  pay(short_sale->address, 0.02);
  pay(cancelled->address, 0.01);
  mine(1);
  follow();
  const auto s = view(short_sale->id);
  EXPECT_EQ(s.state, "short");
  EXPECT_EQ(s.state_words, "Paid less than asked: received 0.02 of 0.05 LTC.");
  EXPECT_EQ(s.received, "0.02");
  EXPECT_EQ(s.spend_words, "");
  const auto c = view(cancelled->id);
  EXPECT_EQ(c.state, "short");
  EXPECT_EQ(c.state_words, "Paid less than asked: received 0.01 of 0.03 LTC.");

  // The next charge finds both addresses paid: neither is a candidate to
  // give its address up, and a new sale gets a third one.
  auto next = till().venpay_charge("5", "LTC");
  ASSERT_TRUE(next) << next.error();
  EXPECT_NE(next->address, short_sale->address);
  EXPECT_NE(next->address, cancelled->address);
}

// A sale shown to the customer and then the program killed (a new core on
// the folder as it was when the sale was answered) or the wallet locked,
// and paid in full meanwhile: after the restart (or unlock) the sale is in
// the book with its address and amount, the payment counts for it, and the
// next sale is given another address.
TEST_F(LitecoinTill, ASaleShownBeforeAKillOrLockIsKeptAndItsPaymentCounts) {
  const struct {
    const char* name;
    bool killed;
  } rows[] = {{"killed once the sale was shown", true}, {"locked once the sale was shown", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    app_core_testing::DiskCopy disk(lc.folder.wallet(), pins.pins());
    auto sale = till().venpay_charge("7.50", "LTC");
    ASSERT_TRUE(sale) << sale.error();
    ASSERT_EQ(sale->amount, "0.075");
    if (row.killed) {
      disk.take();
      lc.restart([&] { disk.put_back(); });
      wire();
    } else {
      lc.core->session().lock_wallet();
    }
    pay(sale->address, 0.075);
    mine(1);
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
    follow();
    const VenPaySaleView kept = view(sale->id);
    EXPECT_EQ(kept.address, sale->address);
    EXPECT_EQ(kept.amount, sale->amount);
    EXPECT_EQ(kept.usd, sale->usd);
    EXPECT_EQ(kept.state, "paid");
    EXPECT_EQ(kept.received, "0.075");
    auto next = till().venpay_charge("2", "LTC");
    ASSERT_TRUE(next) << next.error();
    EXPECT_NE(next->address, sale->address);
  }
}

}  // namespace
}  // namespace solvenby::app
