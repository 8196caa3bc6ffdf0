// An address handed to a later sale, end to end: a light-mode core whose
// Bitcoin wallet follows a scripted regtest peer as its one peer. A
// cancelled sale's address stays its own while the chain has moved fewer
// than 432 blocks or three days have not passed; past both, a sale of
// another amount takes it over, and a payment of the old amount to it does
// not count for the new sale.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/venpay/venpay.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "btc/wallet/btc_wallet.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/testing/eventually.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using btc_sync_test::Lies;
using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::ServedChain;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class BitcoinReuse : public ::testing::Test {
 protected:
  BitcoinReuse() : served(450, ServedChain::Coin::Bitcoin) {
    lies.visible = &visible;
    peer = std::make_unique<ScriptedPeer>(
        [this](ScriptConn& c) { btc_sync_test::serve(c, served, lies, nullptr); },
        btc_sync_test::kBitcoinRegtestMagic);
    const std::string address = peer->address().to_string();
    twins().set_client_maker(TwinCoin::bitcoin, [address]() -> Result<std::unique_ptr<CoinChain>, std::string> {
      CoinChainEnv env;
      env.network = Network::regtest;
      env.getenv = [address](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "SOLVENBY_BTC_PEER") return address;
        return std::nullopt;
      };
      env.mempool.getenv = env.getenv;
      env.idle_poll = 20ms;
      return make_btc_chain(env);
    });
    ::setenv("SOLVENBY_BTC", "1", 1);
  }
  ~BitcoinReuse() override { ::unsetenv("SOLVENBY_BTC"); }

  TwinWallets& twins() { return lc.core->coins().twins(); }
  VenPay& till() { return lc.core->coins().venpay(); }
  std::uint32_t wallet_tip() {
    return app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [](CoinWalletState* cw) {
      return cw ? cw->wallet.tip_height() : 0u;
    });
  }
  // Shows the chain up to `height` and syncs until the wallet has it.
  void grow_to(std::uint32_t height) {
    visible = height;
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          twins().sync(TwinCoin::bitcoin);
          return wallet_tip() == height;
        },
        60s))
        << "the wallet is at " << wallet_tip() << " of " << height;
  }
  void price() {
    lc.core->coins().set_price(FeatureSlot::bitcoin, CoinPrice{50'000'000'000, lc.clock.unix_seconds()});
  }
  // The coin wallet hears of an unconfirmed payment of `units` to `address`.
  void hear_payment(const std::string& address, std::uint64_t units, std::uint8_t tag) {
    ASSERT_TRUE(
        app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [&](CoinWalletState* cw) {
          auto to = cw->wallet.parse_recipient(address);
          if (!to) return false;
          btc::Transaction tx;
          btc::TxIn in;
          in.prevout.txid.bytes.fill(tag);
          tx.inputs.push_back(in);
          tx.outputs.push_back(btc::TxOut{units, to->script});
          return cw->wallet.apply_and_persist(tx, lc.clock.unix_seconds()).has_value();
        }));
  }

  ServedChain served;
  std::atomic<std::uint32_t> visible{10};
  Lies lies;
  std::unique_ptr<ScriptedPeer> peer;
  PinEnv pins;
  LightCore lc;
};

TEST_F(BitcoinReuse, ACancelledSalesAddressGoesToALaterSaleOfAnotherAmount) {
  ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
  twins().open(TwinCoin::bitcoin);
  grow_to(10);
  price();
  // $10 at $50,000: 20,000 units.
  auto first = till().venpay_charge("10", "BTC");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(till().venpay_cancel(first->id));

  // Three days on but 431 blocks: a fresh address.
  lc.clock.advance(std::chrono::seconds(259'200));
  grow_to(441);
  price();
  auto early = till().venpay_charge("20", "BTC");
  ASSERT_TRUE(early) << early.error();
  EXPECT_NE(early->address, first->address);
  ASSERT_TRUE(till().venpay_cancel(early->id));

  // 432 blocks on: the first sale's address, for another amount only.
  grow_to(442);
  auto same = till().venpay_charge("10", "BTC");
  ASSERT_TRUE(same);
  EXPECT_NE(same->address, first->address);
  ASSERT_TRUE(till().venpay_cancel(same->id));
  auto reused = till().venpay_charge("30", "BTC");
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_EQ(reused->address, first->address);
  EXPECT_EQ(till().venpay_sale(first->id).error().english(), "That sale isn't kept any more.");
  auto kept = venpay::load_sales(lc.folder.wallet());
  ASSERT_TRUE(kept);
  ASSERT_FALSE(kept->empty());
  EXPECT_EQ(kept->back().retired, (std::vector<std::uint64_t>{20'000}));
  EXPECT_EQ(kept->back().tip_at_start, 442u);

  // A late payment of the old amount does not count; the new amount does.
  hear_payment(reused->address, 20'000, 1);
  EXPECT_EQ(till().venpay_sale(reused->id)->state, "waiting");
  hear_payment(reused->address, 60'000, 2);
  auto seen = till().venpay_sale(reused->id);
  EXPECT_EQ(seen->state, "seen");
  EXPECT_EQ(seen->received, "0.0006");
}

}  // namespace
}  // namespace solvenby::app
