// ETH and USDC payments of a light-mode core against a local hardhat node
// (Sepolia's chain id) as the user's own node, behind a loopback proxy that
// can refuse to take payments: a payment prepared, approved, taken, mined
// and final; a speed-up and then a cancel replacing a waiting payment; a
// payment no server took answered with its id, refusing the next one until
// the servers know it, and dropped 900 s after signing on the moved clock;
// a declined approval and a prepare while an approval is open making that
// confirm refuse; and a large payment to a new address scheduled instead,
// then prepared and sent once its day has passed; and a payment whose
// record can't be saved after the servers took it answered with its id, a
// warning logged and the record written by the next tick; a table of the
// points where the program stops (or the wallet locks) between signing and
// the record of the servers' answer, each with what the start after it
// shows; and sped-up and cancelled payments listed as such across a
// restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app_core/coins/eth/eth_sends.h"
#include "app_core/coins/eth/ethereum.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "common/amount.h"
#include "common/codec.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "contract/message.h"
#include "eth/testing/hardhat_node.h"
#include "eth/testing/rpc_proxy.h"
#include "wallet_core/spend/eth_tracking.h"
#include "wallet_core/testing/eth_wallet_fixture.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
namespace ethc = ::solvenby::eth;
using ethc::rpc::Json;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::string kFriend = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

class EnvPin {
 public:
  EnvPin(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* v = std::getenv(name)) kept_ = v;
    set(value);
  }
  ~EnvPin() { set(kept_); }
  void set(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name_, v->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> kept_;
};

class EthSendsOnNode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ethc::testing::hardhat_available()) return;
    node_ = new ethc::testing::HardhatNode();
    if (!node_->start() || !node_->place_usdc()) setup_error_ = node_->error;
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }

  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(ethc::testing::hardhat_available(),
                                     "node or the eth npm packages are missing (scripts/setup)");
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    // The user's own node, behind a proxy that can refuse to take payments.
    proxy = std::make_unique<ethc::testing::RpcProxy>([this](const std::string& body) {
      // The wallet locks as the next request comes in.
      if (lock_on_request.exchange(false)) lc.core->session().lock_wallet();
      const Json request = Json::parse(body, nullptr, false);
      const bool sending = request.is_object() && request.value("method", "") == "eth_sendRawTransaction";
      if (refuse_sends.load() && sending) {
        ethc::testing::ProxyReply refusal;
        refusal.body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"busy"}})";
        return refusal;
      }
      const auto r = ethc::testing::post_local(node_->url(), body);
      ethc::testing::ProxyReply passed;
      passed.status = r.ok ? static_cast<int>(r.status) : 502;
      passed.body = r.body;
      // Taken: from here on this process's file writes fail.
      if (sending && fail_writes_once.exchange(false)) writes_fail.emplace();
      // Taken, but the answer never reaches the wallet.
      if (sending && lose_answer.exchange(false)) {
        passed.status = 200;
        passed.body =
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"connection reset"}})";
      }
      // Taken, and the wallet locks before the answer is recorded.
      if (sending && lock_on_send.exchange(false)) lc.core->session().lock_wallet();
      return passed;
    });
    rpc = std::make_unique<EnvPin>("SOLVENBY_ETH_RPC", proxy->url());
    lc.clock.set_unix_seconds(1'800'000'000);
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    // Settled prices and a known chain time, as the price feed and the
    // sync would leave them.
    settle();
    ASSERT_TRUE(ethereum().set_settings({true}));
    me = ethereum().with_state([](EthState* s) { return s->address; });
    if (!funded_) {
      ASSERT_TRUE(node_->send(Json{{"from", node_->account(0)}, {"to", me.to_string()}, {"value", "0x8ac7230489e80000"}}))
          << node_->last_error;
      ASSERT_TRUE(node_->mint_usdc(me, 100'000'000)) << node_->last_error;
      funded_ = true;
    }
    tick();
    ASSERT_TRUE(ethereum().with_state([](EthState* s) { return s->account.has_value(); }));
  }
  void TearDown() override {
    writes_fail.reset();
    if (node_ != nullptr) (void)node_->call("evm_setAutomine", Json::array({true}));
    lc.core->session().lock_wallet();
    rpc.reset();
    proxy.reset();
  }

  Ethereum& ethereum() { return lc.core->coins().ethereum(); }
  void settle() {
    ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      auto s = w.safety().state();
      if (!s) return fail(s.error().message());
      s->chain_time = lc.clock.unix_seconds();
      s->usd.latest.clear();
      for (const auto& [asset, price] : {std::pair<std::string, std::uint64_t>{"ETH", 2'000'000'000},
                                         std::pair<std::string, std::uint64_t>{"USDC", 1'000'000}}) {
        safety::PriceMark m;
        m.asset = asset;
        m.per_coin = price;
        m.time = lc.clock.unix_seconds();
        m.seen_wall = lc.clock.unix_seconds();
        s->usd.latest.push_back(m);
      }
      auto saved = w.safety().save(*s);
      if (!saved) return fail(saved.error().message());
      return {};
    }));
  }
  void tick(std::chrono::seconds step = std::chrono::seconds(30)) {
    lc.clock.advance(step);
    ethereum().tick();
  }
  // The program stops and starts again over the same folder; nothing
  // kept in memory survives.
  void restart() {
    lc.core.reset();
    lc.core =
        AppCore::open_light(lc.client, NetworkParams::of(Network::regtest), lc.folder.wallet(),
                            app_core_testing::fast_kdf(), app_core_testing::loopback_services(),
                            AppClocks{&lc.clock, &lc.clock});
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
  }
  // The notes of approved payments the wallet keeps, and their files.
  std::size_t notes_left() {
    std::size_t n = 0;
    for (const char* key : {"eth_unsent_notes", "eth_unsent_notes_2"}) {
      auto stored = lc.core->session().with_open([&](Wallet& w) { return w.meta().get(key); });
      EXPECT_TRUE(stored && *stored);
      if (stored && *stored && **stored) ++n;
    }
    for (const auto& e : std::filesystem::directory_iterator(lc.folder.wallet()))
      if (e.path().filename().string().starts_with("eth-unsent-")) ++n;
    return n;
  }
  safety::SafetyState safety_state() {
    auto s = lc.core->session().with_open([](Wallet& w) { return w.safety().state(); });
    EXPECT_TRUE(s && *s);
    return s && *s ? **s : safety::SafetyState{};
  }
  amount::U128 finalized_eth() {
    return ethereum().with_state(
        [](EthState* s) { return s && s->account ? s->account->finalized_eth : 0; });
  }
  void automine(bool on) { ASSERT_TRUE(node_->call("evm_setAutomine", Json::array({on}))); }
  void mine() { ASSERT_TRUE(node_->call("evm_mine", Json::array())); }
  // The payments this wallet signed (not the account's earlier ones found
  // on the chain: every test's wallet is the same account's).
  std::vector<safety::EthSent> sent() {
    auto entries = lc.core->session().with_open([](Wallet& w) { return wallet::eth_history_entries(w); });
    EXPECT_TRUE(entries && *entries);
    std::vector<safety::EthSent> out =
        entries && *entries ? **entries : std::vector<safety::EthSent>{};
    std::erase_if(out, [](const safety::EthSent& e) { return e.found; });
    return out;
  }
  // The whole send: prepared, approved and handed out; the reply.
  MessageOr<std::string> send(const std::string& asset, const std::string& amount,
                                        const std::string& speed = "") {
    auto preview = ethereum().prepare_send(asset, kFriend, amount, speed);
    if (!preview) return fail(std::move(preview).error());
    approver.push(ScriptedAnswer::approve());
    return ethereum().confirm_send(approver);
  }

  static inline ethc::testing::HardhatNode* node_ = nullptr;
  static inline std::string setup_error_;
  static inline bool funded_ = false;
  PinEnv pins;
  EnvPin eth_on{"SOLVENBY_ETH", std::nullopt};
  LightCore lc;
  std::unique_ptr<ethc::testing::RpcProxy> proxy;
  std::unique_ptr<EnvPin> rpc;
  std::atomic<bool> refuse_sends{false};
  std::atomic<bool> fail_writes_once{false};
  std::atomic<bool> lose_answer{false};
  std::atomic<bool> lock_on_send{false};
  std::atomic<bool> lock_on_request{false};
  std::optional<test::FileWritesFail> writes_fail;
  ScriptedApprover approver;
  ethc::EthAddress me;
};

TEST_F(EthSendsOnNode, EthAndUsdcAreSentMinedAndFinal) {
  const struct {
    std::string asset;
    std::string amount;
    std::string shown;
  } cases[] = {{"eth", "0.02", "ETH"}, {" USDC ", "7.5", "USDC"}};
  for (const auto& c : cases) {
    auto preview = ethereum().prepare_send(c.asset, kFriend, c.amount, "FAST");
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->asset, c.shown);
    EXPECT_EQ(preview->amount, c.shown == "ETH" ? "0.02" : "7.5");
    EXPECT_EQ(preview->total.empty(), c.shown == "USDC");
    approver.push(ScriptedAnswer::approve());
    auto id = ethereum().confirm_send(approver);
    ASSERT_TRUE(id) << id.error() << "\n" << node_->logs();
    ASSERT_EQ(id->size(), 66u);
    EXPECT_EQ(approver.shown().back().title, "Approve this " + c.shown + " payment");
    // Mined at once; the next tick sees it final and reads its receipt.
    tick();
    tick();
    auto waiting = ethereum().waiting();
    ASSERT_TRUE(waiting) << waiting.error();
    EXPECT_TRUE(waiting->empty());
    const auto history = ethereum().history(10);
    ASSERT_FALSE(history.items.empty());
    EXPECT_EQ(history.items.front().id, *id);
    EXPECT_EQ(history.items.front().status, "final") << history.items.front().status_words;
  }
  EXPECT_EQ(sent().size(), 2u);
}

// Right after a payment, before any tick or block, the balance stays shown
// with the payment counted, and the next ETH and USDC payments and a
// speed-up are prepared and sent.
TEST_F(EthSendsOnNode, TheNextPaymentsFollowAtOnce) {
  automine(false);
  const amount::U128 before = finalized_eth();
  auto first = send("eth", "0.01");
  ASSERT_TRUE(first) << first.error();
  const EthStatus st = ethereum().status();
  EXPECT_EQ(st.sync, "ok") << st.sync_words;
  EXPECT_EQ(st.waiting, 1u);
  EXPECT_NE(st.eth_spendable, amount::format_units(before, 18));
  auto second = send("usdc", "2.5");
  ASSERT_TRUE(second) << second.error();
  auto third = send("ETH", "0.02");
  ASSERT_TRUE(third) << third.error();
  auto speed_up = ethereum().prepare_replace(*first, "speed_up", true);
  ASSERT_TRUE(speed_up) << speed_up.error();
  ethereum().cancel_replace();
  EXPECT_EQ(ethereum().status().waiting, 3u);
  mine();
  tick();
  tick();
  auto waiting = ethereum().waiting();
  ASSERT_TRUE(waiting) << waiting.error();
  EXPECT_TRUE(waiting->empty());
}

TEST_F(EthSendsOnNode, ASpeedUpAndACancelReplaceTheWaitingPayment) {
  automine(false);
  auto first = send("ETH", "0.01", "low");
  ASSERT_TRUE(first) << first.error();
  tick();
  auto waiting = ethereum().waiting();
  ASSERT_TRUE(waiting && waiting->size() == 1u);
  EXPECT_EQ((*waiting)[0].id, *first);
  EXPECT_FALSE((*waiting)[0].cancelled);

  // The id in capitals is the same payment's.
  std::string upper = *first;
  for (std::size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  auto speed_up = ethereum().prepare_replace(upper, "speed_up", false);
  ASSERT_TRUE(speed_up) << speed_up.error();
  EXPECT_EQ(speed_up->id, *first);
  EXPECT_EQ(speed_up->kind, "speed_up");
  EXPECT_EQ(speed_up->to, kFriend);
  approver.push(ScriptedAnswer::approve());
  auto faster = ethereum().confirm_replace(approver);
  ASSERT_TRUE(faster) << faster.error() << "\n" << node_->logs();
  EXPECT_NE(*faster, *first);
  EXPECT_EQ(approver.shown().back().button, "Speed up");

  tick();
  auto cancel = ethereum().prepare_replace(*first, "cancel", true);
  ASSERT_TRUE(cancel) << cancel.error();
  // The preview names the payment being cancelled.
  EXPECT_EQ(cancel->amount, "0.01");
  EXPECT_EQ(cancel->to, kFriend);
  approver.push(ScriptedAnswer::approve());
  auto cancelled = ethereum().confirm_replace(approver);
  ASSERT_TRUE(cancelled) << cancelled.error() << "\n" << node_->logs();
  EXPECT_EQ(approver.shown().back().title, "Approve cancelling this payment");
  waiting = ethereum().waiting();
  ASSERT_TRUE(waiting && waiting->size() == 1u);
  EXPECT_TRUE((*waiting)[0].cancelled);
  EXPECT_EQ((*waiting)[0].id, *first);
  // Nothing is prepared any more.
  const contract::Message no_replacement = ethereum().confirm_replace(approver).error();
  EXPECT_EQ(no_replacement.english(), "There is no speed-up or cancel waiting to be confirmed.");
  EXPECT_EQ(no_replacement.phrase(), Phrase("refusals.noReplacementToConfirm"));

  // Speeding the cancel up signs the cancel again: the review and the
  // approval say so, and the limit counts only what its fee adds to the
  // cancel's, whose fee is held already.
  tick();
  auto again = ethereum().prepare_replace(*first, "speed_up", true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->kind, "speed_up_cancel");
  EXPECT_EQ(again->amount, "0.01");
  const auto cancel_fee = amount::parse_units(cancel->new_fee, 18);
  const auto again_fee = amount::parse_units(again->new_fee, 18);
  const auto adds = amount::parse_units(again->extra_fee, 18);
  ASSERT_TRUE(cancel_fee && again_fee && adds && *again_fee > *cancel_fee);
  EXPECT_TRUE(*adds == *again_fee - *cancel_fee) << again->extra_fee << " of " << again->new_fee;
  approver.push(ScriptedAnswer::approve());
  auto recancelled = ethereum().confirm_replace(approver);
  ASSERT_TRUE(recancelled) << recancelled.error() << "\n" << node_->logs();
  EXPECT_EQ(approver.shown().back().title, "Approve a higher fee for the cancel");
  EXPECT_EQ(approver.shown().back().button, "Speed up the cancel");
  EXPECT_NE(approver.shown().back().message.find("this wallet pays itself nothing (0 ETH)"), std::string::npos);
  EXPECT_EQ(approver.shown().back().message.find("Speed up the payment"), std::string::npos);

  mine();
  tick();
  tick();
  const std::vector<safety::EthSent> history = sent();
  ASSERT_FALSE(history.empty());
  ASSERT_EQ(history.front().versions.size(), 4u);
  EXPECT_TRUE(history.front().versions.back().cancel);
  ASSERT_TRUE(history.front().mined.has_value());
  EXPECT_EQ(eth_pay::hex_0x(history.front().mined->hash), *recancelled);
  EXPECT_TRUE(ethereum().waiting()->empty());
}

TEST_F(EthSendsOnNode, APaymentNoServerTookHoldsTheNextAndIsDroppedAfter900Seconds) {
  automine(false);
  refuse_sends = true;
  auto first = send("ETH", "0.01");
  ASSERT_FALSE(first);
  const std::string prefix = "Ethereum's servers didn't confirm taking the payment (";
  EXPECT_EQ(first.error().english().substr(0, prefix.size()), prefix) << first.error();
  const std::size_t at = first.error().english().find("Its id: 0x");
  ASSERT_NE(at, std::string::npos);
  const std::string id = first.error().english().substr(at + 8);
  const std::optional<Phrase> said = first.error().phrase();
  ASSERT_TRUE(said) << first.error();
  EXPECT_EQ(said->key, "refusals.ethNotTaken");
  ASSERT_EQ(said->values.size(), 2u);
  EXPECT_EQ(first.error().english().substr(prefix.size(), said->values[0].text.size()), said->values[0].text);
  EXPECT_EQ(said->values[1], PhraseValue::of_text(id));
  auto waiting = ethereum().waiting();
  ASSERT_TRUE(waiting && waiting->size() == 1u);
  EXPECT_EQ((*waiting)[0].id, id);

  // The next payment waits until the servers know the first.
  tick();
  auto next = send("ETH", "0.01");
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().english(),
            "Your earlier Ethereum payment hasn't reached Ethereum's servers yet. The wallet keeps handing it to them; "
            "this one is still waiting: try again in a few minutes.");
  EXPECT_TRUE(ethereum().with_state([](EthState* s) { return s->prepared_send.has_value(); }));
  ethereum().cancel_send();
  EXPECT_FALSE(ethereum().with_state([](EthState* s) { return s->prepared_send.has_value(); }));

  // No server ever has it: 900 s after signing, it is dropped.
  tick(std::chrono::seconds(700));
  ASSERT_EQ(ethereum().waiting()->size(), 1u);
  tick(std::chrono::seconds(200));
  EXPECT_TRUE(ethereum().waiting()->empty());
  const auto history = ethereum().history(10);
  ASSERT_FALSE(history.items.empty());
  EXPECT_EQ(history.items.front().id, id);
  EXPECT_EQ(history.items.front().status, "dropped");
  // Its notice says it in phrases, the payment's id as it is.
  const auto notices = lc.core->settings().notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().title, "An Ethereum payment didn't go through");
  EXPECT_EQ(notices.front().title_phrase, notice_said("ethDropped"));
  EXPECT_EQ(notices.front().body_phrase, notice_said("ethDroppedBody", {PhraseValue::of_text(id)}));
}

TEST_F(EthSendsOnNode, APrepareWhileTheApprovalIsOpenMakesTheConfirmRefuse) {
  ASSERT_TRUE(ethereum().prepare_send("ETH", kFriend, "0.01", ""));
  // Not approved: nothing sent, and it can be confirmed again.
  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(ethereum().confirm_send(approver).error().english(),
            "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.");
  EXPECT_TRUE(ethereum().with_state([](EthState* s) { return s->prepared_send.has_value(); }));
  // The gate's own pause after a decline is the reply as it is.
  EXPECT_EQ(ethereum().confirm_send(approver).error().english(), "Approval paused for about 1 minute after a cancelled request.");
  lc.clock.advance(std::chrono::seconds(5));
  approver.push(ScriptedAnswer::approve().held());
  MessageOr<std::string> confirmed = fail(std::string());
  std::thread confirming([&] { confirmed = ethereum().confirm_send(approver); });
  approver.wait_until_held();
  ASSERT_TRUE(ethereum().prepare_send("ETH", kFriend, "0.02", ""));
  approver.release();
  confirming.join();
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error().english(), "This is not what was shown for confirming. Go back and start again.");
  const contract::Message nothing = ethereum().confirm_send(approver).error();
  EXPECT_EQ(nothing.english(), "There is no ETH or USDC payment waiting to be confirmed.");
  EXPECT_EQ(nothing.phrase(), Phrase("refusals.ethNothingToConfirm"));
  // Neither one's hold is left: nothing was sent and nothing counts.
  auto held = lc.core->session().with_open([](Wallet& w) { return w.safety().state(); });
  ASSERT_TRUE(held && *held);
  EXPECT_TRUE((*held)->usd.spends.empty());
}

// The wallet locks just after the user approved, before the payment is
// signed (the confirm's first server request comes after the lock), or
// while the approval is open and the user approves after: the page went to
// the lock screen, so the next unlock says in a notice that it wasn't sent.
// Nothing left the wallet and nothing counts against the limit; a later
// unlock says it no more. The program quitting before that unlock changes
// nothing: the note is kept with the wallet.
TEST_F(EthSendsOnNode, APaymentALockOvertookBeforeItWasSignedIsToldAtTheUnlock) {
  enum class Lock { after_the_approval, while_the_approval_is_open };
  const auto told = [&] {
    const auto notices = lc.core->settings().notices();
    return std::count_if(notices.begin(), notices.end(),
                         [](const auto& n) { return n.title_phrase == notice_said("ethNotSentLocked"); });
  };
  const auto logged = [&] {
    const auto lines = lc.core->app_log().lines();
    return std::count_if(lines.begin(), lines.end(), [](const auto& l) {
      return l.text == "An Ethereum payment approved just before the wallet was locked wasn't sent";
    });
  };
  struct Case {
    Lock lock;
    bool quit;  // the program quits before the unlock
  };
  for (const Case c : {Case{Lock::after_the_approval, false}, Case{Lock::while_the_approval_is_open, false},
                       Case{Lock::after_the_approval, true}, Case{Lock::while_the_approval_is_open, true}}) {
    const Lock lock = c.lock;
    SCOPED_TRACE(lock == Lock::after_the_approval ? "locked after the approval" : "locked while it was open");
    SCOPED_TRACE(c.quit ? "the program quit before the unlock" : "unlocked in the same run");
    ASSERT_TRUE(ethereum().prepare_send("ETH", kFriend, "0.01", ""));
    const std::size_t signed_before = sent().size();
    if (lock == Lock::after_the_approval) {
      lock_on_request = true;
      approver.push(ScriptedAnswer::approve());
      EXPECT_FALSE(ethereum().confirm_send(approver).has_value());
      EXPECT_FALSE(lock_on_request.load()) << "the confirm asked no server after the approval";
    } else {
      approver.push(ScriptedAnswer::approve().held());
      std::optional<bool> confirmed;
      std::thread confirming([&] { confirmed = ethereum().confirm_send(approver).has_value(); });
      approver.wait_until_held();
      lc.core->session().lock_wallet();
      approver.release();
      confirming.join();
      EXPECT_EQ(confirmed, std::optional<bool>(false));
    }
    if (c.quit) {
      restart();
    } else {
      ASSERT_TRUE(lc.core->session().unlock(kPassword));
    }
    ASSERT_EQ(told(), 1);
    const auto notices = lc.core->settings().notices();
    const auto notice = std::find_if(notices.begin(), notices.end(),
                                     [](const auto& n) { return n.title_phrase == notice_said("ethNotSentLocked"); });
    EXPECT_EQ(notice->title, "Ethereum payment not sent");
    EXPECT_EQ(notice->body,
              "This wallet was locked right after you approved a payment of 0.01 ETH to " + kFriend +
                  ", before it could be sent. It wasn't sent and nothing left this wallet: send it again if you "
                  "still want to.");
    EXPECT_EQ(notice->body_phrase,
              notice_said("ethNotSentLockedBody",
                          {PhraseValue::of_amount("0.01", "ETH"), PhraseValue::of_address(kFriend)}));
    EXPECT_EQ(logged(), 1);
    // The price thread's loop shows it on the desktop too, once.
    const std::vector<Notice> desktop = ethereum().take_desktop_notices();
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(desktop[0].title_phrase, notice_said("ethNotSentLocked"));
    EXPECT_TRUE(ethereum().take_desktop_notices().empty());
    EXPECT_EQ(sent().size(), signed_before);
    EXPECT_TRUE(safety_state().usd.spends.empty());
    // The log starts afresh with the next unlock, which tells it no more;
    // the notice, out of sight while locked, is kept until it is read, and
    // not shown on the desktop again. Read, it goes with the next lock, and
    // a start after it tells it no more.
    lc.core->session().lock_wallet();
    EXPECT_EQ(told(), 0);
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    EXPECT_EQ(logged(), 0);
    EXPECT_EQ(told(), 1);
    EXPECT_TRUE(ethereum().take_desktop_notices().empty());
    lc.core->settings().mark_notices_read();
    lc.core->session().lock_wallet();
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    EXPECT_EQ(told(), 0);
    lc.core->session().lock_wallet();
    restart();
    EXPECT_EQ(told(), 0);
    EXPECT_EQ(notes_left(), 0u);
  }
  // A payment sent, and one declined, leave no note behind.
  auto sent_now = send("ETH", "0.01");
  ASSERT_TRUE(sent_now) << sent_now.error();
  EXPECT_EQ(notes_left(), 0u);
  ASSERT_TRUE(ethereum().prepare_send("ETH", kFriend, "0.01", ""));
  approver.push(ScriptedAnswer::decline());
  EXPECT_FALSE(ethereum().confirm_send(approver).has_value());
  EXPECT_EQ(notes_left(), 0u);
}

// A note kept by a program from before scheduled payments were told apart
// (under the first key, without the byte) is still told after the start,
// as a payment to make again, and then goes.
TEST_F(EthSendsOnNode, ANoteKeptInTheFirstFormIsStillToldAfterTheStart) {
  std::array<std::uint8_t, 16> token{};
  token.fill(0x5a);
  codec::Writer w;
  codec::write_raw(w, token);
  const std::string from = ethereum().with_state([](EthState* s) { return s->address.to_string(); });
  for (const std::string& t : {from, std::string("0.01 ETH"), std::string("ETH"), kFriend})
    codec::write_bytes(w, ByteView(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  const Bytes old_form = w.take();
  ASSERT_TRUE(lc.core->session().with_open([&](Wallet& wallet) { return static_cast<bool>(wallet.meta().set("eth_unsent_notes", old_form)); }));
  {
    std::ofstream fired(lc.folder.wallet() / ("eth-unsent-" + hex::encode(ByteView(token.data(), token.size()))));
  }
  lc.core->session().lock_wallet();
  restart();
  const auto notices = lc.core->settings().notices();
  const auto told = std::find_if(notices.begin(), notices.end(),
                                 [](const auto& n) { return n.title_phrase == notice_said("ethNotSentLocked"); });
  ASSERT_NE(told, notices.end());
  ASSERT_TRUE(told->body_phrase);
  EXPECT_EQ(told->body_phrase->key, notice_said("ethNotSentLockedBody").key);
  EXPECT_EQ(notes_left(), 0u);
}

TEST_F(EthSendsOnNode, ALargePaymentToANewAddressIsScheduledAndSentAfterItsWait) {
  // $400 to an address never paid: above the $200 that may go at once.
  auto wait = ethereum().prepare_send("ETH", kFriend, "0.2", "");
  ASSERT_TRUE(wait) << wait.error();
  EXPECT_TRUE(wait->needs_wait);
  EXPECT_EQ(wait->fee, "");
  EXPECT_EQ(wait->total, "");
  EXPECT_EQ(wait->amount, "0.2");
  EXPECT_EQ(ethereum().confirm_send(approver).error().english(), "There is no ETH or USDC payment waiting to be confirmed.");

  auto booked = ethereum().schedule_send("eth", kFriend, "0.2");
  ASSERT_TRUE(booked) << booked.error();
  EXPECT_EQ(booked->amount, "0.2 ETH");
  EXPECT_FALSE(booked->ready);
  auto listed = ethereum().scheduled();
  ASSERT_TRUE(listed && listed->size() == 1u);
  EXPECT_EQ((*listed)[0].id, booked->id);
  EXPECT_FALSE(ethereum().prepare_scheduled_send(booked->id));
  EXPECT_EQ(ethereum().prepare_scheduled_send(booked->id + 1).error().english(), "That scheduled payment isn't waiting any more.");

  // A day later, with the chain's time there too.
  lc.clock.advance(std::chrono::hours(24));
  settle();
  tick();
  listed = ethereum().scheduled();
  ASSERT_TRUE(listed && listed->size() == 1u);
  EXPECT_TRUE((*listed)[0].ready);
  auto preview = ethereum().prepare_scheduled_send(booked->id);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->amount, "0.2");
  EXPECT_FALSE(preview->needs_wait);
  approver.push(ScriptedAnswer::approve());
  auto id = ethereum().confirm_send(approver);
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(ethereum().scheduled()->empty());
}

// A scheduled payment a lock overtook after its approval, before it was
// signed: the lock puts it back on its schedule, so the unlock lists it
// ready again, nothing sent and nothing counted, and says it wasn't sent.
TEST_F(EthSendsOnNode, AScheduledPaymentALockOvertookIsBackOnItsScheduleAndToldAsNotSent) {
  auto booked = ethereum().schedule_send("eth", kFriend, "0.2");
  ASSERT_TRUE(booked) << booked.error();
  lc.clock.advance(std::chrono::hours(24));
  settle();
  tick();
  ASSERT_TRUE(ethereum().prepare_scheduled_send(booked->id));
  ASSERT_TRUE(ethereum().scheduled()->empty());
  const std::size_t signed_before = sent().size();
  lock_on_request = true;
  approver.push(ScriptedAnswer::approve());
  EXPECT_FALSE(ethereum().confirm_send(approver).has_value());
  EXPECT_FALSE(lock_on_request.load()) << "the confirm asked no server after the approval";
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  auto listed = ethereum().scheduled();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u) << "the payment fell off its schedule";
  EXPECT_EQ((*listed)[0].id, booked->id);
  EXPECT_TRUE((*listed)[0].ready);
  EXPECT_EQ(sent().size(), signed_before);
  EXPECT_TRUE(safety_state().usd.spends.empty());
  const auto notices = lc.core->settings().notices();
  const auto told = std::find_if(notices.begin(), notices.end(),
                                 [](const auto& n) { return n.title_phrase == notice_said("ethNotSentLocked"); });
  ASSERT_NE(told, notices.end()) << "nothing said it wasn't sent";
  // Back on its list, it is to be sent from there: never "send it again".
  ASSERT_TRUE(told->body_phrase);
  EXPECT_EQ(told->body_phrase->key, notice_said("ethScheduledNotSentLockedBody").key);
  EXPECT_NE(told->body.find("back among your scheduled payments"), std::string::npos) << told->body;
}

TEST_F(EthSendsOnNode, ARecordThatCantBeSavedOnceTheServersTookItIsAWarningTriedAgain) {
  const auto paid = [&] {
    auto s = lc.core->session().with_open([](Wallet& w) { return w.safety().state(); });
    EXPECT_TRUE(s && *s);
    return s && *s ? (*s)->usd.paid.size() : std::size_t{0};
  };
  const std::size_t before = paid();
  fail_writes_once = true;
  auto id = send("ETH", "0.01");
  writes_fail.reset();
  // The payment is out: the reply is its id, the failure a warning.
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(id->size(), 66u);
  const auto lines = lc.core->app_log().lines();
  const std::string warning = "An Ethereum payment was sent, but this wallet couldn't save its record (";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.text.starts_with(warning); }));
  // Its notice is the coins' own "sent, record not saved", with the id.
  const auto notices = lc.core->settings().notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().title, "Ethereum payment sent, record not saved");
  EXPECT_EQ(notices.front().title_phrase, notice_said("coinNotSaved", {PhraseValue::of_text("Ethereum")}));
  ASSERT_TRUE(notices.front().body_phrase && notices.front().body_phrase->at(3));
  EXPECT_EQ(notices.front().body_phrase->key, notice_said("coinNotSavedBody").key);
  EXPECT_EQ(notices.front().body_phrase->at(3)->text, *id);
  EXPECT_EQ(paid(), before);
  EXPECT_EQ(ethereum().with_state([](EthState* s) { return s->unrecorded_sends.size(); }), 1u);
  // The tick writes it once the wallet can save again.
  tick();
  EXPECT_EQ(paid(), before + 1);
  EXPECT_EQ(ethereum().with_state([](EthState* s) { return s->unrecorded_sends.size(); }), 0u);
}

TEST_F(EthSendsOnNode, EveryStopBetweenSigningAndTheRecordOfTheAnswerIsSettledAfterTheStart) {
  enum class Stop { SaveFails, NodeNeverSawIt, AnswerLost, NoteFails, LockBeforeTheNote };
  struct Case {
    const char* what;
    Stop stop;
    bool lock_only;  // the wallet locks and opens again instead of a restart
    bool out;        // the payment leaves the account in the end
    const char* to;  // a recipient of its own, so each joins the paid list
  };
  const Case cases[] = {
      {"stopped after signing, before its record was saved", Stop::SaveFails, false, false,
       "0x1111111111111111111111111111111111111111"},
      {"stopped after the record, before any server saw it", Stop::NodeNeverSawIt, false, true,
       "0x2222222222222222222222222222222222222222"},
      {"stopped after the hand-out, the servers' answer lost", Stop::AnswerLost, false, true,
       "0x3333333333333333333333333333333333333333"},
      {"stopped after the node took it, before the note of the answer", Stop::NoteFails, false,
       true, "0x4444444444444444444444444444444444444444"},
      {"locked after the node took it, before the note of the answer", Stop::LockBeforeTheNote,
       true, true, "0x5555555555555555555555555555555555555555"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stop != Stop::LockBeforeTheNote) {
      // Each case on a wallet of its own start; the first needs none.
      if (&c != &cases[0]) {
        restart();
        tick();
      }
    } else {
      tick();
    }
    const std::size_t sent_before = sent().size();
    const std::size_t paid_before = safety_state().usd.paid.size();
    const amount::U128 before = finalized_eth();
    ASSERT_TRUE(before > 0);
    auto preview = ethereum().prepare_send("ETH", c.to, "0.01", "");
    ASSERT_TRUE(preview) << preview.error();
    const std::size_t held = safety_state().usd.spends.size();
    approver.push(ScriptedAnswer::approve());
    switch (c.stop) {
      case Stop::SaveFails:
        writes_fail.emplace();
        break;
      case Stop::NodeNeverSawIt:
        refuse_sends = true;
        break;
      case Stop::AnswerLost:
        lose_answer = true;
        break;
      case Stop::NoteFails:
        fail_writes_once = true;
        break;
      case Stop::LockBeforeTheNote:
        lock_on_send = true;
        break;
    }
    const auto reply = ethereum().confirm_send(approver);
    writes_fail.reset();
    refuse_sends = false;
    EXPECT_EQ(reply.has_value(), c.stop == Stop::NoteFails || c.stop == Stop::LockBeforeTheNote)
        << (reply ? *reply : reply.error().english());
    if (c.lock_only) {
      ASSERT_TRUE(lc.core->session().unlock(kPassword));
    } else {
      restart();
    }

    // At once, before any server is asked: what was recorded is there.
    const std::vector<safety::EthSent> recorded = sent();
    ASSERT_EQ(recorded.size(), sent_before + (c.out ? 1 : 0));
    EXPECT_EQ(ethereum().waiting()->size(), c.stop == Stop::SaveFails ? 0u : (c.out ? 1u : 0u));
    // Today's dollar hold stays counted either way: a payment that may be
    // out is never given back, and the one that wasn't signed can't be
    // told from one the stop interrupted.
    EXPECT_EQ(safety_state().usd.spends.size(), held);

    // The first ticks hand it out again, see it mined and final.
    tick();
    tick();
    tick();
    EXPECT_TRUE(ethereum().waiting()->empty());
    const auto history = ethereum().history(50);
    const std::vector<safety::EthSent> settled = sent();
    ASSERT_EQ(settled.size(), recorded.size());
    if (!c.out) {
      EXPECT_TRUE(finalized_eth() == before);
      EXPECT_EQ(safety_state().usd.paid.size(), paid_before);
      continue;
    }
    ASSERT_TRUE(settled.front().mined.has_value()) << node_->logs();
    EXPECT_TRUE(settled.front().mined->success);
    EXPECT_TRUE(before - finalized_eth() ==
                amount::U128{10'000'000'000'000'000} + settled.front().mined->fee);
    const std::string id = eth_pay::hex_0x(settled.front().mined->hash);
    const auto row = std::find_if(history.items.begin(), history.items.end(),
                                  [&](const auto& i) { return i.id == id; });
    ASSERT_NE(row, history.items.end());
    EXPECT_EQ(row->status, "final");
    EXPECT_EQ(row->amount, "0.01");
    // The recipient is noted as paid once, whatever stopped the note.
    EXPECT_EQ(safety_state().usd.paid.size(), paid_before + 1);
  }
}

TEST_F(EthSendsOnNode, SpedUpAndCancelledPaymentsAreListedAsSuchAfterARestart) {
  automine(false);
  auto first = send("ETH", "0.01", "low");
  ASSERT_TRUE(first) << first.error();
  tick();
  ASSERT_TRUE(ethereum().prepare_replace(*first, "speed_up", false));
  approver.push(ScriptedAnswer::approve());
  auto faster = ethereum().confirm_replace(approver);
  ASSERT_TRUE(faster) << faster.error();
  tick();
  auto second = send("ETH", "0.02", "low");
  ASSERT_TRUE(second) << second.error();
  tick();
  ASSERT_TRUE(ethereum().prepare_replace(*second, "cancel", true));
  approver.push(ScriptedAnswer::approve());
  auto cancel = ethereum().confirm_replace(approver);
  ASSERT_TRUE(cancel) << cancel.error();

  restart();
  // Both wait, under their newest versions, the second as a cancel.
  auto waiting = ethereum().waiting();
  ASSERT_TRUE(waiting && waiting->size() == 2u);
  EXPECT_EQ((*waiting)[0].id, *first);
  EXPECT_FALSE((*waiting)[0].cancelled);
  EXPECT_EQ((*waiting)[1].id, *second);
  EXPECT_TRUE((*waiting)[1].cancelled);
  auto ids = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& i : ethereum().history(50).items) out.emplace_back(i.id, i.status);
    return out;
  };
  auto listed = ids();
  EXPECT_NE(std::find(listed.begin(), listed.end(),
                      std::pair<std::string, std::string>{*faster, "waiting"}),
            listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(),
                      std::pair<std::string, std::string>{*cancel, "waiting"}),
            listed.end());

  // The start hands them out again; mined, the speed-up is final and the
  // cancel cost only its fee.
  tick();
  mine();
  tick();
  tick();
  listed = ids();
  EXPECT_NE(std::find(listed.begin(), listed.end(),
                      std::pair<std::string, std::string>{*faster, "final"}),
            listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(),
                      std::pair<std::string, std::string>{*cancel, "cancelled"}),
            listed.end());
  // And so they stay across the next start.
  restart();
  EXPECT_EQ(ids(), listed);
}

TEST_F(EthSendsOnNode, ARestoredWalletFindsTheAccountsEarlierPaymentsOnTheChain) {
  // Payments of every kind, mined and final: ETH, USDC, a cancel.
  ASSERT_TRUE(send("ETH", "0.03"));
  tick();
  ASSERT_TRUE(send("USDC", "2.5"));
  tick();
  automine(false);
  auto doomed = send("ETH", "0.04", "low");
  ASSERT_TRUE(doomed) << doomed.error();
  tick();
  ASSERT_TRUE(ethereum().prepare_replace(*doomed, "cancel", true));
  approver.push(ScriptedAnswer::approve());
  auto cancel = ethereum().confirm_replace(approver);
  ASSERT_TRUE(cancel) << cancel.error();
  mine();
  automine(true);
  tick();
  tick();
  const std::uint64_t count =
      ethereum().with_state([](EthState* s) { return s->account->finalized_nonce; });
  std::map<std::string, std::pair<std::string, std::string>> own;  // id -> amount, status
  for (const auto& i : ethereum().history(100).items)
    if (i.direction == "sent") own[i.id] = {i.asset + " " + i.amount, i.status};

  // The same words in a new folder: no record of any of them.
  LightCore restored;
  ASSERT_TRUE(restored.core->session().restore_wallet(kPassword, kWords));
  Ethereum& eth = restored.core->coins().ethereum();
  ASSERT_TRUE(eth.set_settings({true}));
  restored.clock.set_unix_seconds(lc.clock.unix_seconds());
  const auto tick_restored = [&] {
    restored.clock.advance(std::chrono::seconds(30));
    eth.tick();
  };
  tick_restored();
  const auto first = eth.history(100);
  EXPECT_TRUE(first.incomplete);
  // A few at each tick, until every nonce the account used is explained.
  for (int i = 0; i < 60 && eth.with_state([](EthState* s) { return s->unfound; }) > 0; ++i)
    tick_restored();
  ASSERT_EQ(eth.with_state([](EthState* s) { return s->unfound; }), 0u)
      << eth.with_state([](EthState* s) { return s->finding_error.value_or(""); });
  const auto found = eth.history(100);
  std::size_t sends = 0;
  for (const auto& i : found.items) {
    if (i.direction != "sent") continue;
    ++sends;
    // Each of the wallet's own payments is listed as the original listed it.
    if (auto it = own.find(i.id); it != own.end()) {
      // The chain knows a cancel only as nothing sent to the account
      // itself: what it cancelled can't be told.
      EXPECT_EQ(i.asset + " " + i.amount,
                it->second.second == "cancelled" ? "ETH 0" : it->second.first)
          << i.id;
      EXPECT_EQ(i.status, it->second.second) << i.id;
      EXPECT_FALSE(i.fee_is_max) << i.id;
      own.erase(it);
    }
  }
  EXPECT_TRUE(own.empty()) << own.size() << " of the payments weren't found";
  // One row per nonce the account used: every payment of earlier tests too.
  EXPECT_EQ(sends, count);
  for (const std::string& note : found.notes)
    EXPECT_EQ(note.find("earlier payment"), std::string::npos) << note;
}

}  // namespace
}  // namespace solvenby::app
