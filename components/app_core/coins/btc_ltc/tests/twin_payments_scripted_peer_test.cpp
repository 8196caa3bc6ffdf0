// A Bitcoin payment of a light-mode core through the built Bitcoin chain
// client and a scripted regtest peer: the coin wallet is paid in the peer's
// chain, and the approved payment reaches the peer whether the peer asks
// for it or, holding it already, stays silent after the announcement; both
// count as sent, never as refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "btc/address/address_checks.h"
#include "btc/primitives/transaction.h"
#include "btc/testing/test_account.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/testing/eventually.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using btc_sync_test::Lies;
using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::Seen;
using btc_sync_test::ServedChain;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class Yes final : public Approver {
 public:
  Result<bool, std::string> approve(const ApprovalRequest&) override { return true; }
};

TEST(TwinPaymentsScriptedPeer, APaymentReachesThePeerEvenWhenItHoldsItAlready) {
  struct Case {
    const char* name;
    bool peer_holds_it;
  } cases[] = {{"the peer asks for it", false}, {"the peer holds it already", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_core_testing::PinEnv pins;
    ::setenv("SOLVENBY_BTC", "1", 1);
    LightCore lc;
    TwinWallets& twins = lc.core->coins().twins();
    // The peer's address, known once the chain it serves is built.
    auto peer_address = std::make_shared<std::string>();
    twins.set_client_maker(
        TwinCoin::bitcoin, [peer_address]() -> Result<std::unique_ptr<CoinChain>, std::string> {
          auto getenv = [peer_address](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "SOLVENBY_BTC_PEER") return *peer_address;
            return std::nullopt;
          };
          CoinChainEnv env;
          env.network = Network::regtest;
          env.getenv = getenv;
          env.mempool.getenv = getenv;
          env.idle_poll = 20ms;
          return make_btc_chain(env);
        });
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    auto priced = lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      auto s = w.safety().state();
      if (!s) return fail(s.error().message());
      s->chain_time = lc.clock.unix_seconds();
      if (!w.safety().save(*s)) return fail(std::string("safety"));
      if (!wallet::note_price(w, "BTC", 20'000'000'000)) return fail(std::string("price"));
      return {};
    });
    ASSERT_TRUE(priced) << priced.error();

    const Bytes ours = twins.with_coin_wallet(TwinCoin::bitcoin, [](CoinWallet* cw) {
      return cw->wallet.parse_recipient(*cw->wallet.reveal_address())->script;
    });
    btc::Transaction funding;
    btc::TxIn in;
    in.prevout.txid.bytes.fill(0x42);
    funding.inputs.push_back(in);
    funding.outputs.push_back(btc::TxOut{1'000'000, ours});
    const ServedChain served(12, ServedChain::Coin::Bitcoin, {{2, {funding}}});
    Seen seen;
    Lies lies;
    lies.ignore_inv = c.peer_holds_it;
    ScriptedPeer peer([&](ScriptConn& conn) { btc_sync_test::serve(conn, served, lies, &seen); },
                      btc_sync_test::kBitcoinRegtestMagic);
    *peer_address = peer.address().to_string();

    ASSERT_TRUE(common_testing::eventually(
        [&] {
          twins.sync(TwinCoin::bitcoin);
          return twins.with_coin_wallet(TwinCoin::bitcoin, [](CoinWallet* cw) {
            return cw->wallet.tip_height() == 12 && cw->wallet.balance_summary().spendable > 0;
          });
        },
        30s));

    const btc::test::TestAccount other(btc::BtcCoin::Bitcoin, Network::regtest, 9);
    const std::string to = *btc::btc_address::from_script(
        other.script_at(btc::Keychain::External, 0), btc::btc_network_of(Network::regtest));
    auto preview = lc.core->coins().payments().prepare_btc_send(to, "0.001", 2);
    ASSERT_TRUE(preview) << preview.error();
    ASSERT_FALSE(preview->needs_wait);
    Yes yes;
    auto sent = lc.core->coins().payments().confirm_btc_send(yes);
    ASSERT_TRUE(sent) << sent.error();
    bool logged = false;
    for (const auto& l : lc.core->app_log().lines())
      logged = logged || l.text == "A Bitcoin payment was handed to a Bitcoin peer";
    EXPECT_TRUE(logged);
    // The peer reads its connection in order: the transaction came before
    // whatever the client asks next.
    EXPECT_TRUE(common_testing::eventually(
        [&] {
          MutexLock g(seen.mutex);
          return seen.received.size() == 1 && btc::display_hex(seen.received[0].txid()) == *sent;
        },
        30s));
    lc.core->session().lock_wallet();
    ::unsetenv("SOLVENBY_BTC");
  }
}

}  // namespace
}  // namespace solvenby::app
