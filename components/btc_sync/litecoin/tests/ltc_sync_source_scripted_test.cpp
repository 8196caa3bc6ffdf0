// The Litecoin source against scripted peers on loopback: headers dated
// more than 7,200 s ahead of the wall clock keep their peers but raise the
// clock warning once every wanted peer sent them, and headers that extend
// the chain clear it again; peers that withhold a matching block are
// replaced and the payment in it still reaches the wallet; a peer sending
// other filter headers is outvoted; fee samples and the peers' fee floor;
// two update requests at once each have their own answer; a watch refusing
// its update costs the other watch nothing; what a stopped source answers;
// and the command queue of 16 while a pass holds the loop, with stop
// closing every peer.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "btc/contract/htlc.h"
#include "btc/testing/test_account.h"
#include "btc/testing/test_signers.h"
#include "btc_sync/litecoin/ltc_support.h"
#include "common/hashes.h"
#include "common/secret.h"
#include "btc_sync/litecoin/ltc_sync_source.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/testing/eventually.h"

namespace solvenby {
namespace {

using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::ServedChain;

btc::Transaction paying(const Bytes& script, std::uint64_t value, std::uint8_t tag) {
  btc::Transaction tx;
  btc::TxIn in;
  in.prevout.txid.bytes.fill(tag);
  tx.inputs.push_back(in);
  tx.outputs.push_back(btc::TxOut{value, script});
  return tx;
}

// Scripted peers serving one chain, each with its own lies.
struct Served {
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  Served(const ServedChain& chain, const std::vector<btc_sync_test::Lies>& lies) {
    for (const btc_sync_test::Lies& l : lies)
      peers.push_back(std::make_unique<ScriptedPeer>(
          [&chain, l](ScriptConn& conn) { btc_sync_test::serve(conn, chain, l); }));
  }
  LtcSourceSettings settings(std::uint8_t agreeing, LtcStartPoint start = {}) const {
    LtcSourceSettings s;
    for (const auto& p : peers) s.peers.push_back(p->address());
    s.only_these_peers = true;
    s.agreeing_peers = agreeing;
    s.start = start;
    return s;
  }
};

LtcSourceEnv fast_env() {
  LtcSourceEnv env;
  env.idle_wait = std::chrono::milliseconds(100);
  env.retry_wait = std::chrono::milliseconds(100);
  return env;
}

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

TEST(LtcSyncSourceScripted, APeerSendingOtherFilterHeadersIsOutvoted) {
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 63);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  const ServedChain chain(
      20, ServedChain::Coin::Litecoin,
      {{20, {paying(account.script_at(btc::Keychain::External, 0), 40'000, 3)}}});
  btc_sync_test::Lies liar;
  liar.cfheaders_other = 0x01;  // the tip's filter header is another one
  const Served served(chain, {liar, {}, {}});
  auto made = LtcSyncSource::make(
      w, nullptr, served.settings(3, LtcStartPoint::of(LtcStartPoint::Kind::FromWallet)),
      fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto once = source.sync_once(w, nullptr, std::chrono::seconds(30));
  ASSERT_TRUE(once) << once.error().message();
  ASSERT_TRUE(*once);
  // The two agreeing peers' headers were taken: the tip's filter checks
  // out and its payment arrives.
  EXPECT_EQ(w.tip_height(), 20u);
  const auto b = w.balance_summary();
  EXPECT_EQ(b.spendable + b.not_spendable_yet(), 40'000u);
  EXPECT_TRUE(source.peers_disagree());
  for (const auto& p : served.peers) EXPECT_EQ(p->accepted(), 1) << "nobody was dropped";
  source.stop();
}

TEST(LtcSyncSourceScripted, FeeSamplesNewestFirstAndThePeersFloor) {
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 64);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  // Three blocks above genesis: six samples asked, four blocks to sample.
  const ServedChain chain(3, ServedChain::Coin::Litecoin, {}, {{3, 10'000}, {2, 5'000}});
  btc_sync_test::Lies low, high;
  low.feefilter = 1000;
  high.feefilter = 4000;
  const Served served(chain, {low, high});
  auto made = LtcSyncSource::make(w, nullptr, served.settings(2), fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto once = source.sync_once(w, nullptr, std::chrono::seconds(30));
  ASSERT_TRUE(once) << once.error().message();
  ASSERT_EQ(w.tip_height(), 3u);

  auto samples = source.fee_samples(6, std::chrono::seconds(30));
  ASSERT_TRUE(samples) << samples.error().message();
  const auto rate = [&](std::uint32_t h, std::uint64_t fee) {
    return fee * 1000 / ltc_source::block_weight(chain.blocks[h]);
  };
  EXPECT_EQ(*samples, (std::vector<std::uint64_t>{rate(3, 10'000), rate(2, 5'000), 0, 0}));
  auto floor = source.peer_fee_floor(std::chrono::seconds(30));
  ASSERT_TRUE(floor) << floor.error().message();
  EXPECT_EQ(*floor, std::optional<std::uint64_t>(250));
  auto estimate = source.fee_estimate();
  ASSERT_TRUE(estimate) << estimate.error().message();
  EXPECT_EQ(*estimate, btc_sync::suggest_fee_rate(*samples, true, 250));
  source.stop();
}

// The node goes away and comes back on its port: the pass that found it
// gone leaves no peer connected, and the source says so. A payment handed
// over then, with the next pass far off, waits for the connection made
// again and reaches the node; with no node back it is refused once its
// hold runs out.
TEST(LtcSyncSourceScripted, ABroadcastWhileTheNodeIsGoneWaitsForItsReturn) {
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 71);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  const ServedChain chain(3, ServedChain::Coin::Litecoin, {}, {});
  btc_sync_test::Seen seen;
  const btc_sync_test::Script script = [&](ScriptConn& c) { btc_sync_test::serve(c, chain, {}, &seen); };
  auto node = std::make_unique<ScriptedPeer>(script);
  const SocketAddress at = node->address();
  LtcSourceSettings s;
  s.peers = {at};
  s.only_these_peers = true;
  LtcSourceEnv env = fast_env();
  env.retry_wait = std::chrono::minutes(10);
  env.reconnect_every = std::chrono::milliseconds(100);
  env.reconnect_hold = std::chrono::seconds(2);
  auto made = LtcSyncSource::make(w, nullptr, s, env);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto once = source.sync_once(w, nullptr, std::chrono::seconds(30));
  ASSERT_TRUE(once) << once.error().message();
  EXPECT_TRUE(source.peers_connected());

  node.reset();
  ASSERT_TRUE(common_testing::eventually([&] { return !source.peers_connected(); }, std::chrono::seconds(30)));
  node = std::make_unique<ScriptedPeer>(script, btc_sync_test::kRegtestMagic, at.port);
  auto sent = source.broadcast(paying(Bytes(22, 0x51), 5'000, 1), std::chrono::seconds(30));
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_TRUE(common_testing::eventually([&] { return seen.txs.load() == 1; }, std::chrono::seconds(30)));
  EXPECT_TRUE(source.peers_connected());

  node.reset();
  ASSERT_TRUE(common_testing::eventually([&] { return !source.peers_connected(); }, std::chrono::seconds(30)));
  auto refused = source.broadcast(paying(Bytes(22, 0x51), 5'000, 2), std::chrono::seconds(30));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, BtcSyncError::Kind::BroadcastFailed);
  source.stop();
}

TEST(LtcSyncSourceScripted, TwoUpdateRequestsAtOnceEachHaveTheirOwnAnswer) {
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 68);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  const ServedChain chain(8);
  std::atomic<std::uint32_t> visible{6};
  btc_sync_test::Lies growing;
  growing.visible = &visible;
  const Served served(chain, {growing});
  auto made = LtcSyncSource::make(w, nullptr, served.settings(1), fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto once = source.sync_once(w, nullptr, std::chrono::seconds(30));
  ASSERT_TRUE(once) << once.error().message();
  ASSERT_EQ(w.tip_height(), 6u);

  // Two callers wait at once while nothing is new: one is told at once that
  // nothing came, the other waits on and has the update the chain grows by.
  using Answer = Result<std::optional<LtcWalletUpdate>, BtcSyncError>;
  std::optional<Answer> got[2];
  std::atomic<bool> done[2] = {false, false};
  std::thread waits[2];
  struct Joined {
    LtcSyncSource& source;
    std::thread* waits;
    ~Joined() {
      source.stop();  // ends a wait still running
      for (int i = 0; i < 2; ++i)
        if (waits[i].joinable()) waits[i].join();
    }
  } joined{source, waits};
  for (int i = 0; i < 2; ++i)
    waits[i] = std::thread([&, i] {
      got[i] = source.next_update(std::chrono::seconds(30));
      done[i] = true;
    });
  ASSERT_TRUE(
      common_testing::eventually([&] { return done[0] || done[1]; }, std::chrono::seconds(20)));
  const int told = done[0] ? 0 : 1;
  ASSERT_TRUE(*got[told]) << got[told]->error().message();
  EXPECT_FALSE(**got[told]);

  visible = 8;
  waits[1 - told].join();
  const Answer& other = *got[1 - told];
  ASSERT_TRUE(other) << other.error().message();
  ASSERT_TRUE(*other);
  ASSERT_TRUE(LtcSyncSource::apply(w, nullptr, **other));
  EXPECT_EQ(w.tip_height(), 8u);
}

TEST(LtcSyncSourceScripted, AStoppedSourceAnswersEveryCommandAtOnce) {
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 65);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  const ServedChain chain(10);
  const Served served(chain, {{}});
  Hash256 elsewhere;
  elsewhere.bytes.fill(0x42);
  // A start block that is not on the chain stops the source for good.
  auto made = LtcSyncSource::make(w, nullptr, served.settings(1, LtcStartPoint::from_block(5, elsewhere)),
                                  fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto once = source.sync_once(w, nullptr, std::chrono::seconds(30));
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().kind, BtcSyncError::Kind::LitecoinBirthdayTooEarly);
  auto sent = source.broadcast(paying(Bytes(22, 0), 1, 1), std::chrono::seconds(30));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code(), 27);
  EXPECT_EQ(sent.error().message(), "the Bitcoin light client stopped");
  auto samples = source.fee_samples(6, std::chrono::seconds(30));
  ASSERT_TRUE(samples) << samples.error().message();
  EXPECT_TRUE(samples->empty());
  auto floor = source.peer_fee_floor(std::chrono::seconds(30));
  ASSERT_TRUE(floor) << floor.error().message();
  EXPECT_EQ(*floor, std::nullopt);
  source.stop();
}

TEST(LtcSyncSourceScripted, AWatchRefusingItsUpdateCostsTheOtherWatchNothing) {
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 66);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  const btc::test::TestKeySigner claim_a{0x11}, claim_b{0x12}, refund{0x22};
  const Secret secret{Bytes(32, 0x5c)};
  const auto htlc = [&](const btc::test::TestKeySigner& claim) {
    return *btc::Htlc::make(btc::HtlcTerms{btc::HtlcTimelock::after(500),
                                           hashes::sha256(secret.view()), claim.public_key(),
                                           refund.public_key()},
                            btc::BtcNetwork::Regtest);
  };
  const btc::Htlc a = htlc(claim_a), b = htlc(claim_b);
  // The watch applied first refuses; the later one is paid.
  const bool a_first = a.script_pubkey() < b.script_pubkey();
  const btc::Htlc& stray = a_first ? a : b;
  const btc::Htlc& sound = a_first ? b : a;
  const ServedChain chain(40, ServedChain::Coin::Litecoin,
                          {{35, {paying(sound.script_pubkey(), 70'000, 5)}}});
  const Served served(chain, {{}});
  // The source follows both contracts on this chain. By the time the
  // updates come, the watch set the wallet holds has both watches on a
  // chain of their own; only the later one also holds block 30 of this
  // chain, so only its update connects.
  const Hash256 genesis = chain.blocks[0].hash();
  btc::ContractWatchSet followed(btc::BtcNetwork::Regtest, genesis);
  ASSERT_TRUE(followed.watch(stray, {{0, genesis}}));
  ASSERT_TRUE(followed.watch(sound, {{0, genesis}, {30, chain.blocks[30].hash()}}));
  Hash256 elsewhere;
  elsewhere.bytes.fill(0x42);
  btc::ContractWatchSet watches(btc::BtcNetwork::Regtest, elsewhere);
  ASSERT_TRUE(watches.watch(stray, {{0, elsewhere}}));
  ASSERT_TRUE(watches.watch(sound, {{0, elsewhere}, {30, chain.blocks[30].hash()}}));
  auto made = LtcSyncSource::make(
      w, &followed, served.settings(1, LtcStartPoint::of(LtcStartPoint::Kind::FromWallet)),
      fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto once = source.sync_once(w, &watches, std::chrono::seconds(30));
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().code(), 30);
  EXPECT_EQ(once.error().watch.kind, btc::ContractWatchError::Kind::UpdateRefused);
  // The wallet's update and the later watch's stay applied.
  EXPECT_EQ(w.tip_height(), 40u);
  auto found = watches.find(sound)->find_funding(70'000);
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->height, 35u);
  source.stop();
}

TEST(LtcSyncSourceScripted, CommandsQueueSixteenDeepAndStopClosesEveryPeer) {
  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 67);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  const ServedChain chain(5);
  // Both peers hold their answer to a header request while `hold` is set:
  // a forward pass then sits in its header step and takes no commands.
  std::atomic<bool> hold{true};
  btc_sync_test::Lies held;
  held.hold_headers = &hold;
  btc_sync_test::Seen seen[2];
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  LtcSourceSettings s;
  for (auto& sn : seen) {
    peers.push_back(std::make_unique<ScriptedPeer>(
        [&chain, held, &sn](ScriptConn& conn) { btc_sync_test::serve(conn, chain, held, &sn); }));
    s.peers.push_back(peers.back()->address());
  }
  s.only_these_peers = true;
  s.agreeing_peers = 2;
  auto made = LtcSyncSource::make(w, nullptr, s, fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  const auto header_requests = [&] { return seen[0].getheaders.load() + seen[1].getheaders.load(); };
  const auto txs_received = [&] { return seen[0].txs.load() + seen[1].txs.load(); };
  source.start();
  ASSERT_TRUE(common_testing::eventually([&] { return header_requests() >= 1; }));

  // Sixteen broadcasts queue; the seventeenth is dropped without blocking,
  // and a broadcast waiting for its answer is refused at once.
  std::vector<btc::Transaction> txs;
  for (std::uint8_t i = 0; i < 19; ++i) txs.push_back(paying(Bytes(22, 0x51), 1000 + i, i + 1));
  for (int i = 0; i < 17; ++i) source.send_command(txs[i]);
  auto full = source.broadcast(txs[17], std::chrono::seconds(30));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code(), 28);

  // Let the pass go on: the queued sixteen are written to both peers while
  // the loop waits, then a later broadcast, answered, marks the end.
  hold = false;
  ASSERT_TRUE(common_testing::eventually([&] { return txs_received() >= 32; },
                                         std::chrono::seconds(30)));
  auto marker = source.broadcast(txs[18], std::chrono::seconds(30));
  ASSERT_TRUE(marker) << marker.error().message();
  ASSERT_TRUE(common_testing::eventually([&] { return txs_received() >= 34; }));
  for (auto& sn : seen) {
    std::vector<Hash256> got;
    {
      MutexLock g(sn.mutex);
      for (const auto& tx : sn.received) got.push_back(tx.txid());
    }
    std::vector<Hash256> want;
    for (int i = 0; i < 16; ++i) want.push_back(txs[i].txid());
    want.push_back(txs[18].txid());
    EXPECT_EQ(got, want) << "the sixteen queued in order and the marker, nothing else";
  }

  // Stop while the next pass waits for headers: the thread ends and every
  // peer's connection is closed, though the handle still lives.
  hold = true;
  const int asked = header_requests();
  ASSERT_TRUE(common_testing::eventually([&] { return header_requests() > asked; }));
  source.stop();
  hold = false;
  EXPECT_TRUE(common_testing::eventually(
      [&] { return seen[0].client_closed.load() && seen[1].client_closed.load(); }));
  auto late = source.broadcast(txs[0], std::chrono::seconds(1));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code(), 26);
}

}  // namespace
}  // namespace solvenby
