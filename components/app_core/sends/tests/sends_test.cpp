// Own-chain payments through a full-node AppCore over a regtest node whose
// blocks come from its own work service: a payment prepared, shown through
// the approval gate with the scripted approver, sent into the node's pool,
// mined and in the history; the one held payment; the needs-wait preview;
// a payment replaced or cancelled while its approval is open; a decline;
// the input checks; and the preview arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "app_core/chat/chat.h"
#include "common/amount.h"
#include "app_core/chat/chat_state.h"
#include "app_core/sends/send_records.h"
#include "app_core/sends/sends_part.h"
#include "app_core/sends/submit_unlocked.h"
#include "app_core/sends/tests/sends_access.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "chain/testing/temp_dir.h"
#include "common/amount.h"
#include "common/hex.h"
#include "consensus/primitives/address.h"
#include "contract/catalog.h"
#include "contract/reply.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/testing/two_stores.h"
#include "node/mempool/mempool.h"
#include "wallet_core/db/address_store.h"
#include "wallet_core/labels/address_book.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using amount::kCoin;
using app::SendsPart;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using app_core_testing::SendsAccess;
using app_core_testing::WatchedSource;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// A send the chain source refused answers the source's own message inside
// the network's sentence, its phrase nested (the wallet hands that refusal
// back as the network's kind, in the words it was given); a failure that is
// not that refusal is the wallet's error as it is worded.
TEST(SendRefusals, TheSourcesRefusalKeepsItsPhrase) {
  const contract::Message unreadable(kChainUnreadableSaid);
  const MessageOr<void> refused_unreadable = fail(unreadable);
  const MessageOr<void> refused_plain = fail(contract::Message("mempool is full"));
  const MessageOr<void> taken;
  const WalletError network_unreadable = WalletError::network(unreadable.english());
  const WalletError network_plain = WalletError::network("mempool is full");
  const WalletError zero = WalletError::of(WalletError::Kind::ZeroAmount);
  struct Case {
    const char* what;
    const WalletError& error;
    const MessageOr<void>& submitted;
    contract::Message answer;
  };
  const Case cases[] = {
      {"the source's phrase nested", network_unreadable, refused_unreadable,
       contract::Message::of("refusals.networkUnreachable", {unreadable})},
      {"the source's words as text", network_plain, refused_plain,
       contract::Message::of("refusals.networkUnreachable", {refused_plain.error()})},
      // A submit taken, another error.
      {"a submit taken", network_plain, taken, app::wallet_error_message(network_plain)},
      {"not the network's", zero, refused_unreadable, app::wallet_error_message(zero)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(app::send_refused(c.error, c.submitted), c.answer);
  }
  const std::optional<Phrase> said = app::send_refused(network_unreadable, refused_unreadable).phrase();
  ASSERT_TRUE(said);
  ASSERT_NE(said->at(1), nullptr);
  ASSERT_EQ(said->at(1)->kind, PhraseValue::Kind::phrase);
  EXPECT_EQ(said->at(1)->nested.at(0).key, kChainUnreadableSaid.key);
  const Result<void, std::string> words = app::submit_words(refused_unreadable);
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error(), contract::english_of(kChainUnreadableSaid.key));
  EXPECT_TRUE(app::submit_words(taken));
}

TEST(SendPreviewArithmetic, FieldsOfABuiltPayment) {
  Transaction tx;
  tx.outputs.push_back(TxOutput{1, Hash256{}, OutputKind::Payment{}});
  const std::uint64_t size = tx.encoded_size();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    std::uint64_t amount, fee, chosen, dropped;
    const char* total;
    bool high_fee;
    std::uint32_t coins_chosen;
    bool cancels_dropped;
  };
  const Case cases[] = {
      {"a small fee", 2 * kCoin, 10'000, 0, 0, "2.0001", false, 0, false},
      {"amount below ten fees", 10, 2, 0, 0, "0.00000012", true, 0, false},
      {"amount of exactly ten fees", 20, 2, 0, 0, "0.00000022", false, 0, false},
      {"no fee: the amount alone", 5, 0, 3, 0, "0.00000005", false, 3, false},
      {"the sum overflows: the amount alone", kMax, 1, 0, 0, "184467440737.09551615", false, 0,
       false},
      {"ten fees overflow: high", kMax - 1, kMax / 9, 0, 0, "184467440737.09551614", true, 0,
       false},
      {"chosen coins capped", 1, 0, std::uint64_t{1} << 40, 1, "0.00000001", false,
       std::numeric_limits<std::uint32_t>::max(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreparedPayment p;
    p.tx = tx;
    p.amount = c.amount;
    p.fee = c.fee;
    p.chosen_coins = c.chosen;
    p.dropped_replaced = c.dropped;
    p.first_payment = true;
    p.looks_like = "rslvb1other";
    const app::SendPreview v = app::payment_preview(p, "rslvb1dest");
    EXPECT_EQ(v.address, "rslvb1dest");
    EXPECT_EQ(v.amount, amount::format_amount(c.amount));
    EXPECT_EQ(v.fee, amount::format_amount(c.fee));
    EXPECT_EQ(v.total, c.total);
    EXPECT_EQ(v.fee_per_byte, c.fee / size);
    EXPECT_EQ(v.high_fee, c.high_fee);
    EXPECT_EQ(v.coins_chosen, c.coins_chosen);
    EXPECT_EQ(v.cancels_dropped, c.cancels_dropped);
    EXPECT_EQ(v.lookalike_of, "rslvb1other");
    EXPECT_TRUE(v.new_recipient);
    EXPECT_FALSE(v.needs_wait);
    EXPECT_FALSE(v.to_name);
  }
  // A transaction of no bytes divides by one.
  PreparedPayment empty;
  empty.fee = 7;
  EXPECT_EQ(app::payment_preview(empty, "x").fee_per_byte,
            7 / std::max<std::uint64_t>(empty.tx.encoded_size(), 1));
}

TEST(SendPreviewArithmetic, UnlockWaitTexts) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "about 1 minute"},     {59, "about 1 minute"},      {119, "about 1 minute"},
      {120, "about 2 minutes"},  {1'860, "about 31 minutes"}, {7'199, "about 119 minutes"},
      {7'200, "about 2 hours"},  {86'400, "about 24 hours"},  {172'799, "about 47 hours"},
      {172'800, "about 2 days"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(app::about_wait_text(seconds), text) << seconds;
}

// Refused before the chain or the wallet is looked at, whatever state the
// wallet is in: a locked core answers the input's own sentence.
TEST(SendInputs, AreCheckedBeforeTheWallet) {
  MinedCore m;
  AppCore& core = *m.core;
  const std::string txid(64, 'a');
  const std::string upper(64, 'A');
  struct Case {
    const char* what;
    std::string amount;
    std::vector<std::string> coins;
    std::string_view answer;
  };
  const std::string too_many = "Choose at most 500 coins for one payment.";
  const Case cases[] = {
      {"a comma", "1,5", {}, contract::english_of("refusals.amountNumber")},
      {"an empty amount", "", {}, contract::english_of("refusals.amountNumber")},
      {"501 coins, even unparsable ones", "1", std::vector<std::string>(501, "junk"), too_many},
      {"a minus sign", "1", {txid + ":-1"}, contract::english_of("refusals.coinNotRecognised")},
      {"a lone sign", "1", {txid + ":+"}, contract::english_of("refusals.coinNotRecognised")},
      {"an index past 32 bits", "1", {txid + ":4294967296"}, contract::english_of("refusals.coinNotRecognised")},
      {"63 digits", "1", {txid.substr(1) + ":0"}, contract::english_of("refusals.coinNotRecognised")},
      {"no colon", "1", {txid}, contract::english_of("refusals.coinNotRecognised")},
      {"the bad one second", "1", {txid + ":0", "x:0"}, contract::english_of("refusals.coinNotRecognised")},
      // Accepted inputs reach the wallet, which is locked.
      {"1.5", "1.5", {}, contract::english_of("refusals.walletLocked")},
      {"upper case and a plus sign", "1", {upper + ":+3"}, contract::english_of("refusals.walletLocked")},
      {"the largest index", "1", {txid + ":4294967295"}, contract::english_of("refusals.walletLocked")},
      {"500 coins", "1", std::vector<std::string>(500, txid + ":0"), contract::english_of("refusals.walletLocked")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = core.sends().prepare_send("rslvb1x", c.amount, std::nullopt, c.coins);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().english(), c.answer);
  }
  EXPECT_EQ(core.sends().schedule_send("rslvb1x", "1,5").error().english(), contract::english_of("refusals.amountNumber"));
  ScriptedApprover approver;
  const std::function<contract::Message()> locked[] = {
      [&] { return core.sends().schedule_send("rslvb1x", "1").error(); },
      [&] { return core.sends().prepare_scheduled(1).error(); },
      [&] { return core.sends().prepare_combine().error(); },
      [&] { return core.sends().cancel_scheduled(1).error(); },
      [&] { return core.sends().confirm_send(approver).error(); },
      [&] { return core.sends().confirm_staking(approver).error(); },
  };
  for (const auto& call : locked) EXPECT_EQ(call(), contract::Message(kWalletLockedSaid));
  core.sends().cancel_send();  // nothing to do, and no failure
  EXPECT_TRUE(approver.shown().empty());
}

class Sends : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
    // 6 SLVB in two confirmed coins from the finder's matured coinbases.
    m.pay_wallet(1, 3 * kCoin);
    m.pay_wallet(2, 3 * kCoin);
    m.mine_to_finder(1);
    m.sync_wallet();
  }

  std::string finder_address() {
    return *address::encode(m.node->params().address_prefix, m.finder.lock());
  }
  std::string own_address() {
    return *address::encode(m.node->params().address_prefix, m.wallet_lock());
  }
  bool in_pool(const std::string& txid) {
    const Hash256 id = *hashes::parse_hash_hex(txid);
    return m.node->mempool().with_pool(
        [&](const Mempool& p) { return p.get_transaction(id).has_value(); });
  }
  std::size_t pool_size() {
    return m.node->mempool().with_pool([](const Mempool& p) { return p.size(); });
  }
  // Spends the wallet's safety state holds for prepared payments.
  std::size_t held_spends() {
    auto n = core.session().with_open([](Wallet& w) -> Result<std::size_t, std::string> {
      auto s = wallet::safety_snapshot(w);
      if (!s) return fail(s.error().message());
      return s->spends.size();
    });
    EXPECT_TRUE(n);
    return n ? *n : 0;
  }
  bool holds_payment() {
    return *core.session().with_open<SendsPart>(
        [](Wallet&, SendsPart& sends) { return sends.prepared_payment.has_value(); });
  }
  void pass_decline_pause() { m.clock.advance(ApprovalGate::kDefaultBasePause); }

  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
};

// "Send all": the amount typed is not read; the payment takes both coins
// whole, its fee off the 6 SLVB, and leaves nothing behind.
TEST_F(Sends, SendAllTakesEverythingLessTheFee) {
  EXPECT_EQ(core.sends().prepare_send(finder_address(), "", std::nullopt, {}).error().english(),
            contract::english_of("refusals.amountNumber"));
  auto preview = core.sends().prepare_send(finder_address(), "not read", std::nullopt, {}, true);
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_FALSE(preview->needs_wait);
  const std::uint64_t fee = *amount::parse_amount(preview->fee);
  EXPECT_EQ(fee, wallet::own_chain_fee(2, 0, kPaymentOutputBytes, kDefaultFeePerByte));
  EXPECT_EQ(preview->amount, amount::format_amount(6 * kCoin - fee));
  EXPECT_EQ(preview->total, "6");

  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = core.sends().confirm_send(approver);
  ASSERT_TRUE(txid) << txid.error();
  m.mine_to_finder(1);
  m.sync_wallet();
  auto left = core.session().with_open([](Wallet& w) -> Result<Balances, std::string> {
    auto b = w.coins().balances();
    if (!b) return fail(b.error().message());
    return *b;
  });
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(left->spendable, 0u);
  EXPECT_EQ(left->pending_change, 0u);
  // With nothing left, there is nothing to send.
  EXPECT_FALSE(core.sends().prepare_send(finder_address(), "", std::nullopt, {}, true));
}

TEST_F(Sends, APaymentReachesThePoolABlockAndTheHistory) {
  auto preview = core.sends().prepare_send("  " + finder_address() + "\n", "0.5", std::nullopt, {});
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->address, finder_address());
  EXPECT_EQ(preview->amount, "0.5");
  const std::uint64_t fee = *amount::parse_amount(preview->fee);
  EXPECT_GT(fee, 0u);
  EXPECT_EQ(preview->total, amount::format_amount(kCoin / 2 + fee));
  EXPECT_TRUE(preview->new_recipient);
  EXPECT_FALSE(preview->needs_wait);
  EXPECT_FALSE(preview->high_fee);
  EXPECT_EQ(held_spends(), 1u);

  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = core.sends().confirm_send(approver);
  ASSERT_TRUE(txid) << txid.error();
  ASSERT_EQ(approver.shown().size(), 1u);
  const ApprovalRequest shown = approver.shown()[0];
  EXPECT_EQ(shown.title, "Approve this payment");
  EXPECT_EQ(shown.button, "Send");
  EXPECT_EQ(shown.message,
            "Send 0.5 SLVB to\n" + finder_address() + "\n\nNetwork fee: " + preview->fee +
                " SLVB. In all, " + preview->total +
                " SLVB leaves this wallet.\n\nThis wallet has never paid this address before. "
                "Check it.\n\nPayments can't be undone.");
  EXPECT_TRUE(in_pool(*txid));
  EXPECT_FALSE(holds_payment());
  EXPECT_EQ(core.app_log().lines().back().text, "A payment was sent to the network");
  // Sent once: a second confirm has nothing to send.
  EXPECT_EQ(core.sends().confirm_send(approver).error().english(), contract::english_of("refusals.noPaymentToConfirm"));

  m.mine_to_finder(1);
  m.sync_wallet();
  EXPECT_FALSE(in_pool(*txid));
  auto rows = core.activity().history_rows(10);
  ASSERT_TRUE(rows) << rows.error();
  bool found = false;
  for (const app::HistoryItem& row : *rows) {
    if (row.txid != *txid) continue;
    found = true;
    EXPECT_TRUE(row.outgoing);
    EXPECT_GE(row.confirmations, 1u);
    EXPECT_EQ(row.amount, "0.5");
  }
  EXPECT_TRUE(found);
}

TEST_F(Sends, APaymentToAnOwnAddressIsAMove) {
  ASSERT_TRUE(core.sends().prepare_send(own_address(), "1", std::nullopt, {}));
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = core.sends().confirm_send(approver);
  ASSERT_TRUE(txid) << txid.error();
  const ApprovalRequest shown = approver.shown().at(0);
  EXPECT_EQ(shown.button, "Move");
  EXPECT_EQ(shown.message.rfind("Move 1 SLVB to this wallet's own address\n" + own_address() +
                                    "\n\nThe money stays in this wallet; only the network fee, ",
                                0),
            0u)
      << shown.message;
  EXPECT_EQ(shown.message.find("never paid"), std::string::npos);
  EXPECT_TRUE(in_pool(*txid));
}

TEST_F(Sends, OnePaymentIsHeldAndTheNextPrepareReleasesItsHold) {
  // A daily limit of 4 SLVB: two held payments of 3 would not fit.
  ASSERT_TRUE(core.sends().change_safety("4", "100", std::nullopt));
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "3", std::nullopt, {}));
  EXPECT_EQ(held_spends(), 1u);
  auto second = core.sends().prepare_send(finder_address(), "2.5", std::nullopt, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(held_spends(), 1u);

  ScriptedApprover approver({ScriptedAnswer::approve()});
  ASSERT_TRUE(core.sends().confirm_send(approver));
  EXPECT_NE(approver.shown().at(0).message.find("Send 2.5 SLVB"), std::string::npos);
  EXPECT_EQ(pool_size(), 1u);

  // A prepare that fails after giving the held one back holds nothing.
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.1", std::nullopt, {}));
  EXPECT_FALSE(core.sends().prepare_send(finder_address(), "1000", std::nullopt, {}));
  EXPECT_FALSE(holds_payment());
  // cancel_send gives the hold back.
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.1", std::nullopt, {}));
  core.sends().cancel_send();
  EXPECT_FALSE(holds_payment());
  EXPECT_EQ(held_spends(), 1u);  // the payment sent
  // So does locking the wallet: the day's limit still has room for 1 SLVB.
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "1", std::nullopt, {}));
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(held_spends(), 1u);
  auto again = core.sends().prepare_send(finder_address(), "1", std::nullopt, {});
  EXPECT_TRUE(again) << again.error();
}

TEST_F(Sends, ALargePaymentToANewAddressOffersSchedulingAndHoldsNothing) {
  ASSERT_TRUE(core.sends().change_safety("1000", "1", std::nullopt));
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
  auto coins = core.activity().coins();
  ASSERT_TRUE(coins && !coins->empty());
  const std::string coin = coins->front().id;
  struct Case {
    const char* what;
    std::optional<std::uint64_t> fee_rate;
    std::vector<std::string> coins;
    bool choices_dropped;
  };
  const Case cases[] = {
      {"nothing chosen", std::nullopt, {}, false},
      {"a fee rate", 5, {}, true},
      {"a chosen coin", std::nullopt, {coin}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = core.sends().prepare_send(finder_address(), "2", c.fee_rate, c.coins);
    ASSERT_TRUE(v) << v.error();
    EXPECT_TRUE(v->needs_wait);
    EXPECT_TRUE(v->new_recipient);
    EXPECT_EQ(v->amount, "2");
    EXPECT_EQ(v->fee, "");
    EXPECT_EQ(v->total, "");
    EXPECT_EQ(v->fee_per_byte, 0u);
    EXPECT_EQ(v->choices_dropped, c.choices_dropped);
    // The figure it waits on: today's new-address total with it and its
    // fee, the held payment given back not counted.
    ASSERT_TRUE(v->new_address_total);
    const auto total = amount::parse_amount(*v->new_address_total);
    ASSERT_TRUE(total) << *v->new_address_total;
    EXPECT_GT(*total, 200'000'000u);
    EXPECT_LT(*total, 200'100'000u);
    // Nothing is held, and the payment held before was given back.
    EXPECT_FALSE(holds_payment());
    EXPECT_EQ(held_spends(), 0u);
  }
  ScriptedApprover approver;
  EXPECT_EQ(core.sends().confirm_send(approver).error().english(), contract::english_of("refusals.noPaymentToConfirm"));
  // The front-end answers it by scheduling the payment.
  auto scheduled = core.sends().schedule_send(" " + finder_address(), "2");
  ASSERT_TRUE(scheduled) << scheduled.error();
  EXPECT_EQ(scheduled->address, finder_address());
  EXPECT_EQ(scheduled->amount, "2");
  EXPECT_FALSE(scheduled->ready);
  EXPECT_EQ(core.sends().prepare_scheduled(scheduled->id + 1).error().english(), contract::english_of("refusals.scheduledNotFound"));
  EXPECT_TRUE(core.sends().cancel_scheduled(scheduled->id));
  EXPECT_EQ(core.sends().prepare_scheduled(scheduled->id).error().english(), contract::english_of("refusals.scheduledNotFound"));
}

TEST_F(Sends, APaymentChangedWhileItsApprovalIsOpenIsRefused) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
  };
  const Case cases[] = {
      {"prepared again", [&] { ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", 3, {})); }},
      {"cancelled", [&] { core.sends().cancel_send(); }},
      {"locked", [&] { core.session().lock_wallet(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!core.session().wallet_open()) {
      ASSERT_TRUE(core.session().unlock(kPassword));
    }
    ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
    ScriptedApprover approver({ScriptedAnswer::approve().held()});
    MessageOr<std::string> answer = fail(contract::Message("not answered"));
    std::thread confirming([&] { answer = core.sends().confirm_send(approver); });
    approver.wait_until_held();
    c.meanwhile();  // takes the wallet lock: none is held while the dialog is open
    approver.release();
    confirming.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().english(), core.session().wallet_open() ? contract::english_of("refusals.notWhatWasShown") : contract::english_of("refusals.walletLocked"));
    EXPECT_EQ(pool_size(), 0u);
  }
}

TEST_F(Sends, APaymentIsConfirmedOnlyByTheCommandOfItsKind) {
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
  ScriptedApprover approver({ScriptedAnswer::approve()});
  EXPECT_EQ(core.sends().confirm_move(approver, "start").error().english(), contract::english_of("refusals.notWhatWasShown"));
  EXPECT_EQ(core.sends().confirm_move(approver, "unstake").error().english(), contract::english_of("refusals.nothingToConfirmYet"));
  // As an inheritance command would hold it.
  ASSERT_TRUE(core.session().with_open<SendsPart>(
      [](Wallet&, SendsPart& sends) { sends.prepared_payment->kind = "start"; }));
  EXPECT_EQ(core.sends().confirm_send(approver).error().english(), contract::english_of("refusals.notWhatWasShown"));
  EXPECT_EQ(core.sends().confirm_move(approver, "end").error().english(), contract::english_of("refusals.notWhatWasShown"));
  EXPECT_TRUE(approver.shown().empty());
  auto txid = core.sends().confirm_move(approver, "start");
  ASSERT_TRUE(txid) << txid.error();
  EXPECT_EQ(approver.shown().at(0).message.rfind(
                "Start your inheritance plan: move 0.5 SLVB to\n" + finder_address() + "\n\n", 0),
            0u);
  // The same for the dialog to word, the move's kind a phrase in it.
  ASSERT_FALSE(approver.shown().at(0).paragraphs.empty());
  EXPECT_EQ(approver.shown().at(0).paragraphs[0],
            Phrase("desktop.inheritance.move", {PhraseValue::of_phrase(Phrase("desktop.inheritance.kind.start")),
                                        PhraseValue::of_amount("0.5", "SLVB"), PhraseValue::of_address(finder_address())}));
  EXPECT_EQ(approver.shown().at(0).paragraphs[1].key, "desktop.payment.money_stays");
  EXPECT_EQ(approver.shown().at(0).button_phrase, Phrase("desktop.payment.button.move"));
  EXPECT_TRUE(in_pool(*txid));
  EXPECT_EQ(core.app_log().lines().back().text, "An inheritance plan move was sent to the network");
}

TEST_F(Sends, ADeclineKeepsThePaymentForAnotherConfirm) {
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
  ScriptedApprover approver({ScriptedAnswer::decline(), ScriptedAnswer::approve()});
  // The review it returns to offers to send again or to go back and change it.
  EXPECT_EQ(core.sends().confirm_send(approver).error().english(),
            "You didn't approve it, so nothing was sent. You can send it again, or go back and change it.");
  EXPECT_TRUE(holds_payment());
  EXPECT_EQ(pool_size(), 0u);
  pass_decline_pause();
  auto txid = core.sends().confirm_send(approver);
  ASSERT_TRUE(txid) << txid.error();
  EXPECT_TRUE(in_pool(*txid));
  EXPECT_EQ(approver.shown().at(0), approver.shown().at(1));
}

TEST_F(Sends, TheContactIsFoundByItsLockWhateverTheCase) {
  ASSERT_TRUE(core.session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto c = address_book::save_contact(w, finder_address(), "Finder");
    if (!c) return fail(c.error().message());
    return {};
  }));
  std::string upper = finder_address();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto v = core.sends().prepare_send(upper, "0.5", std::nullopt, {});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->to_name, "Finder");
  auto other = core.sends().prepare_send(own_address(), "0.5", std::nullopt, {});
  ASSERT_TRUE(other) << other.error();
  EXPECT_FALSE(other->to_name);
}

// The addresses a chat contact asked to be paid at take part in the
// look-alike check: one that looks like the destination is named; the
// destination itself, in whatever letter case it was asked, is not.
TEST_F(Sends, AnAddressAContactAskedToBePaidAtIsALookAlike) {
  chain_testing::TempDir dir;
  auto keys = core.session().with_open([](Wallet& w) { return w.chat_keys(); });
  ASSERT_TRUE(keys);
  app::chat::ChatSetup setup;
  setup.relays = messaging::testing::test_relays();
  for (const std::string& r : messaging::testing::test_relays())
    setup.relay_pins.emplace_back(r, Hash256::from(Bytes(32, 0xa1)));
  ASSERT_TRUE(core.chat().open_chat_store(*keys, std::nullopt, setup));
  auto peer = messaging::testing::make_chat(dir.path() / "peer.db", 9, "Peer");
  ASSERT_TRUE(peer) << peer.error().message();
  const std::uint64_t now = m.clock.unix_seconds();
  std::int64_t us = 0;  // the wallet's chat as the peer's contact
  auto ask = [&](const std::string& address, std::uint8_t id) {
    return app_core_testing::ChatAccess::with_open(core.chat(), [&](app::chat::ChatState& s) -> Result<void, std::string> {
      messaging::PaymentRequestBody body;
      body.request_id.fill(id);
      body.coin = "SLVB";
      body.amount = "1";
      body.address = address;
      auto sent = messaging::ChatMachine(**peer).send(us, body, now);
      if (!sent) return fail(sent.error().message());
      auto passed = messaging::testing::pass_all(**peer, s.store, now);
      if (!passed) return fail(passed.error().message());
      return {};
    });
  };
  auto linked = app_core_testing::ChatAccess::with_open(core.chat(), [&](app::chat::ChatState& s) -> Result<void, std::string> {
    auto c = messaging::testing::connect(**peer, s.store, now);
    if (!c) return fail(c.error().message());
    us = c->alice_sees_bob;
    return {};
  });
  ASSERT_TRUE(linked) << linked.error();

  const std::string prefix(m.node->params().address_prefix);
  std::string upper = finder_address();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(ask(upper, 1));
  auto same = core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {});
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(same->lookalike_of);

  std::optional<std::string> near;
  for (int i = 31; i >= 0 && !near; --i) {
    Hash256 h = m.finder.lock();
    h.bytes[i] ^= 0x01;
    const std::string text = *address::encode(prefix, h);
    if (wallet::looks_alike(text, finder_address())) near = text;
  }
  ASSERT_TRUE(near);
  std::string near_upper = *near;
  for (char& ch : near_upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(ask(near_upper, 2));
  auto v = core.sends().prepare_send(upper, "0.5", std::nullopt, {});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->lookalike_of, near);  // named in its canonical text
}

TEST_F(Sends, CombiningSmallCoinsIsAMoveToTheWalletItself) {
  auto v = core.sends().prepare_combine();
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->combines, 2u);
  EXPECT_FALSE(v->new_recipient);
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = core.sends().confirm_send(approver);
  ASSERT_TRUE(txid) << txid.error();
  EXPECT_EQ(approver.shown().at(0).button, "Move");
  EXPECT_TRUE(in_pool(*txid));
}

// Sends whose submits go through a WatchedSource over the node.
class SendsWatched : public Sends {
 protected:
  void SetUp() override {
    Sends::SetUp();
    door_ = SendsAccess::swap_chain_api(core.sends(), nullptr);
    watched_ = std::make_unique<WatchedSource>(door_);
    source = watched_.get();
    SendsAccess::swap_chain_api(core.sends(), watched_.get());
  }
  void TearDown() override {
    SendsAccess::swap_chain_api(core.sends(), door_);
    Sends::TearDown();
  }
  // Whether another thread finds the wallet lock free now.
  bool wallet_lock_free() {
    bool free = false;
    std::thread probe([&] {
      if (core.session().wallet_mu_.try_lock()) {
        core.session().wallet_mu_.unlock();
        free = true;
      }
    });
    probe.join();
    return free;
  }
  // The signed payment held for confirming, taken out and recorded as
  // sending, as a confirm does just before its submit.
  Transaction record_held_as_sending() {
    auto tx = core.session().with_open<SendsPart>(
        [](Wallet& w, SendsPart& sends) -> Result<Transaction, std::string> {
          if (!sends.prepared_payment) return fail(std::string("nothing held"));
          PreparedPayment p = std::move(sends.prepared_payment->payment);
          sends.prepared_payment.reset();
          if (auto r = wallet::record_sending(w, p); !r) return fail(r.error().message());
          return p.tx;
        });
    EXPECT_TRUE(tx) << tx.error();
    return tx ? *tx : Transaction{};
  }
  std::size_t sending_count() {
    auto n = core.session().with_open([](Wallet& w) -> Result<std::size_t, std::string> {
      auto list = wallet::sending_payments(w);
      if (!list) return fail(list.error().message());
      return list->size();
    });
    EXPECT_TRUE(n) << n.error();
    return n ? *n : 0;
  }
  // Whether the history lists `txid` as an outgoing payment.
  bool in_history(const std::string& txid) {
    auto rows = core.activity().history_rows(50);
    EXPECT_TRUE(rows) << rows.error();
    if (!rows) return false;
    for (const app::HistoryItem& row : *rows)
      if (row.txid == txid && row.outgoing) return true;
    return false;
  }
  bool log_says(std::string_view text) {
    for (const LogLine& line : core.app_log().lines())
      if (line.text == text) return true;
    return false;
  }

  // The signed payment held for confirming, left held.
  Transaction held_transaction() {
    auto tx = core.session().with_open<SendsPart>(
        [](Wallet&, SendsPart& sends) -> Result<Transaction, std::string> {
          if (!sends.prepared_payment) return fail(std::string("nothing held"));
          return sends.prepared_payment->payment.tx;
        });
    EXPECT_TRUE(tx) << tx.error();
    return tx ? *tx : Transaction{};
  }
  // What a restart of the built-in node does to `tx`: its pool forgets it.
  void forget_in_pool(const Transaction& tx) {
    m.node->mempool().with_pool([&](Mempool& p) { (void)p.remove_entry(tx.txid()); });
    ASSERT_FALSE(in_pool(app::hash_hex(tx.txid())));
  }
  std::uint64_t spendable() {
    auto b = core.session().with_open([](Wallet& w) -> Result<std::uint64_t, std::string> {
      auto balances = w.coins().balances();
      if (!balances) return fail(balances.error().message());
      return balances->spendable;
    });
    EXPECT_TRUE(b) << b.error();
    return b ? *b : 0;
  }
  // The amount of the wallet's unspent coin at `op` (0 without one).
  std::uint64_t coin_amount(const OutPoint& op) {
    auto a = core.session().with_open([&](Wallet& w) -> Result<std::uint64_t, std::string> {
      auto coin = wallet_coin_of(w, op);
      return coin ? coin->output.amount : 0;
    });
    EXPECT_TRUE(a) << a.error();
    return a ? *a : 0;
  }
  static std::optional<WalletCoin> wallet_coin_of(Wallet& w, const OutPoint& op) {
    auto coins = w.coins().unspent();
    if (!coins) return std::nullopt;
    for (const WalletCoin& c : *coins)
      if (c.txid == op.txid && c.vout == op.index) return c;
    return std::nullopt;
  }
  // A payment of `amount` to the finder spending the wallet's coin at `op`,
  // signed with the wallet's keys outside its records (another device of
  // the same words), its change to the same address.
  Transaction sign_elsewhere(const OutPoint& op, std::uint64_t amount) {
    auto tx = core.session().with_open([&](Wallet& w) -> Result<Transaction, std::string> {
      auto coin = wallet_coin_of(w, op);
      if (!coin) return fail(std::string("no such coin"));
      const std::uint64_t fee = 10'000;
      auto built = wallet::build_spend(w, m.finder.lock(), amount, {*coin}, fee,
                                       coin->output.amount - amount - fee, {}, 0, std::nullopt);
      if (!built) return fail(built.error().message());
      return built->tx;
    });
    EXPECT_TRUE(tx) << tx.error();
    return tx ? *tx : Transaction{};
  }

  // A payment of 1 SLVB to the finder put on the schedule, with the clock
  // and the wallet's chain time moved to when it is ready; its id.
  std::optional<std::uint64_t> book_ready() {
    auto booked = core.sends().schedule_send(finder_address(), "1");
    EXPECT_TRUE(booked) << booked.error();
    if (!booked) return std::nullopt;
    m.clock.set_unix_seconds(booked->ready_at);
    auto moved = core.session().with_open([&](Wallet& w) -> Result<void, std::string> {
      auto st = w.safety().state();
      if (!st) return fail(st.error().message());
      st->chain_time = std::max(st->chain_time, booked->ready_at);
      if (!w.safety().save(*st)) return fail(std::string("not saved"));
      return {};
    });
    EXPECT_TRUE(moved) << moved.error();
    return moved ? std::optional(booked->id) : std::nullopt;
  }

  WatchedSource* source = nullptr;

 private:
  NodeApi* door_ = nullptr;  // the core's own, put back at the end
  std::unique_ptr<WatchedSource> watched_;
};

// The submit runs with the wallet lock let go: the source's admission
// (the node's chain and pool locks) never waits under it, and a wallet
// read of the app core made from inside the submit is answered.
TEST_F(SendsWatched, TheSubmitRunsWithoutTheWalletLock) {
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
  bool lock_free = false;
  std::optional<std::size_t> sending_during;
  source->during_submit = [&] {
    lock_free = wallet_lock_free();
    // Only read when free: with the lock held here this would deadlock.
    if (lock_free) sending_during = sending_count();
  };
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = core.sends().confirm_send(approver);
  ASSERT_TRUE(txid) << txid.error();
  ASSERT_EQ(source->submitted.size(), 1u);
  EXPECT_TRUE(lock_free);
  // Recorded as sending before the submit, settled after it.
  EXPECT_EQ(sending_during, std::optional<std::size_t>(1));
  EXPECT_EQ(sending_count(), 0u);
  EXPECT_TRUE(in_pool(*txid));
  EXPECT_TRUE(in_history(*txid));
  EXPECT_EQ(held_spends(), 1u);  // the payment's spend stays counted
  EXPECT_EQ(core.app_log().lines().back().text, "A payment was sent to the network");
}

// A refusal reaches the page in the words it always had; the spend is
// given back and nothing stays recorded.
TEST_F(SendsWatched, ARefusedSubmitIsRecordedAsRefused) {
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
  source->refusal = "fee 0.00000001 is below the minimum of 0.00001000";
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = core.sends().confirm_send(approver);
  ASSERT_FALSE(txid);
  EXPECT_EQ(txid.error().english(),
            "Could not reach the network: fee 0.00000001 is below the minimum of 0.00001000");
  EXPECT_EQ(sending_count(), 0u);
  EXPECT_EQ(held_spends(), 0u);
  EXPECT_EQ(pool_size(), 0u);
  EXPECT_FALSE(holds_payment());
  EXPECT_EQ(core.app_log().lines().back().text, "A payment was refused by the network");
}

// A refusal heard while a lock overtook the confirm: the page was told it
// was not sent, and the next unlock settles it as refused, never handing
// it to the network again, also when the program quit before that unlock;
// its spend is given back.
TEST_F(SendsWatched, ARefusalALockOvertookIsSettledAtTheNextUnlock) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "unlocked after a restart" : "unlocked in the same run");
    if (!core.session().wallet_open()) {
      ASSERT_TRUE(core.session().unlock(kPassword));
    }
    ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
    source->refusal = "mempool is full";
    bool once = true;
    source->during_submit = [&] {
      if (std::exchange(once, false)) core.session().lock_wallet();
    };
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto txid = core.sends().confirm_send(approver);
    source->during_submit = nullptr;
    ASSERT_FALSE(txid);
    EXPECT_EQ(txid.error().english(), "Could not reach the network: mempool is full");
    source->refusal.reset();
    source->submitted.clear();
    // The next start: a core of its own over the same folder and node.
    std::shared_ptr<AppCore> again;
    std::unique_ptr<WatchedSource> again_source;
    NodeApi* again_door = nullptr;
    if (restart) {
      again = AppCore::open_full_node(m.node, m.folder.wallet(), app_core_testing::fast_kdf(),
                                      app_core_testing::loopback_services(),
                                      AppClocks{&m.clock, &m.clock});
      again_door = SendsAccess::swap_chain_api(again->sends(), nullptr);
      again_source = std::make_unique<WatchedSource>(again_door);
      SendsAccess::swap_chain_api(again->sends(), again_source.get());
    }
    AppCore& next = restart ? *again : core;
    WatchedSource& next_source = restart ? *again_source : *source;
    ASSERT_TRUE(next.session().unlock(kPassword));
    EXPECT_TRUE(next_source.submitted.empty()) << "a payment the page called not sent was sent";
    EXPECT_EQ(pool_size(), 0u);
    auto left = next.session().with_open([](Wallet& w) -> Result<std::pair<std::size_t, std::size_t>, std::string> {
      auto sending = wallet::sending_payments(w);
      auto safety = wallet::safety_snapshot(w);
      if (!sending || !safety) return fail(std::string("not read"));
      return std::pair{sending->size(), safety->spends.size()};
    });
    ASSERT_TRUE(left) << left.error();
    EXPECT_EQ(left->first, 0u) << "still sending";
    EXPECT_EQ(left->second, 0u) << "its spend still held";
    bool logged = false;
    for (const LogLine& line : next.app_log().lines())
      logged = logged || line.text ==
                             "A payment interrupted while it was being sent was refused by the "
                             "network: Could not reach the network: mempool is full";
    EXPECT_TRUE(logged);
    // Its coins are the wallet's to send again.
    ASSERT_TRUE(next.sends().prepare_send(finder_address(), "5", std::nullopt, {}));
    next.sends().cancel_send();
    if (restart) {
      again->session().lock_wallet();
      SendsAccess::swap_chain_api(again->sends(), again_door);
    }
  }
}

// A refusal heard after a lock whose note can't be written in the wallet
// folder (a folder stands where its file goes): the user is told at once,
// with what to do, and the unlock in the same run still settles it.
TEST_F(SendsWatched, ARefusalWhoseNoteCantBeWrittenIsToldAtOnce) {
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
  source->refusal = "mempool is full";
  std::filesystem::path blocked;
  source->during_submit = [&] {
    auto marks = core.session().with_open([&](Wallet& w) {
      auto value = w.meta().get("slvb_refusal_marks");
      return value && *value ? app::decode_refusal_marks(**value) : std::nullopt;
    });
    ASSERT_TRUE(marks && *marks && !(*marks)->empty());
    const auto& token = (*marks)->back().token;
    blocked = m.folder.wallet() / ("refused-" + hex::encode(ByteView(token.data(), token.size())));
    std::filesystem::create_directories(blocked / "in the way");
    core.session().lock_wallet();
  };
  ScriptedApprover approver({ScriptedAnswer::approve()});
  ASSERT_FALSE(core.sends().confirm_send(approver));
  source->during_submit = nullptr;
  source->refusal.reset();
  source->submitted.clear();
  const auto notices = core.settings().notices();
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const Notice& n) {
    return n.title_phrase == notice_said("refusalNotKept", {PhraseValue::of_text("SLVB")});
  })) << "the refusal couldn't be kept and nothing said so";
  std::filesystem::remove_all(blocked);
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_TRUE(source->submitted.empty()) << "a payment the page called not sent was sent";
  EXPECT_EQ(sending_count(), 0u);
  EXPECT_EQ(held_spends(), 0u);
}

// A record that cannot be saved before the submit stops the payment: it
// never reaches the source, its spend is given back, and the answer and
// the log say why.
TEST_F(SendsWatched, AFailedSaveStopsTheSubmitAndSaysSo) {
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
  ASSERT_TRUE(core.session().with_open([](Wallet& w) -> Result<void, std::string> {
    test::run_sql(test::raw_db(w),
                  "CREATE TEMP TRIGGER no_meta BEFORE INSERT ON meta WHEN NEW.key = "
                  "'sending_payments' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    return {};
  }));
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = core.sends().confirm_send(approver);
  ASSERT_FALSE(txid);
  EXPECT_EQ(txid.error().english().rfind("Nothing was sent, because the wallet couldn't save it first: ", 0), 0u)
      << txid.error();
  EXPECT_NE(txid.error().english().find("disk full"), std::string::npos) << txid.error();
  // The page words it too: the reply carries its own phrase around the
  // wallet's reason.
  const auto phrase = contract::Reply::failure(txid.error()).failure_phrase();
  ASSERT_TRUE(phrase);
  EXPECT_EQ(phrase->key, "refusals.notSavedFirst");
  EXPECT_TRUE(source->submitted.empty());
  EXPECT_EQ(pool_size(), 0u);
  EXPECT_EQ(held_spends(), 0u);
  EXPECT_FALSE(holds_payment());
  EXPECT_TRUE(log_says("A payment wasn't sent: its record couldn't be saved first"));
}

// While a payment is being sent its coins stay out of the next payment.
TEST_F(SendsWatched, TheCoinsOfAPaymentBeingSentAreNotChosenAgain) {
  // Spends one of the two 3 SLVB coins.
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "2", std::nullopt, {}));
  std::optional<MessageOr<app::SendPreview>> second;
  source->during_submit = [&] {
    if (wallet_lock_free()) second = core.sends().prepare_send(finder_address(), "4", std::nullopt, {});
  };
  ScriptedApprover approver({ScriptedAnswer::approve()});
  ASSERT_TRUE(core.sends().confirm_send(approver));
  ASSERT_TRUE(second);
  ASSERT_FALSE(*second);  // only the other 3 SLVB coin is left to choose
  EXPECT_EQ(second->error().english().rfind("Not enough money", 0), 0u)
      << second->error();
}

// A payment recorded as sending whose submit never happened (the app
// killed in between) goes to the source again at the next unlock, with the
// same bytes; its outcome is recorded as the source answers.
TEST_F(SendsWatched, APaymentLeftSendingIsSubmittedAgainAtUnlock) {
  struct Case {
    const char* what;
    std::function<void(const Transaction&)> before_unlock;
    std::optional<std::string> refusal;
    bool sent;
  };
  const Case cases[] = {
      {"never submitted", [](const Transaction&) {}, std::nullopt, true},
      {"already in the pool",
       [&](const Transaction& tx) { ASSERT_TRUE(m.api->submit_transaction(tx)); }, std::nullopt,
       true},
      {"already in a block",
       [&](const Transaction& tx) {
         ASSERT_TRUE(m.api->submit_transaction(tx));
         m.mine_to_finder(1);
       },
       std::nullopt, true},
      {"refused for another reason", [](const Transaction&) {}, "mempool is full", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!core.session().wallet_open()) {
      ASSERT_TRUE(core.session().unlock(kPassword));
    }
    m.sync_wallet();
    ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
    const std::size_t held = held_spends();
    const Transaction tx = record_held_as_sending();
    const std::string txid = app::hash_hex(tx.txid());
    core.session().lock_wallet();  // the spend stays held: the payment may be out
    c.before_unlock(tx);
    source->submitted.clear();
    source->refusal = c.refusal;
    ASSERT_TRUE(core.session().unlock(kPassword));
    source->refusal.reset();
    ASSERT_EQ(source->submitted.size(), 1u);
    EXPECT_EQ(source->submitted[0], tx.encode());
    EXPECT_EQ(sending_count(), 0u);
    EXPECT_EQ(in_history(txid), c.sent);
    EXPECT_EQ(held_spends(), c.sent ? held : held - 1);
    EXPECT_TRUE(log_says(
        c.sent ? "A payment interrupted while it was being sent reached the network"
               : "A payment interrupted while it was being sent was refused by the network: "
                 "Could not reach the network: mempool is full"));
    EXPECT_EQ(core.app_log().lines().back().text, "Wallet opened");
    // A later unlock has no sending record to settle; a payment still on
    // its way unconfirmed is offered again, the same bytes.
    m.sync_wallet();
    source->submitted.clear();
    core.session().lock_wallet();
    ASSERT_TRUE(core.session().unlock(kPassword));
    const bool unconfirmed = c.sent && std::string_view(c.what) != "already in a block";
    EXPECT_EQ(source->submitted,
              unconfirmed ? std::vector<Bytes>{tx.encode()} : std::vector<Bytes>{});
    // Settle the case's payment so the next case starts from spendable coins.
    if (c.sent) {
      m.mine_to_finder(1);
      m.sync_wallet();
    }
  }
}

// Where a payment's confirm can be cut short (the wallet locked or the app
// killed at each step, the built-in node restarted with an empty pool) and
// what the next unlock shows: a payment that may have left the wallet is on
// its way in the history, its coin spent, its spend held, the node holding
// the same transaction again; a second payment takes the other coin; the
// next block confirms the first.
TEST_F(SendsWatched, APaymentCutShortAnywhereIsOnItsWayAfterTheNextUnlock) {
  enum class Cut {
    AfterSigning,
    AfterTheRecord,
    AfterTheNodeTookIt,
    NodeRestartedBeforeTheAnswer,
    NodeRestartedAfterTheAnswer
  };
  struct Case {
    const char* what;
    Cut cut;
    bool on_its_way;
  };
  const Case cases[] = {
      {"after signing", Cut::AfterSigning, false},
      {"after the record", Cut::AfterTheRecord, true},
      {"after the node took it", Cut::AfterTheNodeTookIt, true},
      {"the node restarted before the answer was recorded", Cut::NodeRestartedBeforeTheAnswer,
       true},
      {"recorded, then the node restarted", Cut::NodeRestartedAfterTheAnswer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!core.session().wallet_open()) {
      ASSERT_TRUE(core.session().unlock(kPassword));
    }
    m.sync_wallet();
    const std::uint64_t before = spendable();
    const std::size_t holds_before = held_spends();
    ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
    Transaction tx = held_transaction();
    const std::uint64_t coin = coin_amount(tx.inputs.at(0).prevout);
    ASSERT_EQ(tx.inputs.size(), 1u);
    switch (c.cut) {
      case Cut::AfterSigning:
        break;
      case Cut::AfterTheRecord:
        tx = record_held_as_sending();
        break;
      case Cut::AfterTheNodeTookIt:
      case Cut::NodeRestartedBeforeTheAnswer:
        tx = record_held_as_sending();
        ASSERT_TRUE(m.api->submit_transaction(tx));
        if (c.cut == Cut::NodeRestartedBeforeTheAnswer) forget_in_pool(tx);
        break;
      case Cut::NodeRestartedAfterTheAnswer: {
        ScriptedApprover approver({ScriptedAnswer::approve()});
        ASSERT_TRUE(core.sends().confirm_send(approver));
        forget_in_pool(tx);
        // The sync with the empty pool keeps it.
        m.sync_wallet();
        EXPECT_TRUE(in_history(app::hash_hex(tx.txid())));
        EXPECT_EQ(spendable(), before - coin);
        break;
      }
    }
    const std::string txid = app::hash_hex(tx.txid());
    core.session().lock_wallet();
    source->submitted.clear();
    ASSERT_TRUE(core.session().unlock(kPassword));
    m.sync_wallet();
    EXPECT_EQ(in_history(txid), c.on_its_way);
    EXPECT_EQ(in_pool(txid), c.on_its_way);
    EXPECT_EQ(held_spends(), holds_before + (c.on_its_way ? 1u : 0u));
    EXPECT_EQ(spendable(), c.on_its_way ? before - coin : before);
    if (c.on_its_way) {
      ASSERT_FALSE(source->submitted.empty());
      EXPECT_EQ(source->submitted.front(), tx.encode());
    } else {
      EXPECT_TRUE(source->submitted.empty());
    }
    if (!c.on_its_way) continue;

    // A second payment spends the other coin, never the first one's.
    ASSERT_TRUE(core.sends().prepare_send(finder_address(), "1", std::nullopt, {}));
    for (const TxInput& in : held_transaction().inputs)
      for (const TxInput& first : tx.inputs) EXPECT_NE(in.prevout, first.prevout);
    core.sends().cancel_send();

    m.mine_to_finder(1);
    m.sync_wallet();
    EXPECT_FALSE(in_pool(txid));
    EXPECT_TRUE(in_history(txid));
    EXPECT_EQ(held_spends(), holds_before + 1);  // counted for the day, as any payment
  }
}

// A payment on its way whose coin a confirmed transaction spent first
// (another spend of the same coin reached a miner while the node had
// forgotten the first): it fails, with one notice in the log, its spend
// and its other money given back.
TEST_F(SendsWatched, APaymentOnItsWayOutspentByAConfirmedOneFailsWithANotice) {
  ASSERT_TRUE(core.sends().prepare_send(finder_address(), "0.5", std::nullopt, {}));
  const Transaction first = held_transaction();
  const Transaction conflict = sign_elsewhere(first.inputs.at(0).prevout, kCoin);
  const std::uint64_t before = spendable();
  ScriptedApprover approver({ScriptedAnswer::approve()});
  ASSERT_TRUE(core.sends().confirm_send(approver));
  EXPECT_EQ(spendable(), before - 3 * kCoin);
  forget_in_pool(first);
  ASSERT_TRUE(m.api->submit_transaction(conflict));
  m.mine_to_finder(1);
  ASSERT_TRUE(core.chain_sync().sync());
  const std::string txid = app::hash_hex(first.txid());
  EXPECT_FALSE(in_history(txid));
  EXPECT_TRUE(in_history(app::hash_hex(conflict.txid())));
  EXPECT_EQ(held_spends(), 0u);
  // The coin the other payment spent is gone; the wallet's other coin and
  // the other payment's change are its money.
  EXPECT_EQ(spendable(), before - 3 * kCoin + (3 * kCoin - kCoin - 10'000));
  std::size_t notices = 0;
  for (const LogLine& line : core.app_log().lines())
    if (line.text.find("failed: another transaction spending the same money was confirmed") !=
        std::string::npos) {
      ++notices;
      EXPECT_NE(line.text.find(txid), std::string::npos) << line.text;
    }
  EXPECT_EQ(notices, 1u);
  // The user is told among the notices too, with the amount and the id.
  auto told = [&] {
    std::vector<Notice> out;
    for (const Notice& n : core.settings().notices())
      if (n.title == "SLVB payment failed") out.push_back(n);
    return out;
  };
  ASSERT_EQ(told().size(), 1u);
  EXPECT_EQ(told().front().kind, NoticeKind::security);
  EXPECT_NE(told().front().body.find("A payment of 0.5"), std::string::npos)
      << told().front().body;
  EXPECT_NE(told().front().body.find(txid), std::string::npos);
  EXPECT_EQ(told().front().title_phrase, notice_said("paymentFailed"));
  // The body's amount and id as the phrase's values, for the readers to say.
  const std::optional<Phrase> body = told().front().body_phrase;
  ASSERT_TRUE(body);
  EXPECT_EQ(body->key, notice_said("paymentFailedBody").key);
  ASSERT_EQ(body->values.size(), 2u);
  EXPECT_EQ(body->values[0].kind, PhraseValue::Kind::amount);
  EXPECT_EQ(body->values[0].coin, "SLVB");
  EXPECT_NE(told().front().body.find("A payment of " + body->values[0].text + " SLVB failed"), std::string::npos)
      << body->values[0].text;
  EXPECT_EQ(body->values[1], PhraseValue::of_text(txid));
  ASSERT_TRUE(core.chain_sync().sync());  // told once
  notices = 0;
  for (const LogLine& line : core.app_log().lines())
    if (line.text.find("failed: another transaction") != std::string::npos) ++notices;
  EXPECT_EQ(notices, 1u);
  EXPECT_EQ(told().size(), 1u);
  // The next unlock offers nothing again.
  core.session().lock_wallet();
  source->submitted.clear();
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_TRUE(source->submitted.empty());
}

// Locks the wallet while the approval is open, then approves.
class LockThenApprove final : public Approver {
 public:
  explicit LockThenApprove(AppCore& core) : core_(core) {}
  MessageOr<bool> approve(const ApprovalRequest&) override {
    core_.session().lock_wallet();
    return true;
  }

 private:
  AppCore& core_;
};

// A scheduled payment whose confirm a lock overtook: in its approval, or
// in its submit with the network refusing it, it was not sent and is back
// on its schedule at the next unlock, ready, nothing held against the
// limits, also when the program quit before that unlock, and a refusal
// the locked page never showed is told as a notice; one the network took
// is sent and off the schedule.
TEST_F(SendsWatched, AScheduledPaymentALockOvertookIsBackOnItsScheduleAtTheNextUnlock) {
  enum class Cut { InTheApproval, InTheSubmitRefused, InTheSubmitTaken };
  struct Case {
    const char* what;
    Cut cut;
  };
  const Case cases[] = {
      {"locked in the approval", Cut::InTheApproval},
      {"locked in the submit, refused", Cut::InTheSubmitRefused},
      {"locked in the submit, taken", Cut::InTheSubmitTaken},
  };
  for (const Case& c : cases) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (restart ? ", unlocked after a restart" : ", unlocked in the same run"));
      if (!core.session().wallet_open()) {
        ASSERT_TRUE(core.session().unlock(kPassword));
      }
      const auto booked = book_ready();
      ASSERT_TRUE(booked);
      const std::size_t held_before = held_spends();
      auto preview = core.sends().prepare_scheduled(*booked);
      ASSERT_TRUE(preview) << preview.error();
      ASSERT_TRUE(core.activity().scheduled()->empty());
      source->submitted.clear();
      source->refusal.reset();
      if (c.cut == Cut::InTheSubmitRefused) source->refusal = "mempool is full";
      bool once = true;
      source->during_submit = [&] {
        if (std::exchange(once, false)) core.session().lock_wallet();
      };
      MessageOr<std::string> confirmed = std::string();
      if (c.cut == Cut::InTheApproval) {
        LockThenApprove approver(core);
        confirmed = core.sends().confirm_send(approver);
      } else {
        ScriptedApprover approver({ScriptedAnswer::approve()});
        confirmed = core.sends().confirm_send(approver);
      }
      source->during_submit = nullptr;
      source->refusal.reset();
      const bool sent = c.cut == Cut::InTheSubmitTaken;
      ASSERT_EQ(confirmed.has_value(), sent) << (confirmed ? *confirmed : confirmed.error().english());
      ASSERT_FALSE(core.session().wallet_open());
      EXPECT_EQ(source->submitted.size(), c.cut == Cut::InTheApproval ? 0u : 1u);
      source->submitted.clear();

      std::shared_ptr<AppCore> again;
      std::unique_ptr<WatchedSource> again_source;
      NodeApi* again_door = nullptr;
      if (restart) {
        again = AppCore::open_full_node(m.node, m.folder.wallet(), app_core_testing::fast_kdf(),
                                        app_core_testing::loopback_services(),
                                        AppClocks{&m.clock, &m.clock});
        again_door = SendsAccess::swap_chain_api(again->sends(), nullptr);
        again_source = std::make_unique<WatchedSource>(again_door);
        SendsAccess::swap_chain_api(again->sends(), again_source.get());
      }
      AppCore& next = restart ? *again : core;
      WatchedSource& next_source = restart ? *again_source : *source;
      const auto told = [&] {
        const auto notices = next.settings().notices();
        return std::count_if(notices.begin(), notices.end(), [&](const Notice& n) {
          return n.title_phrase == notice_said("scheduledNotSent", {PhraseValue::of_text("SLVB")});
        });
      };
      const auto told_before = told();
      ASSERT_TRUE(next.session().unlock(kPassword));
      // The page that heard the network's refusal went to the lock screen:
      // a notice says it was not sent.
      EXPECT_EQ(told() - told_before, c.cut == Cut::InTheSubmitRefused ? 1 : 0)
          << "what the unlock said of the scheduled payment";
      auto listed = next.activity().scheduled();
      ASSERT_TRUE(listed) << listed.error();
      auto held = next.session().with_open([](Wallet& w) -> Result<std::size_t, std::string> {
        auto st = wallet::safety_snapshot(w);
        if (!st) return fail(st.error().message());
        return st->spends.size();
      });
      ASSERT_TRUE(held) << held.error();
      if (sent) {
        EXPECT_TRUE(listed->empty()) << "a payment that went out is still scheduled";
        EXPECT_EQ(*held, held_before + 1);
      } else {
        ASSERT_EQ(listed->size(), 1u) << "the payment fell off its schedule";
        EXPECT_EQ((*listed)[0].id, *booked);
        EXPECT_TRUE((*listed)[0].ready);
        EXPECT_EQ(*held, held_before) << "its spend still held";
        // Not handed to the network at the unlock either: it was not sent.
        EXPECT_TRUE(next_source.submitted.empty());
        EXPECT_EQ(pool_size(), 0u);
        ASSERT_TRUE(next.sends().cancel_scheduled(*booked));
      }
      if (restart) {
        again->session().lock_wallet();
        SendsAccess::swap_chain_api(again->sends(), again_door);
        again.reset();
      }
      if (!core.session().wallet_open()) {
        ASSERT_TRUE(core.session().unlock(kPassword));
      }
      if (sent) {
        m.mine_to_finder(1);
        m.sync_wallet();
      }
    }
  }
}

// A payment prepared, and the program killed before its confirm went on (a
// second core opens the same folder; the first never closes). Killed before
// the confirm recorded it as sending, nothing was handed to the network: at
// the next open its hold no longer counts and a scheduled one is back on its
// schedule, ready. Killed once recorded, it goes at the next open: its hold
// stays and it is not put back.
struct KilledCase {
  const char* what;
  bool scheduled;
  bool recorded;
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.what; }

class SendsKilled : public SendsWatched, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(SendsKilled, APaymentWhoseProgramDiedBeforeItsConfirmIsSettledAtTheNextOpen) {
  const KilledCase& c = GetParam();
  std::optional<std::uint64_t> booked_id;
  if (c.scheduled) {
    booked_id = book_ready();
    ASSERT_TRUE(booked_id);
  }
  const std::size_t held_before = held_spends();
  auto preview = c.scheduled ? core.sends().prepare_scheduled(*booked_id)
                             : core.sends().prepare_send(finder_address(), "1", std::nullopt, {});
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(held_spends(), held_before + 1);
  if (c.recorded) (void)record_held_as_sending();
  source->submitted.clear();

  // The program dies here: the first core is never locked nor closed.
  auto again = AppCore::open_full_node(m.node, m.folder.wallet(), app_core_testing::fast_kdf(),
                                       app_core_testing::loopback_services(),
                                       AppClocks{&m.clock, &m.clock});
  NodeApi* again_door = SendsAccess::swap_chain_api(again->sends(), nullptr);
  auto again_source = std::make_unique<WatchedSource>(again_door);
  SendsAccess::swap_chain_api(again->sends(), again_source.get());
  ASSERT_TRUE(again->session().unlock(kPassword));
  auto listed = again->activity().scheduled();
  ASSERT_TRUE(listed) << listed.error();
  auto held = again->session().with_open([](Wallet& w) -> Result<std::size_t, std::string> {
    auto st = wallet::safety_snapshot(w);
    if (!st) return fail(st.error().message());
    return st->spends.size();
  });
  ASSERT_TRUE(held) << held.error();
  EXPECT_TRUE(source->submitted.empty());
  if (c.recorded) {
    // Sent again with the same bytes: it went, so it counts and stays off
    // any schedule.
    EXPECT_EQ(again_source->submitted.size(), 1u);
    EXPECT_EQ(pool_size(), 1u);
    EXPECT_EQ(*held, held_before + 1) << "the hold of a payment that went was given back";
    EXPECT_TRUE(listed->empty()) << "a scheduled payment that went is back on its schedule";
  } else {
    EXPECT_TRUE(again_source->submitted.empty());
    EXPECT_EQ(pool_size(), 0u);
    EXPECT_EQ(*held, held_before) << "the hold of a payment that never went out still counts";
    if (c.scheduled) {
      ASSERT_EQ(listed->size(), 1u) << "the scheduled payment fell off its schedule";
      EXPECT_EQ((*listed)[0].id, *booked_id);
      EXPECT_TRUE((*listed)[0].ready);
    } else {
      EXPECT_TRUE(listed->empty());
    }
  }
  // Settled once: a later open finds nothing more to give back.
  again->session().lock_wallet();
  ASSERT_TRUE(again->session().unlock(kPassword));
  auto held_later = again->session().with_open([](Wallet& w) -> Result<std::size_t, std::string> {
    auto st = wallet::safety_snapshot(w);
    if (!st) return fail(st.error().message());
    return st->spends.size();
  });
  ASSERT_TRUE(held_later) << held_later.error();
  EXPECT_EQ(*held_later, *held);
  again->session().lock_wallet();
  SendsAccess::swap_chain_api(again->sends(), again_door);
  again.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, SendsKilled,
    ::testing::Values(KilledCase{"ScheduledPrepared", true, false},
                      KilledCase{"PlainPrepared", false, false},
                      KilledCase{"ScheduledRecorded", true, true},
                      KilledCase{"PlainRecorded", false, true}),
    [](const ::testing::TestParamInfo<KilledCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace solvenby
