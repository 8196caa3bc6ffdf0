// The Litecoin source against scripted peers on loopback: headers dated
// more than 7,200 s ahead of the wall clock keep their peers but raise the
// clock warning once every wanted peer sent them, and headers that extend
// the chain clear it again; peers that withhold a matching block are
// replaced and the payment in it still reaches the wallet.
#include <gtest/gtest.h>

#include "btc/testing/test_account.h"
#include "btc_sync/litecoin/ltc_sync_source.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/testing/eventually.h"

namespace solvenby {
namespace {

using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::ServedChain;

TEST(LtcSyncSourceScripted, HeadersFarAheadRaiseTheClockWarningUntilTheChainGrows) {
  const ServedChain chain(20);
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  LtcSourceSettings s;
  for (int i = 0; i < 2; ++i) {
    peers.push_back(std::make_unique<ScriptedPeer>(
        [&chain](ScriptConn& conn) { btc_sync_test::serve(conn, chain); }));
    s.peers.push_back(peers.back()->address());
  }
  s.only_these_peers = true;
  s.agreeing_peers = 2;
  const std::uint32_t tip_time = chain.blocks.back().header.time;
  ManualClock wall(tip_time - 7201);
  LtcSourceEnv env;
  env.wall = &wall;
  env.idle_wait = std::chrono::milliseconds(100);
  env.retry_wait = std::chrono::milliseconds(100);

  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 61);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  auto made = LtcSyncSource::make(w, nullptr, s, env);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  ASSERT_TRUE(common_testing::eventually([&] { return source.clock_looks_wrong(); }));
  // Neither peer was dropped for it: each was connected once.
  EXPECT_EQ(peers[0]->accepted(), 1);
  EXPECT_EQ(peers[1]->accepted(), 1);

  // With the clock right the headers connect, the warning goes, and the
  // wallet follows the chain to its tip.
  wall.set_unix_seconds(tip_time + 60);
  for (int i = 0; i < 4 && w.tip_height() < 20; ++i) {
    auto once = source.sync_once(w, nullptr, std::chrono::seconds(20));
    ASSERT_TRUE(once) << once.error().message();
  }
  EXPECT_EQ(w.tip_height(), 20u);
  EXPECT_EQ(w.checkpoint_at(20).second, chain.blocks[20].hash());
  EXPECT_FALSE(source.clock_looks_wrong());
  EXPECT_EQ(peers[0]->accepted(), 1);
  source.stop();
}


TEST(LtcSyncSourceScripted, PeersWithholdingAMatchingBlockAreReplaced) {
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 62);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  btc::Transaction pay;
  btc::TxIn in;
  in.prevout.txid.bytes.fill(7);
  pay.inputs.push_back(in);
  pay.outputs.push_back(btc::TxOut{40'000, account.script_at(btc::Keychain::External, 0)});
  const ServedChain chain(20, ServedChain::Coin::Litecoin, {{5, {pay}}});

  btc_sync_test::Lies liar;
  liar.withhold = 5;
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  LtcSourceSettings s;
  for (const btc_sync_test::Lies& lies : {liar, liar, btc_sync_test::Lies{}}) {
    peers.push_back(std::make_unique<ScriptedPeer>(
        [&chain, lies](ScriptConn& conn) { btc_sync_test::serve(conn, chain, lies); }));
    s.peers.push_back(peers.back()->address());
  }
  s.only_these_peers = true;
  s.agreeing_peers = 1;
  s.start = LtcStartPoint::of(LtcStartPoint::Kind::FromWallet);
  LtcSourceEnv env;
  env.idle_wait = std::chrono::milliseconds(100);
  env.retry_wait = std::chrono::milliseconds(100);
  auto made = LtcSyncSource::make(w, nullptr, s, env);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto once = source.sync_once(w, nullptr, std::chrono::seconds(30));
  ASSERT_TRUE(once) << once.error().message();
  ASSERT_TRUE(*once);
  EXPECT_EQ(w.tip_height(), 20u);
  const auto b = w.balance_summary();
  EXPECT_EQ(b.spendable + b.not_spendable_yet(), 40'000u) << "the withheld block was fetched elsewhere";
  EXPECT_EQ(peers[0]->accepted(), 1) << "a dropped liar is not asked again";
  EXPECT_EQ(peers[1]->accepted(), 1);
  EXPECT_EQ(peers[2]->accepted(), 1);
  source.stop();
}

}  // namespace
}  // namespace solvenby
