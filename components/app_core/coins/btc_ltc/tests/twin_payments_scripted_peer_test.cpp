// A Bitcoin payment of a light-mode core through the built Bitcoin chain
// client and a scripted regtest peer: the coin wallet is paid in the peer's
// chain, and the approved payment reaches the peer whether the peer asks
// for it or, holding it already, stays silent after the announcement; both
// count as sent, never as refused. While the peer holds its answer to a
// payment, the sync loop's rounds (the coin's step restarting its client
// among them) and the coin's status go on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/testing/coin_wallet_probe.h"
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
  MessageOr<bool> approve(const ApprovalRequest&) override { return true; }
};

// A light core whose Bitcoin coin wallet follows one scripted peer: the
// wallet restored and priced, its first address paid in block 2 of 12, and
// the coin wallet synced to the tip. The Bitcoin switch is on while it
// lives.
class PaidThroughPeer {
 public:
  ~PaidThroughPeer() {
    lc.core->stop();
    lc.core->session().lock_wallet();
  }

  // Call under ASSERT_NO_FATAL_FAILURE.
  void open(Lies lies) {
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

    const Bytes ours =
        app_core_testing::with_coin_wallet(twins, TwinCoin::bitcoin, [](CoinWalletState* cw) {
          return cw->wallet.parse_recipient(*cw->wallet.reveal_address())->script;
        });
    btc::Transaction funding;
    btc::TxIn in;
    in.prevout.txid.bytes.fill(0x42);
    funding.inputs.push_back(in);
    funding.outputs.push_back(btc::TxOut{1'000'000, ours});
    served = std::make_unique<ServedChain>(
        12, ServedChain::Coin::Bitcoin,
        std::map<std::uint32_t, std::vector<btc::Transaction>>{{2, {funding}}});
    peer = std::make_unique<ScriptedPeer>(
        [this, lies](ScriptConn& conn) { btc_sync_test::serve(conn, *served, lies, &seen); },
        btc_sync_test::kBitcoinRegtestMagic);
    *peer_address = peer->address().to_string();

    ASSERT_TRUE(common_testing::eventually(
        [&] {
          twins.sync(TwinCoin::bitcoin);
          return app_core_testing::with_coin_wallet(
              twins, TwinCoin::bitcoin, [](CoinWalletState* cw) {
                return cw->wallet.tip_height() == 12 && cw->wallet.balance_summary().spendable > 0;
              });
        },
        30s));
  }

  // Prepares a payment of 0.001 to another account's first address.
  void prepare() {
    const btc::test::TestAccount other(btc::BtcCoin::Bitcoin, Network::regtest, 9);
    const std::string to = *btc::btc_address::from_script(
        other.script_at(btc::Keychain::External, 0), btc::btc_network_of(Network::regtest));
    auto preview = lc.core->coins().payments().prepare_btc_send(to, "0.001", 2);
    ASSERT_TRUE(preview) << preview.error();
    ASSERT_FALSE(preview->needs_wait);
  }

  // The ids of the transactions the peer received, in order.
  std::vector<std::string> received() {
    MutexLock g(seen.mutex);
    std::vector<std::string> out;
    for (const auto& tx : seen.received) out.push_back(btc::display_hex(tx.txid()));
    return out;
  }

  struct BitcoinOn {
    BitcoinOn() { ::setenv("SOLVENBY_BTC", "1", 1); }
    ~BitcoinOn() { ::unsetenv("SOLVENBY_BTC"); }
  };

  app_core_testing::PinEnv pins;
  BitcoinOn on;
  LightCore lc;
  TwinWallets& twins = lc.core->coins().twins();
  Seen seen;
  std::unique_ptr<ServedChain> served;
  std::unique_ptr<ScriptedPeer> peer;
};

TEST(TwinPaymentsScriptedPeer, APaymentReachesThePeerEvenWhenItHoldsItAlready) {
  struct Case {
    const char* name;
    bool peer_holds_it;
  } cases[] = {{"the peer asks for it", false}, {"the peer holds it already", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaidThroughPeer paid;
    Lies lies;
    lies.ignore_inv = c.peer_holds_it;
    ASSERT_NO_FATAL_FAILURE(paid.open(lies));
    ASSERT_NO_FATAL_FAILURE(paid.prepare());
    Yes yes;
    auto sent = paid.lc.core->coins().payments().confirm_btc_send(yes);
    ASSERT_TRUE(sent) << sent.error();
    bool logged = false;
    for (const auto& l : paid.lc.core->app_log().lines())
      logged = logged || l.text == "A Bitcoin payment was handed to a Bitcoin peer";
    EXPECT_TRUE(logged);
    // The peer reads its connection in order: the transaction came before
    // whatever the client asks next.
    EXPECT_TRUE(common_testing::eventually(
        [&] { return paid.received() == std::vector<std::string>{*sent}; }, 30s));
  }
}

// What the sync loop's hooks saw, read from the test thread.
class LoopSeen {
 public:
  app::LoopHooks hooks() {
    app::LoopHooks h;
    h.on_stage = [this](std::string_view loop, std::string_view stage) {
      if (loop != "sync loop") return;
      MutexLock lock(mu_);
      stages_.emplace_back(rounds_, std::string(stage));
    };
    h.on_round = [this](std::string_view loop) {
      if (loop != "sync loop") return;
      MutexLock lock(mu_);
      ++rounds_;
    };
    return h;
  }
  std::size_t rounds() {
    MutexLock lock(mu_);
    return rounds_;
  }
  // Whether the stage was entered in the given round (from 0).
  bool entered(std::size_t round, std::string_view stage) {
    MutexLock lock(mu_);
    for (const auto& [r, s] : stages_)
      if (r == round && s == stage) return true;
    return false;
  }

 private:
  Mutex mu_;
  std::size_t rounds_ GUARDED_BY(mu_) = 0;
  std::vector<std::pair<std::size_t, std::string>> stages_ GUARDED_BY(mu_);
};

// The client sends a transaction after 10 s of a peer's silence: the loop's
// rounds and the status poll come well within that.
TEST(TwinPaymentsScriptedPeer, WhileThePeerHoldsAPaymentTheSyncLoopAndTheStatusGoOn) {
  // Both outlive the core's loops and the peer's scripts.
  LoopSeen loop;
  std::atomic<bool> hold{true};
  PaidThroughPeer paid;
  Lies lies;
  lies.hold_inv = &hold;
  ASSERT_NO_FATAL_FAILURE(paid.open(lies));
  ASSERT_NO_FATAL_FAILURE(paid.prepare());
  std::atomic<bool> answered{false};
  MessageOr<std::string> sent = fail(std::string("not answered"));
  std::thread paying([&] {
    Yes yes;
    sent = paid.lc.core->coins().payments().confirm_btc_send(yes);
    answered = true;
  });
  struct Joined {
    std::atomic<bool>& hold;
    std::thread& t;
    ~Joined() {
      hold = false;
      t.join();
    }
  } joined{hold, paying};
  ASSERT_TRUE(common_testing::eventually([&] { return paid.seen.invs.load() >= 1; }, 30s));

  // The coin's next sync step restarts its client (as after an error),
  // under the coin wallet's lock.
  app_core_testing::with_coin_wallet(paid.twins, TwinCoin::bitcoin,
                                     [](CoinWalletState* cw) { cw->restart_client = true; });
  paid.lc.core->start_loops(loop.hooks());
  ASSERT_TRUE(common_testing::eventually([&] { return loop.entered(0, "btc_sync"); }, 30s));
  // The status reads while the coin's step runs and the payment is held.
  const CoinChainStatus status = paid.twins.status(TwinCoin::bitcoin, std::nullopt);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.tip_height, 12u);
  // The round ends, and the next begins with the own chain's sync pass.
  ASSERT_TRUE(common_testing::eventually([&] { return loop.rounds() >= 1; }, 30s));
  paid.lc.clock.advance(2s);
  ASSERT_TRUE(common_testing::eventually([&] { return loop.entered(1, "sync"); }, 30s));
  EXPECT_FALSE(answered.load());
  EXPECT_EQ(paid.seen.txs.load(), 0);

  // Let go, the payment goes out as usual.
  hold = false;
  ASSERT_TRUE(common_testing::eventually([&] { return answered.load(); }, 30s));
  ASSERT_TRUE(sent) << sent.error();
  // First of all (the coin's later steps may offer it again).
  EXPECT_TRUE(common_testing::eventually(
      [&] {
        const auto got = paid.received();
        return !got.empty() && got.front() == *sent;
      },
      30s));
}

}  // namespace
}  // namespace solvenby::app
