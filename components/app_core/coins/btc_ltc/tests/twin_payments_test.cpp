// Bitcoin and Litecoin payments in a light-mode core whose coin wallets are
// funded by fake blocks and whose chain clients are scripted: a prepared
// payment confirmed, declined, replaced while its approval is open,
// refused, kept for peers or cancelled; the fee rules of a prepare; the
// must-wait preview; the look-alike of a sent payment; a speed-up through
// a scripted swap-book view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/twin_commands.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/disk_copy.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "btc/address/address_checks.h"
#include "btc/primitives/transaction.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/test_account.h"
#include "common/files.h"
#include "common/hex.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "contract/catalog.h"
#include "contract/message.h"
#include "contract/reply.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PayChain;
using app_core_testing::PayScript;
using app_core_testing::PinEnv;
using app_core_testing::SentBook;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::uint64_t kBtcPrice = 50'000'000'000;  // $50,000 a coin
const std::string kNotApproved(contract::english_of("refusals.sendNotApproved"));
const std::string kNotShown(contract::english_of("refusals.notWhatWasShown"));

// The user's answer, after an optional step run while the dialog is open.
class ScriptedApprover final : public Approver {
 public:
  explicit ScriptedApprover(bool answer, std::function<void()> meanwhile = {})
      : answer_(answer), meanwhile_(std::move(meanwhile)) {}
  MessageOr<bool> approve(const ApprovalRequest& request) override {
    shown.push_back(request);
    if (meanwhile_) meanwhile_();
    return answer_;
  }
  std::vector<ApprovalRequest> shown;

 private:
  bool answer_;
  std::function<void()> meanwhile_;
};

class TwinPaymentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SOLVENBY_BTC", "1", 1);
    ::setenv("SOLVENBY_LTC", "1", 1);
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      auto script = scripts[static_cast<int>(coin)];
      twins().set_client_maker(
          coin, [coin, script]() -> Result<std::unique_ptr<CoinChain>, std::string> {
            return std::unique_ptr<CoinChain>(std::make_unique<PayChain>(coin, script));
          });
    }
    twins().set_swap_view(book);
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(twins().is_open(TwinCoin::bitcoin));
    ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
    auto priced = app_core_testing::price_twins(*lc.core, lc.clock.unix_seconds(), kBtcPrice);
    ASSERT_TRUE(priced) << priced.error();
    for (std::uint8_t tag = 1; tag <= 4; ++tag) {
      fund(TwinCoin::bitcoin, 2'000'000, tag);
      fund(TwinCoin::litecoin, 2'000'000, static_cast<std::uint8_t>(tag + 10));
    }
  }
  void TearDown() override {
    ::unsetenv("SOLVENBY_BTC");
    ::unsetenv("SOLVENBY_LTC");
  }

  TwinWallets& twins() { return lc.core->coins().twins(); }
  TwinPayments& pay() { return lc.core->coins().payments(); }
  TwinCommands& lists() { return lc.core->coins().twin_commands(); }
  PayScript& script(TwinCoin coin) { return *scripts[static_cast<int>(coin)]; }

  void fund(TwinCoin coin, std::uint64_t value, std::uint8_t tag) {
    app_core_testing::fund_coin_wallet(twins(), coin, value, tag);
  }
  static std::string stranger(TwinCoin coin = TwinCoin::bitcoin, std::uint8_t tag = 9) {
    return app_core_testing::stranger_address(coin, tag);
  }
  std::optional<std::uint64_t> pending_hold(TwinCoin coin) {
    return app_core_testing::with_coin_wallet(
        twins(), coin, [](CoinWalletState* cw) -> std::optional<std::uint64_t> {
          if (!cw || !cw->pending_payment) return std::nullopt;
          return cw->pending_payment->hold_id;
        });
  }
  bool hold_counted(std::uint64_t id) {
    auto s = lc.core->session().with_open([](Wallet& w) { return *w.safety().state(); });
    return std::any_of(s->usd.spends.begin(), s->usd.spends.end(),
                       [&](const safety::UsdSpend& e) { return e.id == id; });
  }
  bool logged(const std::string& text) {
    for (const auto& l : lc.core->app_log().lines())
      if (l.text == text) return true;
    return false;
  }
  bool in_coin_wallet(TwinCoin coin, const std::string& txid) {
    return app_core_testing::with_coin_wallet(twins(), coin, [&](CoinWalletState* cw) {
      for (const auto& t : cw->wallet.transactions())
        if (btc::display_hex(t.txid) == txid) return true;
      return false;
    });
  }
  // Past the gate's pause after a decline.
  void after_pause() { lc.clock.advance(10min); }

  // The coin wallet's whole balance, spendable or not yet.
  std::uint64_t total(TwinCoin coin) {
    return app_core_testing::with_coin_wallet(twins(), coin, [](CoinWalletState* cw) {
      const auto b = cw->wallet.balance_summary();
      return b.spendable + b.not_spendable_yet();
    });
  }
  // The payment `txid` as History lists it, if it does.
  std::optional<CoinHistoryItem> history_row(TwinCoin coin, const std::string& txid) {
    auto rows = twins().history(coin, 100);
    if (!rows) return std::nullopt;
    for (const auto& r : *rows)
      if (r.txid == txid) return r;
    return std::nullopt;
  }
  bool offered_again(TwinCoin coin, const std::string& txid) {
    const auto& again = script(coin).offered_again;
    return std::any_of(again.begin(), again.end(), [&](const btc::Transaction& t) {
      return btc::display_hex(t.txid()) == txid;
    });
  }
  bool remembered_signed(const std::string& txid) {
    auto s = lc.core->session().with_open([](Wallet& w) { return *w.safety().state(); });
    return std::any_of(
        s->usd.signed_txs.begin(), s->usd.signed_txs.end(),
        [&](const safety::SignedTx& t) { return btc::display_hex(Hash256{t.txid}) == txid; });
  }
  // The next start over `disk` (the files as a kill left them, or as they
  // are when none is given), the wallet unlocked and both twins open.
  void start_again(const app_core_testing::DiskCopy* disk = nullptr) {
    lc.restart([&] {
      if (disk) disk->put_back();
    });
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      auto s = scripts[static_cast<int>(coin)];
      twins().set_client_maker(
          coin, [coin, s]() -> Result<std::unique_ptr<CoinChain>, std::string> {
            return std::unique_ptr<CoinChain>(std::make_unique<PayChain>(coin, s));
          });
    }
    twins().set_swap_view(book);
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    ASSERT_TRUE(twins().is_open(TwinCoin::bitcoin));
  }
  // One sync step that hands an update over, so the coin wallet's
  // unconfirmed payments are offered again.
  void sync_once(TwinCoin coin) {
    script(coin).updates = true;
    twins().sync(coin);
    script(coin).updates = false;
  }

  PinEnv pins;
  LightCore lc;
  std::shared_ptr<PayScript> scripts[2] = {std::make_shared<PayScript>(),
                                           std::make_shared<PayScript>()};
  std::shared_ptr<SentBook> book = std::make_shared<SentBook>();
};

TEST_F(TwinPaymentsTest, AnApprovedPaymentIsSentAndRecordedEverywhere) {
  const std::string to = stranger();
  auto preview = pay().prepare_btc_send("  " + to + " ", " 0.001 ", std::nullopt);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->address, to);
  EXPECT_EQ(preview->amount, "0.001");
  EXPECT_FALSE(preview->needs_wait);
  EXPECT_TRUE(preview->new_recipient);
  EXPECT_EQ(preview->fee_per_vbyte, 4u);  // the estimate, 1,000 per 1,000 weight units
  EXPECT_EQ(preview->fee_note, std::nullopt);
  EXPECT_EQ(preview->lookalike_of, std::nullopt);

  ScriptedApprover yes(true);
  auto sent = pay().confirm_btc_send(yes);
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_EQ(yes.shown.size(), 1u);
  EXPECT_EQ(yes.shown[0].title, "Approve this Bitcoin payment");
  ASSERT_EQ(script(TwinCoin::bitcoin).broadcasts.size(), 1u);
  EXPECT_EQ(btc::display_hex(script(TwinCoin::bitcoin).broadcasts[0].txid()), *sent);
  EXPECT_TRUE(in_coin_wallet(TwinCoin::bitcoin, *sent));
  EXPECT_TRUE(logged("A Bitcoin payment was handed to a Bitcoin peer"));
  ASSERT_EQ(book->sent[0].size(), 1u);
  EXPECT_EQ(book->sent[0][0], (swaps::BtcSendRecord{*sent, to, 100'000}));
  // Once only.
  const contract::Message none = pay().confirm_btc_send(yes).error();
  EXPECT_EQ(none.english(), "There is no Bitcoin payment waiting to be confirmed.");
  EXPECT_EQ(none.phrase(),
            Phrase("refusals.nothingToConfirm", {PhraseValue::of_text("Bitcoin")}));
  // The estimate was asked once and is reused by the next prepare.
  ASSERT_TRUE(pay().prepare_btc_send(to, "0.001", std::nullopt));
  EXPECT_EQ(script(TwinCoin::bitcoin).estimates, 1);
}

TEST_F(TwinPaymentsTest, ADeclineKeepsItAndAPrepareDuringTheApprovalReplacesIt) {
  const std::string to = stranger();
  ASSERT_TRUE(pay().prepare_btc_send(to, "0.001", std::nullopt));
  ScriptedApprover no(false);
  const auto declined = pay().confirm_btc_send(no);
  EXPECT_EQ(declined.error().english(), kNotApproved);
  EXPECT_EQ(declined.error().phrase(), Phrase("refusals.sendNotApproved"));
  EXPECT_TRUE(pending_hold(TwinCoin::bitcoin));
  EXPECT_TRUE(script(TwinCoin::bitcoin).broadcasts.empty());

  after_pause();
  const std::uint64_t first = *pending_hold(TwinCoin::bitcoin);
  ScriptedApprover yes(true, [&] {
    auto again = pay().prepare_btc_send(to, "0.0002", std::nullopt);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->needs_wait);
  });
  EXPECT_EQ(pay().confirm_btc_send(yes).error().english(), kNotShown);
  EXPECT_TRUE(script(TwinCoin::bitcoin).broadcasts.empty());
  // The second payment stays pending; the first gave its hold back.
  const auto second = pending_hold(TwinCoin::bitcoin);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, first);
  EXPECT_FALSE(hold_counted(first));
  EXPECT_TRUE(hold_counted(*second));

  pay().cancel_btc_send();
  EXPECT_FALSE(pending_hold(TwinCoin::bitcoin));
  EXPECT_FALSE(hold_counted(*second));

  // Locking the wallet gives a pending payment's hold back.
  ASSERT_TRUE(pay().prepare_btc_send(to, "0.0001", 2));
  const std::uint64_t third = *pending_hold(TwinCoin::bitcoin);
  lc.core->session().lock_wallet();
  pay().cancel_btc_send();  // locked: nothing to do, no failure
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  EXPECT_FALSE(hold_counted(third));
}

TEST_F(TwinPaymentsTest, BroadcastOutcomesByKind) {
  struct Case {
    const char* name;
    Result<BroadcastOutcome, std::string> outcome;
    bool sent;
    std::string line;
  } cases[] = {
      {"taken", BroadcastOutcome::taken, true, "A Bitcoin payment was handed to a Bitcoin peer"},
      {"kept for peers", BroadcastOutcome::kept, true,
       "No Bitcoin peer has taken a payment yet. It is kept and offered to peers as they connect: "
       "don't send it again."},
      {"refused", fail(std::string("no peer")), false,
       "A Bitcoin payment was refused by the network"},
  };
  std::uint8_t tag = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lc.core->app_log().clear();
    auto prepared = pay().prepare_btc_send(stranger(TwinCoin::bitcoin, tag++), "0.0001", 2);
    ASSERT_TRUE(prepared && !prepared->needs_wait);
    const std::uint64_t hold = *pending_hold(TwinCoin::bitcoin);
    script(TwinCoin::bitcoin).outcomes.push_back(c.outcome);
    ScriptedApprover yes(true);
    auto sent = pay().confirm_btc_send(yes);
    EXPECT_EQ(sent.has_value(), c.sent) << (sent ? *sent : sent.error().english());
    EXPECT_TRUE(logged(c.line));
    EXPECT_FALSE(pending_hold(TwinCoin::bitcoin));
    if (c.sent) {
      // Out, or kept by the client: its hold stays counted and the coin
      // wallet has it, so its inputs are not spent again.
      EXPECT_TRUE(hold_counted(hold));
      EXPECT_TRUE(in_coin_wallet(TwinCoin::bitcoin, *sent));
      // The sync stage offers it again, with no swap machinery about.
      script(TwinCoin::bitcoin).updates = true;
      script(TwinCoin::bitcoin).offered_again.clear();
      lc.clock.set_unix_seconds(lc.clock.unix_seconds() + 601);
      twins().sync(TwinCoin::bitcoin);
      const auto& again = script(TwinCoin::bitcoin).offered_again;
      EXPECT_TRUE(std::any_of(again.begin(), again.end(), [&](const btc::Transaction& t) {
        return btc::display_hex(t.txid()) == *sent;
      }));
    } else {
      EXPECT_EQ(sent.error(), "no peer");
      EXPECT_FALSE(hold_counted(hold));
    }
  }
}

TEST_F(TwinPaymentsTest, ARecordThatFailsAfterSendingIsAWarningAndIsTriedAgain) {
  ASSERT_TRUE(pay().prepare_btc_send(stranger(), "0.0001", 2));
  // The safety file gives way to a folder while the approval is open, so
  // every safety record after the broadcast fails.
  const std::filesystem::path file = lc.folder.wallet() / "safety.json";
  const std::filesystem::path kept = lc.folder.wallet() / "kept.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  ScriptedApprover yes(true, [&] {
    std::filesystem::rename(file, kept);
    std::filesystem::create_directories(file / "blocker");
  });
  auto sent = pay().confirm_btc_send(yes);
  // Sent all the same: the id, never the record's failure.
  ASSERT_TRUE(sent) << sent.error();
  bool warned = false;
  for (const auto& l : lc.core->app_log().lines())
    warned =
        warned || (l.text.starts_with("A Bitcoin payment was sent, but this wallet couldn't save "
                                      "its record (") &&
                   l.text.ends_with("). Don't send it again: check History once it confirms."));
  EXPECT_TRUE(warned);
  const auto notices = lc.core->settings().notices();
  const auto notice = std::find_if(notices.begin(), notices.end(), [](const Notice& n) {
    return n.title == "Bitcoin payment sent, record not saved";
  });
  ASSERT_NE(notice, notices.end());
  EXPECT_EQ(notice->kind, NoticeKind::security);
  EXPECT_NE(notice->body.find(*sent), std::string::npos);
  EXPECT_EQ(notice->title_phrase, notice_said("coinNotSaved", {PhraseValue::of_text("Bitcoin")}));
  ASSERT_TRUE(notice->body_phrase);
  EXPECT_EQ(notice->body_phrase->key, notice_said("coinNotSavedTxBody").key);
  ASSERT_EQ(notice->body_phrase->values.size(), 3u);
  EXPECT_EQ(notice->body_phrase->values[2], PhraseValue::of_text(*sent));
  auto unrecorded = [&] { return pay().unrecorded_count(TwinCoin::bitcoin); };
  EXPECT_EQ(unrecorded(), 1u);
  pay().retry_unrecorded(TwinCoin::bitcoin);  // still failing: kept
  EXPECT_EQ(unrecorded(), 1u);
  std::filesystem::remove_all(file);
  std::filesystem::rename(kept, file);
  pay().retry_unrecorded(TwinCoin::bitcoin);
  EXPECT_EQ(unrecorded(), 0u);
  auto signed_here = lc.core->session().with_open(
      [](Wallet& w) { return w.safety().state()->usd.signed_txs.size(); });
  EXPECT_EQ(*signed_here, 1u);

  // The program quits before the retry: the start after it makes the record.
  ASSERT_TRUE(pay().prepare_btc_send(stranger(TwinCoin::bitcoin, 10), "0.0001", 2));
  ScriptedApprover again(true, [&] {
    std::filesystem::rename(file, kept);
    std::filesystem::create_directories(file / "blocker");
  });
  ASSERT_TRUE(pay().confirm_btc_send(again));
  EXPECT_EQ(unrecorded(), 1u);
  lc.core->session().lock_wallet();
  std::filesystem::remove_all(file);
  std::filesystem::rename(kept, file);
  start_again();
  auto signed_after = lc.core->session().with_open(
      [](Wallet& w) { return w.safety().state()->usd.signed_txs.size(); });
  EXPECT_EQ(*signed_after, 2u) << "the payment's record was lost with the program";
}

// A payment is never forgotten: the files as a kill at each point of its
// confirm leaves them, and the start after it. Once the payment is signed
// and approved it is in the coin wallet's file as sending before any peer
// is asked, so the start lists it on its way, keeps its coins spent and its
// hold counted, and offers it to the peers again.
TEST_F(TwinPaymentsTest, AKillAtEachPointOfASendLeavesItOnItsWayOrNeverSent) {
  enum class At { approval_open, sending, peer_took_it, answer_recorded };
  struct Row {
    const char* name;
    At at;
    bool on_its_way;  // listed unconfirmed, its coins spent, offered again
  };
  const Row rows[] = {
      {"signed, the approval still open", At::approval_open, false},
      {"recorded as sending, no peer asked yet", At::sending, true},
      {"a peer took it, its answer not recorded", At::peer_took_it, true},
      {"its answer recorded", At::answer_recorded, true},
  };
  constexpr std::uint64_t kAmount = 10'000;
  std::uint8_t tag = 30;
  for (const Row& row : rows) {
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      SCOPED_TRACE(std::string(row.name) + (coin == TwinCoin::bitcoin ? " (BTC)" : " (LTC)"));
      app_core_testing::DiskCopy disk(lc.folder.wallet(), pins.pins());
      PayScript& chain = script(coin);
      ASSERT_TRUE(pay().prepare_send(coin, stranger(coin, tag++), "0.0001", 2));
      const std::uint64_t hold = *pending_hold(coin);
      const std::uint64_t before = total(coin);
      std::uint64_t fee = 0;
      app_core_testing::with_coin_wallet(
          twins(), coin, [&](CoinWalletState* cw) { fee = cw->pending_payment->fee; });
      const std::string txid = app_core_testing::with_coin_wallet(
          twins(), coin,
          [](CoinWalletState* cw) { return btc::display_hex(cw->pending_payment->tx.txid()); });
      chain.on_broadcast = [&](const btc::Transaction&) {
        if (row.at == At::sending || row.at == At::peer_took_it) disk.take();
      };
      // Killed before the peer saw it: this run's peers never get it.
      if (row.at == At::sending) chain.outcomes.push_back(fail(std::string("stopped")));
      // A kill with the dialog open: this run never goes on to send it.
      ScriptedApprover answer(row.at != At::approval_open, [&] {
        if (row.at == At::approval_open) disk.take();
      });
      (void)pay().confirm_send(coin, answer);
      chain.on_broadcast = nullptr;
      if (row.at == At::answer_recorded) disk.take();
      ASSERT_TRUE(disk.taken());

      chain.offered_again.clear();
      start_again(&disk);
      sync_once(coin);
      const auto listed = history_row(coin, txid);
      EXPECT_EQ(listed.has_value(), row.on_its_way);
      if (listed) {
        EXPECT_EQ(listed->confirmations, 0u);
      }
      EXPECT_EQ(total(coin), row.on_its_way ? before - kAmount - fee : before);
      EXPECT_EQ(offered_again(coin, txid), row.on_its_way);
      // A payment that may be out keeps its place under the dollar limit; a
      // kill before the approval leaves the prepare's hold counted too,
      // the safe side, until the day is over.
      EXPECT_TRUE(hold_counted(hold));
      if (row.at == At::answer_recorded) {
        EXPECT_TRUE(remembered_signed(txid));
      }
    }
  }
}

// A lock while the payment is with the peers: the coin wallet's file has it
// as sending, and the rest of its record (the recipient paid, the signed
// transaction remembered, which a speed-up needs) is made at the next
// unlock, not lost with the coin wallet. A refusal that comes while the
// wallet is locked leaves it on its way, offered again at that unlock.
// A lock, or the coin wallet closing (the coin turned off), while a payment
// is broadcast: one that left is recorded at the next opening and offered
// again; one no peer took is undone at the next opening before anything is
// offered again, so the "not sent" the page said stays true.
TEST_F(TwinPaymentsTest, ALockDuringTheBroadcastKeepsTheRecordForTheNextUnlock) {
  struct Row {
    const char* name;
    Result<BroadcastOutcome, std::string> outcome;
  };
  const Row rows[] = {
      {"taken", BroadcastOutcome::taken},
      {"kept for peers", BroadcastOutcome::kept},
      {"refused", fail(std::string("no peer"))},
  };
  // Locked, then unlocked in the same run or after the program quit; or
  // the coin wallet closed and opened again.
  enum class Meanwhile { lock, lock_and_quit, close };
  // A coin for each payment that leaves.
  for (std::uint8_t tag = 31; tag <= 36; ++tag) {
    fund(TwinCoin::bitcoin, 2'000'000, tag);
    fund(TwinCoin::litecoin, 2'000'000, static_cast<std::uint8_t>(tag + 10));
  }
  std::uint8_t tag = 50;
  for (const Meanwhile meanwhile : {Meanwhile::lock, Meanwhile::lock_and_quit, Meanwhile::close}) {
    for (const Row& row : rows) {
      for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
        SCOPED_TRACE(std::string(row.name) + (coin == TwinCoin::bitcoin ? " (BTC)" : " (LTC)") +
                     (meanwhile == Meanwhile::lock            ? ", locked"
                      : meanwhile == Meanwhile::lock_and_quit ? ", locked and the program quit"
                                                              : ", coin wallet closed"));
        PayScript& chain = script(coin);
        const std::uint64_t before = total(coin);
        ASSERT_TRUE(pay().prepare_send(coin, stranger(coin, tag++), "0.0001", 2));
        const std::uint64_t hold = *pending_hold(coin);
        chain.outcomes.push_back(row.outcome);
        chain.on_broadcast = [&](const btc::Transaction&) {
          if (meanwhile == Meanwhile::close) {
            twins().close(coin);
          } else {
            lc.core->session().lock_wallet();
          }
        };
        ScriptedApprover yes(true);
        auto sent = pay().confirm_send(coin, yes);
        chain.on_broadcast = nullptr;
        const std::string txid = btc::display_hex(chain.broadcasts.back().txid());
        EXPECT_EQ(sent.has_value(), row.outcome.has_value());
        if (row.outcome) {
          EXPECT_EQ(pay().unrecorded_count(coin), 1u);
        } else {
          EXPECT_EQ(pay().refused_count(coin), 1u);
        }

        chain.offered_again.clear();
        if (meanwhile == Meanwhile::lock) {
          ASSERT_TRUE(lc.core->session().unlock(kPassword));
        } else if (meanwhile == Meanwhile::lock_and_quit) {
          start_again();
        } else {
          twins().open(coin);
          ASSERT_TRUE(twins().is_open(coin));
        }
        EXPECT_EQ(pay().unrecorded_count(coin), 0u);
        EXPECT_EQ(pay().refused_count(coin), 0u);
        sync_once(coin);
        EXPECT_EQ(history_row(coin, txid).has_value(), row.outcome.has_value());
        EXPECT_EQ(offered_again(coin, txid), row.outcome.has_value());
        EXPECT_EQ(hold_counted(hold), row.outcome.has_value());
        EXPECT_EQ(remembered_signed(txid), row.outcome.has_value());
        if (!row.outcome) {
          EXPECT_EQ(total(coin), before);
        }
        // The same payment after a start without the kill.
        start_again();
        EXPECT_EQ(pay().unrecorded_count(coin), 0u);
        EXPECT_EQ(history_row(coin, txid).has_value(), row.outcome.has_value());
        EXPECT_EQ(hold_counted(hold), row.outcome.has_value());
      }
    }
  }
}

// A refusal heard after a lock took the wallet, the program quitting
// before the next unlock: the next start's unlock undoes the payment, so
// the "not sent" the page said stays true. Another wallet opened in the
// same run (the first one's files set aside meanwhile) settles none of it.
TEST_F(TwinPaymentsTest, ARefusalALockOvertookIsUndoneByItsWalletAfterARestart) {
  constexpr const char* kOtherWords =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  const std::filesystem::path first = lc.folder.wallet().string() + ".first";
  std::uint8_t tag = 110;
  for (const bool other_wallet_between : {false, true}) {
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      SCOPED_TRACE(std::string(coin == TwinCoin::bitcoin ? "BTC" : "LTC") +
                   (other_wallet_between ? ", another wallet opened between" : ""));
      const std::uint64_t before = total(coin);
      ASSERT_TRUE(pay().prepare_send(coin, stranger(coin, tag++), "0.0001", 2));
      const std::uint64_t hold = *pending_hold(coin);
      script(coin).outcomes.push_back(fail(std::string("no peer")));
      script(coin).on_broadcast = [&](const btc::Transaction&) { lc.core->session().lock_wallet(); };
      ScriptedApprover yes(true);
      ASSERT_FALSE(pay().confirm_send(coin, yes));
      script(coin).on_broadcast = nullptr;
      const std::string txid = btc::display_hex(script(coin).broadcasts.back().txid());
      EXPECT_EQ(pay().refused_count(coin), 1u);
      if (other_wallet_between) {
        std::filesystem::rename(lc.folder.wallet(), first);
        ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kOtherWords));
        ASSERT_TRUE(twins().is_open(coin));
        EXPECT_EQ(pay().refused_count(coin), 1u) << "another wallet settled this one's refusal";
        lc.core->session().lock_wallet();
        std::filesystem::remove_all(lc.folder.wallet());
        std::filesystem::rename(first, lc.folder.wallet());
      }
      script(coin).offered_again.clear();
      start_again();
      sync_once(coin);
      EXPECT_FALSE(offered_again(coin, txid)) << "a payment the page called not sent was offered";
      EXPECT_FALSE(history_row(coin, txid));
      EXPECT_EQ(total(coin), before);
      EXPECT_FALSE(hold_counted(hold));
      EXPECT_EQ(pay().refused_count(coin), 0u);
    }
  }
}

// A refusal heard after a lock whose note can't be written in the wallet
// folder (here a folder stands where its file goes, as a full disk or a
// folder that isn't writable would stop it): the user is told at once, with
// what to do, and an unlock in the same run still undoes the payment.
TEST_F(TwinPaymentsTest, ARefusalWhoseNoteCantBeWrittenIsToldAtOnce) {
  std::uint8_t tag = 140;
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    const std::string name = coin == TwinCoin::bitcoin ? "Bitcoin" : "Litecoin";
    SCOPED_TRACE(name);
    const auto told = [&] {
      const auto notices = lc.core->settings().notices();
      return std::find_if(notices.begin(), notices.end(), [&](const Notice& n) {
        return n.title_phrase == notice_said("refusalNotKept", {PhraseValue::of_text(name)});
      }) != notices.end();
    };
    const std::uint64_t before = total(coin);
    ASSERT_TRUE(pay().prepare_send(coin, stranger(coin, tag++), "0.0001", 2));
    script(coin).outcomes.push_back(fail(std::string("no peer")));
    std::filesystem::path blocked;
    script(coin).on_broadcast = [&](const btc::Transaction&) {
      auto marks = lc.core->session().with_open([&](Wallet& w) {
        auto value = w.meta().get(coin == TwinCoin::bitcoin ? "btc_refusal_marks" : "ltc_refusal_marks");
        return value && *value ? decode_refusal_marks(**value) : std::nullopt;
      });
      ASSERT_TRUE(marks && *marks && !(*marks)->empty());
      const auto& token = (*marks)->back().token;
      blocked = lc.folder.wallet() / ("refused-" + hex::encode(ByteView(token.data(), token.size())));
      std::filesystem::create_directories(blocked / "in the way");
      lc.core->session().lock_wallet();
    };
    ScriptedApprover yes(true);
    ASSERT_FALSE(pay().confirm_send(coin, yes));
    script(coin).on_broadcast = nullptr;
    const std::string txid = btc::display_hex(script(coin).broadcasts.back().txid());
    EXPECT_TRUE(told()) << "the refusal couldn't be kept and nothing said so";
    std::filesystem::remove_all(blocked);
    script(coin).offered_again.clear();
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    sync_once(coin);
    EXPECT_FALSE(offered_again(coin, txid));
    EXPECT_FALSE(history_row(coin, txid));
    EXPECT_EQ(total(coin), before);
    EXPECT_EQ(pay().refused_count(coin), 0u);
  }
}

// A payment is left out of the sync's offers from the step that writes it
// until its send hears the answer, also by a coin wallet opened again
// meanwhile; a refusal then undoes it in that coin wallet.
TEST_F(TwinPaymentsTest, APaymentWaitingForItsAnswerIsNotOfferedMeanwhile) {
  enum class Meanwhile { reopen_coin_wallet, lock_and_unlock };
  std::uint8_t tag = 120;
  for (const Meanwhile meanwhile : {Meanwhile::reopen_coin_wallet, Meanwhile::lock_and_unlock}) {
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      SCOPED_TRACE(std::string(coin == TwinCoin::bitcoin ? "BTC" : "LTC") +
                   (meanwhile == Meanwhile::lock_and_unlock ? ", locked and unlocked"
                                                            : ", coin wallet opened again"));
      const std::uint64_t before = total(coin);
      ASSERT_TRUE(pay().prepare_send(coin, stranger(coin, tag++), "0.0001", 2));
      script(coin).outcomes.push_back(fail(std::string("no peer")));
      bool offered_meanwhile = true;
      script(coin).on_broadcast = [&](const btc::Transaction& tx) {
        if (meanwhile == Meanwhile::reopen_coin_wallet) {
          twins().close(coin);
          twins().open(coin);
        } else {
          lc.core->session().lock_wallet();
          ASSERT_TRUE(lc.core->session().unlock(kPassword));
        }
        ASSERT_TRUE(twins().is_open(coin));
        script(coin).offered_again.clear();
        sync_once(coin);
        offered_meanwhile = offered_again(coin, btc::display_hex(tx.txid()));
      };
      ScriptedApprover yes(true);
      ASSERT_FALSE(pay().confirm_send(coin, yes));
      script(coin).on_broadcast = nullptr;
      const std::string txid = btc::display_hex(script(coin).broadcasts.back().txid());
      EXPECT_FALSE(offered_meanwhile) << "offered before its send knew the answer";
      EXPECT_EQ(pay().refused_count(coin), 0u);
      EXPECT_FALSE(history_row(coin, txid));
      EXPECT_EQ(total(coin), before);
      script(coin).offered_again.clear();
      start_again();
      sync_once(coin);
      EXPECT_FALSE(offered_again(coin, txid));
    }
  }
}

// A payment waiting for a block is offered to the peers again within a
// minute while the program runs, though the client hands nothing over (at
// its tip, no new block): a peer that forgot it has it back as at a start.
TEST_F(TwinPaymentsTest, AWaitingPaymentIsOfferedAgainEveryMinute) {
  std::uint8_t tag = 90;
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    SCOPED_TRACE(coin == TwinCoin::bitcoin ? "BTC" : "LTC");
    ASSERT_TRUE(pay().prepare_send(coin, stranger(coin, tag++), "0.0001", 2));
    ScriptedApprover yes(true);
    auto sent = pay().confirm_send(coin, yes);
    ASSERT_TRUE(sent) << sent.error();
    // The first update since the client started offers it.
    script(coin).offered_again.clear();
    sync_once(coin);
    EXPECT_TRUE(offered_again(coin, *sent));
    struct Step {
      std::chrono::seconds later;
      bool offered;
    };
    for (const Step step : {Step{30s, false}, Step{29s, false}, Step{1s, true}, Step{59s, false},
                            Step{1s, true}}) {
      script(coin).offered_again.clear();
      lc.clock.advance(step.later);
      twins().sync(coin);  // no update handed over
      EXPECT_EQ(offered_again(coin, *sent), step.offered) << step.later.count() << " s later";
    }
  }
}

// A coin wallet whose opening a lock overtook (its keys taken, the wallet
// locked before it was installed) is closed, not left open after the lock;
// a session count moved by no lock (a check-up cancelled) still opens it.
TEST_F(TwinPaymentsTest, AnOpeningALockOvertakesLeavesTheCoinWalletClosed) {
  struct Row {
    const char* name;
    bool lock;
    bool open_after;
  };
  const Row rows[] = {{"locked meanwhile", true, false}, {"a check-up cancelled meanwhile", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      twins().close(coin);
      ASSERT_FALSE(twins().is_open(coin));
      auto s = scripts[static_cast<int>(coin)];
      auto once = std::make_shared<bool>(true);
      twins().set_client_maker(coin, [&, coin, s, once]() -> Result<std::unique_ptr<CoinChain>, std::string> {
        if (std::exchange(*once, false)) {
          if (row.lock) {
            lc.core->session().lock_wallet();
          } else {
            lc.core->session().cancel_checkup();
          }
        }
        return std::unique_ptr<CoinChain>(std::make_unique<PayChain>(coin, s));
      });
      twins().open(coin);
      EXPECT_EQ(twins().is_open(coin), row.open_after);
      EXPECT_EQ(lc.core->session().wallet_open(), !row.lock);
      if (row.lock) {
        // The next unlock opens it as ever.
        ASSERT_TRUE(lc.core->session().unlock(kPassword));
        EXPECT_TRUE(twins().is_open(coin));
      }
    }
  }
}

// A refusal while the wallet stays open gives the coins and the hold back:
// the coin wallet's sending record of it is undone.
TEST_F(TwinPaymentsTest, ARefusedPaymentLeavesNoRecordOfSending) {
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    SCOPED_TRACE(coin == TwinCoin::bitcoin ? "BTC" : "LTC");
    const std::uint64_t before = total(coin);
    ASSERT_TRUE(pay().prepare_send(coin, stranger(coin, 70), "0.0001", 2));
    const std::uint64_t hold = *pending_hold(coin);
    bool in_wallet_meanwhile = false;
    script(coin).on_broadcast = [&](const btc::Transaction& tx) {
      in_wallet_meanwhile = in_coin_wallet(coin, btc::display_hex(tx.txid()));
    };
    script(coin).outcomes.push_back(fail(std::string("no peer")));
    ScriptedApprover yes(true);
    ASSERT_FALSE(pay().confirm_send(coin, yes));
    script(coin).on_broadcast = nullptr;
    EXPECT_TRUE(in_wallet_meanwhile) << "the peers were asked before the coin wallet had it";
    const std::string txid = btc::display_hex(script(coin).broadcasts.back().txid());
    EXPECT_FALSE(history_row(coin, txid));
    EXPECT_EQ(total(coin), before);
    EXPECT_FALSE(hold_counted(hold));
    script(coin).offered_again.clear();
    start_again();
    sync_once(coin);
    EXPECT_FALSE(offered_again(coin, txid));
  }
}

// An address of the wrong kind is refused with the check's sentence and
// its phrase, the coins and the wallet's network its values.
TEST_F(TwinPaymentsTest, AnAddressOfTheWrongKindIsRefusedWithItsPhrase) {
  const auto text = [](std::string_view v) { return PhraseValue::of_text(std::string(v)); };
  const std::string slvb = *address::encode(NetworkParams::of(Network::regtest).address_prefix, Hash256{});
  const struct {
    TwinCoin coin;
    std::string to;
    std::string english;
    Phrase phrase;
  } cases[] = {
      {TwinCoin::bitcoin, slvb, "This is a Solvenby (SLVB) address, not a Bitcoin address.",
       Phrase("refusals.coinAddressOwnChain", {text("Bitcoin")})},
      {TwinCoin::litecoin, slvb, "This is a Solvenby (SLVB) address, not a Litecoin address.",
       Phrase("refusals.coinAddressOwnChain", {text("Litecoin")})},
      {TwinCoin::bitcoin, stranger(TwinCoin::litecoin), "This is a Litecoin address, not a Bitcoin address.",
       Phrase("refusals.coinAddressOtherCoin", {text("Litecoin"), text("Bitcoin")})},
      {TwinCoin::litecoin, stranger(TwinCoin::bitcoin), "This is a Bitcoin address, not a Litecoin address.",
       Phrase("refusals.coinAddressOtherCoin", {text("Bitcoin"), text("Litecoin")})},
      {TwinCoin::bitcoin, "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4",
       "This Bitcoin address is for another network (this wallet uses regtest).",
       Phrase("refusals.btcAddressNetwork", {text("regtest")})},
      {TwinCoin::litecoin, "ltc1qw508d6qejxtdg4y5r3zarvary0c5xw7kgmn4n9", "This Litecoin address is for another network.",
       Phrase("refusals.ltcAddressNetwork")},
      {TwinCoin::bitcoin, "bcrt1qnotanaddress", "Not a valid Bitcoin address (wrong format or checksum).",
       Phrase("refusals.coinAddressInvalid", {text("Bitcoin")})},
      {TwinCoin::litecoin, "x", "Not a valid Litecoin address (wrong format or checksum).",
       Phrase("refusals.coinAddressInvalid", {text("Litecoin")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const auto got = c.coin == TwinCoin::bitcoin ? pay().prepare_btc_send(c.to, "0.001", 2)
                                                 : pay().prepare_ltc_send(c.to, "0.001", 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().english(), c.english);
    EXPECT_EQ(got.error().phrase(), c.phrase);
    EXPECT_EQ(contract::Reply::failure(got.error()).failure_phrase(), c.phrase);
  }
}

// A payment of more than can be spent is refused with its coin's figures
// for the page's words, Litecoin's as LTC.
TEST_F(TwinPaymentsTest, APaymentOfMoreThanCanBeSpentIsRefusedWithItsFigures) {
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    const bool ltc = coin == TwinCoin::litecoin;
    SCOPED_TRACE(ltc ? "LTC" : "BTC");
    const auto refused = pay().prepare_send(coin, stranger(coin, 71), "1000", 2);
    ASSERT_FALSE(refused);
    const std::string ticker = ltc ? "LTC" : "BTC";
    const std::optional<Phrase> phrase = refused.error().phrase();
    ASSERT_TRUE(phrase) << refused.error();
    EXPECT_EQ(phrase->key, "refusals.btcNotEnough");
    ASSERT_EQ(phrase->values.size(), 3u);
    // The coin by its name in the reader's language.
    EXPECT_EQ(phrase->values[0], PhraseValue::of_phrase(Phrase(ltc ? "coins.names.litecoin" : "coins.names.bitcoin")));
    // The English writes each figure as the page does ("1,000.00000629 BTC").
    for (const PhraseValue& figure : {phrase->values[1], phrase->values[2]}) {
      EXPECT_EQ(figure.coin, ticker);
      EXPECT_NE(refused.error().english().find(" " + contract::coin_amount_text(figure.text) + " " + ticker),
                std::string::npos)
          << refused.error();
    }
  }
}

TEST_F(TwinPaymentsTest, AmountAndFeeRules) {
  const std::string to = stranger();
  for (const char* bad : {"0", " 0.0 ", "abc", ""})
    EXPECT_EQ(pay().prepare_btc_send(to, bad, std::nullopt).error().english(),
              "Enter the amount in BTC as a number, for example 0.001.")
        << bad;
  const contract::Message ltc_amount = pay().prepare_ltc_send(stranger(TwinCoin::litecoin), "0", std::nullopt).error();
  EXPECT_EQ(ltc_amount.english(), "Enter the amount in LTC as a number, for example 0.001.");
  EXPECT_EQ(ltc_amount.phrase(),
            Phrase("refusals.twinAmountNumber", {PhraseValue::of_text("LTC")}));

  // A bad fee fails after the earlier payment was released.
  ASSERT_TRUE(pay().prepare_btc_send(to, "0.001", std::nullopt));
  const std::uint64_t hold = *pending_hold(TwinCoin::bitcoin);
  for (std::int64_t fee : {0, 1001, -5}) {
    EXPECT_EQ(pay().prepare_btc_send(to, "0.001", fee).error().english(),
              "The fee must be between 1 and 1000 sat/vB.");
    EXPECT_FALSE(pending_hold(TwinCoin::bitcoin));
  }
  EXPECT_FALSE(hold_counted(hold));
  const contract::Message ltc_fee = pay().prepare_ltc_send(stranger(TwinCoin::litecoin), "0.001", 0).error();
  EXPECT_EQ(ltc_fee.english(), "The fee must be between 1 and 1000 lit/vB.");
  EXPECT_EQ(ltc_fee.phrase(),
            Phrase("refusals.feeRatePerVbyte", {PhraseValue::of_text("lit/vB")}));

  // An amount below what the network relays: the wallet's refusal, each
  // coin named in it.
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    const std::string name = coin == TwinCoin::bitcoin ? "Bitcoin" : "Litecoin";
    const auto dust = pay().prepare_send(coin, stranger(coin), "0.00000001", 2);
    ASSERT_FALSE(dust) << name;
    EXPECT_EQ(dust.error().english(), "The amount is too small to send on the " + name + " network.");
    EXPECT_EQ(dust.error().phrase(), Phrase("refusals.amountTooSmall", {PhraseValue::of_text(name)}));
  }

  // No estimate: a given fee still works, without a note; none fails.
  script(TwinCoin::litecoin).estimate = fail(std::string("no blocks"));
  auto given = pay().prepare_ltc_send(stranger(TwinCoin::litecoin), "0.001", 1);
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(given->fee_note, std::nullopt);
  EXPECT_EQ(given->fee_per_vbyte, 1u);
  EXPECT_EQ(pay().prepare_ltc_send(stranger(TwinCoin::litecoin), "0.001", std::nullopt).error().english(),
            "The network fee can't be estimated yet: no recent Litecoin blocks could be read. Try "
            "again in a minute, or set the fee yourself in Advanced mode.");
  EXPECT_FALSE(pending_hold(TwinCoin::litecoin));

  // A guess after the fresh one aged: the note rides in the preview and the
  // approval.
  ASSERT_TRUE(pay().prepare_btc_send(to, "0.001", std::nullopt));
  lc.clock.set_unix_seconds(lc.clock.unix_seconds() + 30 * 60);
  script(TwinCoin::bitcoin).estimate = fail(std::string("no blocks"));
  auto guessed = pay().prepare_btc_send(to, "0.001", std::nullopt);
  ASSERT_TRUE(guessed) << guessed.error();
  EXPECT_EQ(guessed->fee_note,
            "The network fee is a guess: no recent Bitcoin blocks could be read, so it uses the "
            "estimate from 30 minutes ago. If it is slow, you can speed it up from History.");
  EXPECT_EQ(guessed->fee_note_phrase,
            Phrase("coins.review.feeGuess", {PhraseValue::of_text("Bitcoin"),
                                           PhraseValue::of_phrase(Phrase("coins.review.ageMinutes",
                                                                         {PhraseValue::of_count(30)}))}));
}

TEST_F(TwinPaymentsTest, ALargePaymentToANewAddressGetsTheMustWaitPreview) {
  // 0.006 BTC is $300, large for an address never paid.
  auto wait = pay().prepare_btc_send(stranger(), "0.006", 2);
  ASSERT_TRUE(wait) << wait.error();
  EXPECT_TRUE(wait->needs_wait);
  EXPECT_TRUE(wait->new_recipient);
  EXPECT_EQ(wait->amount, "0.006");
  EXPECT_EQ(wait->fee, "");
  EXPECT_EQ(wait->total, "");
  EXPECT_EQ(wait->fee_per_vbyte, 0u);
  EXPECT_FALSE(pending_hold(TwinCoin::bitcoin));
}

// A coin whose price the wallet has only just started to follow counts at
// twice that price: the review says what the payment counts as toward the
// daily limit (its amount and fee), at what rate and why, and the must-wait
// preview says what it counts as, today's total to new addresses and the
// rate; the reason for the doubled rate is said once.
TEST_F(TwinPaymentsTest, TheReviewTellsWhatThePaymentCountsAsAndWhy) {
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    const std::string ticker(coin == TwinCoin::bitcoin ? "BTC" : "LTC");
    SCOPED_TRACE(ticker);
    auto review = pay().prepare_send(coin, stranger(coin, 40), "0.0001", 2);
    ASSERT_TRUE(review) << review.error();
    ASSERT_TRUE(review->price_note);
    EXPECT_NE(review->price_note->find("This payment counts as $10.29 toward your daily limit, with " + ticker +
                                       " at $100,000.00 a coin rather than today's $50,000.00: today's price, "
                                       "doubled for the first 3 days this wallet tracks " + ticker + "'s price."),
              std::string::npos)
        << *review->price_note;
    auto wait = pay().prepare_send(coin, stranger(coin, 41), "0.006", 2);
    ASSERT_TRUE(wait) << wait.error();
    ASSERT_TRUE(wait->needs_wait);
    ASSERT_TRUE(wait->price_note);
    // Held, it says what it counts as and today's total to new addresses.
    EXPECT_EQ(wait->price_note->find("This payment counts as $600.29, which brings today's payments to new "
                                     "addresses to $600.29. "),
              0u)
        << *wait->price_note;
    EXPECT_NE(wait->price_note->find("Your daily limit counts " + ticker + " at $100,000.00 a coin"), std::string::npos)
        << *wait->price_note;

    // The 3-day rule is said once, in the counted note's reason: the young
    // price's own note is left out beside it.
    for (const auto& note : {*review->price_note, *wait->price_note})
      EXPECT_EQ(note.find("only just started tracking"), std::string::npos) << note;

    // The same notes as the page's phrase, the counted one with its
    // dollars as amounts.
    const auto usd = [](const char* figure) { return PhraseValue::of_amount(figure, "USD"); };
    const PhraseValue why = PhraseValue::of_phrase(Phrase(
        "coins.review.doubledYoung",
        {PhraseValue::of_phrase(Phrase("coins.review.rateToday")), PhraseValue::of_text(ticker)}));
    EXPECT_EQ(review->price_note_phrase,
              Phrase("coins.review.countedPayment",
                     {usd("10.29"), PhraseValue::of_text(ticker), usd("100000.00"), usd("50000.00"), why}));
    EXPECT_EQ(wait->price_note_phrase,
              Phrase("coins.line.sentences",
                     {PhraseValue::of_phrase(Phrase("coins.review.heldCounted", {usd("600.29"), usd("600.29")})),
                      PhraseValue::of_phrase(Phrase(
                          "coins.review.countedLimit",
                          {PhraseValue::of_text(ticker), usd("100000.00"), usd("50000.00"), why}))}));
  }
}

TEST_F(TwinPaymentsTest, ADestinationLikeASentOneIsWarnedAbout) {
  const std::string to = stranger();
  // One character near the end changed: same prefix, most of the compared
  // characters equal.
  std::string near = to;
  near.back() = near.back() == 'q' ? 'p' : 'q';
  book->sent[0].push_back({"00", near, 5});
  auto preview = pay().prepare_btc_send(to, "0.001", 2);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->lookalike_of, near);
  ScriptedApprover no(false);
  (void)pay().confirm_btc_send(no);
  ASSERT_EQ(no.shown.size(), 1u);
  EXPECT_NE(no.shown[0].message.find("Warning: this address looks like " + near),
            std::string::npos);
  // Litecoin takes the address book only: the sent list is not consulted.
  book->sent[1].push_back({"00", near, 5});
  auto ltc = pay().prepare_ltc_send(stranger(TwinCoin::litecoin), "0.001", 2);
  ASSERT_TRUE(ltc) << ltc.error();
  EXPECT_EQ(ltc->lookalike_of, std::nullopt);
}

TEST_F(TwinPaymentsTest, ASpeedUpReplacesASentPayment) {
  const std::string to = stranger();
  ASSERT_TRUE(pay().prepare_btc_send(to, "0.001", 1));
  ScriptedApprover yes(true);
  const std::string first = *pay().confirm_btc_send(yes);

  EXPECT_EQ(pay().speed_up_btc_send(yes, "xyz").error().english(), "That isn't a Bitcoin transaction id.");
  EXPECT_EQ(pay().speed_up_btc_send(yes, std::string(64, 'a')).error().english(),
            "This wallet has no record of sending that payment, so it can't speed it up.");
  EXPECT_EQ(pay().speed_up_ltc_send(yes, std::string(64, 'a')).error().english(),
            "This wallet has no record of sending that Litecoin payment, so it can't speed it up.");

  // Declined: nothing pending afterwards, and it can be asked again.
  std::string upper = first;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  ScriptedApprover no(false);
  EXPECT_EQ(pay().speed_up_btc_send(no, " " + upper + " ").error().english(), kNotApproved);
  EXPECT_FALSE(app_core_testing::with_coin_wallet(
      twins(), TwinCoin::bitcoin,
      [](CoinWalletState* cw) { return cw->pending_speed_up.has_value(); }));
  ASSERT_EQ(no.shown.size(), 1u);
  EXPECT_EQ(no.shown[0].title, "Speed up this Bitcoin payment");
  after_pause();

  auto replaced = pay().speed_up_btc_send(yes, upper);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_NE(*replaced, first);
  ASSERT_EQ(script(TwinCoin::bitcoin).broadcasts.size(), 2u);
  const btc::Transaction& replacement = script(TwinCoin::bitcoin).broadcasts[1];
  EXPECT_EQ(btc::display_hex(replacement.txid()), *replaced);
  EXPECT_EQ(replacement.inputs[0].prevout,
            script(TwinCoin::bitcoin).broadcasts[0].inputs[0].prevout);
  // Both records stay, with the same destination and amount.
  ASSERT_EQ(book->sent[0].size(), 2u);
  EXPECT_EQ(book->sent[0][0], (swaps::BtcSendRecord{first, to, 100'000}));
  EXPECT_EQ(book->sent[0][1], (swaps::BtcSendRecord{*replaced, to, 100'000}));
  EXPECT_TRUE(in_coin_wallet(TwinCoin::bitcoin, *replaced));
}

// Litecoin's nodes take no replacement unless they are set to: a speed-up
// goes to the approval only when a node of the user's said it would take
// it. Any other answer sends nothing, shows no approval and leaves the
// payment and today's limit as they were; a node that refuses replacements
// ends the offer.
TEST_F(TwinPaymentsTest, ALitecoinSpeedUpGoesAheadOnlyWhenANodeSaysItTakesIt) {
  using btc::MempoolSourceError;
  using Answer = Result<std::optional<std::string>, MempoolSourceError>;
  struct Case {
    const char* what;
    bool with_node;
    Answer answer;
    std::string error;  // empty: approved and sent
    bool offered_after;
    Phrase phrase;  // the refusal's words on the page
  };
  const auto name = [](const char* key, std::vector<PhraseValue> values = {}) {
    return Phrase(std::string("refusals.") + key, std::move(values));
  };
  const PhraseValue litecoin = PhraseValue::of_text("Litecoin");
  const std::vector<Case> cases = {
      {"no node to ask", false, std::optional<std::string>{},
       "Litecoin nodes take no replacement for a waiting payment unless they are set to, and "
       "there is no Litecoin node of yours to ask, so this payment can't be sped up. It is still "
       "on its way as it was.",
       false, name("ltcNoNodeToAsk")},
      {"a node that doesn't answer", true,
       fail(MempoolSourceError::of(MempoolSourceError::Kind::Unreachable)),
       "Your Litecoin node didn't answer whether it would take the faster payment, so nothing "
       "was sent. Try again in a moment.",
       true, name("fasterUnanswered", {litecoin})},
      {"a fee the node finds too low", true, std::optional<std::string>("insufficient fee"),
       "The Litecoin network wouldn't take the faster payment (insufficient fee), so nothing was "
       "sent. The payment is still on its way as it was.",
       true, name("fasterRefused", {litecoin, PhraseValue::of_text("insufficient fee")})},
      {"a node that takes it", true, std::optional<std::string>{}, "", true, {}},
      {"a node that takes no replacement", true, std::optional<std::string>("txn-mempool-conflict"),
       "The Litecoin network doesn't take a replacement for a payment that is waiting, so this "
       "payment can't be sped up. Nothing was sent: it is still on its way as it was.",
       false, name("noReplacementNothingSent", {litecoin})},
  };
  const std::string to = stranger(TwinCoin::litecoin);
  std::uint8_t tag = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto node = std::make_shared<app_core_testing::ScriptedNodeSource>(c.answer);
    script(TwinCoin::litecoin).sources.clear();
    if (c.with_node) script(TwinCoin::litecoin).sources.push_back(node);
    fund(TwinCoin::litecoin, 2'000'000, tag++);
    // Small payments: the day's total to a new address stays under its limit.
    auto prepared = pay().prepare_ltc_send(to, "0.0001", 1);
    ASSERT_TRUE(prepared) << prepared.error();
    ASSERT_FALSE(prepared->needs_wait);
    ScriptedApprover yes(true);
    const auto first = pay().confirm_ltc_send(yes);
    ASSERT_TRUE(first) << first.error();
    auto listed = [&]() -> std::optional<CoinHistoryItem> {
      auto items = twins().history(TwinCoin::litecoin, 100);
      if (!items) return std::nullopt;
      for (const auto& i : *items)
        if (i.txid == *first) return i;
      return std::nullopt;
    };
    ASSERT_TRUE(listed());
    EXPECT_EQ(listed()->can_speed_up, c.with_node);
    const auto holds = [&] {
      return lc.core->session().with_open(
          [](Wallet& w) { return w.safety().state()->usd.spends.size(); });
    };
    const auto held = holds();
    const std::size_t broadcasts = script(TwinCoin::litecoin).broadcasts.size();

    ScriptedApprover asked(true);
    auto sped = pay().speed_up_ltc_send(asked, *first);
    if (c.error.empty()) {
      ASSERT_TRUE(sped) << sped.error();
      EXPECT_EQ(asked.shown.size(), 1u);
      ASSERT_EQ(script(TwinCoin::litecoin).broadcasts.size(), broadcasts + 1);
      EXPECT_EQ(btc::display_hex(script(TwinCoin::litecoin).broadcasts.back().txid()), *sped);
    } else {
      ASSERT_FALSE(sped);
      EXPECT_EQ(sped.error().english(), c.error);
      EXPECT_EQ(sped.error().phrase(), c.phrase);
      EXPECT_TRUE(asked.shown.empty());
      EXPECT_EQ(script(TwinCoin::litecoin).broadcasts.size(), broadcasts);
      EXPECT_EQ(holds(), held);
      EXPECT_FALSE(app_core_testing::with_coin_wallet(
          twins(), TwinCoin::litecoin,
          [](CoinWalletState* cw) { return cw->pending_speed_up.has_value(); }));
      ASSERT_TRUE(listed());
      EXPECT_EQ(listed()->can_speed_up, c.offered_after);
    }
    EXPECT_EQ(node->asked, c.with_node ? 1 : 0);
  }
  // Once a node said the network takes no replacement, none is built: the
  // node isn't asked again, even when another one would take it.
  auto willing = std::make_shared<app_core_testing::ScriptedNodeSource>();
  script(TwinCoin::litecoin).sources = {willing};
  fund(TwinCoin::litecoin, 2'000'000, tag++);
  ASSERT_TRUE(pay().prepare_ltc_send(to, "0.0001", 1));
  ScriptedApprover yes(true);
  const auto last = pay().confirm_ltc_send(yes);
  ASSERT_TRUE(last) << last.error();
  const contract::Message refused = pay().speed_up_ltc_send(yes, *last).error();
  EXPECT_EQ(refused.english(),
            "The Litecoin network doesn't take a replacement for a payment that is waiting, so "
            "this payment can't be sped up. It is still on its way as it was.");
  EXPECT_EQ(refused.phrase(), name("noReplacement", {litecoin}));
  EXPECT_EQ(willing->asked, 0);
  // Bitcoin's offer stands.
  ASSERT_TRUE(pay().prepare_btc_send(stranger(), "0.0001", 1));
  const auto btc_sent = pay().confirm_btc_send(yes);
  ASSERT_TRUE(btc_sent) << btc_sent.error();
  auto btc_items = twins().history(TwinCoin::bitcoin, 100);
  ASSERT_TRUE(btc_items);
  EXPECT_TRUE(std::any_of(btc_items->begin(), btc_items->end(), [&](const CoinHistoryItem& i) {
    return i.txid == *btc_sent && i.can_speed_up;
  }));
}

// A payment whose speed-up the network refused is not offered one again
// after a restart, when the coin wallet opens anew; another payment is.
TEST_F(TwinPaymentsTest, ARefusedLitecoinSpeedUpIsRememberedForItsPayment) {
  auto refusing = std::make_shared<app_core_testing::ScriptedNodeSource>(
      Result<std::optional<std::string>, btc::MempoolSourceError>(std::optional<std::string>("txn-mempool-conflict")));
  script(TwinCoin::litecoin).sources = {refusing};
  fund(TwinCoin::litecoin, 2'000'000, 70);
  const std::string to = stranger(TwinCoin::litecoin);
  ASSERT_TRUE(pay().prepare_ltc_send(to, "0.0001", 1));
  ScriptedApprover yes(true);
  const auto first = pay().confirm_ltc_send(yes);
  ASSERT_TRUE(first) << first.error();
  ASSERT_FALSE(pay().speed_up_ltc_send(yes, *first));
  EXPECT_EQ(refusing->asked, 1);

  start_again();
  auto willing = std::make_shared<app_core_testing::ScriptedNodeSource>();
  script(TwinCoin::litecoin).sources = {willing};
  ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
  const auto row = history_row(TwinCoin::litecoin, *first);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->can_speed_up);
  EXPECT_EQ(pay().speed_up_ltc_send(yes, *first).error().english(),
            "The Litecoin network doesn't take a replacement for a payment that is waiting, so "
            "this payment can't be sped up. It is still on its way as it was.");
  EXPECT_EQ(willing->asked, 0);
  // Another payment is offered its speed-up.
  fund(TwinCoin::litecoin, 2'000'000, 71);
  ASSERT_TRUE(pay().prepare_ltc_send(to, "0.0001", 1));
  const auto second = pay().confirm_ltc_send(yes);
  ASSERT_TRUE(second) << second.error();
  const auto other = history_row(TwinCoin::litecoin, *second);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->can_speed_up);
}

// A payment the wallet sent shows when it was made, also once a block of
// another time holds it; one first met in a block shows the block's time.
TEST_F(TwinPaymentsTest, ASentPaymentShowsWhenItWasMadeNotItsBlocksTime) {
  lc.clock.advance(1h);
  const std::uint64_t made = lc.clock.unix_seconds();
  ASSERT_TRUE(pay().prepare_ltc_send(stranger(TwinCoin::litecoin), "0.001", 1));
  ScriptedApprover yes(true);
  const auto sent = pay().confirm_ltc_send(yes);
  ASSERT_TRUE(sent) << sent.error();
  lc.clock.advance(2h);
  const btc::Transaction tx = script(TwinCoin::litecoin).broadcasts.back();
  std::uint64_t block_time = 0;
  app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [&](CoinWalletState* cw) {
    const auto update = btc::test::next_block(cw->wallet, {tx});
    block_time = update.anchors.begin()->confirmation_time;
    ASSERT_TRUE(cw->wallet.apply_update(update));
  });
  ASSERT_NE(block_time, made);
  auto items = twins().history(TwinCoin::litecoin, 100);
  ASSERT_TRUE(items) << items.error();
  bool found_sent = false;
  for (const auto& i : *items) {
    if (i.txid == *sent) {
      found_sent = true;
      EXPECT_EQ(i.confirmations, 1u);
      EXPECT_EQ(i.time, made);
    } else {
      // The funding payments, first met in their blocks.
      EXPECT_NE(i.time, made);
      EXPECT_LT(*i.time, made);
    }
  }
  EXPECT_TRUE(found_sent);
}

TEST_F(TwinPaymentsTest, AScheduledPaymentWaitsADayThenIsPreparedAndSent) {
  const std::string to = stranger(TwinCoin::bitcoin, 30);
  // No estimate, no scheduling, though no fee is paid yet.
  script(TwinCoin::bitcoin).estimate = fail(std::string("no blocks"));
  EXPECT_EQ(pay().schedule_btc_send(to, "0.006").error().english(),
            "The network fee can't be estimated yet: no recent Bitcoin blocks could be read. Try "
            "again in a minute, or set the fee yourself in Advanced mode.");
  lc.clock.advance(2min);
  script(TwinCoin::bitcoin).estimate = std::pair<std::uint64_t, std::uint32_t>{1'000, 3};
  EXPECT_EQ(pay().schedule_btc_send(to, "0").error().english(),
            "Enter the amount in BTC as a number, for example 0.001.");

  auto scheduled = pay().schedule_btc_send(to, " 0.006 ");
  ASSERT_TRUE(scheduled) << scheduled.error();
  EXPECT_EQ(scheduled->address, to);
  EXPECT_EQ(scheduled->amount, "0.006");
  EXPECT_FALSE(scheduled->ready);
  EXPECT_EQ(scheduled->ready_at, lc.clock.unix_seconds() + 86'400);
  auto ltc = pay().schedule_ltc_send(stranger(TwinCoin::litecoin, 31), "0.001");
  ASSERT_TRUE(ltc) << ltc.error();
  EXPECT_EQ(lists().btc_scheduled()->size(), 1u);
  EXPECT_EQ(lists().ltc_scheduled()->size(), 1u);
  // Not ready yet: the wallet core refuses it.
  EXPECT_FALSE(pay().prepare_scheduled_btc_send(scheduled->id));

  // A day on by the clock only: still not ready.
  lc.clock.set_unix_seconds(scheduled->ready_at);
  EXPECT_FALSE((*lists().btc_scheduled())[0].ready);
  auto chain_caught_up = lc.core->session().with_open([&](Wallet& w) {
    auto s = *w.safety().state();
    s.chain_time = scheduled->ready_at;
    return w.safety().save(s).has_value();
  });
  ASSERT_TRUE(chain_caught_up && *chain_caught_up);
  EXPECT_TRUE((*lists().btc_scheduled())[0].ready);

  // Preparing it releases a normal payment pending before.
  ASSERT_TRUE(pay().prepare_btc_send(stranger(TwinCoin::bitcoin, 32), "0.0001", 2));
  const std::uint64_t normal = *pending_hold(TwinCoin::bitcoin);
  auto preview = pay().prepare_scheduled_btc_send(scheduled->id);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->address, to);
  EXPECT_EQ(preview->amount, "0.006");
  EXPECT_FALSE(preview->needs_wait);
  EXPECT_FALSE(hold_counted(normal));
  ScriptedApprover yes(true);
  auto sent = pay().confirm_btc_send(yes);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(lists().btc_scheduled()->empty());

  // Cancelling by id takes either coin's entry; an unknown id is the
  // wallet core's text.
  ASSERT_TRUE(lists().cancel_btc_scheduled(ltc->id));
  EXPECT_TRUE(lists().ltc_scheduled()->empty());
  EXPECT_FALSE(lists().cancel_btc_scheduled(ltc->id));

  // What is left today, both coin wallets' payments counted: the whole
  // limit, as the payment counted from when it was scheduled, a day ago,
  // and not again as it went.
  auto left = pay().btc_left_today();
  ASSERT_TRUE(left) << left.error();
  ASSERT_TRUE(*left);
  EXPECT_EQ(**left, "1000.00");
  lc.core->session().lock_wallet();
  EXPECT_EQ(pay().btc_left_today().error().english(),
            "The wallet is locked. Enter your password to open it.");
  EXPECT_EQ(lists().btc_scheduled().error().english(), "The wallet is locked. Enter your password to open it.");
  EXPECT_EQ(lists().btc_scheduled().error().phrase()->key, "refusals.walletLocked");
}

// A scheduled payment the network refused after the wallet locked (the
// page gone to the lock screen, its answer with it): the next unlock, in
// the same run or after the program quit, puts it back among the scheduled
// payments, ready again, and says it wasn't sent.
TEST_F(TwinPaymentsTest, AScheduledPaymentRefusedAfterALockGoesBackOnItsSchedule) {
  script(TwinCoin::bitcoin).estimate = std::pair<std::uint64_t, std::uint32_t>{1'000, 3};
  std::uint8_t tag = 150;
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "the program quit before the unlock" : "unlocked in the same run");
    const std::string to = stranger(TwinCoin::bitcoin, tag++);
    auto scheduled = pay().schedule_btc_send(to, "0.006");
    ASSERT_TRUE(scheduled) << scheduled.error();
    lc.clock.set_unix_seconds(scheduled->ready_at);
    auto caught_up = lc.core->session().with_open([&](Wallet& w) {
      auto s = *w.safety().state();
      s.chain_time = scheduled->ready_at;
      return w.safety().save(s).has_value();
    });
    ASSERT_TRUE(caught_up && *caught_up);
    ASSERT_TRUE(pay().prepare_scheduled_btc_send(scheduled->id));
    EXPECT_TRUE(lists().btc_scheduled()->empty());
    script(TwinCoin::bitcoin).outcomes.push_back(fail(std::string("no peer")));
    script(TwinCoin::bitcoin).on_broadcast = [&](const btc::Transaction&) { lc.core->session().lock_wallet(); };
    ScriptedApprover yes(true);
    ASSERT_FALSE(pay().confirm_btc_send(yes));
    script(TwinCoin::bitcoin).on_broadcast = nullptr;
    if (quit) {
      start_again();
    } else {
      ASSERT_TRUE(lc.core->session().unlock(kPassword));
    }
    auto back = lists().btc_scheduled();
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 1u) << "the refused payment fell off its schedule";
    EXPECT_EQ((*back)[0].id, scheduled->id);
    EXPECT_EQ((*back)[0].address, to);
    EXPECT_TRUE((*back)[0].ready);
    const auto notices = lc.core->settings().notices();
    EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const Notice& n) {
      return n.title_phrase == notice_said("scheduledNotSent", {PhraseValue::of_text("Bitcoin")});
    })) << "nothing said it wasn't sent";
    ASSERT_TRUE(lists().cancel_btc_scheduled(scheduled->id));
  }
}

// The scheduled sends kept beside the marks read back whole; any cut of
// their bytes reads as nothing rather than a part.
TEST(RefusalMarkRecords, TheScheduledSendsReadBackWholeOrNotAtAll) {
  RefusalMark plain;
  plain.token[0] = 1;
  RefusalMark scheduled;
  scheduled.token[0] = 2;
  scheduled.scheduled = safety::UsdScheduledSend{7, "BTC", "bcrt1qexample", 600'000, 300'000'000, 10, 86'410};
  const Bytes bytes = encode_marked_scheduled({plain, scheduled});
  const auto read = decode_marked_scheduled(bytes);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].first, scheduled.token);
  EXPECT_EQ((*read)[0].second, *scheduled.scheduled);
  for (std::size_t cut = 1; cut < bytes.size(); ++cut)
    EXPECT_FALSE(decode_marked_scheduled(ByteView(bytes.data(), cut))) << cut;
  // The marks' own list keeps the form older versions read.
  EXPECT_EQ(encode_refusal_marks({plain, scheduled}).size(), 2u * (32 + 16 + 8));
}

// A fired mark's refusal outlives the run as the message it is: the next
// run reads its phrase back; a file an older version wrote (the English
// alone) reads as that English; a phrase this release can't read leaves the
// English.
TEST_F(TwinPaymentsTest, AFiredRefusalIsReadBackAsItsMessageByTheNextRun) {
  const contract::Message why = contract::Message::of("refusals.networkUnreachable",
                                                      {contract::Message("mempool is full")});
  const auto due_in_a_new_run = [&](const RefusalMark& mark) -> std::optional<contract::Message> {
    RefusalMarks next("test_marks");
    auto due = lc.core->session().with_open([&](Wallet& w) { return next.due(w, lc.folder.wallet()); });
    EXPECT_TRUE(due);
    if (!due) return std::nullopt;
    for (const DueMark& d : *due)
      if (d.mark.token == mark.token) return d.refused;
    return std::nullopt;
  };
  RefusalMarks marks("test_marks");
  auto mark = lc.core->session().with_open([&](Wallet& w) { return marks.arm(w, Hash256{}, 0); });
  ASSERT_TRUE(mark && *mark);
  ASSERT_TRUE(marks.fire(lc.folder.wallet(), **mark, why));
  EXPECT_EQ(due_in_a_new_run(**mark), std::optional<contract::Message>(why));

  const std::filesystem::path file =
      lc.folder.wallet() / ("refused-" + hex::encode(ByteView((*mark)->token.data(), (*mark)->token.size())));
  ASSERT_TRUE(std::filesystem::exists(file));
  struct Row {
    const char* name;
    std::string content;
    contract::Message read;
  };
  const Row rows[] = {
      {"an older version's English", "peer said no", contract::Message("peer said no")},
      {"a phrase of no known shape", R"({"english":"peer said no","phrase":{"nokey":1}})",
       contract::Message("peer said no")},
      {"JSON of another kind", R"(["peer said no"])", contract::Message(R"(["peer said no"])")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(files::replace_file(
        file, ByteView(reinterpret_cast<const std::uint8_t*>(row.content.data()), row.content.size())));
    EXPECT_EQ(due_in_a_new_run(**mark), std::optional<contract::Message>(row.read));
  }
}

}  // namespace
}  // namespace solvenby::app
