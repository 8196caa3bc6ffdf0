// The Bitcoin and Litecoin commands through the dispatcher over a
// light-mode app core on regtest: the settings, status, progress,
// receiving, history and scheduled-send rows answered by the twin coin
// wallets, arguments handed over as the page sent them; and the payment
// rows over funded coin wallets with scripted chain clients and a scripted
// approver lent to the confirms and speed-ups.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "btc/primitives/transaction.h"
#include "commands/testing/call_command.h"
#include "commands/command_names.h"
#include "commands/command_pool.h"
#include "commands/command_request.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "contract/catalog.h"
#include "contract/envelope.h"
#include "contract/payload.h"
#include "contract/reply.h"

namespace solvenby::contract {
// Checks coin commands by name and JSON text against the exact reply text, so key order and
// spacing in the expected JSON count. BtcLtcCommands wires a core, services, pool and dispatcher
// together with the coins off, and BtcLtcPayments builds on it by switching both coins on before
// the wallet is restored. In the payment tests a command runs through the dispatcher to the core,
// which asks the approver and hands the transaction to a chain client. The shared PayScript
// records what was broadcast, and the tests compare that record with the replies. Answers must be
// pushed to the approver before the command that asks for them, and time moves only when a test
// moves the clock.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PayChain;
using app_core_testing::PayScript;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using app_core_testing::SentBook;
using app::TwinCoin;
using contract::Reply;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
// Twelve words with a valid checksum, a well-known test phrase, so the restore accepts them and
// the wallet is the same in every run.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::string_view kNotBuilt = "This isn't built into this version yet.";
// Taken from the catalog at run time, so this expectation follows a change of wording there, while
// the sentences spelled out around it have to be edited by hand. It is only a view, so the
// catalog's text has to outlive the tests.
const std::string_view kNotApproved = contract::english_of("refusals.sendNotApproved");
constexpr std::string_view kBtcOff = "Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.";
constexpr std::string_view kLtcOff = "Litecoin is off. Turn on Advanced mode in Settings, then switch Litecoin on under Coins.";
// The answer of the wallet-bound rows both before a wallet exists and after one is locked.
constexpr std::string_view kLocked = "The wallet is locked. Enter your password to open it.";

// GoogleTest builds a new fixture for each test, so settings, payments and the clock do not carry
// over. Environment variables belong to the whole process and do carry over, which is why the
// constructor clears them.
class BtcLtcCommands : public ::testing::Test {
 protected:
  BtcLtcCommands() {
    // Clears what the shell or an earlier test may have set. In the derived fixture this body runs
    // first and the variables are set afterwards, so the two do not undo each other.
    for (const char* n : {"SOLVENBY_BTC", "SOLVENBY_LTC"}) ::unsetenv(n);
    services.network_name = "regtest";
    services.core.register_core(l.core);
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return commands_testing::call_command(dispatcher, name, args);
  }
  // ASSERT_TRUE works only in a function that returns void, and a failure leaves this helper, not
  // the test that called it.
  void restore() { ASSERT_TRUE(l.core->session().restore_wallet(kPassword, kWords)); }
  static Reply failure(std::string_view text) { return Reply::failure(std::string(text)); }
  // A reply's outcome and sentence, its phrase (checked on its own) left out.
  static Reply sentence(Reply r) {
    r.phrase.reset();
    return r;
  }

  // Members are built in this order and destroyed in reverse, so the pins are in place before the
  // core starts and stay until it is gone.
  PinEnv pins;
  LightCore l;
  CommandServices services;
  CommandPool pool;
  // Takes services and pool at construction, so both must be declared above it. Later changes to
  // services still show: the payment fixture sets the approver after this is built, and one test
  // takes it away again.
  Dispatcher dispatcher{services, pool};
};

TEST_F(BtcLtcCommands, AnOffCoinAnswersItsRecordsAndItsSentence) {
  restore();
  EXPECT_EQ(call("btc_settings"), Reply::success(R"({"enabled":false,"keep_in_tray":false})"));
  EXPECT_EQ(call("ltc_settings"), Reply::success(R"({"enabled":false})"));
  EXPECT_EQ(call("btc_status"),
            Reply::success(R"({"available":true,"enabled":false,"running":false,"spendable":"0",)"
                           R"("not_spendable_yet":"0","incoming":"0","change":"0","maturing":"0","confirming":"0",)"
                           R"("confirming_words":"","confirming_phrase":null,"confirmations_needed":0,"tip_height":0,)"
                           R"("sync":"off","sync_words":"Bitcoin is off.",)"
                           R"("sync_phrase":{"key":"coins.line.off","values":{"1":"Bitcoin"}},"restoring":null,"price_usd":null,"price_fresh":false,)"
                           R"("network":"regtest"})"));
  // Only the part that names the coin is compared here; the full record is spelled out once, for
  // Bitcoin above.
  const Reply ltc = call("ltc_status");
  ASSERT_TRUE(ltc.ok()) << ltc.text;
  EXPECT_NE(ltc.text.find(R"("sync":"off","sync_words":"Litecoin is off.")"), std::string::npos) << ltc.text;
  EXPECT_EQ(call("btc_getting_ready"), Reply::success("null"));
  EXPECT_EQ(sentence(call("btc_receive")), failure(kBtcOff));
  EXPECT_EQ(sentence(call("ltc_receive")), failure(kLtcOff));
  // An off coin is refused whatever the limit: 10 here and 0 on the next line get the same kind of
  // sentence.
  EXPECT_EQ(sentence(call("btc_history", R"({"limit":10})")), failure(kBtcOff));
  EXPECT_EQ(sentence(call("ltc_history", R"({"limit":0})")), failure(kLtcOff));
  // The lists need only the wallet, not the coin.
  EXPECT_EQ(call("btc_scheduled"), Reply::success("[]"));
  EXPECT_EQ(call("ltc_scheduled"), Reply::success("[]"));
  // The list was just shown to be empty, so 7 can match nothing, and the answer concerns the id
  // and not the switched-off coin.
  EXPECT_EQ(sentence(call("cancel_btc_scheduled", R"({"id":7})")), failure("That scheduled payment was not found."));
}

// No restore() here: the core has no wallet at all. The lists call that locked, while the settings
// switches ask for a wallet to be created or restored.
TEST_F(BtcLtcCommands, TheWalletsListsAndSwitchesWaitForAWallet) {
  EXPECT_EQ(sentence(call("btc_scheduled")), failure(kLocked));
  EXPECT_EQ(sentence(call("ltc_scheduled")), failure(kLocked));
  EXPECT_EQ(sentence(call("cancel_btc_scheduled", R"({"id":1})")), failure(kLocked));
  // Unlike the lists, this row has an answer without a wallet: null, the same as with a wallet and
  // the coin off.
  EXPECT_EQ(call("btc_getting_ready"), Reply::success("null"));
  // An empty settings object is both switches off, a missing password none.
  const Reply no_wallet = call("set_btc_settings", R"({"settings":{}})");
  EXPECT_EQ(sentence(no_wallet), failure("Create or restore a wallet first."));
  EXPECT_EQ(no_wallet.failure_phrase(), Phrase("refusals.createWalletFirst"));
  EXPECT_EQ(sentence(call("set_ltc_settings", R"({"settings":{"enabled":true},"password":null})")),
            failure("Create or restore a wallet first."));
}

TEST_F(BtcLtcCommands, SettingsGoThroughAndComeBackAsSaved) {
  restore();
  // A key left out of the settings reads as false: only keep_in_tray is sent, and enabled comes
  // back false.
  EXPECT_EQ(call("set_btc_settings", R"({"settings":{"keep_in_tray":true}})"),
            Reply::success(R"({"enabled":false,"keep_in_tray":true})"));
  EXPECT_EQ(call("btc_settings"), Reply::success(R"({"enabled":false,"keep_in_tray":true})"));
  // The coin is off and stays off, and the wrong password does not get the call refused.
  EXPECT_EQ(call("set_ltc_settings", R"({"settings":{"enabled":false},"password":"wrong"})"),
            Reply::success(R"({"enabled":false})"));
  // A settings record that does not read fails in the frame, before the
  // password is looked at.
  EXPECT_EQ(call("set_btc_settings", R"({"settings":{"enabled":"yes"},"password":7})").ok(), false);
  // Both arguments have the wrong type, yet the message names `settings`, which shows that it is
  // read before `password`.
  const Reply bad = call("set_btc_settings", R"({"settings":{"enabled":"yes"},"password":7})");
  EXPECT_TRUE(bad.text.starts_with("invalid args `settings` for command `set_btc_settings`: ")) << bad.text;
  // The refused call must leave the stored record as it was, with keep_in_tray still true from the
  // first call.
  EXPECT_EQ(call("btc_settings"), Reply::success(R"({"enabled":false,"keep_in_tray":true})"));
}

// Both coins on, their wallets funded and priced ($50,000 a coin), their
// chain clients scripted, and the scripted approver lent to the commands.
class BtcLtcPayments : public BtcLtcCommands {
 protected:
  BtcLtcPayments() {
    for (const char* n : {"SOLVENBY_BTC", "SOLVENBY_LTC"}) ::setenv(n, "1", 1);
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      // The coin's enum value is the array index, so the two values must be 0 and 1. The lambda
      // copies the shared pointer, so every client made for a coin writes to the one script that
      // the test reads.
      auto s = scripts[static_cast<int>(coin)];
      l.core->coins().twins().set_client_maker(coin, [coin, s]() -> Result<std::unique_ptr<app::CoinChain>, std::string> {
        return std::unique_ptr<app::CoinChain>(std::make_unique<PayChain>(coin, s));
      });
    }
    // Set here, along with the client makers, so that they are in place before SetUp restores the
    // wallet and the coins open.
    l.core->coins().twins().set_swap_view(book);
    services.approver = &approver;
  }
  ~BtcLtcPayments() override {
    // The variables would otherwise stay set for whatever test runs next in the same process.
    for (const char* n : {"SOLVENBY_BTC", "SOLVENBY_LTC"}) ::unsetenv(n);
  }
  void SetUp() override {
    restore();
    // Stops the test here if the restore failed or a coin did not open, before prices and funds
    // are put into wallets that are not there.
    ASSERT_TRUE(l.core->coins().twins().is_open(TwinCoin::bitcoin));
    ASSERT_TRUE(l.core->coins().twins().is_open(TwinCoin::litecoin));
    // The price is in millionths of a dollar: 50'000'000'000 / 1'000'000 = $50,000. It is stamped
    // with the test clock's time, so a test that moves the clock far ahead has to price again.
    auto priced = app_core_testing::price_twins(*l.core, l.clock.unix_seconds(), 50'000'000'000);
    ASSERT_TRUE(priced) << priced.error();
    // Two fundings for each coin, tagged 1 and 2 for Bitcoin and 11 and 12 for Litecoin, so no tag
    // is used twice.
    for (std::uint8_t tag = 1; tag <= 2; ++tag) {
      app_core_testing::fund_coin_wallet(l.core->coins().twins(), TwinCoin::bitcoin, 2'000'000, tag);
      app_core_testing::fund_coin_wallet(l.core->coins().twins(), TwinCoin::litecoin, 2'000'000,
                                         static_cast<std::uint8_t>(tag + 10));
    }
  }

  PayScript& script(TwinCoin coin) { return *scripts[static_cast<int>(coin)]; }
  // The JSON text of the id of the coin's broadcast number `i`.
  std::string sent_id(TwinCoin coin, std::size_t i) {
    const auto& b = script(coin).broadcasts;
    // A missing broadcast gives text that matches no id, so the comparison fails with a readable
    // message instead of reading past the end.
    if (i >= b.size()) return "(no broadcast)";
    return "\"" + btc::display_hex(b[i].txid()) + "\"";
  }
  static std::string to(TwinCoin coin, std::uint8_t tag = 9) { return app_core_testing::stranger_address(coin, tag); }
  // Demands success as well, so a refusal that happens to contain the text does not count as a
  // match.
  static bool has(const Reply& r, std::string_view part) { return r.ok() && r.text.find(part) != std::string::npos; }
  // Past the approval gate's pause after a decline.
  void after_pause() { l.clock.advance(10min); }

  // Indexed by TwinCoin and held by shared pointer, since the chain clients made in the
  // constructor hold them too.
  std::shared_ptr<PayScript> scripts[2] = {std::make_shared<PayScript>(), std::make_shared<PayScript>()};
  std::shared_ptr<SentBook> book = std::make_shared<SentBook>();
  ScriptedApprover approver;
};

TEST_F(BtcLtcPayments, APreparedPaymentIsDeclinedThenConfirmedOnce) {
  const std::string btc_to = to(TwinCoin::bitcoin);
  const Reply preview = call("prepare_btc_send", R"({"address":")" + btc_to + R"(","amount":"0.001"})");
  EXPECT_TRUE(has(preview, R"({"address":")" + btc_to + R"(","amount":"0.001","fee":")")) << preview.text;
  // No fee was passed in, so the 4 is the rate the wallet chose itself. The address is a
  // stranger's, hence new_recipient.
  EXPECT_TRUE(has(preview, R"("new_recipient":true,"needs_wait":false,"fee_per_vbyte":4,"high_fee":false,)"))
      << preview.text;

  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(sentence(call("confirm_btc_send")), failure(kNotApproved));
  // Declining must stop the payment before it reaches the chain. It does not drop the prepared
  // payment: the confirm further down succeeds without a second prepare.
  EXPECT_TRUE(script(TwinCoin::bitcoin).broadcasts.empty());

  after_pause();
  approver.push(ScriptedAnswer::approve());
  const Reply sent = call("confirm_btc_send");
  EXPECT_EQ(sent, Reply::success(sent_id(TwinCoin::bitcoin, 0)));
  // Two requests were shown, the declined one at index 0 and the approved one at index 1.
  ASSERT_EQ(approver.shown().size(), 2u);
  EXPECT_EQ(approver.shown()[1].title, "Approve this Bitcoin payment");
  // Sent once: the next confirm asks nothing.
  EXPECT_EQ(sentence(call("confirm_btc_send")), failure("There is no Bitcoin payment waiting to be confirmed."));
  EXPECT_EQ(approver.shown().size(), 2u);
}

TEST_F(BtcLtcPayments, ACancelledPaymentIsGoneAndTheFeeGoesOnAsGiven) {
  const std::string ltc_to = to(TwinCoin::litecoin);
  const Reply preview =
      call("prepare_ltc_send", R"({"address":")" + ltc_to + R"(","amount":"0.001","feePerVbyte":2})");
  EXPECT_TRUE(has(preview, R"("fee_per_vbyte":2,)")) << preview.text;
  EXPECT_EQ(call("cancel_ltc_send"), Reply::success("null"));
  EXPECT_EQ(sentence(call("confirm_ltc_send")), failure("There is no Litecoin payment waiting to be confirmed."));
  EXPECT_EQ(call("cancel_btc_send"), Reply::success("null"));  // none pending: nothing to do

  // A fee out of range is the app core's refusal, also one too large for
  // a signed number: it never wraps round into a valid rate.
  for (const char* fee : {"0", "1001", "9223372036854775809", "18446744073709551615"}) {
    EXPECT_EQ(sentence(call("prepare_btc_send",
                   R"({"address":")" + to(TwinCoin::bitcoin) + R"(","amount":"0.001","feePerVbyte":)" + fee + "}")),
              failure("The fee must be between 1 and 1000 sat/vB."))
        << fee;
  }
  // A null fee counts as no fee given, so the refusal is about the zero amount and not about the
  // rate.
  EXPECT_EQ(sentence(call("prepare_ltc_send", R"({"address":")" + ltc_to + R"(","amount":"0","feePerVbyte":null})")),
            failure("Enter the amount in LTC as a number, for example 0.001."));
  EXPECT_TRUE(script(TwinCoin::litecoin).broadcasts.empty());
  // Neither the refused prepares nor the confirm with nothing pending may put a request in front
  // of the user.
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(BtcLtcPayments, ASentPaymentIsSpedUpOnceApproved) {
  ASSERT_TRUE(call("prepare_btc_send", R"({"address":")" + to(TwinCoin::bitcoin) + R"(","amount":"0.001"})").ok());
  approver.push(ScriptedAnswer::approve());
  const Reply first = call("confirm_btc_send");
  ASSERT_EQ(first, Reply::success(sent_id(TwinCoin::bitcoin, 0)));
  // The reply is a JSON string, so the first and last characters are its quotes: a 66-character
  // text leaves the 64-character id.
  const std::string txid = first.text.substr(1, first.text.size() - 2);

  // Refused in the page's words, each naming its coin.
  const Reply not_an_id = call("speed_up_btc_send", R"({"txid":"xyz"})");
  EXPECT_EQ(sentence(not_an_id), failure("That isn't a Bitcoin transaction id."));
  EXPECT_EQ(not_an_id.failure_phrase(), Phrase("refusals.notACoinTxid", {PhraseValue::of_text("Bitcoin")}));
  // Sixty-four hex digits are a well-formed id, so this gets past the format check that stopped
  // "xyz" and fails on the lookup of sent payments.
  const Reply not_sent = call("speed_up_ltc_send", R"({"txid":")" + std::string(64, 'a') + R"("})");
  EXPECT_EQ(sentence(not_sent), failure("This wallet has no record of sending that Litecoin payment, so it can't speed it up."));
  EXPECT_EQ(not_sent.failure_phrase(), Phrase("refusals.noSendRecordOf", {PhraseValue::of_text("Litecoin")}));
  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(sentence(call("speed_up_btc_send", R"({"txid":")" + txid + R"("})")), failure(kNotApproved));
  // Still just the original payment: the declined speed-up sent nothing.
  EXPECT_EQ(script(TwinCoin::bitcoin).broadcasts.size(), 1u);

  after_pause();
  approver.push(ScriptedAnswer::approve());
  const Reply faster = call("speed_up_btc_send", R"({"txid":")" + txid + R"("})");
  EXPECT_EQ(faster, Reply::success(sent_id(TwinCoin::bitcoin, 1)));
  // The faster payment is a new transaction with its own id, broadcast second, so the reply must
  // not repeat the first id.
  EXPECT_NE(faster, first);
  EXPECT_EQ(approver.shown().back().title, "Speed up this Bitcoin payment");
  // All three pushed answers, approve, decline and approve, have been used up.
  EXPECT_EQ(approver.answers_left(), 0u);
}

TEST_F(BtcLtcPayments, AScheduledPaymentIsPreparedOnceItsDayHasCome) {
  const std::string btc_to = to(TwinCoin::bitcoin, 30);
  // The whole daily limit in dollars, before anything is scheduled. The payment below is worth
  // 0.006 x $50,000 = $300 of it.
  EXPECT_EQ(call("btc_left_today"), Reply::success(R"("1000.00")"));
  // The spaces around the amount are deliberate: the reply must give it back trimmed, as 0.006.
  const Reply scheduled = call("schedule_btc_send", R"({"address":")" + btc_to + R"(","amount":" 0.006 "})");
  // One day of 86,400 seconds after scheduling. Reading the clock after the call is exact because
  // the test clock has not moved in between.
  const std::uint64_t ready_at = l.clock.unix_seconds() + 86'400;
  EXPECT_TRUE(has(scheduled, R"(,"address":")" + btc_to + R"(","amount":"0.006","ready_at":)" +
                                 std::to_string(ready_at) + R"(,"ready":false,)"))
      << scheduled.text;
  const Reply listed = call("btc_scheduled");
  ASSERT_TRUE(has(listed, R"([{"id":)")) << listed.text;
  // The id starts after the 7 characters of [{"id": and runs to the first comma. For a text that
  // starts [{"id":12, the comma is at 9, so 9 - 7 = 2 characters are taken, giving 12.
  const std::string id = listed.text.substr(7, listed.text.find(',') - 7);
  EXPECT_TRUE(has(scheduled, R"({"id":)" + id + ",")) << scheduled.text;
  const Reply ltc = call("schedule_ltc_send", R"({"address":")" + to(TwinCoin::litecoin, 31) + R"(","amount":"0.001"})");
  EXPECT_TRUE(has(ltc, R"("amount":"0.001")")) << ltc.text;
  EXPECT_TRUE(has(call("ltc_scheduled"), R"("amount":"0.001")"));
  // Not ready yet: the wallet core's refusal.
  EXPECT_FALSE(call("prepare_scheduled_btc_send", R"({"id":)" + id + "}").ok());

  // Exactly the ready time, not a second later, so this also pins that the payment is ready at
  // that moment. The price is then set again, as the old one would be a day old.
  l.clock.set_unix_seconds(ready_at);
  ASSERT_TRUE(app_core_testing::price_twins(*l.core, ready_at, 50'000'000'000));
  const Reply preview = call("prepare_scheduled_btc_send", R"({"id":)" + id + "}");
  EXPECT_TRUE(has(preview, R"({"address":")" + btc_to + R"(","amount":"0.006",)")) << preview.text;
  // The day has already been waited out as a scheduled payment, so confirming must not ask for
  // another wait.
  EXPECT_TRUE(has(preview, R"("needs_wait":false,)")) << preview.text;
  approver.push(ScriptedAnswer::approve());
  const Reply sent = call("confirm_btc_send");
  EXPECT_EQ(sent, Reply::success(sent_id(TwinCoin::bitcoin, 0)));
  // Sending takes the payment off the schedule, so it cannot be prepared from there a second time.
  EXPECT_EQ(call("btc_scheduled"), Reply::success("[]"));
  // What is left today, as the app core counts it: the whole limit, as the
  // payment counted from when it was scheduled, a day ago, and not again
  // as it went.
  const Reply left = call("btc_left_today");
  const auto counted = l.core->coins().payments().btc_left_today();
  // The count is an optional inside a result, so both layers are checked before the double
  // dereference below.
  ASSERT_TRUE(counted && *counted);
  EXPECT_EQ(left, Reply::success("\"" + **counted + "\""));
  EXPECT_EQ(left, Reply::success(R"("1000.00")"));

  l.core->session().lock_wallet();
  EXPECT_EQ(sentence(call("btc_left_today")), failure(kLocked));
  // No Litecoin payment with id 1 has to exist: the lock is reported before the id is looked up.
  EXPECT_EQ(sentence(call("prepare_scheduled_ltc_send", R"({"id":1})")), failure(kLocked));
}

TEST_F(BtcLtcPayments, WithoutAnApproverTheAskingRowsAreNotBuilt) {
  services.approver = nullptr;
  // Preparing asks nobody, so it works without an approver, and the Bitcoin confirm below has a
  // real payment waiting.
  ASSERT_TRUE(call("prepare_btc_send", R"({"address":")" + to(TwinCoin::bitcoin) + R"(","amount":"0.001"})").ok());
  EXPECT_EQ(sentence(call("confirm_btc_send")), failure(kNotBuilt));
  // Nothing is prepared for Litecoin and "00" is no full transaction id, yet the answer is the
  // same: the missing approver is reported before the pending payment or the id is checked.
  EXPECT_EQ(sentence(call("confirm_ltc_send")), failure(kNotBuilt));
  EXPECT_EQ(sentence(call("speed_up_btc_send", R"({"txid":"00"})")), failure(kNotBuilt));
  EXPECT_EQ(sentence(call("speed_up_ltc_send", R"({"txid":"00"})")), failure(kNotBuilt));
  EXPECT_TRUE(script(TwinCoin::bitcoin).broadcasts.empty());
}

}  // namespace
}  // namespace solvenby::commands
