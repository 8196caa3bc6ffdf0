/*
 * Runs a Bitcoin light client against scripted regtest peers on local connections and checks what
 * reaches the wallet and the contract watches. Helpers build transactions, peers and
 * configurations; a Scene ties wallet, contract and payments together, and its transactions are
 * mined into a served chain. A test then builds a client, starts it, and takes updates from its
 * channel on the test thread, which is where wallet and watches change. The rule tests further
 * down call the pure functions for fees, subsidy, warnings and proof of work directly, with no
 * peer.
 */
#include "btc_sync/bitcoin/btc_sync_client.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>

#include "btc/primitives/script.h"
#include "btc/testing/test_account.h"
#include "btc/testing/test_signers.h"
#include "btc_sync/bitcoin/bitcoin_network.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "common/testing/eventually.h"

namespace solvenby {
namespace {

using btc::BtcCoin;
using btc::BtcNetwork;
using btc::Keychain;
using btc::test::TestAccount;
using btc::test::TestKeySigner;
using btc_sync_test::Lies;
using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::Seen;
using btc_sync_test::ServedChain;
using Kind = BtcSyncError::Kind;
using Coin = ServedChain::Coin;
// An upper limit, not a delay: a wait that succeeds ends sooner. It has to cover the slowest case
// here, where a peer stays silent and the client must give up on it and fetch the block from the
// next one.
constexpr auto kWait = std::chrono::seconds(20);

// The tag fills the spent output's txid, so two transactions with equal outputs still get
// different txids when their tags differ. The input names no real output and carries no signature,
// which is enough for tests that look at scripts and amounts.
btc::Transaction paying(const std::vector<std::pair<Bytes, std::uint64_t>>& outs,
                        std::uint8_t tag) {
  btc::Transaction tx;
  btc::TxIn in;
  in.prevout.txid.bytes.fill(tag);
  tx.inputs.push_back(in);
  for (const auto& [s, v] : outs) tx.outputs.push_back(btc::TxOut{v, s});
  return tx;
}

// The peer's handler keeps a reference to the chain and the raw seen pointer, and uses them from
// the peer's threads. Both must be declared before the peer so that they are destroyed after it.
// The lies are copied, but a pointer inside them, such as visible, has the same lifetime rule.
std::unique_ptr<ScriptedPeer> serving(const ServedChain& chain, Lies lies = {},
                                      Seen* seen = nullptr) {
  return std::make_unique<ScriptedPeer>(
      [&chain, lies, seen](ScriptConn& c) { btc_sync_test::serve(c, chain, lies, seen); },
      btc_sync_test::kBitcoinRegtestMagic);
}

// Turns on only_these_peers, so the client stays with the scripted addresses, and this also lets
// one agreeing peer be enough where a network would ask for more.
BtcSyncConfig listed(std::vector<SocketAddress> peers, std::uint8_t required = 1,
                     SyncStart start = {}) {
  BtcSyncConfig c;
  c.peers = std::move(peers);
  c.only_these_peers = true;
  c.required_peers = required;
  c.start = start;
  return c;
}

// A regtest wallet, its swap contract and a chain paying both.
struct Scene {
  // The members below are initialised in the order they are declared, and later ones read earlier
  // ones: the wallet needs the account, the contract needs both signers and the secret, and the
  // claim needs the funding's txid. Moving a member up past one it uses would read an object not
  // yet built.
  TestAccount account{BtcCoin::Bitcoin, Network::regtest, 7};
  btc::BtcWallet wallet = *btc::BtcWallet::open_in_memory(account.keys());
  btc::ContractWatchSet watches{BtcNetwork::Regtest,
                                btc_chain::genesis_block(BtcNetwork::Regtest).hash()};
  TestKeySigner claim{0x11};
  TestKeySigner refund{0x22};
  Secret secret{Bytes(32, 0x5c)};
  // The contract stores the SHA-256 of the secret, so a claim has to show the secret itself on the
  // chain. That is how the watch can later read it back.
  btc::Htlc contract = *btc::Htlc::make(
      btc::HtlcTerms{btc::HtlcTimelock::after(500), hashes::sha256(secret.view()),
                     claim.public_key(), refund.public_key()},
      BtcNetwork::Regtest);
  const Bytes dest = btc::script::p2wpkh(btc::Hash160{});

  btc::Transaction early = paying({{account.script_at(Keychain::External, 0), 30'000}}, 1);
  // One transaction pays the wallet and funds the contract.
  btc::Transaction funding =
      paying({{account.script_at(Keychain::External, 1), 20'000}, {contract.script_pubkey(), 70'000}},
             2);
  // Spends output 1 of the funding, the 70,000 for the contract; output 0 is the wallet's 20,000.
  // The amount and index here must follow any change to the order or values of the funding's
  // outputs.
  btc::Transaction claim_tx = *contract.claim_tx(
      btc::HtlcFunding{contract.script_pubkey(), 70'000, btc::OutPoint{funding.txid(), 1}}, dest,
      1000, secret, claim);

  // Maps block heights to the transactions mined there. With upto 30 only the payment at 5 is
  // present; with 33 the funding joins it, and with 36 or more the claim as well. The entry at 5
  // is there whatever upto is, so callers serve chains of at least five blocks when they use this
  // map.
  std::map<std::uint32_t, std::vector<btc::Transaction>> txs(std::uint32_t upto) const {
    std::map<std::uint32_t, std::vector<btc::Transaction>> m{{5, {early}}};
    if (upto >= 33) m[33] = {funding};
    if (upto >= 36) m[36] = {claim_tx};
    return m;
  }
};

// Takes updates until one is applied or the time is up.
Result<SyncOnce, BtcSyncError> take(BtcSyncClient& client, Scene& s) {
  return client.sync_once_watching(s.wallet, s.watches, kWait);
}

// Two clients run one after the other on the same wallet. The first brings an empty wallet to
// block 30; the second starts from that synced state, as watching demands, and follows wallet and
// contract together up to block 40.
TEST(BtcSyncClient, NewWalletSyncsThenWatchesFundingAndClaim) {
  Scene s;
  const ServedChain first(30, Coin::Bitcoin, s.txs(30));
  auto peer = serving(first);
  auto client = *btc_sync::build_client(s.wallet, listed({peer->address()}));
  EXPECT_FALSE(client.watching());
  client.start();
  auto got = take(client, s);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->applied);
  EXPECT_EQ(s.wallet.tip_height(), 30u);
  // Height alone would also match a different chain of 30 blocks, so the block hash at the tip is
  // compared too.
  EXPECT_TRUE(s.wallet.local_chain().contains(30, first.blocks[30].hash()));
  ASSERT_EQ(s.wallet.transactions().size(), 1u);
  EXPECT_EQ(s.wallet.transactions()[0].received, 30'000u);
  EXPECT_EQ(s.wallet.transactions()[0].status.height, 5u);
  auto state = client.last_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (BtcSyncState{30, 1000}));
  client.stop();

  // The contract is followed from the wallet's tip; the chain grows.
  ASSERT_TRUE(s.watches.watch(s.contract, btc::checkpoints_through(s.wallet.local_chain(), 30)));
  // Carries the same payment at 5 and adds the funding at 33 and the claim at 36, both above the
  // checkpoint at 30 that the contract is watched from.
  const ServedChain grown(40, Coin::Bitcoin, s.txs(40));
  Seen seen;
  auto peer2 = serving(grown, {}, &seen);
  BtcSyncConfig sync = listed({peer2->address()}, 1, SyncStart::of(SyncStart::Kind::Sync));
  auto watching = *btc_sync::build_watching_client(s.wallet, s.watches, std::move(sync));
  EXPECT_TRUE(watching.watching());
  // The user's wallet restarts from its oldest of fewer than eight
  // checkpoints, the watch from its own.
  EXPECT_EQ(watching.start_heights(), (std::vector<std::uint32_t>{0, 0}));
  watching.start();
  got = take(watching, s);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(got->filter_conflict);
  EXPECT_EQ(s.wallet.tip_height(), 40u);
  // 30,000 from block 5 plus 20,000 from the funding's first output. The 70,000 in the same
  // transaction pays the contract's script and must not count as the wallet's money.
  EXPECT_EQ(s.wallet.balance_summary().spendable, 50'000u);

  const btc::ContractWatch* w = s.watches.find(s.contract);
  ASSERT_NE(w, nullptr);
  auto funding = *w->find_funding(70'000);
  ASSERT_TRUE(funding);
  EXPECT_TRUE(funding->confirmed);
  EXPECT_EQ(funding->height, 33u);
  EXPECT_EQ(funding->funding.outpoint, (btc::OutPoint{s.funding.txid(), 1}));
  ASSERT_EQ(w->contract_spends().size(), 1u);
  EXPECT_EQ(w->contract_spends()[0].height, 36u);
  // The watch was given the contract with the hash alone; the 32 bytes come out of the claim
  // transaction mined at 36.
  auto secret = w->find_revealed_secret();
  ASSERT_TRUE(secret);
  EXPECT_EQ(Bytes(secret->view().begin(), secret->view().end()), Bytes(32, 0x5c));

  // A broadcast waits for a peer to take the transaction.
  btc::Transaction spend = paying({{s.dest, 1'000}}, 9);
  ASSERT_TRUE(watching.broadcast_and_wait(spend, kWait));
  // The peer reads its connection in order: once it has answered the fee
  // estimate's block requests it has read the transaction too.
  ASSERT_TRUE(watching.estimate_fee_rate());
  {
    // The peer's thread appends to this list, so reading it needs the lock even though the
    // transaction is known to have arrived.
    MutexLock g(seen.mutex);
    ASSERT_EQ(seen.received.size(), 1u);
    EXPECT_EQ(seen.received[0], spend);
  }
  // Nothing new: no update within a limit that has passed already.
  got = watching.sync_once_watching(s.wallet, s.watches, std::chrono::nanoseconds(0));
  // Running out of time is a success with applied false, not an error. Callers must test both,
  // since a true result by itself does not mean the wallet moved.
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->applied);
}

// Each case gives a fresh wallet a set of peers with one kind of misbehaviour and expects the same
// end: tip 30 on the honest chain with the payment at 5 found. The table differs in how many peers
// must agree and whether a conflict is reported.
TEST(BtcSyncClient, MaliciousPeersAreOutvotedReplacedOrRefused) {
  Scene s;
  const ServedChain chain(30, Coin::Bitcoin, s.txs(30));
  // A heavier branch from genesis whose proof of work fails.
  std::vector<BtcBlockHeader> fake;
  {
    const LtcPowParams params = btc_chain::pow_params(BtcNetwork::Regtest);
    Hash256 prev = chain.blocks[0].hash();
    std::uint32_t time = chain.blocks[0].header.time;
    // Builds 45 headers against the honest chain's 30, so the branch would win on length. The last
    // argument is true for the first 40 and false for the last five, which puts the bad work at
    // the end of a batch that starts out well.
    for (int i = 0; i < 45; ++i) {
      time += 150;
      fake.push_back(btc_sync_test::mine(params, prev, time, 0x207fffff, i < 40));
      prev = fake.back().hash();
    }
  }
  // Answers each header request with the same 45 headers, whatever the request asks for, and
  // ignores other messages. It reads the fake list by reference, so the list is declared first and
  // outlives it.
  auto heavy = std::make_unique<ScriptedPeer>(
      [&fake](ScriptConn& c) {
        if (!c.handshake()) return;
        while (auto m = c.read())
          if (std::holds_alternative<p2p::GetHeaders>(*m)) c.send(p2p::Headers{fake});
      },
      btc_sync_test::kBitcoinRegtestMagic);

  struct Case {
    const char* name;
    std::vector<Lies> lies;  // one peer each, listed in this order
    std::uint8_t required;
    bool conflict;
    bool heavy_first;
  };
  Lies other_headers;
  other_headers.cfheaders_other = 1;
  Lies withholds;
  // Block 5 holds the wallet's payment. If the client skipped a block it could not get, the wallet
  // would still reach 30 but with no transaction in it, which the check on the payment catches.
  withholds.withhold = 5;
  Lies no_block;
  no_block.block_notfound = true;
  Lies silent;
  silent.silent_blocks = true;
  const Case cases[] = {
      {"one of three sends other filter headers", {{}, other_headers, {}}, 2, true, false},
      {"the liar listed first", {other_headers, {}, {}}, 2, true, false},
      {"a peer withholds the matching block", {withholds, {}}, 1, false, false},
      {"a peer has no block at all", {no_block, {}}, 1, false, false},
      {"a peer lets the block request time out", {silent, {}}, 1, false, false},
      {"a heavier branch without its work", {{}}, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chain was built from the other Scene's scripts. It pays this wallet as well because both
    // accounts are made with the same arguments; giving Scene a varying account would leave this
    // wallet empty.
    Scene fresh;
    // What the peers saw outlives them: their threads write it until they stop.
    std::vector<std::unique_ptr<Seen>> seen;
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    std::vector<SocketAddress> addresses;
    // The heavy peer takes the first place in the address list but gets no entry in seen, so
    // seen[0] still belongs to lies[0].
    if (c.heavy_first) addresses.push_back(heavy->address());
    for (const Lies& l : c.lies) {
      seen.push_back(std::make_unique<Seen>());
      peers.push_back(serving(chain, l, seen.back().get()));
      addresses.push_back(peers.back()->address());
    }
    auto client = *btc_sync::build_client(fresh.wallet, listed(addresses, c.required));
    client.start();
    auto got = take(client, fresh);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(got->applied);
    // With two agreeing peers required, two honest ones outvote the liar and the sync goes
    // through, yet the disagreement is still reported in the result as well as in the warnings.
    EXPECT_EQ(got->filter_conflict, c.conflict);
    EXPECT_EQ(fresh.wallet.tip_height(), 30u);
    EXPECT_TRUE(fresh.wallet.local_chain().contains(30, chain.blocks[30].hash()));
    ASSERT_EQ(fresh.wallet.transactions().size(), 1u) << "the payment at 5 is not lost";
    EXPECT_EQ(fresh.wallet.transactions()[0].status.height, 5u);
    if (c.conflict) {
      const auto& w = client.warnings();
      EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const SyncWarning& x) {
        return x.kind == SyncWarning::FilterHeaderConflict;
      }));
    }
    // Without this check a case could pass because the client happened to ask the honest peer
    // first. The count shows that the misbehaving peer was asked for a block and that the client
    // then moved on.
    if (!c.lies.empty() && (c.lies[0].withhold || c.lies[0].block_notfound || c.lies[0].silent_blocks)) {
      EXPECT_GE(seen[0]->blocks.load(), 1) << "the withholding peer was asked first";
    }
  }
  EXPECT_GE(heavy->accepted(), 1);
}

// Shows the back-pressure between the client's loop and its reader: nobody takes updates while
// five blocks appear, so four fill the channel and the fifth has to wait in the loop without being
// lost.
TEST(BtcSyncClient, TheChannelHoldsFourAndTheLoopWaitsForRoom) {
  Scene s;
  const ServedChain chain(8, Coin::Bitcoin);
  // The peer shows the chain up to this height and reads the value from its own thread, hence the
  // atomic. It begins at 1 so that the first update covers one block.
  std::atomic<std::uint32_t> visible{1};
  Seen seen;
  Lies growing;
  growing.visible = &visible;
  auto peer = serving(chain, growing, &seen);
  BtcSyncEnv env;
  // A short poll lets the client notice each newly shown block quickly.
  env.idle_poll = std::chrono::milliseconds(5);
  auto client = *btc_sync::build_client(s.wallet, listed({peer->address()}), env);
  client.start();
  // A condition the loop brings about, looked at until it holds (20 s at
  // most, a failure then).
  auto until = [](const auto& holds) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (!holds()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  };
  ASSERT_TRUE(until([&] { return client.queued_updates() == 1; }));
  // The height is raised by one, and the queue awaited, before the next step. Raising it straight
  // to 4 could give one update covering several blocks, as the 30-block syncs above do, and the
  // queue would then never reach four.
  for (std::uint32_t k = 2; k <= 4; ++k) {
    visible = k;
    ASSERT_TRUE(until([&] { return client.queued_updates() == k; })) << k;
  }
  // The fifth block is scanned, but its update waits in the loop.
  const int scanned = seen.cfilters.load();
  visible = 5;
  ASSERT_TRUE(until([&] { return seen.cfilters.load() > scanned; }));
  // The queue stays at four although five blocks have been scanned.
  EXPECT_EQ(client.queued_updates(), 4u);
  // Taken one by one, the updates come in order, the waiting one last.
  for (std::uint32_t h = 1; h <= 5; ++h) {
    auto got = take(client, s);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(got->applied);
    EXPECT_EQ(s.wallet.tip_height(), h);
    EXPECT_TRUE(s.wallet.local_chain().contains(h, chain.blocks[h].hash()));
  }
}

// One sync feeds the wallet and two watches, and the first watch is set up to refuse it. The call
// reports the refusal, but what connected must stay applied; otherwise one bad watch would hold
// back the rest.
TEST(BtcSyncClient, EveryContractUpdateThatConnectsIsKept) {
  Scene s;
  const ServedChain first(30, Coin::Bitcoin, s.txs(30));
  {
    // The wallet must have synced once before a watching client can be built on it. The inner
    // scope ends this client and its peer before the next pair starts.
    auto peer = serving(first);
    auto client = *btc_sync::build_client(s.wallet, listed({peer->address()}));
    client.start();
    ASSERT_TRUE(take(client, s));
  }
  TestKeySigner other_claim{0x33};
  const btc::Htlc second = *btc::Htlc::make(
      btc::HtlcTerms{btc::HtlcTimelock::after(600), hashes::sha256(s.secret.view()),
                     other_claim.public_key(), s.refund.public_key()},
      BtcNetwork::Regtest);
  // The watch whose id comes first holds a genesis block of its own, so no
  // update of this chain connects to it; the other one holds block 30 too.
  const bool contract_first =
      hashes::sha256(s.contract.script_pubkey()).bytes < hashes::sha256(second.script_pubkey()).bytes;
  const btc::Htlc& stray = contract_first ? s.contract : second;
  const btc::Htlc& sound = contract_first ? second : s.contract;
  Hash256 elsewhere;
  elsewhere.bytes.fill(0x42);
  btc::ContractWatchSet watches(BtcNetwork::Regtest, elsewhere);
  ASSERT_TRUE(watches.watch(stray, {{0, elsewhere}}));
  ASSERT_TRUE(watches.watch(sound, {{0, elsewhere}, {30, first.blocks[30].hash()}}));

  auto txs = s.txs(40);
  // The second contract is funded at 34 and the Scene's own at 33. Both lie above the checkpoint
  // at 30, so either contract can play the sound one.
  txs[34] = {paying({{second.script_pubkey(), 80'000}}, 4)};
  const ServedChain grown(40, Coin::Bitcoin, txs);
  auto peer = serving(grown);
  auto client = *btc_sync::build_watching_client(
      s.wallet, watches, listed({peer->address()}, 1, SyncStart::of(SyncStart::Kind::Sync)));
  client.start();
  auto got = client.sync_once_watching(s.wallet, watches, kWait);
  ASSERT_FALSE(got);
  // A failed result here does not mean that nothing changed. Code 30 covers refusals by the
  // contract watch in general: the build checks below meet it with another message, so the kind or
  // the message is needed to tell them apart.
  EXPECT_EQ(got.error().code(), 30);
  EXPECT_EQ(got.error().watch.kind, btc::ContractWatchError::Kind::UpdateRefused);
  EXPECT_EQ(got.error().message(), "the update does not connect to the watched contract's chain");
  // The wallet's update and the later watch's stay applied.
  EXPECT_EQ(s.wallet.tip_height(), 40u);
  // Compares addresses, not contents: sound is a reference to one of the two contracts, and the
  // amount must be the one that contract was funded with.
  const std::uint64_t agreed = &sound == &s.contract ? 70'000 : 80'000;
  auto found = *watches.find(sound)->find_funding(agreed);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->confirmed);
  EXPECT_EQ(watches.find(stray)->local_chain().tip_height(), 0u);
  EXPECT_EQ(watches.find(stray)->graph().size(), 0u);
}

// Walks one client through its states and pins the error for each: 26 before start, 27 for a sync
// after shutdown, 28 for a broadcast after shutdown.
TEST(BtcSyncClient, ThreadChannelAndStopping) {
  Scene s;
  const ServedChain chain(12, Coin::Bitcoin, s.txs(12));
  auto peer = serving(chain);
  auto client = *btc_sync::build_client(s.wallet, listed({peer->address()}));
  // Nothing runs before start.
  auto early = client.sync_once_watching(s.wallet, s.watches, kWait);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().code(), 26);
  EXPECT_EQ(early.error().message(), "the Bitcoin light client has not been started");
  EXPECT_EQ(client.broadcast_and_wait(paying({}, 1), kWait).error().code(), 26);
  EXPECT_EQ(client.estimate_fee_rate().error().code(), 26);
  EXPECT_FALSE(client.last_state());
  client.broadcast(paying({}, 1));  // does nothing

  // Counts this process's threads named btc-sync by reading Linux's per-thread entries in /proc.
  // Entries without a readable name, such as the directory itself, are skipped. If the directory
  // can't be opened the count is 0, so the checks for exactly 1 are what prove that the counting
  // works.
  auto named = [] {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
      while (dirent* e = ::readdir(d)) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "btc-sync") ++count;
      }
      ::closedir(d);
    }
    return count;
  };
  EXPECT_EQ(named(), 0);
  client.start();
  client.start();  // a second start spawns nothing
  ASSERT_TRUE(take(client, s));
  EXPECT_EQ(named(), 1);
  // A Litecoin wallet takes no update from it.
  const TestAccount ltc(BtcCoin::Litecoin, Network::regtest, 3);
  auto ltc_wallet = *btc::BtcWallet::open_in_memory(ltc.keys());
  // Tested while the client is running, so the answer is about the coin and not about a client
  // that isn't started or has stopped.
  auto other_coin = client.sync_once_watching(ltc_wallet, s.watches, kWait);
  ASSERT_FALSE(other_coin);
  EXPECT_EQ(other_coin.error().code(), 34);
  EXPECT_EQ(other_coin.error().message(), "this sync source follows another coin than this wallet");
  client.shutdown();
  auto stopped = take(client, s);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code(), 27);
  EXPECT_EQ(stopped.error().message(), "the Bitcoin light client stopped");
  // The loop is gone: the channel stays closed.
  EXPECT_EQ(take(client, s).error().code(), 27);
  EXPECT_EQ(client.broadcast_and_wait(paying({}, 1), kWait).error().code(), 28);
  client.stop();
  // A joined thread's task can stay listed a moment after the join.
  EXPECT_TRUE(common_testing::eventually([&] { return named() == 0; }));

  // A running client replaced by another is stopped and joined first.
  auto replaced = *btc_sync::build_client(s.wallet, listed({peer->address()}));
  replaced.start();
  EXPECT_EQ(named(), 1);
  replaced = *btc_sync::build_client(s.wallet, listed({peer->address()}));
  EXPECT_TRUE(common_testing::eventually([&] { return named() == 0; }));
  // The replacement was never started, so it answers 26; a 27 would mean that the old client's
  // stopped state had survived the assignment.
  EXPECT_EQ(replaced.sync_once_watching(s.wallet, s.watches, kWait).error().code(), 26);
}

// A peer that ignores announcements leaves the fate of a transaction open. The caller must get its
// own error for that, 37, and not the one for a stopped client, since the transaction may still be
// delivered later.
TEST(BtcSyncClient, ABroadcastNobodyAnswersInTimeIsToldApart) {
  Scene s;
  const ServedChain chain(3, Coin::Bitcoin);
  Lies deaf;
  deaf.ignore_inv = true;
  auto peer = serving(chain, deaf);
  auto client = *btc_sync::build_client(s.wallet, listed({peer->address()}));
  client.start();
  ASSERT_TRUE(take(client, s));
  // The caller's limit ends the wait while the loop still waits for the
  // peer it announced the transaction to: unanswered, not refused (the
  // loop goes on handing it over). Stopping shuts its connections down.
  auto r = client.broadcast_and_wait(paying({{s.dest, 5}}, 3), std::chrono::milliseconds(200));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), 37);
  EXPECT_EQ(r.error().message(),
            "no Bitcoin peer answered about the transaction in time; the light client keeps "
            "offering it");
  client.stop();
}

// Mines known fees into the last six blocks, has the peer hold back one of them, and checks that
// the estimate is made from the five that arrive.
TEST(BtcSyncClient, FeeEstimateOverRecentBlocksWithOneWithheld) {
  Scene s;
  // Fees of the last six blocks; the block at 29 is withheld.
  const std::map<std::uint32_t, std::uint64_t> fees{
      {25, 1'000}, {26, 90'000}, {27, 2'000}, {28, 3'000}, {29, 1'000'000}, {30, 4'000}};
  // Each of them carries a transaction heavy enough for one whole 1,000
  // weight units, so its rate is its fee.
  auto txs = s.txs(30);
  // The height serves as the tag, so each filler transaction gets its own txid. Heights 25 to 30
  // fit the eight-bit tag without loss.
  for (const auto& [h, fee] : fees) txs[h].push_back(paying({{Bytes(150, 0x51), 1}}, static_cast<std::uint8_t>(h)));
  const ServedChain chain(30, Coin::Bitcoin, txs, fees);
  Lies lies;
  lies.withhold = 29;
  lies.feefilter = 4'000;  // per 1,000 vbytes: 1,000 per 1,000 weight units
  auto peer = serving(chain, lies);
  auto client = *btc_sync::build_client(s.wallet, listed({peer->address()}));
  client.start();
  ASSERT_TRUE(take(client, s));
  std::vector<std::uint64_t> rates;
  // Block 29 is left out because the peer withholds it. The rate needs no more than the block and
  // its height: the fees are what the coinbase pays above the subsidy.
  for (std::uint32_t h : {30u, 28u, 27u, 26u, 25u})
    rates.push_back(btc_sync::block_fee_rate(chain.blocks[h], h));
  EXPECT_EQ(rates, (std::vector<std::uint64_t>{4'000, 3'000, 2'000, 90'000, 1'000}));
  auto estimate = client.estimate_fee_rate();
  ASSERT_TRUE(estimate) << estimate.error().message();
  // The median of the five blocks had (the withheld one would make it
  // 4,000), above the peers' floor.
  EXPECT_EQ(*estimate, 3'000u);
}

// Pins the arithmetic behind fee estimates, including the ends of the ranges where a shift, a
// subtraction or a division could go wrong.
TEST(BtcSyncRules, FeeSuggestionSubsidyAndRate) {
  struct Case {
    std::vector<std::uint64_t> rates;
    bool known;
    std::uint64_t minimum;
    std::uint64_t want;
  };
  // With a median of 2,000, a minimum of 3,000 is taken in full but one of 10,000 lifts the result
  // no further than 4,000. With no rates, a known minimum of 5,000 gives 1,250, and an unknown one
  // is ignored for 250. Results stay between 250 and 250,000; the row with the largest 64-bit
  // values shows that no step may wrap around on the way to that cap.
  const Case cases[] = {
      {{1000, 2000, 3000}, true, 250, 2000},
      {{1000, 2000, 3000}, true, 10'000, 4000},
      {{1000, 2000, 3000}, true, 3000, 3000},
      {{}, true, 250, 250},
      {{}, true, 5000, 1250},
      {{}, false, 5000, 250},
      {{100, 200}, false, 0, 250},
      {{300'000, 300'000, 300'000, 300'000, 300'000, 300'000}, true, 250, 250'000},
      {{1000, 2000, 3000, 4000, 5000, 6000, 1'000'000}, false, 0, 4000},  // the first six
      {{~std::uint64_t{0}}, true, ~std::uint64_t{0}, 250'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(btc_sync::suggest_fee_rate(c.rates, c.known, c.minimum), c.want);
  }
  EXPECT_EQ(btc_sync::block_subsidy(0), 5'000'000'000u);
  // Four halvings of 210,000 blocks: 5,000,000,000 / 16 = 312,500,000.
  EXPECT_EQ(btc_sync::block_subsidy(840'000), 312'500'000u);
  EXPECT_EQ(btc_sync::block_subsidy(13'439'999), 0u);  // 63 halvings: 5e9 >> 63
  // This is the 64th halving. Shifting a 64-bit value by 64 is undefined in C++, so this height
  // needs handling of its own and can't rely on the shift giving 0.
  EXPECT_EQ(btc_sync::block_subsidy(13'440'000), 0u);

  // A coinbase under the subsidy pays no fee; one above it by 1,000,000
  // over about 4,000 weight units.
  BtcBlock b;
  btc::Transaction cb = paying({{Bytes(22, 0), 300'000'000}}, 0);
  b.txs.push_back(cb);
  // 300,000,000 is less than the 312,500,000 allowed at this height. Subtracting the two as
  // unsigned numbers would wrap to a huge fee, so the expected rate is 0.
  EXPECT_EQ(btc_sync::block_fee_rate(b, 840'000), 0u);
  b.txs[0].outputs[0].value = 313'500'000;
  // Adds weight to divide by: each of these is 82 bytes without a witness, or 328 weight units, so
  // ten bring 3,280.
  for (int i = 0; i < 10; ++i) b.txs.push_back(paying({{Bytes(22, 1), 1}}, 5));
  const std::uint64_t rate = btc_sync::block_fee_rate(b, 840'000);
  EXPECT_GT(rate, 0u);
  // A block without transactions has no coinbase to read, so the rate must be 0 and nothing may be
  // indexed.
  EXPECT_EQ(btc_sync::block_fee_rate(BtcBlock{}, 5), 0u);

  struct P {
    std::uint32_t h, f, t;
    std::uint16_t want;
  };
  // Where t is 0 there is nothing to divide by: the result is the full 1000 if h or f is above 0,
  // and 0 if both are 0 as well.
  for (const P& p : {P{10, 10, 20, 500}, P{5, 0, 0, 1000}, P{0, 1, 0, 1000}, P{0, 0, 0, 0},
                     P{100, 100, 100, 1000}, P{0, 0, 7, 0}})
    EXPECT_EQ(btc_sync::progress_thousandths(p.h, p.f, p.t), p.want) << p.h << " " << p.f;
  // The number of agreeing peers is held between 1 and 15, so 0 can't switch the agreement off and
  // 40 can't ask for more than the upper limit.
  EXPECT_EQ(btc_sync::clamp_required(0), 1u);
  EXPECT_EQ(btc_sync::clamp_required(40), 15u);
  EXPECT_EQ(btc_sync::clamp_required(7), 7u);
}

// Warning texts are recognised by exact match, and the list of warnings is bounded while the
// conflict flag is not affected by that bound.
TEST(BtcSyncRules, WarningsKeepTheFirstThousandAndTheConflictFlag) {
  EXPECT_EQ(btc_sync::text_warning_kind(kFilterConflictText), SyncWarning::FilterHeaderConflict);
  EXPECT_EQ(std::string_view(kFilterConflictText).size(), 55u);
  // Near misses: one letter short, a small first letter, a full stop added, and an empty text. A
  // prefix or case-blind comparison would wrongly accept one of them.
  for (std::string_view other : {"Found a conflict while peers are sending filter header",
                                 "found a conflict while peers are sending filter headers",
                                 "Found a conflict while peers are sending filter headers.", ""})
    EXPECT_EQ(btc_sync::text_warning_kind(other), SyncWarning::OtherText) << other;

  std::vector<SyncWarning> kept;
  bool conflict = false;
  // Each warning carries its index, so the checks on the front and back can show that the list
  // kept entries 0 to 999 and dropped newcomers, not the oldest.
  for (std::uint64_t i = 0; i < 1000; ++i)
    btc_sync::record_warning(kept, conflict, SyncWarning{SyncWarning::PeerTimedOut, {i}});
  EXPECT_FALSE(conflict);
  // The 1,001st is not kept, but a conflict after the list is full still
  // raises the flag.
  btc_sync::record_warning(kept, conflict, SyncWarning{SyncWarning::FilterHeaderConflict, {}});
  EXPECT_TRUE(conflict);
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front().numbers, std::vector<std::uint64_t>{0});
  EXPECT_EQ(kept.back().numbers, std::vector<std::uint64_t>{999});
}

// Checks which rule is reported when several are broken, and where a new client starts scanning.
// The clients here are built but never started, so the listed address needs no peer behind it.
TEST(BtcSyncRules, BuildChecksInOrder) {
  const TestAccount main_account(BtcCoin::Bitcoin, Network::mainnet, 3);
  const TestAccount signet_account(BtcCoin::Bitcoin, Network::testnet, 3);
  const TestAccount ltc_account(BtcCoin::Litecoin, Network::regtest, 3);
  auto main_wallet = *btc::BtcWallet::open_in_memory(main_account.keys());
  auto signet_wallet = *btc::BtcWallet::open_in_memory(signet_account.keys());
  auto ltc_wallet = *btc::BtcWallet::open_in_memory(ltc_account.keys());
  const SocketAddress somewhere = SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 1);

  struct Case {
    const char* name;
    const btc::BtcWallet* wallet;
    bool only;
    bool listed;
    std::uint8_t required;
    std::optional<std::uint8_t> code;
    const char* message;
  };
  // The minimum of three applies to mainnet when other peers may be used; a user's own listed peer
  // may stand alone. The Litecoin row also breaks the rule about listed peers, yet expects 33, so
  // the coin is tested first. A null message means that the code alone is compared.
  const Case cases[] = {
      {"mainnet needs three", &main_wallet, false, false, 2, 25,
       "Bitcoin mainnet needs at least 3 agreeing peers, not 2"},
      {"mainnet with three", &main_wallet, false, false, 3, std::nullopt, ""},
      {"signet with one", &signet_wallet, false, false, 1, std::nullopt, ""},
      {"mainnet, own peer", &main_wallet, true, true, 1, std::nullopt, ""},
      {"only these, none listed", &main_wallet, true, false, 5, 24,
       "\"only these peers\" is on, but no peer is listed"},
      {"only these, none listed, signet", &signet_wallet, true, false, 1, 24, nullptr},
      {"Litecoin before the peer rules", &ltc_wallet, true, false, 0, 33,
       "this light client follows Bitcoin only; Litecoin can't sync through it yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BtcSyncConfig config;
    config.only_these_peers = c.only;
    config.required_peers = c.required;
    if (c.listed) config.peers.push_back(somewhere);
    auto built = btc_sync::build_client(*c.wallet, std::move(config));
    if (!c.code) {
      EXPECT_TRUE(built) << built.error().message();
      continue;
    }
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().code(), *c.code);
    if (c.message) {
      EXPECT_EQ(built.error().message(), c.message);
    }
  }

  // Recovery starts never go below the fixed start on the main network.
  struct Start {
    const btc::BtcWallet* wallet;
    SyncStart start;
    std::uint32_t want;
  };
  // On mainnet a recovery from 400,000 is moved up to 481,823, while 800,000 is already above that
  // and stays. Signet has no such lower bound, so 5 is kept.
  const Start starts[] = {
      {&main_wallet, SyncStart::recover_from(400'000, Hash256{}), 481'823},
      {&main_wallet, SyncStart::recover_from(800'000, Hash256{}), 800'000},
      {&main_wallet, SyncStart::of(SyncStart::Kind::Recover), 481'823},
      {&main_wallet, SyncStart::of(SyncStart::Kind::New), 709'631},
      {&signet_wallet, SyncStart::recover_from(5, Hash256{}), 5},
      {&signet_wallet, SyncStart::of(SyncStart::Kind::New), 0},
  };
  for (const Start& st : starts) {
    BtcSyncConfig config;
    config.required_peers = 3;
    config.start = st.start;
    auto built = btc_sync::build_client(*st.wallet, std::move(config));
    ASSERT_TRUE(built);
    EXPECT_EQ(built->start_heights(), std::vector<std::uint32_t>{st.want});
  }

  // Watching clients.
  Scene s;
  BtcSyncConfig recover = listed({somewhere}, 1, SyncStart::of(SyncStart::Kind::Recover));
  // With no contract in the set this gives an ordinary client, and a recovery start is allowed.
  // The same configuration is refused below, once a contract is watched.
  auto plain = btc_sync::build_watching_client(s.wallet, s.watches, recover);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->watching());
  ASSERT_TRUE(s.watches.watch(s.contract, {{0, s.watches.genesis()}}));
  auto needs_sync = btc_sync::build_watching_client(s.wallet, s.watches, recover);
  ASSERT_FALSE(needs_sync);
  EXPECT_EQ(needs_sync.error().code(), 31);
  EXPECT_EQ(needs_sync.error().message(),
            "watching swap contracts needs a wallet that has synced before");
  btc::ContractWatchSet signet_set(BtcNetwork::Signet,
                                   btc_chain::genesis_block(BtcNetwork::Signet).hash());
  // Same terms, other network: the set itself is consistent, so the refusal comes from comparing
  // the set's network with the wallet's.
  auto signet_contract = *btc::Htlc::make(s.contract.terms(), BtcNetwork::Signet);
  ASSERT_TRUE(signet_set.watch(signet_contract, {{0, signet_set.genesis()}}));
  auto other = btc_sync::build_watching_client(
      s.wallet, signet_set, listed({somewhere}, 1, SyncStart::of(SyncStart::Kind::Sync)));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code(), 30);
  EXPECT_EQ(other.error().message(), "this contract is for another Bitcoin network");
}

// Checks the chain parameters against known values: genesis blocks, proof of work by double
// SHA-256 and the difficulty retarget.
TEST(BitcoinNetwork, GenesisBlocksAndSha256dHeaders) {
  struct Case {
    BtcNetwork network;
    const char* hash;
  };
  for (const Case& c :
       {Case{BtcNetwork::Bitcoin, "000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f"},
        Case{BtcNetwork::Signet, "00000008819873e925422c1ff0f99f7cc9bbb232af63a077a480a3633bee1ef6"},
        Case{BtcNetwork::Regtest,
             "0f9188f13cb7b2c71f2a335e3a4fc328bf5beb436012afca590b1a11466e2206"}}) {
    SCOPED_TRACE(c.hash);
    const BtcBlock g = btc_chain::genesis_block(c.network);
    EXPECT_EQ(btc::display_hex(g.hash()), c.hash);
    // The block hash covers the header alone. The merkle check ties the transactions to that
    // header, so a wrong coinbase could not hide behind the right hash.
    EXPECT_TRUE(block_check::merkle_ok(g));
    EXPECT_TRUE(ltc_rules::check_proof_of_work(btc_chain::pow_params(c.network), g.header));
  }
  const LtcCheckpoint r = btc_chain::start_record(BtcNetwork::Regtest);
  EXPECT_EQ(r.height, 0u);
  EXPECT_EQ(r.bits, 0x207fffffu);

  // SHA-256d work: a regtest header passes by its block hash, and the
  // header chain accepts what the served chain mined.
  const ServedChain chain(20, Coin::Bitcoin);
  HeaderChain hc = HeaderChain::from_checkpoint(btc_chain::pow_params(BtcNetwork::Regtest), r);
  auto connected = hc.connect_headers(chain.headers(1, 20), 2'000'000'000);
  ASSERT_TRUE(connected);
  EXPECT_EQ(hc.tip_height(), 20u);
  // The same headers fail Litecoin's scrypt check on most of them.
  HeaderChain ltc = HeaderChain::from_checkpoint(ltc_chain::pow_params(LtcNetwork::Regtest), r);
  // With bits 0x207fffff about half of all hashes pass. Twenty unrelated scrypt hashes would pass
  // together about once in a million, and one failure is enough to refuse the batch.
  EXPECT_FALSE(ltc.connect_headers(chain.headers(1, 20), 2'000'000'000));

  // Bitcoin's retarget spans two weeks from t - 2,016: a window that took
  // exactly two weeks keeps the bits, one that took one week halves the
  // target, and the limit caps an easier one.
  const LtcPowParams main = btc_chain::pow_params(BtcNetwork::Bitcoin);
  // 14 days of 86,400 seconds are 1,209,600, so the ratio is 1 and the bits come back unchanged.
  EXPECT_EQ(ltc_rules::next_bits(main, 0x1b0404cb, 0, 1'209'600), 0x1b0404cbu);
  // Half the time halves the mantissa: 0x0404cb is 263,371, half of it is 131,685.5, and the
  // compact form keeps 131,685, which is 0x020265. The exponent byte 0x1b stays.
  EXPECT_EQ(ltc_rules::next_bits(main, 0x1b0404cb, 0, 604'800), 0x1b020265u);
  EXPECT_EQ(ltc_rules::next_bits(main, 0x1d00ffff, 0, 10'000'000), 0x1d00ffffu);
  // The main network's retarget at height 32,256: the window from block
  // 30,240 to 32,255.
  EXPECT_EQ(ltc_rules::next_bits(main, 0x1d00ffff, 1261130161, 1262152739), 0x1d00d86au);
}


// Guards against an encoder and decoder that share the same mistake: frames written here are read
// by a separate Python library, and its text output is compared line by line. It needs python3
// with that library installed.
TEST(BitcoinNetwork, ServedFramesDecodeIndependently) {
  // The frames the scripted peer and the client write, read once by
  // python-bitcoinlib: magic, checksum, block ids, merkle roots, txids.
  Scene s;
  const ServedChain chain(36, Coin::Bitcoin, s.txs(36));
  const p2p::Magic magic = btc_sync_test::kBitcoinRegtestMagic;
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "/btc_frames.bin";
  const std::string out = dir + "/btc_frames.txt";
  {
    // The inner scope closes the file before the script runs; otherwise bytes still in the
    // stream's buffer could be missing from what it reads.
    std::ofstream f(in, std::ios::binary);
    // The order of these four messages must match the order of the expected lines below. Block 33
    // holds the funding and block 36 the claim, so the second block also exercises a transaction
    // with a witness.
    for (const p2p::Message& m :
         {p2p::Message{p2p::Headers{chain.headers(1, 4)}},
          p2p::Message{p2p::BlockMessage{chain.blocks[33]}},
          p2p::Message{p2p::BlockMessage{chain.blocks[36]}},
          p2p::Message{p2p::TxMessage{s.claim_tx}}}) {
      const Bytes frame = p2p::encode_frame(magic, m);
      f.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
  }
  const std::string script = std::string(SOLVENBY_TEST_DATA) + "/decode_frames.py";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + in + " > " + out).c_str()), 0);
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);

  auto hex_of = [](const Hash256& h) { return btc::display_hex(h); };
  // Builds the line expected for a block: its hash, the merkle root in two fields, then the txids
  // in block order. Hashes are written in display order.
  auto block_line = [&](const BtcBlock& b) {
    std::string l = "fabfb5da block " + hex_of(b.hash()) + " " + hex_of(b.header.merkle_root) +
                    " " + hex_of(b.header.merkle_root);
    for (const Hash256& id : b.txids) l += " " + hex_of(id);
    return l;
  };
  std::string headers = "fabfb5da headers";
  for (std::uint32_t h = 1; h <= 4; ++h) headers += " " + hex_of(chain.blocks[h].hash());
  const std::vector<std::string> want = {
      headers, block_line(chain.blocks[33]), block_line(chain.blocks[36]),
      "fabfb5da tx " + hex_of(s.claim_tx.txid()) + " 1"};
  EXPECT_EQ(lines, want);
  // The claim block carries a witness commitment our check accepts.
  EXPECT_TRUE(block_check::witness_commitment_ok(chain.blocks[36]));
  EXPECT_TRUE(s.claim_tx.has_witness());
}

}  // namespace
}  // namespace solvenby
