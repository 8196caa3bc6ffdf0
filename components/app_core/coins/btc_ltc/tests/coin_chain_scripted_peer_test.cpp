// The Bitcoin chain client over the built light client with a scripted
// regtest peer as its one peer (the peers variable): it follows the peer's
// chain to the tip, finds a payment in a block the chain grows by, hands a
// broadcast to the peer, and a peer that goes away or talks nonsense ends
// in the chain's own refusal rather than a hang. A broadcast or a fee
// estimate the peer holds its answer to, for Bitcoin and for Litecoin,
// leaves a sync step to its budget and a restart free meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "btc/primitives/script.h"
#include "btc/testing/test_account.h"
#include "btc/wallet/btc_wallet.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/testing/eventually.h"
#include "contract/message.h"

namespace solvenby::app {
namespace {

using btc_sync_test::Lies;
using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::Seen;
using btc_sync_test::ServedChain;
using namespace std::chrono_literals;

// Every wait is bounded by the client's own limits; this one only ends a
// test that went wrong.
constexpr auto kWait = 20s;
const std::string kNotHanded =
    "The payment could not be handed to any Bitcoin peer, so it was not sent. Check the "
    "connection and try again.";

btc::Transaction paying(const Bytes& script, std::uint64_t value, std::uint8_t tag) {
  btc::Transaction tx;
  btc::TxIn in;
  in.prevout.txid.bytes.fill(tag);
  tx.inputs.push_back(in);
  tx.outputs.push_back(btc::TxOut{value, script});
  return tx;
}

// A call run on a thread of its own while the test goes on; get() joins it.
template <class T>
class OnItsOwnThread {
 public:
  explicit OnItsOwnThread(std::function<T()> f)
      : thread_([this, f = std::move(f)] {
          value_ = f();
          done_ = true;
        }) {}
  ~OnItsOwnThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_.load(); }
  T get() {
    thread_.join();
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: started once the rest is there
};

// Lets a held peer answer when the test leaves, however it leaves.
struct Release {
  std::atomic<bool>& hold;
  ~Release() { hold = false; }
};

// The environment of a chain whose one peer is `peer`, for either coin.
CoinChainEnv env_for(TwinCoin coin, const ScriptedPeer& peer) {
  const std::string variable =
      coin == TwinCoin::bitcoin ? "SOLVENBY_BTC_PEER" : "SOLVENBY_LTC_PEER";
  const std::string address = peer.address().to_string();
  auto getenv = [variable, address](const char* name) -> std::optional<std::string> {
    if (name == variable) return address;
    return std::nullopt;
  };
  CoinChainEnv env;
  env.network = Network::regtest;
  env.getenv = getenv;
  env.mempool.getenv = getenv;
  env.idle_poll = 20ms;  // the loop asks for new headers soon after the tip
  return env;
}

class BtcChainScriptedPeer : public ::testing::Test {
 protected:
  btc::test::TestAccount account{btc::BtcCoin::Bitcoin, Network::regtest, 17};
  btc::BtcWallet wallet = *btc::BtcWallet::open_in_memory(account.keys());
  btc::ContractWatchSet watches{btc::BtcNetwork::Regtest,
                                btc_chain::genesis_block(btc::BtcNetwork::Regtest).hash()};
  std::unique_ptr<CoinChain> chain;

  void fresh_wallet() {
    chain.reset();
    wallet = *btc::BtcWallet::open_in_memory(account.keys());
  }

  std::unique_ptr<ScriptedPeer> serving(const ServedChain& served, Lies lies = {},
                                        Seen* seen = nullptr) {
    return scripted([&served, lies, seen](ScriptConn& c) {
      btc_sync_test::serve(c, served, lies, seen);
    });
  }
  static std::unique_ptr<ScriptedPeer> scripted(btc_sync_test::Script script) {
    return std::make_unique<ScriptedPeer>(std::move(script), btc_sync_test::kBitcoinRegtestMagic);
  }

  // A chain for a new wallet whose one peer is `peer`, started.
  void start(const ScriptedPeer& peer) {
    CoinChainEnv env = env_for(TwinCoin::bitcoin, peer);
    // White space around the address is trimmed.
    const std::string address = " " + peer.address().to_string() + " ";
    env.getenv = [address](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "SOLVENBY_BTC_PEER") return address;
      return std::nullopt;
    };
    chain = make_btc_chain(env);
    auto started = chain->start(wallet, watches, CoinStart::of(CoinStart::Kind::New));
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(*started);
  }

  // One sync step as the app core takes it: 2 when nothing came in time.
  MessageOr<std::uint8_t> step(std::chrono::nanoseconds budget = kWait) {
    auto got = SOLVENBY_TRY(chain->next_update(budget));
    if (!got) return static_cast<std::uint8_t>(2);
    return chain->apply(wallet, watches, *got);
  }
};

TEST_F(BtcChainScriptedPeer, FollowsThePeerToTheTipAndFindsAPaymentInANewBlock) {
  const Bytes mine = account.script_at(btc::Keychain::External, 0);
  const btc::Transaction payment = paying(mine, 125'000, 1);
  const ServedChain served(31, ServedChain::Coin::Bitcoin, {{31, {payment}}});
  std::atomic<std::uint32_t> visible{30};
  Lies growing;
  growing.visible = &visible;
  auto peer = serving(served, growing);
  start(*peer);
  EXPECT_FALSE(chain->sync_progress());

  auto first = step();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(wallet.tip_height(), 30u);
  EXPECT_TRUE(wallet.local_chain().contains(30, served.hashes[30]));
  EXPECT_TRUE(wallet.transactions().empty());
  EXPECT_EQ(chain->sync_progress(), (std::pair<std::uint32_t, std::uint32_t>{30, 1000}));
  // Nothing new at the tip: the budget ends the wait.
  auto idle = step(50ms);
  ASSERT_TRUE(idle) << idle.error();
  EXPECT_EQ(*idle, 2);

  // The wallet's first receiving address is paid in the next block.
  visible = 31;
  auto second = step();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, 0);
  EXPECT_EQ(wallet.tip_height(), 31u);
  ASSERT_EQ(wallet.transactions().size(), 1u);
  EXPECT_EQ(wallet.transactions()[0].received, 125'000u);
  EXPECT_EQ(wallet.transactions()[0].status.height, 31u);
  const auto b = wallet.balance_summary();
  EXPECT_EQ(b.spendable + b.not_spendable_yet(), 125'000u);
  EXPECT_EQ(chain->sync_progress(), (std::pair<std::uint32_t, std::uint32_t>{31, 1000}));
  EXPECT_FALSE(chain->clock_looks_wrong());
  EXPECT_FALSE(chain->restore_progress());
}

TEST_F(BtcChainScriptedPeer, BroadcastReachesThePeer) {
  // A node asks only for a transaction it lacks; one that holds it already
  // stays silent after the announcement (the client's peer wait, 10 s, ends
  // that case's wait) and is sent it all the same.
  struct Case {
    const char* name;
    bool peer_holds_it;
  } cases[] = {
      {"the peer asks for it", false},
      {"the peer holds it already", true},
  };
  const ServedChain served(6, ServedChain::Coin::Bitcoin);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    Lies lies;
    lies.ignore_inv = c.peer_holds_it;
    auto peer = serving(served, lies, &seen);
    fresh_wallet();
    start(*peer);
    ASSERT_TRUE(step());
    const btc::Transaction tx = paying(btc::script::p2wpkh(btc::Hash160{}), 4'000, 9);
    auto sent = chain->broadcast(tx);
    ASSERT_TRUE(sent) << sent.error();
    // A peer that holds it already stays silent: it is sent all the same.
    EXPECT_EQ(*sent, BroadcastOutcome::taken);
    // The peer reads its connection in order: once it has answered the fee
    // estimate's requests it has read whatever came before them.
    auto fee = chain->fee_estimate();
    ASSERT_TRUE(fee) << fee.error();
    EXPECT_EQ(fee->second, 6u);
    MutexLock g(seen.mutex);
    EXPECT_EQ(seen.received, std::vector<btc::Transaction>{tx});
  }
}

// A payment offered again (every minute while it waits for a block) goes
// to the peer as it is, with no announcement to wait on: a peer that holds
// it drops it, and the client's loop is not held up by a silent one.
TEST_F(BtcChainScriptedPeer, APaymentOfferedAgainGoesStraightToThePeer) {
  const ServedChain served(6, ServedChain::Coin::Bitcoin);
  for (const bool holds_it : {false, true}) {
    SCOPED_TRACE(holds_it ? "the peer holds it already" : "the peer forgot it");
    Seen seen;
    Lies lies;
    lies.ignore_inv = holds_it;
    auto peer = serving(served, lies, &seen);
    fresh_wallet();
    start(*peer);
    ASSERT_TRUE(step());
    const btc::Transaction tx = paying(btc::script::p2wpkh(btc::Hash160{}), 4'000, 9);
    chain->broadcast_later(tx);
    // Taken in order: the fee estimate's answer comes after the offer.
    auto fee = chain->fee_estimate();
    ASSERT_TRUE(fee) << fee.error();
    EXPECT_EQ(seen.invs.load(), 0);
    MutexLock g(seen.mutex);
    EXPECT_EQ(seen.received, std::vector<btc::Transaction>{tx});
  }
}

TEST_F(BtcChainScriptedPeer, APeerThatGoesOrTalksNonsenseEndsInARefusal) {
  const ServedChain served(4, ServedChain::Coin::Bitcoin);
  // Bytes that are no frame of this network (wrong magic, no checksum).
  const Bytes garbage(64, 0xa5);
  enum class Fault { GoesAway, GarbageForAHandshake, GarbageAfterTheHandshake };
  struct Case {
    const char* name;
    Fault fault;
  } cases[] = {
      {"the peer goes away after the tip", Fault::GoesAway},
      {"garbage instead of a handshake", Fault::GarbageForAHandshake},
      {"garbage after the handshake", Fault::GarbageAfterTheHandshake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ScriptedPeer> peer;
    switch (c.fault) {
      case Fault::GoesAway:
        peer = serving(served);
        break;
      case Fault::GarbageForAHandshake:
        peer = scripted([&garbage](ScriptConn& conn) {
          if (conn.raw(garbage))
            while (conn.read()) {
            }
        });
        break;
      case Fault::GarbageAfterTheHandshake:
        peer = scripted([&garbage](ScriptConn& conn) {
          if (conn.handshake() && conn.raw(garbage))
            while (conn.read()) {
            }
        });
        break;
    }
    fresh_wallet();
    start(*peer);
    if (c.fault == Fault::GoesAway) {
      ASSERT_TRUE(step());
      ASSERT_EQ(wallet.tip_height(), 4u);
      peer.reset();  // its connections shut down, its port closed
    } else {
      // The client gave the garbage up and dialled again: it is not stuck
      // on the connection.
      EXPECT_TRUE(common_testing::eventually([&] { return peer->accepted() >= 2; }, kWait));
    }
    // No update comes, and the wait ends with the budget.
    auto none = step(100ms);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, 2);
    // A broadcast has nobody to take it: the chain's own text, at once
    // rather than at the end of its limit.
    auto sent = chain->broadcast(paying(btc::script::p2wpkh(btc::Hash160{}), 1'000, 3));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().english(), kNotHanded);
    EXPECT_EQ(sent.error().phrase(),
              Phrase("refusals.notHandedToPeer", {PhraseValue::of_text("Bitcoin")}));
    if (c.fault == Fault::GoesAway) {
      EXPECT_EQ(chain->sync_progress(), (std::pair<std::uint32_t, std::uint32_t>{4, 1000}));
    } else {
      EXPECT_FALSE(chain->sync_progress());
    }
    // Stopping the chain shuts its connections down and joins its thread
    // before the peer goes.
    chain.reset();
  }
}

}  // namespace
}  // namespace solvenby::app

namespace solvenby::app {
namespace {

// The client's own wait for a silent peer is 10 s: everything the test
// shows while the peer holds its answer happens well within that.
TEST_F(BtcChainScriptedPeer, AHeldBroadcastOrFeeEstimateLeavesTheSyncStepToItsBudget) {
  enum class Held { Broadcast, FeeEstimate };
  struct Case {
    const char* name;
    Held held;
  } cases[] = {
      {"the peer holds its request for the announced transaction", Held::Broadcast},
      {"the peer holds the blocks of a fee estimate", Held::FeeEstimate},
  };
  const ServedChain served(6, ServedChain::Coin::Bitcoin);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> hold{true};
    Seen seen;
    Lies lies;
    (c.held == Held::Broadcast ? lies.hold_inv : lies.hold_blocks) = &hold;
    auto peer = serving(served, lies, &seen);
    fresh_wallet();
    start(*peer);
    auto first = step();
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(wallet.tip_height(), 6u);

    // With the fee estimate held the broadcast comes after it, and waits
    // for the client's loop behind it.
    const btc::Transaction tx = paying(btc::script::p2wpkh(btc::Hash160{}), 4'000, 9);
    std::optional<OnItsOwnThread<decltype(chain->fee_estimate())>> fee;
    std::optional<OnItsOwnThread<decltype(chain->broadcast(tx))>> sent;
    Release release{hold};
    if (c.held == Held::FeeEstimate) {
      fee.emplace([&] { return chain->fee_estimate(); });
      ASSERT_TRUE(common_testing::eventually([&] { return seen.blocks.load() >= 1; }, kWait));
      sent.emplace([&] { return chain->broadcast(tx); });
    } else {
      sent.emplace([&] { return chain->broadcast(tx); });
      ASSERT_TRUE(common_testing::eventually([&] { return seen.invs.load() >= 1; }, kWait));
    }

    // The sync step ends with its budget, the progress reads at once, and a
    // restart takes a new client, while the peer still holds its answer.
    auto idle = step(100ms);
    ASSERT_TRUE(idle) << idle.error();
    EXPECT_EQ(*idle, 2);
    EXPECT_EQ(chain->sync_progress(), (std::pair<std::uint32_t, std::uint32_t>{6, 1000}));
    if (c.held == Held::Broadcast) {
      auto restarted = chain->start(wallet, watches, CoinStart::of(CoinStart::Kind::Sync));
      ASSERT_TRUE(restarted) << restarted.error();
    }
    EXPECT_FALSE(sent->done());
    if (fee) {
      EXPECT_FALSE(fee->done());
    }

    // Let go, the held request is answered as it would have been, and
    // every request has its own reply.
    hold = false;
    auto outcome = sent->get();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, BroadcastOutcome::taken);
    if (fee) {
      auto estimate = fee->get();
      ASSERT_TRUE(estimate) << estimate.error();
      EXPECT_EQ(estimate->second, 6u);
    }
    // Taken once it is written to the peer, which may read it a moment later.
    EXPECT_TRUE(common_testing::eventually(
        [&] {
          MutexLock g(seen.mutex);
          return !seen.received.empty();
        },
        kWait));
    {
      MutexLock g(seen.mutex);
      EXPECT_EQ(seen.received, std::vector<btc::Transaction>{tx});
    }
    // The restarted client hands over its first update as usual.
    if (c.held == Held::Broadcast) {
      auto after = step();
      ASSERT_TRUE(after) << after.error();
      EXPECT_EQ(*after, 0);
      EXPECT_EQ(wallet.tip_height(), 6u);
    }
    chain.reset();
  }
}

TEST(LtcChainScriptedPeer, AHeldFeeEstimateOrBroadcastLeavesTheSyncStepToItsBudget) {
  // A Litecoin broadcast waits for the loop to take it: while the peer
  // holds a header request, the loop is in its pass and takes no command.
  enum class Held { FeeEstimate, Broadcast };
  struct Case {
    const char* name;
    Held held;
  } cases[] = {
      {"the peer holds the blocks of a fee estimate", Held::FeeEstimate},
      {"the peer holds a header request while a broadcast waits", Held::Broadcast},
  };
  const btc::test::TestAccount account{btc::BtcCoin::Litecoin, Network::regtest, 23};
  const ServedChain served(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    btc::BtcWallet wallet = *btc::BtcWallet::open_in_memory(account.keys());
    btc::ContractWatchSet watches{btc::BtcNetwork::Regtest,
                                  btc::genesis_hash_of(btc::BtcCoin::Litecoin, Network::regtest)};
    std::atomic<bool> hold{c.held == Held::FeeEstimate};
    Seen seen;
    Lies lies;
    (c.held == Held::Broadcast ? lies.hold_headers : lies.hold_blocks) = &hold;
    ScriptedPeer peer([&served, lies, &seen](ScriptConn& conn) {
      btc_sync_test::serve(conn, served, lies, &seen);
    });
    std::unique_ptr<CoinChain> chain = make_ltc_chain(env_for(TwinCoin::litecoin, peer));
    auto started = chain->start(wallet, watches, CoinStart::of(CoinStart::Kind::New));
    ASSERT_TRUE(started) << started.error();
    const auto step = [&](std::chrono::nanoseconds budget) -> MessageOr<std::uint8_t> {
      auto got = SOLVENBY_TRY(chain->next_update(budget));
      if (!got) return static_cast<std::uint8_t>(2);
      return chain->apply(wallet, watches, *got);
    };
    auto first = step(kWait);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(wallet.tip_height(), 6u);

    const btc::Transaction tx = paying(btc::script::p2wpkh(btc::Hash160{}), 4'000, 7);
    std::optional<OnItsOwnThread<bool>> held;
    Release release{hold};
    if (c.held == Held::FeeEstimate) {
      held.emplace([&] { return chain->fee_estimate().has_value(); });
      ASSERT_TRUE(common_testing::eventually([&] { return seen.blocks.load() >= 1; }, kWait));
    } else {
      // The next pass asks for headers and sits there; then the broadcast.
      const int asked = seen.getheaders.load();
      hold = true;
      ASSERT_TRUE(
          common_testing::eventually([&] { return seen.getheaders.load() > asked; }, kWait));
      held.emplace([&] { return chain->broadcast(tx).has_value(); });
    }

    auto idle = step(100ms);
    ASSERT_TRUE(idle) << idle.error();
    EXPECT_EQ(*idle, 2);
    EXPECT_FALSE(chain->restore_progress());
    EXPECT_FALSE(chain->clock_looks_wrong());
    EXPECT_FALSE(held->done());

    hold = false;
    EXPECT_TRUE(held->get());
    if (c.held == Held::Broadcast) {
      EXPECT_TRUE(common_testing::eventually(
          [&] {
            MutexLock g(seen.mutex);
            return !seen.received.empty();
          },
          kWait));
      MutexLock g(seen.mutex);
      EXPECT_EQ(seen.received, std::vector<btc::Transaction>{tx});
    }
    chain.reset();
  }
}

// The Litecoin node restarts: once the chain finds its peer gone it says it
// is reconnecting, never that it is up to date; a payment confirmed a
// moment after the node is back waits for the new connection and reaches
// the node, rather than being refused for a connection the loop would only
// make again at its next pass.
TEST(LtcChainScriptedPeer, APaymentAfterTheNodeRestartsWaitsForTheNewConnection) {
  const btc::test::TestAccount account{btc::BtcCoin::Litecoin, Network::regtest, 29};
  const ServedChain served(6);
  btc::BtcWallet wallet = *btc::BtcWallet::open_in_memory(account.keys());
  btc::ContractWatchSet watches{btc::BtcNetwork::Regtest,
                                btc::genesis_hash_of(btc::BtcCoin::Litecoin, Network::regtest)};
  Seen seen;
  const btc_sync_test::Script script = [&served, &seen](ScriptConn& conn) {
    btc_sync_test::serve(conn, served, {}, &seen);
  };
  auto node = std::make_unique<ScriptedPeer>(script);
  const std::uint16_t port = node->address().port;
  std::unique_ptr<CoinChain> chain = make_ltc_chain(env_for(TwinCoin::litecoin, *node));
  auto started = chain->start(wallet, watches, CoinStart::of(CoinStart::Kind::New));
  ASSERT_TRUE(started) << started.error();
  auto first = chain->next_update(kWait);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  ASSERT_TRUE(chain->apply(wallet, watches, **first));
  EXPECT_FALSE(chain->reconnecting());

  node.reset();
  EXPECT_TRUE(common_testing::eventually([&] { return chain->reconnecting(); }, kWait));
  node = std::make_unique<ScriptedPeer>(script, btc_sync_test::kRegtestMagic, port);
  const btc::Transaction tx = paying(btc::script::p2wpkh(btc::Hash160{}), 4'000, 9);
  auto sent = chain->broadcast(tx);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, BroadcastOutcome::taken);
  EXPECT_FALSE(chain->reconnecting());
  EXPECT_TRUE(common_testing::eventually(
      [&] {
        MutexLock g(seen.mutex);
        return seen.received == std::vector<btc::Transaction>{tx};
      },
      kWait));
  chain.reset();
}

}  // namespace
}  // namespace solvenby::app
