// The chain clients' own decisions: the peers variable, the Litecoin
// restore pause with its back-off and text, and the refusals a start gives
// before any client is built.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "btc/wallet/btc_wallet.h"
#include "btc/testing/test_account.h"

namespace solvenby::app {
namespace {

using namespace std::chrono_literals;

std::function<std::optional<std::string>(const char*)> env_of(std::map<std::string, std::string> m) {
  return [m](const char* name) -> std::optional<std::string> {
    auto it = m.find(name);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

TEST(CoinChainTest, PeerSetting) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> peer;  // as written back
    bool refused;
  } cases[] = {
      {std::nullopt, std::nullopt, false},
      {" 127.0.0.1:18444 ", "127.0.0.1:18444", false},
      {"[::1]:18444", "[::1]:18444", false},
      {"localhost:18444", std::nullopt, true},
      {"", std::nullopt, true},
      {"127.0.0.1", std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> m;
    if (c.value) m["SOLVENBY_BTC_PEER"] = *c.value;
    auto got = peer_setting(TwinCoin::bitcoin, env_of(m));
    ASSERT_EQ(!got, c.refused) << c.value.value_or("(unset)");
    if (!got) {
      EXPECT_EQ(got.error().english(), "SOLVENBY_BTC_PEER must be an address like 127.0.0.1:18444");
      EXPECT_EQ(got.error().phrase(),
                Phrase("refusals.coinPeerSetting",
                       {PhraseValue::of_text("SOLVENBY_BTC_PEER"), PhraseValue::of_text("127.0.0.1:18444")}));
      continue;
    }
    EXPECT_EQ(got->has_value(), c.peer.has_value());
    if (*got) {
      EXPECT_EQ((*got)->to_string(), *c.peer);
    }
  }
  auto ltc = peer_setting(TwinCoin::litecoin, env_of({{"SOLVENBY_LTC_PEER", "x"}}));
  EXPECT_EQ(ltc.error().english(), "SOLVENBY_LTC_PEER must be an address like 127.0.0.1:19444");
}

TEST(CoinChainTest, RestorePause) {
  EXPECT_EQ(restore_pause_after(0), 60s);
  EXPECT_EQ(restore_pause_after(1), 300s);
  EXPECT_EQ(restore_pause_after(2), 1800s);
  EXPECT_EQ(restore_pause_after(3), 1800s);
  EXPECT_EQ(restore_pause_after(UINT32_MAX), 1800s);
  struct Case {
    std::uint64_t left;
    std::string minutes;
  } cases[] = {{61, "about 2 minutes"}, {60, "about 1 minute"}, {5, "about 1 minute"}, {0, "about 1 minute"},
               {1800, "about 30 minutes"}};
  for (const auto& c : cases)
    EXPECT_EQ(restore_paused_text(c.left).english(),
              "Litecoin peers kept sending history that doesn't check out, so the restore is "
              "paused. Solvenby tries again in " +
                  c.minutes + "; using your own Litecoin node (Advanced mode) is safest.")
        << c.left;
}

TEST(CoinChainTest, StartsRefusedBeforeAnyClient) {
  auto btc_wallet = btc::BtcWallet::open_in_memory(btc::test::TestAccount(btc::BtcCoin::Bitcoin, Network::regtest, 1).keys());
  ASSERT_TRUE(btc_wallet);
  const btc::ContractWatchSet none(btc::BtcNetwork::Regtest, Hash256{});
  CoinChainEnv env;
  env.network = Network::regtest;
  env.getenv = env_of({});
  env.mempool.getenv = env_of({});
  auto btc = make_btc_chain(env);
  auto r = btc->start(*btc_wallet, none, CoinStart::of(CoinStart::Kind::Recover));
  EXPECT_EQ(r.error().english(), "Bitcoin on regtest needs a local node: set SOLVENBY_BTC_PEER=127.0.0.1:18444.");
  EXPECT_EQ(r.error().phrase()->key, "refusals.coinRegtestNeedsPeer");
  const Phrase not_running("refusals.coinClientNotRunning", {PhraseValue::of_text("Bitcoin")});
  EXPECT_EQ(btc->next_update(1s).error().english(), "The Bitcoin light client isn't running.");
  EXPECT_EQ(btc->next_update(1s).error().phrase(), not_running);
  EXPECT_EQ(btc->broadcast(btc::Transaction{}).error().english(), "The Bitcoin light client isn't running.");
  EXPECT_EQ(btc->fee_estimate().error().phrase(), not_running);
  EXPECT_FALSE(btc->sync_progress());
  EXPECT_TRUE(btc->mempool_sources().empty());  // regtest has no explorer

  auto ltc_wallet = btc::BtcWallet::open_in_memory(btc::test::TestAccount(btc::BtcCoin::Litecoin, Network::regtest, 2).keys());
  ASSERT_TRUE(ltc_wallet);
  auto ltc = make_ltc_chain(env);
  EXPECT_EQ(ltc->start(*ltc_wallet, none, CoinStart::of(CoinStart::Kind::Recover)).error().english(),
            "Litecoin on regtest needs a local node: set SOLVENBY_LTC_PEER=127.0.0.1:19444.");
  EXPECT_EQ(ltc->next_update(1s).error().english(), "The Litecoin light client isn't running.");
  EXPECT_FALSE(ltc->restore_progress());
  EXPECT_FALSE(ltc->clock_looks_wrong());
  // A Litecoin wallet handed to the Bitcoin client: the light client's refusal.
  CoinChainEnv peered = env;
  peered.getenv = env_of({{"SOLVENBY_BTC_PEER", "127.0.0.1:9"}});
  auto other = make_btc_chain(peered)->start(*ltc_wallet, none, CoinStart::of(CoinStart::Kind::Recover));
  EXPECT_FALSE(other);
}

}  // namespace
}  // namespace solvenby::app
