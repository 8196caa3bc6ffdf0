// The Litecoin source as the app core drives it: refusals when it is built,
// its handle before start and after stop, and a wallet following two
// litecoind nodes on regtest (loopback, their own folders) through one
// sync_once after each payment, our signed payment broadcast to them, a
// reorganisation that moves the payment to another block, and the fee
// samples and floor read from real blocks and feefilter.
#include "btc_sync/litecoin/ltc_sync_source.h"

#include <gtest/gtest.h>

#include <cmath>

#include "btc/address/address_checks.h"
#include "btc/testing/litecoind.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "btc/testing/test_account.h"
#include "btc_sync/litecoin/checkpoints.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"

namespace solvenby {
namespace {

using btc::BtcCoin;
using btc::BtcWallet;
using btc::test::TestAccount;
using daemon_harness::Json;
using Kind = BtcSyncError::Kind;

// The port arrives as an int from the node harness and is narrowed to 16 bits here, so it must lie
// between 0 and 65535. Tests that never talk to a node pass port 1.
SocketAddress loopback(int port) {
  return SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), static_cast<std::uint16_t>(port));
}

// Each row is meant to have exactly one thing wrong, so the kind that comes back shows which check
// refused it. A row that broke two rules would also pin the order of the checks.
TEST(LtcSyncSourceMake, RefusalsBuildNothing) {
  const TestAccount ltc(BtcCoin::Litecoin, Network::regtest, 41);
  const TestAccount btc_account(BtcCoin::Bitcoin, Network::regtest, 42);
  BtcWallet lw = *BtcWallet::open_in_memory(ltc.keys());
  BtcWallet bw = *BtcWallet::open_in_memory(btc_account.keys());
  // The rows point at wallets declared in this test, which therefore have to outlive the table.
  struct Case {
    const char* name;
    const BtcWallet* wallet;
    LtcSourceSettings settings;
    Kind want;
  };
  // These settings are complete for regtest, with a peer and the flag that limits the source to
  // it. The Bitcoin wallet row uses them, which leaves the coin as its only reason for refusal.
  LtcSourceSettings listed;
  listed.peers = {loopback(1)};
  listed.only_these_peers = true;
  // A peer is given but the flag is left at its default. The row expects the same refusal as for
  // the flag with no peer, so regtest needs both together.
  LtcSourceSettings unlisted;
  unlisted.peers = {loopback(1)};
  LtcSourceSettings empty_list;
  empty_list.only_these_peers = true;
  const TestAccount main_account(BtcCoin::Litecoin, Network::mainnet, 43);
  BtcWallet mw = *BtcWallet::open_in_memory(main_account.keys());
  // Two is the largest count refused on main network here: the restore test below builds its
  // sources with three.
  LtcSourceSettings two_agreeing;
  two_agreeing.agreeing_peers = 2;
  LtcSourceSettings too_old;
  // Three agreeing peers get this row past the peer count, so that the start height decides. One
  // block below kSegwitHeight is the closest height that must be refused.
  too_old.agreeing_peers = 3;
  too_old.start = LtcStartPoint::from_block(ltc_source::kSegwitHeight - 1, Hash256{});
  const Case cases[] = {
      {"a Bitcoin wallet", &bw, listed, Kind::OtherCoin},
      {"main network, two agreeing peers", &mw, two_agreeing, Kind::TooFewMainnetPeers},
      {"main network, a block before SegWit", &mw, too_old, Kind::LitecoinBirthdayTooEarly},
      {"regtest without listed peers only", &lw, unlisted, Kind::NoListedPeer},
      {"no listed peer", &lw, empty_list, Kind::NoListedPeer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = LtcSyncSource::make(*c.wallet, nullptr, c.settings);
    // error() may be read only when there is no value, so this has to be an ASSERT that leaves the
    // test.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.want);
  }
}

// A set with a contract in it is accepted only for a start from the wallet, and only when its
// network and its genesis hash are the wallet's. The rows break these conditions one at a time,
// and one row breaks two to fix their order.
TEST(LtcSyncSourceMake, WatchedContractsNeedTheWalletsOwnStartNetworkAndChain) {
  const TestAccount account(BtcCoin::Litecoin, Network::regtest, 45);
  BtcWallet w = *BtcWallet::open_in_memory(account.keys());
  // The block hash at height 0 identifies the chain. A set built on this value belongs to the
  // wallet's chain, and one built on the 0x42 hash does not.
  const Hash256 genesis = w.local_chain().checkpoint_at(0).second;
  Hash256 elsewhere;
  elsewhere.bytes.fill(0x42);
  const btc::test::TestKeySigner claim{0x11}, refund{0x22};
  // Builds a set holding one contract, because an empty set would skip the checks under test. The
  // contract is made for the same network as the set, and the set's only checkpoint is the given
  // chain hash at height 0.
  const auto watching = [&](btc::BtcNetwork network, const Hash256& chain) {
    btc::ContractWatchSet set(network, chain);
    const btc::Htlc contract =
        *btc::Htlc::make(btc::HtlcTerms{btc::HtlcTimelock::after(500), Hash256{},
                                        claim.public_key(), refund.public_key()},
                         network);
    // EXPECT is used because ASSERT returns without a value, which does not compile in a lambda
    // that returns a set.
    EXPECT_TRUE(set.watch(contract, {{0, chain}}));
    return set;
  };
  // Both the network and the chain are wrong here, yet the row expects a source to be made: with
  // no contract in the set, neither is compared.
  const btc::ContractWatchSet none(btc::BtcNetwork::Testnet, elsewhere);
  const btc::ContractWatchSet sound = watching(btc::BtcNetwork::Regtest, genesis);
  const btc::ContractWatchSet other_network = watching(btc::BtcNetwork::Testnet, genesis);
  const btc::ContractWatchSet other_chain = watching(btc::BtcNetwork::Regtest, elsewhere);
  struct Case {
    const char* name;
    const btc::ContractWatchSet* watches;
    LtcStartPoint::Kind start;
    std::optional<Kind> want;  // none: made
  };
  const Case cases[] = {
      {"watched, from the wallet", &sound, LtcStartPoint::Kind::FromWallet, std::nullopt},
      {"an empty set is no set", &none, LtcStartPoint::Kind::New, std::nullopt},
      {"watched, a new start", &sound, LtcStartPoint::Kind::New, Kind::WatchingNeedsSync},
      {"watched, a rescan", &sound, LtcStartPoint::Kind::Rescan, Kind::WatchingNeedsSync},
      // The start is checked first, even with a set of another network.
      {"another network, a new start", &other_network, LtcStartPoint::Kind::New,
       Kind::WatchingNeedsSync},
      {"another network", &other_network, LtcStartPoint::Kind::FromWallet, Kind::Watch},
      {"another chain", &other_chain, LtcStartPoint::Kind::FromWallet, Kind::Watch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LtcSourceSettings s;
    // The peer and the flag satisfy the regtest rule, so a refusal can come only from the watch
    // set or the start.
    s.peers = {loopback(1)};
    s.only_these_peers = true;
    s.start = LtcStartPoint::of(c.start);
    auto got = LtcSyncSource::make(w, c.watches, s);
    if (!c.want) {
      EXPECT_TRUE(got) << got.error().message();
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, *c.want);
    // A wrong network and a wrong chain share one kind, code and message, so the text speaks of
    // the network even when only the genesis hash differs.
    if (*c.want == Kind::Watch) {
      EXPECT_EQ(got.error().code(), 30);
      EXPECT_EQ(got.error().message(), "this contract is for another Bitcoin network");
    }
  }
}

// A new start needs no restore, while a rescan or an older block does. The start block at
// kSegwitHeight + 10 still expects progress from kSegwitHeight itself, so the restore does not
// begin at the block that was named.
TEST(LtcSyncSourceMake, AnOlderMainnetStartSetsUpARestore) {
  const TestAccount account(BtcCoin::Litecoin, Network::mainnet, 44);
  BtcWallet w = *BtcWallet::open_in_memory(account.keys());
  struct Case {
    LtcStartPoint start;
    std::uint32_t progress;  // the restore's first height, 0 without one
  };
  const Case cases[] = {
      {LtcStartPoint::of(LtcStartPoint::Kind::New), 0},
      {LtcStartPoint::of(LtcStartPoint::Kind::Rescan), ltc_source::kSegwitHeight},
      {LtcStartPoint::from_block(ltc_source::kSegwitHeight + 10, Hash256{}),
       ltc_source::kSegwitHeight},
  };
  for (const Case& c : cases) {
    LtcSourceSettings s;
    // Main network refuses two agreeing peers, so three is needed to get as far as the start
    // point.
    s.agreeing_peers = 3;
    s.start = c.start;
    auto made = LtcSyncSource::make(w, nullptr, s);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->restore_progress(), c.progress) << static_cast<int>(c.start.kind);
    // progress() pairs the restore's current height with the height of the built-in checkpoint it
    // works towards. Without a restore it holds nothing, whereas restore_progress() reports that
    // case as 0.
    const auto progress = made->progress();
    if (c.progress == 0) {
      EXPECT_EQ(progress, std::nullopt);
    } else {
      const std::uint32_t h = ltc_chain::checkpoints(LtcNetwork::Main).height;
      EXPECT_EQ(progress, std::optional(std::pair{c.progress, h}));
    }
  }
}

// Walks one handle through its states: used before start, stopped without a start, started with no
// reachable peer, stopped, and started again. Each state has its own expected answer, so the order
// of the calls matters.
TEST(LtcSyncSourceHandle, NotStartedAndStoppedAreClean) {
  const TestAccount a(BtcCoin::Litecoin, Network::regtest, 41);
  BtcWallet w = *BtcWallet::open_in_memory(a.keys());
  LtcSourceSettings s;
  s.peers = {loopback(1)};
  s.only_these_peers = true;
  auto source = LtcSyncSource::make(w, nullptr, s);
  ASSERT_TRUE(source) << source.error().message();
  auto once = source->sync_once(w, nullptr, std::chrono::milliseconds(10));
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().kind, Kind::NotStarted);
  // A Bitcoin wallet is refused before anything else is looked at.
  const TestAccount btc_account(BtcCoin::Bitcoin, Network::regtest, 42);
  BtcWallet bw = *BtcWallet::open_in_memory(btc_account.keys());
  auto other_coin = source->sync_once(bw, nullptr, std::chrono::milliseconds(10));
  ASSERT_FALSE(other_coin);
  EXPECT_EQ(other_coin.error().code(), 34);
  source->stop();  // nothing started: nothing to join
  // Started towards a port nobody listens on, then stopped: the thread ends,
  // the handle holds no loop any more and starting again does nothing.
  LtcSourceEnv no_hold;
  no_hold.reconnect_hold = std::chrono::milliseconds(0);
  auto other = LtcSyncSource::make(w, nullptr, s, no_hold);
  ASSERT_TRUE(other);
  other->start();
  // No peer can be had: a broadcast reaches nobody, and there is nothing
  // to sample and no floor.
  btc::Transaction tx;
  // One input and one output give the transaction some content, so the failure expected below is
  // about reaching a peer and not about an empty transaction.
  tx.inputs.resize(1);
  tx.outputs.push_back(btc::TxOut{1000, Bytes(22, 0x51)});
  auto nobody = other->broadcast(tx, std::chrono::seconds(30));
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().code(), 28);
  EXPECT_EQ(nobody.error().message(), "the transaction could not be handed to any Bitcoin peer");
  // Without peers a broadcast is an error, but fee samples and the floor are successful answers
  // with nothing in them. Callers have to handle the empty list and the empty optional apart from
  // errors.
  auto samples = other->fee_samples(6, std::chrono::seconds(30));
  ASSERT_TRUE(samples) << samples.error().message();
  EXPECT_TRUE(samples->empty());
  auto floor = other->peer_fee_floor(std::chrono::seconds(30));
  ASSERT_TRUE(floor) << floor.error().message();
  EXPECT_EQ(*floor, std::nullopt);
  other->stop();
  // The second start must leave the handle stopped: sync_once, broadcast and fee_estimate below
  // all answer with code 26. The empty transaction given to broadcast gets the same code.
  other->start();
  auto late = other->sync_once(w, nullptr, std::chrono::milliseconds(10));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code(), 26);
  auto sent = other->broadcast(btc::Transaction{}, std::chrono::milliseconds(10));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code(), 26);
  auto fees = other->fee_estimate();
  ASSERT_FALSE(fees);
  EXPECT_EQ(fees.error().code(), 26);
}

// Node a_ mines and pays, and b_ receives its blocks over a peer connection. The sources here ask
// for two agreeing peers, so neither node can fall behind or fail without stalling the test.
class TwoLitecoinds : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    // The program path is dereferenced in the loop below, so nothing past this check may run
    // without litecoind.
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    for (auto* n : {&a_, &b_}) {
      n->listen_for_peers();
      // The first option builds the compact filter index and the second serves it to peers. The
      // second depends on the first, and the source needs both nodes to answer for filters.
      ASSERT_TRUE(n->start(*program, {"-blockfilterindex=1", "-peerblockfilters=1"}))
          << n->start_error;
    }
    // A single connection from b_ to a_ is enough, since blocks and transactions travel over it in
    // both directions. It is made after both nodes are up because onetry makes just one attempt.
    ASSERT_TRUE(b_.call("addnode", Json::array({"127.0.0.1:" + std::to_string(a_.p2p_port()),
                                                "onetry"})))
        << b_.last_error;
    // The address belongs to a_'s own wallet, so the block rewards become the coins that
    // sendtoaddress spends later.
    miner_ = a_.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
  }

  // Mines on a_ and returns once both nodes can serve the result. An empty address means miner_.
  // The helper returns void because the ASSERT macros return without a value.
  void mine(std::uint32_t n, const std::string& to = "") {
    ASSERT_TRUE(a_.call("generatetoaddress", Json::array({n, to.empty() ? miner_ : to})))
        << a_.last_error;
    const std::uint32_t tip = a_.height();
    // Both nodes hold the blocks and have indexed their filters.
    for (auto* node : {&a_, &b_}) {
      // The filter index is built in the background and can trail the chain, so equal heights are
      // not enough. The index must also report this tip as its best block, since a synced flag
      // alone could still describe the block before. The reply is tested before it is indexed, as
      // a failed call leaves nothing to read.
      ASSERT_TRUE(common_testing::eventually(
          [&] {
            auto info = node->call("getindexinfo", Json::array());
            return node->height() == tip && info &&
                   (*info)["basic block filter index"]["synced"].get<bool>() &&
                   (*info)["basic block filter index"]["best_block_height"].get<std::uint32_t>() ==
                       tip;
          },
          std::chrono::seconds(30)));
    }
  }

  // Two peers with two required to agree means both nodes must give the same answer. The start
  // point is left for each test to set.
  LtcSourceSettings settings() const {
    LtcSourceSettings s;
    s.peers = {loopback(a_.p2p_port()), loopback(b_.p2p_port())};
    s.only_these_peers = true;
    s.agreeing_peers = 2;
    return s;
  }
  // Short waits let the loop notice a new block within a fraction of a second, so the tests do not
  // spend their time idle.
  static LtcSourceEnv fast_env() {
    LtcSourceEnv env;
    env.idle_wait = std::chrono::milliseconds(200);
    env.retry_wait = std::chrono::milliseconds(200);
    return env;
  }

  btc::test::Litecoind a_;
  btc::test::Litecoind b_;
  std::string miner_;
};

TEST_F(TwoLitecoinds, NewWalletSyncsAndOneSyncOnceBringsThePayment) {
  // A block reward can be spent once 100 blocks lie on top of it. With 101 blocks the reward of
  // block 1 is ready, which gives a_ a coin to pay with.
  mine(101);
  const TestAccount account(BtcCoin::Litecoin, Network::regtest, 51);
  BtcWallet w = *BtcWallet::open_in_memory(account.keys());
  LtcSourceSettings s = settings();
  s.start = LtcStartPoint::of(LtcStartPoint::Kind::New);
  auto made = LtcSyncSource::make(w, nullptr, s, fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();

  // The first done pass always answers: the wallet reaches the tip.
  auto first = source.sync_once(w, nullptr, std::chrono::seconds(60));
  // The result has two layers: the outer one carries an error, and the bool inside says whether
  // the request was answered before its time ran out. Both have to be checked, as the quiet
  // request at the end shows.
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(*first);
  EXPECT_EQ(w.tip_height(), a_.height());
  // The hash is compared as well as the height, because another branch could have the same height.
  EXPECT_EQ(w.checkpoint_at(w.tip_height()).second, a_.hash_at(a_.height()));

  // litecoind pays the wallet; one sync_once after the block brings it.
  const std::string address = *w.reveal_address();
  auto paid = a_.call("sendtoaddress", Json::array({address, 1.25}));
  ASSERT_TRUE(paid) << a_.last_error;
  // The node prints the txid in display order; parse_display_hex turns it into the form the wallet
  // and the inputs use.
  const Hash256 paid_txid = *btc::parse_display_hex(paid->get<std::string>());
  mine(1);
  auto second = source.sync_once(w, nullptr, std::chrono::seconds(60));
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_TRUE(*second);
  EXPECT_EQ(w.tip_height(), a_.height());
  const auto balance = w.balance_summary();
  // A fresh payment may count as spendable or as not yet spendable, so the two are added. 1.25
  // coins of 100,000,000 litoshi make 125,000,000.
  EXPECT_EQ(balance.spendable + balance.not_spendable_yet(), 125'000'000u);
  EXPECT_FALSE(source.peers_disagree());
  EXPECT_FALSE(source.clock_looks_wrong());
  EXPECT_EQ(source.restore_progress(), 0u);

  // Our signed payment of that coin, handed over by the source, reaches
  // the nodes' mempools.
  auto coin = w.get_tx(paid_txid);
  ASSERT_TRUE(coin);
  // The paying transaction may also carry change at either position, so our output is found by its
  // script. The search relies on the payment having gone to external index 0, the first address
  // the wallet revealed.
  std::uint32_t vout = 0;
  while (coin->outputs[vout].script != account.script_at(btc::Keychain::External, 0)) ++vout;
  btc::Transaction spend;
  btc::TxIn in;
  in.prevout = {paid_txid, vout};
  // This sequence signals that the transaction may be replaced, under BIP 125.
  in.sequence = 0xfffffffd;
  spend.inputs = {in};
  const Bytes miner_script = *btc::ltc_address::parse(miner_, btc::LtcNetwork::Regtest);
  // The outputs add up to 124,990,000 of the 125,000,000 spent, which leaves a fee of 10,000
  // litoshi. Both outputs must be set before signing, because the signature covers them.
  spend.outputs = {{50'000'000, miner_script}, {74'990'000, *w.reveal_change_address()}};
  account.sign(spend, 0, btc::Keychain::External, 0, 125'000'000);
  auto sent = source.broadcast(spend, std::chrono::seconds(30));
  ASSERT_TRUE(sent) << sent.error().message();
  // Handing the transaction over and its acceptance into a mempool are separate moments, so both
  // nodes are polled for up to 30 seconds.
  EXPECT_TRUE(common_testing::eventually(
      [&] { return a_.in_mempool(spend.txid()) && b_.in_mempool(spend.txid()); },
      std::chrono::seconds(30)));

  // Nothing new: a request waits for news and times out unanswered.
  auto quiet = source.sync_once(w, nullptr, std::chrono::milliseconds(600));
  // Running out of time is not an error: the outer result holds a value and the bool is false. The
  // 600 ms span about three idle waits of 200 ms, so waking up without news must not answer the
  // request either.
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet);
  source.stop();
}


TEST_F(TwoLitecoinds, ARestoredWalletScansFromItsBlockAndFindsItsEarlierPayment) {
  mine(101);
  const TestAccount account(BtcCoin::Litecoin, Network::regtest, 53);
  // The address comes straight from the account's keys, since no wallet is open yet when the
  // payment is made.
  const auto address =
      btc::ltc_address::from_script(account.script_at(btc::Keychain::External, 0),
                                    btc::LtcNetwork::Regtest);
  ASSERT_TRUE(address);
  // The birthday is read before the payment. It is block 101, the payment lands in 102 and the tip
  // ends at 104, so the scan has to cover blocks above the birthday.
  const std::uint32_t birthday = a_.height();
  const Hash256 birthday_hash = a_.hash_at(birthday);
  ASSERT_TRUE(a_.call("sendtoaddress", Json::array({*address, 0.75}))) << a_.last_error;
  mine(3);

  // The same keys in a fresh store, started from the block the wallet was
  // made at: the scan goes over the blocks since and finds the payment (a
  // new start would begin at the tip and miss it).
  BtcWallet w = *BtcWallet::open_in_memory(account.keys());
  LtcSourceSettings s = settings();
  s.start = LtcStartPoint::from_block(birthday, birthday_hash);
  auto made = LtcSyncSource::make(w, nullptr, s, fast_env());
  ASSERT_TRUE(made) << made.error().message();
  made->start();
  auto once = made->sync_once(w, nullptr, std::chrono::seconds(60));
  ASSERT_TRUE(once) << once.error().message();
  ASSERT_TRUE(*once);
  EXPECT_EQ(w.tip_height(), a_.height());
  const auto balance = w.balance_summary();
  // This wallet never revealed an address, so the payment to index 0 must be recognised without
  // that. 0.75 coins make 75,000,000 litoshi.
  EXPECT_EQ(balance.spendable + balance.not_spendable_yet(), 75'000'000u);
  made->stop();
}

TEST_F(TwoLitecoinds, OneSyncOnceBringsTheWalletAndAWatchedContract) {
  mine(101);
  const TestAccount account(BtcCoin::Litecoin, Network::regtest, 52);
  BtcWallet w = *BtcWallet::open_in_memory(account.keys());
  // The set takes its genesis hash from the node, and it has to equal the wallet's own for make to
  // accept it.
  btc::ContractWatchSet watches(btc::BtcNetwork::Regtest, a_.hash_at(0));
  const btc::test::TestKeySigner claim{0x11};
  const btc::test::TestKeySigner refund{0x22};
  const Secret secret{Bytes(32, 0x5c)};
  // The contract holds the SHA-256 of the secret and not the secret itself.
  const btc::HtlcTerms terms{btc::HtlcTimelock::after(500), hashes::sha256(secret.view()),
                             claim.public_key(), refund.public_key()};
  const btc::Htlc contract = *btc::Htlc::make(terms, btc::BtcNetwork::Regtest);
  // The set begins with the wallet's own checkpoints, so that both stand on the same blocks when
  // the source starts from the wallet.
  ASSERT_TRUE(watches.watch(contract, btc::checkpoints_through(w.local_chain(), w.tip_height())));

  LtcSourceSettings s = settings();
  s.start = LtcStartPoint::of(LtcStartPoint::Kind::FromWallet);
  auto made = LtcSyncSource::make(w, &watches, s, fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  // The same set is given to make and to each sync_once, and these calls are what fill it with
  // results.
  auto first = source.sync_once(w, &watches, std::chrono::seconds(60));
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(*first);

  const std::string address = *w.reveal_address();
  const auto contract_address =
      btc::ltc_address::from_script(contract.script_pubkey(), btc::LtcNetwork::Regtest);
  ASSERT_TRUE(contract_address);
  // Two different amounts are mined into one block. If the contract's 0.75 were counted as the
  // wallet's money, the balance below would be 125,000,000 instead of 50,000,000.
  ASSERT_TRUE(a_.call("sendtoaddress", Json::array({address, 0.5}))) << a_.last_error;
  ASSERT_TRUE(a_.call("sendtoaddress", Json::array({*contract_address, 0.75}))) << a_.last_error;
  mine(1);
  auto second = source.sync_once(w, &watches, std::chrono::seconds(60));
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_TRUE(*second);
  const auto balance = w.balance_summary();
  EXPECT_EQ(balance.spendable + balance.not_spendable_yet(), 50'000'000u);
  const btc::ContractWatch* watch = watches.find(contract);
  ASSERT_NE(watch, nullptr);
  auto funding = watch->find_funding(75'000'000);
  // First comes the error check, then whether a funding output was found at all. Only after both
  // can its fields be read.
  ASSERT_TRUE(funding);
  ASSERT_TRUE(*funding);
  EXPECT_TRUE((*funding)->confirmed);
  EXPECT_EQ((*funding)->height, a_.height());
  source.stop();
}

TEST_F(TwoLitecoinds, AReorganisationMovesThePaymentToTheNewBranch) {
  mine(101);
  const TestAccount account(BtcCoin::Litecoin, Network::regtest, 53);
  BtcWallet w = *BtcWallet::open_in_memory(account.keys());
  LtcSourceSettings s = settings();
  s.start = LtcStartPoint::of(LtcStartPoint::Kind::New);
  auto made = LtcSyncSource::make(w, nullptr, s, fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  ASSERT_TRUE(source.sync_once(w, nullptr, std::chrono::seconds(60)));

  const std::string address = *w.reveal_address();
  ASSERT_TRUE(a_.call("sendtoaddress", Json::array({address, 1.25}))) << a_.last_error;
  mine(1);
  auto paid = source.sync_once(w, nullptr, std::chrono::seconds(60));
  ASSERT_TRUE(paid) << paid.error().message();
  // With 101 blocks mined before, the payment's block is 102. Its hash is kept to invalidate the
  // block and to prove later that it was replaced.
  const Hash256 old_block = a_.hash_at(102);
  ASSERT_EQ(w.checkpoint_at(102).second, old_block);

  // Both nodes drop block 102; the payment goes back to the mempool and a
  // longer branch of three blocks, mined to another address so that its
  // first block is not the dropped one again, takes it.
  for (auto* node : {&a_, &b_})
    ASSERT_TRUE(node->call("invalidateblock", Json::array({btc::display_hex(old_block)})))
        << node->last_error;
  // Both nodes are back at 101, so three blocks bring the new branch to 104, above the old tip at
  // 102. mine() returns when both nodes have indexed it.
  mine(3, a_.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>());
  ASSERT_NE(a_.hash_at(102), old_block);
  // The first answer is not required to hold the new branch already, so up to four requests are
  // made. The loop ends as soon as the wallet has the node's block at 104.
  for (int i = 0; i < 4 && w.checkpoint_at(104).second != a_.hash_at(104); ++i) {
    auto once = source.sync_once(w, nullptr, std::chrono::seconds(60));
    ASSERT_TRUE(once) << once.error().message();
  }
  EXPECT_EQ(w.tip_height(), 104u);
  EXPECT_EQ(w.checkpoint_at(102).second, a_.hash_at(102));
  // The new block 102 was scanned again: the payment is confirmed there.
  auto activity = w.address_activity(address);
  ASSERT_TRUE(activity);
  // A single entry shows that the payment was moved, not listed once for each branch.
  ASSERT_EQ(activity->size(), 1u);
  EXPECT_TRUE((*activity)[0].confirmed);
  // Block 102 under a tip of 104 counts 104 - 102 + 1 = 3 confirmations.
  EXPECT_EQ((*activity)[0].confirmations, 3u);
  source.stop();
}

TEST_F(TwoLitecoinds, FeeSamplesReadRealBlocksAndTheFloorComesFromFeefilter) {
  mine(101);
  // A block carrying a paying transaction has a fee to sample.
  const std::string other = a_.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
  // The payment goes back to a_'s own wallet, but it still pays a fee, which is what the sample
  // needs.
  ASSERT_TRUE(a_.call("sendtoaddress", Json::array({other, 1.0}))) << a_.last_error;
  mine(1);
  const TestAccount account(BtcCoin::Litecoin, Network::regtest, 54);
  BtcWallet w = *BtcWallet::open_in_memory(account.keys());
  LtcSourceSettings s = settings();
  s.start = LtcStartPoint::of(LtcStartPoint::Kind::New);
  auto made = LtcSyncSource::make(w, nullptr, s, fast_env());
  ASSERT_TRUE(made) << made.error().message();
  LtcSyncSource& source = *made;
  source.start();
  ASSERT_TRUE(source.sync_once(w, nullptr, std::chrono::seconds(60)));
  auto samples = source.fee_samples(6, std::chrono::seconds(60));
  ASSERT_TRUE(samples) << samples.error().message();
  // The samples run from the newest block down. Index 0 is block 102 with the payment; indexes 1
  // to 5 are blocks 101 to 97, which hold only their reward and so sample as 0.
  ASSERT_EQ(samples->size(), 6u);
  EXPECT_GT((*samples)[0], 0u) << "the newest block paid a fee";
  for (std::size_t i = 1; i < samples->size(); ++i) EXPECT_EQ((*samples)[i], 0u) << i;
  // litecoind announces its relay floor (litoshi per 1,000 bytes) in
  // feefilter; the source takes it per 1,000 weight units.
  auto info = a_.call("getnetworkinfo", Json::array());
  ASSERT_TRUE(info);
  // The node reports the fee as a decimal fraction of a coin. Rounding is needed because the
  // product can land just under a whole number, which a plain cast would cut down by one.
  const auto relay = static_cast<std::uint64_t>(std::llround((*info)["relayfee"].get<double>() * 1e8));
  // A peer's feefilter message arrives some time after connecting, so an empty floor is accepted
  // until one is known.
  ASSERT_TRUE(common_testing::eventually([&] {
    auto floor = source.peer_fee_floor(std::chrono::seconds(10));
    return floor && floor->has_value();
  }));
  auto floor = source.peer_fee_floor(std::chrono::seconds(10));
  ASSERT_TRUE(floor && *floor);
  // One byte counts as four weight units, so 1,000 weight units are 250 bytes. A relay fee of
  // 1,000 per 1,000 bytes would become 250.
  EXPECT_EQ(**floor, relay / 4);
  auto estimate = source.fee_estimate();
  ASSERT_TRUE(estimate) << estimate.error().message();
  // The estimate depends on the sampled blocks, so only its range is checked.
  EXPECT_GE(*estimate, 250u);
  EXPECT_LE(*estimate, 250'000u);
  source.stop();
}

}  // namespace
}  // namespace solvenby
