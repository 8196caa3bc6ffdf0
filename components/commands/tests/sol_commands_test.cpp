// The Solana commands through the dispatcher over a light-mode app core on
// regtest whose Solana state is open over a scripted own node: the settings
// record read with its default, the status and history answered while
// locked or off, the approval lent by the shell (none: not built), a
// declined approval that keeps the payment until cancel, a second
// confirmation while the first is with the user, and the app core's
// sentences passed back unchanged.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "app_core/coins/sol/tests/sol_pay_fixture.h"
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
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of Reply.
// It prints outcome and text only: two replies that differ just in their phrase look the same in a
// failure message.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using contract::Reply;
using namespace app::sol_pay_testing;

class SolCommands : public SolPayments {
 protected:
  // No approver is lent here, so confirm_sol_send is refused until a test sets services.approver
  // itself.
  SolCommands() {
    services.network_name = "regtest";
    services.core.register_core(lc.core);
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return commands_testing::call_command(dispatcher, name, args);
  }
  static Reply failure(std::string_view text) { return Reply::failure(std::string(text)); }
  // A reply's outcome and sentence, its phrase (checked on its own) left out.
  static Reply sentence(Reply r) {
    // The reply is taken by value, so the caller's own copy keeps its phrase and can still be
    // checked for it afterwards.
    r.phrase.reset();
    return r;
  }

  ScriptedApprover approver;
  CommandServices services;
  CommandPool pool;
  // Built from services and pool, so it is declared after them; members are destroyed in reverse,
  // which takes the dispatcher down first.
  Dispatcher dispatcher{services, pool};
};

TEST_F(SolCommands, SettingsReadTheirDefaultAndRefuseAWrongKind) {
  EXPECT_EQ(call("sol_settings"), Reply::success(R"({"enabled":false})"));
  // An empty record reaches the app core as off; SOLVENBY_SOL keeps it on.
  EXPECT_EQ(call("set_sol_settings", R"({"settings":{}})"), Reply::success(R"({"enabled":false})"));
  EXPECT_TRUE(sol().is_open());
  // The unknown key "other" does not fail the call and is absent from the record that comes back.
  EXPECT_EQ(call("set_sol_settings", R"({"settings":{"enabled":true,"other":1}})"),
            Reply::success(R"({"enabled":true})"));
  EXPECT_EQ(call("sol_settings"), Reply::success(R"({"enabled":true})"));
  // A string where a boolean belongs is refused by argument checking. Only the start of the
  // sentence is compared, leaving the rest of its wording free to change.
  const Reply wrong = call("set_sol_settings", R"({"settings":{"enabled":"yes"}})");
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(wrong.text.starts_with("invalid args `settings` for command `set_sol_settings`")) << wrong.text;
}

TEST_F(SolCommands, StatusAndHistoryAnswerWhileLockedOrOff) {
  EXPECT_EQ(call("sol_history", R"({"limit":0})"),
            Reply::success(R"({"items":[],"sync":"starting","sync_words":"Asking Solana servers for your history)"
                           "\u2026"
                           R"(","sync_phrase":{"key":"coins.line.askingHistory","values":{"1":"Solana"}},)"
                           R"("incomplete":true,"notes":[],"note_phrases":[]})"));
  lc.core->session().lock_wallet();
  const Reply locked = call("sol_status");
  ASSERT_TRUE(locked.ok()) << locked.text;
  EXPECT_NE(locked.text.find(R"("sync_words":"SOL opens when this wallet is unlocked.")"), std::string::npos)
      << locked.text;
  // Clears the override that held SOL on. This test never stored a settings record, so the default
  // of off now applies, with the wallet still locked.
  sol_on.set(std::nullopt);
  const Reply off = call("sol_history", R"({"limit":5})");
  ASSERT_TRUE(off.ok()) << off.text;
  EXPECT_NE(off.text.find(R"("sync_words":"SOL is off.")"), std::string::npos) << off.text;
  // Cancelling with no payment held still succeeds, even while locked and off.
  EXPECT_EQ(call("cancel_sol_send"), Reply::success("null"));
  EXPECT_EQ(sentence(call("sol_scheduled")), failure(contract::english_of("refusals.walletLocked")));
  // With SOL off and the wallet locked, the refusal names SOL being off; the malformed address "x"
  // is not what gets reported.
  EXPECT_EQ(sentence(call("prepare_sol_send", R"({"address":"x","amount":"1"})")), failure("SOL is off. Turn on Advanced mode in Settings, then switch SOL on under Coins."));
}

TEST_F(SolCommands, ConfirmNeedsTheLentApprovalAndADeclineKeepsThePayment) {
  check_balance();
  EXPECT_EQ(sentence(call("prepare_sol_send", R"({"address":")" + stranger() + R"(","amount":"0"})")),
            failure("Enter the amount in SOL as a number, for example 0.5."));
  const Reply preview = call("prepare_sol_send", R"({"address":")" + stranger() + R"(","amount":"0.5"})");
  ASSERT_TRUE(preview.ok()) << preview.text;
  // The total is amount plus fee: 0.5 + 0.000005 = 0.500005.
  EXPECT_TRUE(preview.text.starts_with(R"({"address":")" + stranger() +
                                       R"(","amount":"0.5","fee":"0.000005","total":"0.500005")"))
      << preview.text;
  // The missing approver does not use up the prepared payment, since the next confirm gets as far
  // as asking for approval.
  EXPECT_EQ(sentence(call("confirm_sol_send")), failure(kNotBuilt));
  services.approver = &approver;
  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(sentence(call("confirm_sol_send")), failure(contract::english_of("refusals.sendNotApproved")));
  EXPECT_TRUE(holds());
  EXPECT_EQ(call("cancel_sol_send"), Reply::success("null"));
  EXPECT_FALSE(holds());
  // Kept whole because both its sentence and its phrase are checked.
  const Reply none = call("confirm_sol_send");
  EXPECT_EQ(sentence(none), failure("There is no SOL payment waiting to be confirmed."));
  EXPECT_EQ(none.failure_phrase(), Phrase("refusals.nothingToConfirm", {PhraseValue::of_text("SOL")}));
  EXPECT_EQ(call("sol_scheduled"), Reply::success("[]"));
  const Reply scheduled = call("schedule_sol_send", R"({"address":")" + stranger() + R"(","amount":"3"})");
  ASSERT_TRUE(scheduled.ok()) << scheduled.text;
  EXPECT_NE(scheduled.text.find(R"("amount":"3","ready_at":1800086400,"ready":false)"), std::string::npos)
      << scheduled.text;
  // An id that was not handed out by the schedule call above; only the refusal matters here, not
  // its wording.
  EXPECT_EQ(call("prepare_scheduled_sol_send", R"({"id":424242})").ok(), false);
  const Reply receive = call("sol_receive");
  ASSERT_TRUE(receive.ok()) << receive.text;
  EXPECT_TRUE(receive.text.starts_with(R"({"address":")" + own + R"(")")) << receive.text;
}

TEST_F(SolCommands, ASecondConfirmWhileTheFirstIsWithTheUserGetsTheGatesRefusal) {
  check_balance();
  ASSERT_TRUE(call("prepare_sol_send", R"({"address":")" + stranger() + R"(","amount":"0.5"})").ok());
  services.approver = &approver;
  approver.push(ScriptedAnswer::approve().held());
  std::optional<Reply> first;
  // The held approval blocks this call until release(), so it needs its own thread. That thread
  // writes first, which is therefore read only after join().
  std::thread asking([&] { first = call("confirm_sol_send"); });
  // Without this wait the second confirm could reach the approver first and take the single
  // scripted answer.
  approver.wait_until_held();
  // EXPECT rather than ASSERT: an early return here would destroy a thread that is still joinable,
  // which terminates the program.
  EXPECT_EQ(sentence(call("confirm_sol_send")), failure(contract::english_of("refusals.approvalOpen")));
  // Has to come before join(), or both threads would wait on each other forever.
  approver.release();
  asking.join();
  ASSERT_TRUE(first && first->ok()) << (first ? first->text : "no reply");
  // Two confirms, one transaction: the refused call sent nothing.
  EXPECT_EQ(node.sent().size(), 1u);
}

}  // namespace
}  // namespace solvenby::commands
