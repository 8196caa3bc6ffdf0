// Litecoin payments of a light-mode core over Debian's litecoind on
// regtest as the coin's one peer and own node: a declined payment stays
// pending, a prepare during its approval makes the confirm answer that it
// is not what was shown, the approved one reaches the node's mempool and is
// mined, and a speed-up (its sent record from a scripted swap-book view)
// replaces a payment still waiting and is mined in its place where the node
// takes replacements, and is refused plainly, changing nothing, where it
// takes none; and a payment killed or locked at each point of its confirm
// is, after the start or unlock that follows, never sent or on its way,
// offered to the node again and mined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/settings/preferences.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/disk_copy.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "btc/primitives/transaction.h"
#include "btc/testing/litecoind.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"
#include "http/http_client.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::SentBook;
using btc::test::Json;
using namespace std::chrono_literals;

// Used twice over: to restore the wallet, and to unlock it again after a lock or a restart in the
// kill test.
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// A scripted approver. Confirming a payment blocks in approve(), so `meanwhile` lets a test act in
// the middle of a confirm: prepare another payment, or copy the disk as if the program had died
// there.
class Answer final : public Approver {
 public:
  Answer(bool yes, std::function<void()> meanwhile = {})
      : yes_(yes), meanwhile_(std::move(meanwhile)) {}
  MessageOr<bool> approve(const ApprovalRequest&) override {
    // Runs before the answer goes back, so whatever it changes is already in place when the
    // confirm sees a yes.
    if (meanwhile_) meanwhile_();
    return yes_;
  }

 private:
  bool yes_;
  std::function<void()> meanwhile_;
};

// A litecoind on regtest as the wallet's one peer and its own node (RPC),
// started with `extra`, and a light-mode core with Litecoin open, restored,
// priced and paid two coins in blocks it has synced.
class TwinPaymentsLitecoind : public ::testing::Test {
 protected:
  // `idle`: the client's pause between passes at its tip (the program's
  // own is 30 s).
  void start(std::vector<std::string> extra, std::chrono::milliseconds idle = 200ms) {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    node.listen_for_peers();
    // The two filter options make the node build compact block filters and serve them to its
    // peers, -txindex lets getrawtransaction find a mined transaction, and the fee floors of
    // 0.00001 LTC per 1000 bytes come to 1 smallest unit a byte, so low-fee payments are relayed.
    extra.insert(extra.end(),
                 {"-blockfilterindex=1", "-peerblockfilters=1", "-minrelaytxfee=0.00001",
                  "-incrementalrelayfee=0.00001", "-txindex=1"});
    ASSERT_TRUE(node.start(*program, extra)) << node.start_error;
    miner = node.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
    // A block's reward can be spent only after 100 more blocks, so 101 blocks give the node its
    // first spendable coins.
    mine(101);

    ::setenv("SOLVENBY_LTC", "1", 1);
    // The node stamps its blocks with real time, so the core's scripted clock starts from real
    // time too.
    lc.clock.set_unix_seconds(static_cast<std::uint64_t>(std::time(nullptr)));
    // The client reads its peer and node addresses from this map instead of the process
    // environment, because the ports are known only once the node has started.
    const std::map<std::string, std::string> vars{
        {"SOLVENBY_LTC_PEER", "127.0.0.1:" + std::to_string(node.p2p_port())},
        {"SOLVENBY_LTC_RPC", "http://" + std::string(node.kRpcCredentials) +
                                 "@127.0.0.1:" + std::to_string(node.rpc_port())},
    };
    // Set before the restore below, which opens Litecoin. The maker holds copies of `vars` and
    // `idle`, since it can be called after start() has returned and its locals are gone.
    twins().set_client_maker(
        TwinCoin::litecoin, [vars, idle]() -> Result<std::unique_ptr<CoinChain>, std::string> {
          auto getenv = [vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
          };
          CoinChainEnv env;
          env.network = Network::regtest;
          env.getenv = getenv;
          env.idle_poll = idle;
          env.mempool.getenv = getenv;
          env.mempool.http = std::make_shared<http::HttpClient>();
          return make_ltc_chain(env);
        });
    twins().set_swap_view(book);
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
    // Gives the wallet a chain time and a price, which the dollar limits work from. The price is
    // in millionths of a dollar: 100'000'000 is $100, so a payment of 0.1 counts as $10.
    auto priced = lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      auto s = w.safety().state();
      if (!s) return fail(s.error().message());
      s->chain_time = lc.clock.unix_seconds();
      if (auto saved = w.safety().save(*s); !saved) return fail(saved.error().message());
      if (auto noted = wallet::note_price(w, "LTC", 100'000'000); !noted)  // $100 a coin
        return fail(noted.error().message());
      return {};
    });
    ASSERT_TRUE(priced) << priced.error();
    ASSERT_TRUE(synced_to(node.height()));
    // Revealed before the payments are made, so the wallet already knows the address when it goes
    // through the blocks that pay it.
    const std::string ours = app_core_testing::with_coin_wallet(
        twins(), TwinCoin::litecoin,
        [](CoinWalletState* cw) { return *cw->wallet.reveal_address(); });
    // Two separate coins rather than one of 2.0, so a second payment has a coin of its own to draw
    // on.
    ASSERT_TRUE(node.call("sendtoaddress", Json::array({ours, 1.0})));
    ASSERT_TRUE(node.call("sendtoaddress", Json::array({ours, 1.0})));
    mine(6);
    ASSERT_TRUE(synced_to(node.height()));
    // The payments go to the node's own wallet, at an address other than the one that collects the
    // block rewards.
    to = node.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
  }
  // SOLVENBY_LTC is set for the whole process, so it would otherwise carry over into the next
  // test.
  void TearDown() override { ::unsetenv("SOLVENBY_LTC"); }

  // Mines `n` blocks and waits for the filter index, which the node builds in the background. A
  // light client asking for the newest block's filter before it exists could not sync to that
  // block.
  void mine(int n) {
    ASSERT_TRUE(node.call("generatetoaddress", Json::array({n, miner})));
    const std::uint32_t tip = node.height();
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          // "synced" alone could still describe the tip before these blocks, so the index height
          // has to equal the new tip as well.
          auto info = node.call("getindexinfo", Json::array());
          return info && (*info)["basic block filter index"]["synced"].get<bool>() &&
                 (*info)["basic block filter index"]["best_block_height"].get<std::uint32_t>() ==
                     tip;
        },
        30s));
  }
  // Needs Litecoin open, as the wallet pointer is used unchecked.
  std::uint32_t tip() {
    return app_core_testing::with_coin_wallet(
        twins(), TwinCoin::litecoin, [](CoinWalletState* cw) { return cw->wallet.tip_height(); });
  }
  // Each try runs a sync pass and then reads the height, so the wallet moves forward inside the
  // wait itself. Answers false if 60 s go by first.
  bool synced_to(std::uint32_t height) {
    return common_testing::eventually(
        [&] {
          twins().sync(TwinCoin::litecoin);
          return tip() >= height;
        },
        60s);
  }
  TwinWallets& twins() { return lc.core->coins().twins(); }
  TwinPayments& pay() { return lc.core->coins().payments(); }
  // Empty both when history can't be read and when the payment isn't among the 100 rows asked for,
  // so the tests assert it is there before reading its fields.
  std::optional<CoinHistoryItem> listed(const std::string& txid) {
    auto items = twins().history(TwinCoin::litecoin, 100);
    if (!items) return std::nullopt;
    for (const auto& i : *items)
      if (i.txid == txid) return i;
    return std::nullopt;
  }

  // Members are destroyed in reverse order: the core in `lc` goes before the pins and the node it
  // was using. Keep `node` and `pins` declared above `lc`.
  btc::test::Litecoind node;
  std::string miner;
  std::string to;
  app_core_testing::PinEnv pins;
  LightCore lc;
  std::shared_ptr<SentBook> book = std::make_shared<SentBook>();
};

TEST_F(TwinPaymentsLitecoind, ApprovedPaymentsAreMinedAndASpeedUpReplacesOne) {
  start({"-mempoolreplacement=1"});
  // An ASSERT or a skip inside start() leaves only start(), so each test has to stop itself here.
  if (HasFatalFailure() || IsSkipped()) return;
  TwinPayments& pay = this->pay();
  auto first = pay.prepare_ltc_send(to, "0.1", 2);
  ASSERT_TRUE(first) << first.error();
  // No waiting period applies to this payment, so the confirms below can go straight to the
  // approval.
  ASSERT_FALSE(first->needs_wait);

  Answer no(false);
  EXPECT_EQ(pay.confirm_ltc_send(no).error().english(),
            "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.");
  lc.clock.advance(10min);  // past the gate's pause after a decline
  // The approval shown is for 0.1, but by the time the yes comes back another payment of 0.05 has
  // been prepared. The yes must not carry over to it.
  Answer yes_but(true, [&] { ASSERT_TRUE(pay.prepare_ltc_send(to, "0.05", 2)); });
  EXPECT_EQ(pay.confirm_ltc_send(yes_but).error().english(),
            "This is not what was shown for confirming. Go back and start again.");
  // Neither the declined confirm nor the refused one may have broadcast anything.
  EXPECT_EQ((*node.call("getmempoolinfo", Json::array()))["size"].get<int>(), 0);

  Answer yes(true);
  // No new prepare comes before this confirm, so it also shows that the refusal above left a
  // payment pending.
  auto sent = pay.confirm_ltc_send(yes);
  ASSERT_TRUE(sent) << sent.error();
  const Hash256 sent_id = *btc::parse_display_hex(*sent);
  ASSERT_TRUE(common_testing::eventually([&] { return node.in_mempool(sent_id); }, 30s));
  mine(1);
  // Found through -txindex, as the payment has left the mempool for a block by now.
  auto raw = node.call("getrawtransaction", Json::array({*sent, true}));
  ASSERT_TRUE(raw);
  EXPECT_GE((*raw)["confirmations"].get<int>(), 1);

  // A second payment left waiting, then sped up from its sent record.
  ASSERT_TRUE(synced_to(node.height()));
  ASSERT_TRUE(pay.prepare_ltc_send(to, "0.2", 2));
  auto slow = pay.confirm_ltc_send(yes);
  ASSERT_TRUE(slow) << slow.error();
  const Hash256 slow_id = *btc::parse_display_hex(*slow);
  // The node must hold the slow payment first, or the speed-up would have nothing to replace.
  ASSERT_TRUE(common_testing::eventually([&] { return node.in_mempool(slow_id); }, 30s));
  // One record for each payment that went out, the first and the slow one. The decline and the
  // refused confirm added none.
  ASSERT_EQ(book->sent[1].size(), 2u);
  ASSERT_TRUE(listed(*slow));
  EXPECT_TRUE(listed(*slow)->can_speed_up);
  auto faster = pay.speed_up_ltc_send(yes, *slow);
  ASSERT_TRUE(faster) << faster.error();
  const Hash256 fast_id = *btc::parse_display_hex(*faster);
  // Both halves have to hold in the same check: the two payments spend the same coin, so the
  // faster one may only stand in the mempool in the slow one's place.
  ASSERT_TRUE(common_testing::eventually(
      [&] { return node.in_mempool(fast_id) && !node.in_mempool(slow_id); }, 30s));
  mine(1);
  auto mined = node.call("getrawtransaction", Json::array({*faster, true}));
  ASSERT_TRUE(mined);
  EXPECT_GE((*mined)["confirmations"].get<int>(), 1);
  ASSERT_EQ(book->sent[1].size(), 3u);
  // The speed-up's own record keeps the receiver and the amount: 0.2 LTC is 20'000'000 of the
  // smallest unit, so only the fee differs.
  EXPECT_EQ(book->sent[1][2].to, to);
  EXPECT_EQ(book->sent[1][2].amount, 20'000'000u);
}

// The node restarts under a synced wallet whose client waits out the
// program's own 30 s between passes, and no fee was estimated before. The
// status says the client is reconnecting within seconds of the node going,
// never "Up to date" through the client's wait while a send would be
// refused; a send meanwhile is refused saying so, and where to set the fee
// (the fee box once Advanced mode is on), never what was already done.
// Once the node is back the status says so within seconds, and the very
// next send has its fee estimated from the node's blocks, with no minute's
// pause, and is mined.
TEST_F(TwinPaymentsLitecoind, AfterTheNodeRestartsTheNextSendHasItsFeeAtOnce) {
  start({}, 30s);
  if (HasFatalFailure() || IsSkipped()) return;
  TwinPayments& pay = this->pay();
  // Compares the phrase's key rather than its text, so the checks don't depend on the wording
  // shown.
  const auto status_key = [&] { return twins().status(TwinCoin::litecoin, std::nullopt).sync_phrase.key; };
  ASSERT_TRUE(common_testing::eventually([&] { return status_key() == "coins.line.upToDate"; }, 30s))
      << status_key();
  // The node keeps its data for start_again() below. It has to come back on the same ports too,
  // since the client's addresses were fixed in start().
  node.stop_keeping();
  // The limit of 5 s is far below the client's 30 s pause, so a client that noticed the loss only
  // at its next pass would fail here.
  EXPECT_TRUE(common_testing::eventually([&] { return status_key() == "coins.line.reconnecting"; }, 5s))
      << status_key();
  // With no fee given the payment needs an estimate, and there is neither a node to ask nor an
  // earlier estimate to fall back on.
  auto down = pay.prepare_ltc_send(to, "0.1", std::nullopt);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().phrase(), Phrase("refusals.feeReconnecting", {PhraseValue::of_text("Litecoin")}))
      << down.error().english();
  EXPECT_EQ(twins().status(TwinCoin::litecoin, std::nullopt).sync_phrase.key, "coins.line.reconnecting");
  // The saved preference changes the refusal's wording at the very next prepare, with no restart
  // of the core. Advanced mode is on now, so the text must point at the fee box and not mention
  // turning the mode on.
  Preferences advanced;
  advanced.advanced = true;
  ASSERT_TRUE(save_preferences(lc.core->wallet_folder(), advanced));
  auto typed_box = pay.prepare_ltc_send(to, "0.1", std::nullopt);
  ASSERT_FALSE(typed_box);
  EXPECT_EQ(typed_box.error().phrase(), Phrase("refusals.feeReconnectingFeeBox", {PhraseValue::of_text("Litecoin")}));
  EXPECT_EQ(typed_box.error().english().find("Advanced mode"), std::string::npos) << typed_box.error().english();
  // A fee typed in the box goes without any estimate.
  ASSERT_TRUE(pay.prepare_ltc_send(to, "0.1", 2));
  // Drops the typed-fee payment, so the one confirmed later is the one whose fee was estimated.
  pay.cancel_ltc_send();

  ASSERT_TRUE(node.start_again()) << node.start_error;
  ASSERT_TRUE(node.call("loadwallet", Json::array({"miner"}))) << node.last_error;
  EXPECT_TRUE(common_testing::eventually([&] { return status_key() == "coins.line.upToDate"; }, 10s))
      << status_key();
  // Called once and not retried: the first prepare after the status turns must already get its
  // estimate.
  auto sent = pay.prepare_ltc_send(to, "0.1", std::nullopt);
  ASSERT_TRUE(sent) << sent.error().english();
  // The note is dereferenced only when the check fails, which is when there is one.
  EXPECT_EQ(sent->fee_note, std::nullopt) << *sent->fee_note;
  Answer yes(true);
  auto txid = pay.confirm_ltc_send(yes);
  ASSERT_TRUE(txid) << txid.error();
  const Hash256 id = *btc::parse_display_hex(*txid);
  ASSERT_TRUE(common_testing::eventually([&] { return node.in_mempool(id); }, 30s));
  mine(1);
  auto mined = node.call("getrawtransaction", Json::array({*txid, true}));
  ASSERT_TRUE(mined);
  EXPECT_GE((*mined)["confirmations"].get<int>(), 1);
}

// litecoind as it comes takes no replacement (txn-mempool-conflict): the
// speed-up says so before any approval, sends nothing, gives its hold back
// and is offered no more; the payment stays the pending one and is mined.
TEST_F(TwinPaymentsLitecoind, ASpeedUpTheNodeWontTakeIsRefusedPlainlyAndChangesNothing) {
  start({});
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(pay().prepare_ltc_send(to, "0.2", 2));
  Answer yes(true);
  auto slow = pay().confirm_ltc_send(yes);
  ASSERT_TRUE(slow) << slow.error();
  const Hash256 slow_id = *btc::parse_display_hex(*slow);
  ASSERT_TRUE(common_testing::eventually([&] { return node.in_mempool(slow_id); }, 30s));
  ASSERT_TRUE(listed(*slow));
  EXPECT_TRUE(listed(*slow)->can_speed_up);
  // Today's allowance left (the dollar limits count the two coins together).
  const auto left_before = pay().btc_left_today();
  ASSERT_TRUE(left_before) << left_before.error();

  // Would say yes if asked, so a count of 0 shows that the refusal came before the approval and
  // not from a decline.
  class Counting final : public Approver {
   public:
    MessageOr<bool> approve(const ApprovalRequest&) override {
      ++asked;
      return true;
    }
    int asked = 0;
  } counting;
  auto faster = pay().speed_up_ltc_send(counting, *slow);
  ASSERT_FALSE(faster);
  EXPECT_EQ(
      faster.error().english(),
      "The Litecoin network doesn't take a replacement for a payment that is waiting, so this "
      "payment can't be sped up. Nothing was sent: it is still on its way as it was.");
  EXPECT_EQ(counting.asked, 0);
  const auto left_after = pay().btc_left_today();
  ASSERT_TRUE(left_after) << left_after.error();
  // Equal amounts mean that whatever the speed-up held against the day's limit was given back in
  // full.
  EXPECT_EQ(*left_after, *left_before);
  EXPECT_EQ(book->sent[1].size(), 1u);
  EXPECT_TRUE(node.in_mempool(slow_id));
  EXPECT_EQ((*node.call("getmempoolinfo", Json::array()))["size"].get<int>(), 1);
  // The wallet lists the payment alone as the pending one, no longer offered.
  const auto items = twins().history(TwinCoin::litecoin, 100);
  ASSERT_TRUE(items);
  // A replacement left behind in the wallet would show as a second row with no confirmations.
  EXPECT_EQ(std::count_if(items->begin(), items->end(),
                          [](const CoinHistoryItem& i) { return i.confirmations == 0; }),
            1);
  ASSERT_TRUE(listed(*slow));
  // The same payment could be sped up before the attempt, so the refusal has been remembered
  // against it.
  EXPECT_FALSE(listed(*slow)->can_speed_up);

  mine(1);
  ASSERT_TRUE(synced_to(node.height()));
  ASSERT_TRUE(listed(*slow));
  EXPECT_GE(listed(*slow)->confirmations, 1u);
}

// The built Litecoin client with a hook around its broadcasts: `before`
// may answer in its place (the node never asked), `after` runs once the
// client answered.
struct BroadcastHooks {
  // An empty answer lets the broadcast go on to the node; a filled one is returned as the client's
  // own.
  std::function<std::optional<Result<BroadcastOutcome, std::string>>()> before;
  std::function<void()> after;
};

// Passes each call on to the real client and steps in only at broadcast(). The hooks are shared
// with the test, which sets them after the client is built, and a client built after a restart
// gets the same ones.
class HookedChain final : public CoinChain {
 public:
  HookedChain(std::unique_ptr<CoinChain> inner, std::shared_ptr<BroadcastHooks> hooks)
      : inner_(std::move(inner)), hooks_(std::move(hooks)) {}
  TwinCoin coin() const override { return inner_->coin(); }
  MessageOr<bool> start(const btc::BtcWallet& w, const btc::ContractWatchSet& c,
                                  CoinStart s) override {
    return inner_->start(w, c, s);
  }
  MessageOr<PendingUpdate> next_update(std::chrono::nanoseconds budget) override {
    return inner_->next_update(budget);
  }
  MessageOr<std::uint8_t> apply(btc::BtcWallet& w, btc::ContractWatchSet& c,
                                          const PendingChainUpdate& u) override {
    return inner_->apply(w, c, u);
  }
  MessageOr<BroadcastOutcome> broadcast(const btc::Transaction& tx) override {
    // The hook is taken out before it runs, so it fires for one broadcast only and a later offer
    // of the same payment reaches the node. When it answers, `after` is neither run nor cleared.
    if (auto before = std::exchange(hooks_->before, nullptr))
      if (auto answer = before()) return *answer;
    auto answer = inner_->broadcast(tx);
    // Runs when the client has answered but the caller hasn't yet seen it, which is the gap where
    // a payment is out and its outcome is still unrecorded.
    if (auto after = std::exchange(hooks_->after, nullptr)) after();
    return answer;
  }
  // Not hooked: a payment offered this way goes straight to the real client.
  void broadcast_later(const btc::Transaction& tx) override { inner_->broadcast_later(tx); }
  void set_snapshot_file(std::optional<SealedFile> file) override {
    inner_->set_snapshot_file(std::move(file));
  }
  MessageOr<std::pair<std::uint64_t, std::uint32_t>> fee_estimate() override {
    return inner_->fee_estimate();
  }
  std::vector<std::shared_ptr<btc::MempoolSource>> mempool_sources() override {
    return inner_->mempool_sources();
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sync_progress() override {
    return inner_->sync_progress();
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> restore_progress() override {
    return inner_->restore_progress();
  }
  bool clock_looks_wrong() override { return inner_->clock_looks_wrong(); }

 private:
  std::unique_ptr<CoinChain> inner_;
  std::shared_ptr<BroadcastHooks> hooks_;
};

TEST(TwinPaymentsLitecoindKill, APaymentKilledOrLockedAtEachPointIsNeverSentOrOnItsWay) {
  auto program = daemon_harness::find_program("litecoind");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                   "litecoind is not installed (Debian package litecoind)");
  btc::test::Litecoind node;
  node.listen_for_peers();
  ASSERT_TRUE(
      node.start(*program, {"-blockfilterindex=1", "-peerblockfilters=1", "-minrelaytxfee=0.00001",
                            "-incrementalrelayfee=0.00001", "-mempoolreplacement=1", "-txindex=1"}))
      << node.start_error;
  const std::string miner =
      node.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
  auto mine = [&](int n) {
    ASSERT_TRUE(node.call("generatetoaddress", Json::array({n, miner})));
    const std::uint32_t tip = node.height();
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          auto info = node.call("getindexinfo", Json::array());
          return info && (*info)["basic block filter index"]["synced"].get<bool>() &&
                 (*info)["basic block filter index"]["best_block_height"].get<std::uint32_t>() ==
                     tip;
        },
        30s));
  };
  mine(101);

  app_core_testing::PinEnv pins;
  ::setenv("SOLVENBY_LTC", "1", 1);
  LightCore lc;
  lc.clock.set_unix_seconds(static_cast<std::uint64_t>(std::time(nullptr)));
  const std::string peer = "127.0.0.1:" + std::to_string(node.p2p_port());
  const std::string rpc = "http://" + std::string(node.kRpcCredentials) +
                          "@127.0.0.1:" + std::to_string(node.rpc_port());
  auto hooks = std::make_shared<BroadcastHooks>();
  auto book = std::make_shared<SentBook>();
  // Repeated after each restart, because a new core has neither the client maker nor the swap
  // view. It must come before the unlock that opens the coin.
  auto wire = [&] {
    TwinWallets& twins = lc.core->coins().twins();
    twins.set_client_maker(TwinCoin::litecoin,
                           [peer, rpc, hooks]() -> Result<std::unique_ptr<CoinChain>, std::string> {
                             auto getenv = [peer,
                                            rpc](const char* name) -> std::optional<std::string> {
                               if (std::string_view(name) == "SOLVENBY_LTC_PEER") return peer;
                               if (std::string_view(name) == "SOLVENBY_LTC_RPC") return rpc;
                               return std::nullopt;
                             };
                             CoinChainEnv env;
                             env.network = Network::regtest;
                             env.getenv = getenv;
                             env.idle_poll = 200ms;
                             env.mempool.getenv = getenv;
                             env.mempool.http = std::make_shared<http::HttpClient>();
                             return std::unique_ptr<CoinChain>(
                                 std::make_unique<HookedChain>(make_ltc_chain(env), hooks));
                           });
    twins.set_swap_view(book);
  };
  // Looked up at each use, here and in `pay`, since a restart replaces the core and a kept
  // reference would point into the old one.
  auto twins = [&]() -> TwinWallets& { return lc.core->coins().twins(); };
  auto pay = [&]() -> TwinPayments& { return lc.core->coins().payments(); };
  wire();
  ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
  ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
  auto priced = lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    s->chain_time = lc.clock.unix_seconds();
    if (auto saved = w.safety().save(*s); !saved) return fail(saved.error().message());
    if (auto noted = wallet::note_price(w, "LTC", 100'000'000); !noted)  // $100 a coin
      return fail(noted.error().message());
    return {};
  });
  ASSERT_TRUE(priced) << priced.error();

  auto tip = [&] {
    return app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [](CoinWalletState* cw) {
      // Height 0 while the coin isn't open, so the wait in synced_to simply goes on.
      return cw ? cw->wallet.tip_height() : 0u;
    });
  };
  auto synced_to = [&](std::uint32_t height) {
    return common_testing::eventually(
        [&] {
          twins().sync(TwinCoin::litecoin);
          return tip() >= height;
        },
        60s);
  };
  // Includes coins not spendable yet, so the change of an unconfirmed payment still counts and a
  // payment lowers the total by exactly its amount and fee.
  auto total = [&] {
    return app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [](CoinWalletState* cw) {
      const auto b = cw->wallet.balance_summary();
      return b.spendable + b.not_spendable_yet();
    });
  };
  // The payment as History lists it: its confirmations, or none.
  auto listed = [&](const std::string& txid) -> std::optional<std::uint64_t> {
    auto rows = twins().history(TwinCoin::litecoin, 200);
    if (!rows) return std::nullopt;
    for (const auto& r : *rows)
      if (r.txid == txid) return r.confirmations;
    return std::nullopt;
  };
  // Whether the payment's hold, by its id, is still among the spends counted toward the dollar
  // limits.
  auto hold_counted = [&](std::uint64_t id) {
    auto s = lc.core->session().with_open([](Wallet& w) { return *w.safety().state(); });
    return std::any_of(s->usd.spends.begin(), s->usd.spends.end(),
                       [&](const safety::UsdSpend& e) { return e.id == id; });
  };
  ASSERT_TRUE(synced_to(node.height()));
  const std::string ours = app_core_testing::with_coin_wallet(
      twins(), TwinCoin::litecoin,
      [](CoinWalletState* cw) { return *cw->wallet.reveal_address(); });
  // Four coins for the four rows below, so a row isn't held up by an earlier row's payment.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(node.call("sendtoaddress", Json::array({ours, 1.0})));
  mine(6);
  ASSERT_TRUE(synced_to(node.height()));

  // Where the confirm is cut off, from the open approval through to the node's acceptance. The
  // last value locks the wallet instead of ending the program.
  enum class At { approval_open, sending, node_took_it, locked_meanwhile };
  struct Row {
    const char* name;
    At at;
    // Whether the payment must afterwards be listed and taken off the balance, even if the node
    // never heard of it.
    bool on_its_way;
  };
  const Row rows[] = {
      {"killed while the approval is open", At::approval_open, false},
      {"killed once recorded as sending, the node not asked", At::sending, true},
      {"killed once the node took it, its answer not recorded", At::node_took_it, true},
      {"locked while the node takes it", At::locked_meanwhile, true},
  };
  // The rows share one node and one wallet, so each starts from what the row before left and reads
  // its own totals afresh.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A kill is played by copying the wallet folder and the pins at the chosen moment, letting the
    // run finish, then putting the copy back under a new core.
    app_core_testing::DiskCopy disk(lc.folder.wallet(), pins.pins());
    const std::string to =
        node.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
    ASSERT_TRUE(pay().prepare_ltc_send(to, "0.1", 2));
    // Read before the confirm, because a cut-off confirm may hand back no id. The transaction is
    // already built at this stage, so its id and fee are the ones checked later.
    const auto [hold, fee, txid] =
        app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [](CoinWalletState* cw) {
          return std::tuple{cw->pending_payment->hold_id, cw->pending_payment->fee,
                            btc::display_hex(cw->pending_payment->tx.txid())};
        });
    const std::uint64_t before = total();
    switch (row.at) {
      case At::approval_open:
        break;
      case At::sending:
        // By now the payment is recorded as sending, so the copy holds that record. The failure
        // returned keeps the node from being asked in this run.
        hooks->before = [&]() -> std::optional<Result<BroadcastOutcome, std::string>> {
          disk.take();
          return fail(std::string("stopped"));  // the program ends before the node hears
        };
        break;
      case At::node_took_it:
        // The node has the payment, but the copy is taken before the confirm can write down the
        // answer.
        hooks->after = [&] { disk.take(); };
        break;
      case At::locked_meanwhile:
        // The wallet closes while the broadcast is still running, so the answer arrives with no
        // open wallet to record it in.
        hooks->after = [&] { lc.core->session().lock_wallet(); };
        break;
    }
    // A kill with the dialog open: this run never goes on to send it.
    Answer answer(row.at != At::approval_open, [&] {
      if (row.at == At::approval_open) disk.take();
    });
    (void)pay().confirm_ltc_send(answer);
    // A hook that didn't fire would otherwise catch a later broadcast, with references to this
    // row's locals.
    hooks->before = nullptr;
    hooks->after = nullptr;

    if (row.at == At::locked_meanwhile) {
      ASSERT_TRUE(lc.core->session().unlock(kPassword));
      // What couldn't be written while the wallet was locked has been written by the unlock, so
      // nothing is left over.
      EXPECT_EQ(pay().unrecorded_count(TwinCoin::litecoin), 0u);
    } else {
      ASSERT_TRUE(disk.taken());
      // The copy goes back as part of the restart, so the new core reads the disk as it stood at
      // the kill and knows nothing of what the old one did afterwards.
      lc.restart([&] { disk.put_back(); });
      wire();
      ASSERT_TRUE(lc.core->session().unlock(kPassword));
    }
    ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
    ASSERT_TRUE(synced_to(node.height()));
    const Hash256 id = *btc::parse_display_hex(txid);
    EXPECT_EQ(listed(txid).has_value(), row.on_its_way);
    // The first row leaves the four coins at 400'000'000. In the second, 0.1 LTC is 10'000'000, so
    // the total must read 390'000'000 less the fee, although the node hasn't been asked yet.
    EXPECT_EQ(total(), row.on_its_way ? before - 10'000'000 - fee : before);
    // Holds for each row, also for the payment that never went out: its hold was on disk before
    // the approval opened and stays counted after the restart.
    EXPECT_TRUE(hold_counted(hold));
    // Cut off before any yes, the payment must not be sent by the restart on its own, so there is
    // nothing to mine in this row.
    if (!row.on_its_way) {
      EXPECT_FALSE(node.in_mempool(id));
      continue;
    }
    // The start (or unlock) offers it to the node, which mines it.
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          twins().sync(TwinCoin::litecoin);
          return node.in_mempool(id);
        },
        60s))
        << "never reached the node";
    // Here the replacement is what gets mined. The original then never confirms, so this row ends
    // before the check on `txid` below.
    if (row.at == At::locked_meanwhile) {
      // Its record was made at the unlock, so it can be sped up.
      Answer yes(true);
      auto faster = pay().speed_up_ltc_send(yes, txid);
      ASSERT_TRUE(faster) << faster.error();
      const Hash256 fast_id = *btc::parse_display_hex(*faster);
      ASSERT_TRUE(common_testing::eventually([&] { return node.in_mempool(fast_id); }, 30s));
      mine(1);
      ASSERT_TRUE(synced_to(node.height()));
      EXPECT_GE(listed(*faster).value_or(0), 1u);
      continue;
    }
    // Mined so that this row's payment is settled before the next row prepares its own.
    mine(1);
    ASSERT_TRUE(synced_to(node.height()));
    EXPECT_GE(listed(txid).value_or(0), 1u);
  }
  ::unsetenv("SOLVENBY_LTC");
}

}  // namespace
}  // namespace solvenby::app
