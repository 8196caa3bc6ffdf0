// The Litecoin restore against scripted peers on loopback, on a short
// regtest chain standing in for the main network's: the source is given a
// restore floor and a built-in checkpoint taken from that chain. A restore
// follows the headers from the floor to the checkpoint (peers overshoot it,
// as real ones do), scans the wallet's older blocks and goes on with the
// forward pass; a chain that misses the checkpoint's block, or filter
// headers no peer can back, start it over until the third time stops the
// source; peers offering nothing are outvoted and send it back; a restore
// dropped halfway resumes from its wallet-sync snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "btc/testing/test_account.h"
#include "btc_sync/litecoin/ltc_sync_source.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/testing/eventually.h"

namespace solvenby {
namespace {

using btc::BtcCoin;
using btc::BtcWallet;
using btc::Keychain;
using btc::test::TestAccount;
using btc_sync_test::Lies;
using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::Seen;
using btc_sync_test::ServedChain;

constexpr std::uint32_t kFloor = 10;
constexpr std::uint32_t kStart = 15;

const p2p::Magic kMainMagic = p2p::litecoin_network(LtcNetwork::Main).magic;

// The floor and checkpoint records of the served chain.
LtcChainRules rules_of(const ServedChain& chain, std::uint32_t checkpoint) {
  const LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  HeaderChain hc = HeaderChain::from_checkpoint(params, ltc_chain::checkpoints(LtcNetwork::Regtest));
  const std::uint64_t now = chain.blocks.back().header.time + 60;
  for (std::uint32_t from = 1; from <= chain.tip(); from += 2000) {
    const auto batch = chain.headers(from, std::min(from + 1999, chain.tip()));
    EXPECT_TRUE(hc.connect_headers(batch, now));
  }
  LtcChainRules rules;
  rules.params = params;
  rules.restore_floor = *hc.entry_with_timestamps(kFloor, chain.filter_headers[kFloor]);
  rules.builtin = *hc.entry_with_timestamps(checkpoint, chain.filter_headers[checkpoint]);
  return rules;
}

btc::Transaction paying(const Bytes& script, std::uint64_t value, std::uint8_t tag) {
  btc::Transaction tx;
  btc::TxIn in;
  in.prevout.txid.bytes.fill(tag);
  tx.inputs.push_back(in);
  tx.outputs.push_back(btc::TxOut{value, script});
  return tx;
}

std::uint64_t total(const BtcWallet& w) {
  const auto b = w.balance_summary();
  return b.spendable + b.not_spendable_yet();
}

// A main-network wallet restored from block 15 of the served chain, its
// peers and the source's settings.
struct Restore {
  TestAccount account{BtcCoin::Litecoin, Network::mainnet, 71};
  BtcWallet wallet = *BtcWallet::open_in_memory(account.keys());
  // What the peers saw outlives them: their threads write it until they stop.
  std::vector<std::unique_ptr<Seen>> seen;
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  const WallClock* wall = nullptr;  // the system's when none
  const Clock* clock = nullptr;      // the steady clock when none
  std::uint8_t agreeing = 1;

  Bytes script() const { return account.script_at(Keychain::External, 0); }

  void serve(const ServedChain& chain, Lies lies = {}, int count = 1) {
    for (int i = 0; i < count; ++i) {
      seen.push_back(std::make_unique<Seen>());
      Seen* s = seen.back().get();
      peers.push_back(std::make_unique<ScriptedPeer>(
          [&chain, lies, s](ScriptConn& conn) { btc_sync_test::serve(conn, chain, lies, s); },
          kMainMagic));
    }
  }

  Result<LtcSyncSource, BtcSyncError> make(const ServedChain& rules_chain,
                                           std::uint32_t checkpoint,
                                           std::shared_ptr<LtcSnapshotStore> store = nullptr,
                                           const LtcChainRules* rules = nullptr) {
    LtcSourceSettings s;
    for (const auto& p : peers) s.peers.push_back(p->address());
    s.only_these_peers = true;
    s.agreeing_peers = agreeing;
    s.start = LtcStartPoint::from_block(kStart, rules_chain.blocks[kStart].hash());
    s.snapshot_store = std::move(store);
    LtcSourceEnv env;
    env.idle_wait = std::chrono::milliseconds(100);
    env.retry_wait = std::chrono::milliseconds(50);
    if (wall != nullptr) env.wall = wall;
    if (clock != nullptr) env.clock = clock;
    env.chain_rules = rules ? *rules : rules_of(rules_chain, checkpoint);
    return LtcSyncSource::make(wallet, nullptr, std::move(s), env);
  }

  // sync_once until the wallet reaches `height` or an error comes.
  Result<void, BtcSyncError> follow(LtcSyncSource& source, std::uint32_t height) {
    for (int i = 0; i < 6 && wallet.tip_height() < height; ++i) {
      auto once = source.sync_once(wallet, nullptr, std::chrono::seconds(30));
      if (!once) return fail(once.error());
    }
    return {};
  }
};

TEST(LtcRestore, FollowsTheChainToTheCheckpointThenGoesOnForward) {
  Restore r;
  // One payment inside the restore, one after the checkpoint.
  const ServedChain chain(60, ServedChain::Coin::Litecoin,
                          {{25, {paying(r.script(), 30'000, 1)}}, {50, {paying(r.script(), 20'000, 2)}}});
  r.serve(chain, {}, 3);
  auto made = r.make(chain, 40);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  EXPECT_EQ(source.restore_progress(), kFloor) << "a restore starts at its floor";
  source.start();
  auto followed = r.follow(source, 60);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(r.wallet.tip_height(), 60u);
  EXPECT_EQ(r.wallet.checkpoint_at(40).second, chain.blocks[40].hash());
  EXPECT_EQ(r.wallet.checkpoint_at(60).second, chain.blocks[60].hash());
  EXPECT_EQ(total(r.wallet), 50'000u) << "both the restored and the forward payment";
  EXPECT_EQ(source.restore_progress(), 0u) << "the restore is over";
  EXPECT_FALSE(source.peers_disagree());
  // Every peer served without being dropped.
  for (const auto& p : r.peers) EXPECT_LE(p->accepted(), 1);
  source.stop();
}

TEST(LtcRestore, FailsForGoodOnTheThirdStartOver) {
  // The checkpoint's block and its filter header, taken from the chain the
  // wallet trusts; the peers serve chains that do not end in them.
  const ServedChain trusted(60);
  struct Case {
    const char* name;
    bool other_blocks;  // the block at the checkpoint height is another one
    bool other_filter_header;  // the checkpoint's filter header is not the chain's
  };
  const Case cases[] = {
      {"a chain without the checkpoint's block", true, false},
      {"filter headers no peer backs", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restore r;
    const ServedChain other(60, ServedChain::Coin::Litecoin, {{30, {paying(r.script(), 1, 9)}}});
    const ServedChain& served = c.other_blocks ? other : trusted;
    r.serve(served, {}, 3);
    LtcChainRules rules = rules_of(trusted, 40);
    if (c.other_filter_header) rules.builtin.filter_header.bytes[0] ^= 1;
    auto made = r.make(trusted, 40, nullptr, &rules);
    ASSERT_TRUE(made) << made.error().message();
    LtcSyncSource& source = *made;
    const std::uint32_t tip_before = r.wallet.tip_height();
    source.start();
    auto got = source.sync_once(r.wallet, nullptr, std::chrono::seconds(60));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, BtcSyncError::Kind::LitecoinRestoreKeptFailing);
    EXPECT_EQ(got.error().code(), 36);
    EXPECT_EQ(source.restore_progress(), 0u);
    EXPECT_EQ(source.peers_disagree(), c.other_filter_header);
    // Once stopped, the failure is what every later update request gets.
    auto again = source.sync_once(r.wallet, nullptr, std::chrono::seconds(5));
    EXPECT_FALSE(again);
    EXPECT_EQ(r.wallet.tip_height(), tip_before) << "nothing of the failed restore reached the wallet";
    source.stop();
  }
}

TEST(LtcRestore, AWalletBlockOffTheChainSendsTheScanBackBelowIt) {
  // The wallet's tip, block 15, is not the chain's block 15: the restore
  // that started there finds the divergence, goes back to the floor and
  // scans again, so the payment at 12 is found too.
  Restore r;
  const ServedChain chain(60, ServedChain::Coin::Litecoin,
                          {{12, {paying(r.script(), 30'000, 6)}}, {25, {paying(r.script(), 20'000, 7)}}});
  Hash256 stray;
  stray.bytes.fill(0x5d);
  btc::ChainUpdate u;
  u.checkpoints = r.wallet.local_chain().checkpoints();
  u.checkpoints[kStart] = stray;
  ASSERT_TRUE(r.wallet.apply_update(u));
  ASSERT_EQ(r.wallet.tip_height(), kStart);
  r.serve(chain, {}, 3);
  LtcSourceSettings s;
  for (const auto& p : r.peers) s.peers.push_back(p->address());
  s.only_these_peers = true;
  s.start = LtcStartPoint::of(LtcStartPoint::Kind::FromWallet);
  LtcSourceEnv env;
  env.idle_wait = std::chrono::milliseconds(100);
  env.retry_wait = std::chrono::milliseconds(50);
  env.chain_rules = rules_of(chain, 40);
  auto made = LtcSyncSource::make(r.wallet, nullptr, std::move(s), env);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  EXPECT_EQ(source.restore_progress(), kFloor);
  source.start();
  auto followed = r.follow(source, 60);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(r.wallet.tip_height(), 60u);
  EXPECT_EQ(r.wallet.checkpoint_at(kStart).second, chain.blocks[kStart].hash());
  EXPECT_EQ(total(r.wallet), 50'000u);
  source.stop();
}

TEST(LtcRestore, HeadersFarAheadOfTheClockHoldTheRestoreWithoutDroppingItsPeer) {
  const ServedChain chain(60);
  Restore r;
  // Block 11 lies 150 s after the floor: a clock 7,201 s behind it sees
  // the first header too far ahead.
  ManualClock wall(chain.blocks[11].header.time - 7201);
  r.wall = &wall;
  r.serve(chain);
  auto made = r.make(chain, 40);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  ASSERT_TRUE(common_testing::eventually([&] { return source.clock_looks_wrong(); }));
  EXPECT_EQ(source.restore_progress(), kFloor);
  EXPECT_EQ(r.peers[0]->accepted(), 1) << "the one wanted peer is kept";
  // With the clock right the restore goes on and the warning goes.
  wall.set_unix_seconds(chain.blocks.back().header.time + 60);
  auto followed = r.follow(source, 60);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(r.wallet.tip_height(), 60u);
  EXPECT_FALSE(source.clock_looks_wrong());
  EXPECT_EQ(r.peers[0]->accepted(), 1);
  source.stop();
}

TEST(LtcRestore, OtherFilterHeadersAtTheCheckpointAreCrossCheckedAndTheirPeersDropped) {
  // Two of three peers agree on another filter header for block 40 and
  // outvote the third; at the checkpoint the cross-check keeps the one
  // that leads to the checkpoint's filter header, drops the other two and
  // scans the filters above the list's start again.
  Restore r;
  const ServedChain chain(40, ServedChain::Coin::Litecoin, {{25, {paying(r.script(), 30'000, 8)}}});
  Lies other;
  other.cfheaders_other = 0x01;
  r.serve(chain, other, 2);
  r.serve(chain);
  r.agreeing = 3;
  auto made = r.make(chain, 40);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto followed = r.follow(source, 40);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(r.wallet.tip_height(), 40u);
  EXPECT_EQ(r.wallet.checkpoint_at(40).second, chain.blocks[40].hash());
  EXPECT_EQ(total(r.wallet), 30'000u);
  EXPECT_TRUE(source.peers_disagree());
  EXPECT_EQ(source.restore_progress(), 0u);
  for (int i = 0; i < 2; ++i) EXPECT_GE(r.peers[i]->accepted(), 2) << "peer " << i << " was dropped";
  source.stop();
}

// A chain long enough for two header requests from the floor to its
// checkpoint at 2,030, paying the restore's wallet at 500 and 2,020.
const ServedChain& long_chain() {
  static const ServedChain chain = [] {
    Restore r;
    return ServedChain(2040, ServedChain::Coin::Litecoin,
                       {{500, {paying(r.script(), 30'000, 3)}},
                        {2020, {paying(r.script(), 20'000, 4)}}});
  }();
  return chain;
}

TEST(LtcRestore, AShortHeaderReplyDropsItsPeer) {
  // 1,999 headers where 2,000 were asked: never used, the peer dropped
  // each time it answers so.
  const ServedChain& chain = long_chain();
  std::atomic<std::uint32_t> visible{2009};
  Lies short_reply;
  short_reply.visible = &visible;
  Restore r;
  r.serve(chain, short_reply);
  auto made = r.make(chain, 2030);
  ASSERT_TRUE(made) << made.error().message();
  made->start();
  ASSERT_TRUE(common_testing::eventually([&] { return r.peers[0]->accepted() >= 3; },
                                         std::chrono::seconds(60)));
  EXPECT_EQ(made->restore_progress(), kFloor);
  // Commands are answered while the restore goes on; it has no fees to
  // sample yet.
  auto samples = made->fee_samples(6, std::chrono::seconds(30));
  ASSERT_TRUE(samples) << samples.error().message();
  EXPECT_TRUE(samples->empty());
}

TEST(LtcRestore, PeersOfferingNothingAreOutvotedAndTheRestoreGoesOn) {
  // Two of three peers show no header past the floor: each answer of
  // theirs is dissent, and the two together send the restore back to the
  // honest peer's saved point (or over, before it made one). The honest
  // peer still leads it to the checkpoint, the blocks found before going
  // back are fetched again, and every payment counts once.
  const ServedChain& chain = long_chain();
  std::atomic<std::uint32_t> floor_only{kFloor};
  Lies nothing_new;
  nothing_new.visible = &floor_only;
  Restore r;
  r.serve(chain, nothing_new, 2);
  r.serve(chain);
  r.agreeing = 3;
  auto made = r.make(chain, 2030);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto followed = r.follow(source, 2040);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(r.wallet.tip_height(), 2040u);
  EXPECT_EQ(r.wallet.checkpoint_at(2030).second, chain.blocks[2030].hash());
  EXPECT_EQ(total(r.wallet), 50'000u);
  EXPECT_EQ(source.restore_progress(), 0u);
  EXPECT_GE(r.peers[0]->accepted() + r.peers[1]->accepted(), 3) << "the dissenters were dropped";
  source.stop();
}

TEST(LtcRestore, DissentWithNoPeerAheadEndsInTheRestoreFailure) {
  // Every peer stops at 2,010: after the first step each answer is
  // dissent, and the third going back or start-over stops the source.
  const ServedChain& chain = long_chain();
  std::atomic<std::uint32_t> visible{2010};
  Lies stuck;
  stuck.visible = &visible;
  Restore r;
  r.serve(chain, stuck, 3);
  r.agreeing = 3;
  auto made = r.make(chain, 2030);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  const std::uint32_t tip_before = r.wallet.tip_height();
  source.start();
  auto got = source.sync_once(r.wallet, nullptr, std::chrono::seconds(60));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), 36);
  EXPECT_EQ(source.restore_progress(), 0u);
  EXPECT_EQ(r.wallet.tip_height(), tip_before) << "nothing of the failed restore reached the wallet";
  source.stop();
}

TEST(LtcRestore, FiveMinutesWithoutProgressDropThePeerInTurn) {
  // The only peer's headers lie ahead of the wall clock: each pass ends
  // with the clock warning and a wait, and the peer itself does nothing
  // wrong. Once 300 s went by without progress the next pass drops it.
  const ServedChain chain(60);
  ManualClock wall(chain.blocks[11].header.time - 7201);
  ManualClock clock;
  Seen seen;
  Restore r;
  r.wall = &wall;
  r.clock = &clock;
  r.peers.push_back(std::make_unique<ScriptedPeer>(
      [&chain, &seen](ScriptConn& conn) { btc_sync_test::serve(conn, chain, {}, &seen); },
      kMainMagic));
  auto made = r.make(chain, 40);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  ASSERT_TRUE(common_testing::eventually([&] { return source.clock_looks_wrong(); }));
  // 290 s on, the waits have ended and the peer was asked again: still kept.
  // The source may take the time for its wait only after the clock was
  // moved, so the clock creeps on a millisecond at a time until it asks
  // (well under the ten seconds left before the limit).
  const int asked = seen.getheaders.load();
  clock.advance(std::chrono::seconds(290));
  ASSERT_TRUE(common_testing::eventually([&] {
    if (seen.getheaders.load() > asked) return true;
    clock.advance(std::chrono::milliseconds(1));
    return false;
  }));
  EXPECT_EQ(r.peers[0]->accepted(), 1);
  // Past 300 s the next pass drops it; it is connected again after a wait.
  clock.advance(std::chrono::seconds(20));
  EXPECT_TRUE(common_testing::eventually([&] {
    clock.advance(std::chrono::seconds(1));
    return r.peers[0]->accepted() >= 2;
  }));
  EXPECT_EQ(source.restore_progress(), kFloor);
  source.stop();
}

TEST(LtcRestore, ASourceDroppedHalfwayResumesFromItsSnapshot) {
  Restore first;
  const ServedChain& chain = long_chain();
  const LtcChainRules rules = rules_of(chain, 2030);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("ltc-restore-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "ltc-headers.sealed";
  auto store = std::make_shared<FileSnapshotStore>(file);

  // The first source's peer shows the chain only up to 2,010: one full
  // batch of headers, saved, then nothing new.
  std::atomic<std::uint32_t> visible{2010};
  Lies short_chain;
  short_chain.visible = &visible;
  first.serve(chain, short_chain);
  {
    auto made = first.make(chain, 2030, store, &rules);
    ASSERT_TRUE(made) << made.error().message();
    made->start();
    ASSERT_TRUE(common_testing::eventually([&] { return std::filesystem::exists(file); },
                                           std::chrono::seconds(60)));
    EXPECT_EQ(made->restore_progress(), 2010u);
    EXPECT_EQ(made->progress(), std::optional(std::pair<std::uint32_t, std::uint32_t>{2010, 2030}));
  }  // dropped mid-restore

  // A new source for the same wallet reads the snapshot: the block found
  // below 2,010 is fetched again, and no filter below it is asked for.
  Restore second;
  second.serve(chain, {}, 2);
  auto made = second.make(chain, 2030, store, &rules);
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  auto followed = second.follow(source, 2040);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(second.wallet.tip_height(), 2040u);
  EXPECT_EQ(total(second.wallet), 50'000u);
  for (const auto& s : second.seen) EXPECT_GT(s->lowest_cfilter_start.load(), 2010u);
  source.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace solvenby
