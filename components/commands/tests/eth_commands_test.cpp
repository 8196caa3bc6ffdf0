// The Ethereum commands through the dispatcher over a light-mode app core on
// regtest: the words the page sends read by the app core in the commands'
// order (asset, amount, speed, address; id, kind), the app core's sentences
// passed back unchanged, and the commands that never fail answering while
// the wallet is locked or ETH is off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "commands/testing/call_command.h"
#include "commands/command_names.h"
#include "commands/command_pool.h"
#include "commands/command_request.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "contract/envelope.h"
#include "contract/payload.h"
#include "contract/reply.h"

namespace solvenby::contract {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Reply.
// It doesn't print the phrase: two replies that differ only there look the same in a failure
// message.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using contract::Reply;

constexpr const char* kPassword = "correct horse battery";
// A valid BIP-39 phrase: the last word differs from the others because it carries the checksum, so
// changing one word alone can make the restore fail.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kOff = "ETH is off. Turn on Advanced mode in Settings, then switch ETH on under Coins.";
constexpr const char* kLocked = "The wallet is locked. Enter your password to open it.";

// Each test gets a fresh core with no wallet in it; a test that needs one calls restore() first.
// The environment variable is shared by the whole process, so the fixture saves it, clears it and
// puts it back.
class EthCommands : public ::testing::Test {
 protected:
  EthCommands() {
    const char* kept = std::getenv("SOLVENBY_ETH");
    // Copied into a string before the unsetenv below, since the pointer from getenv may not
    // outlive a change to the environment.
    kept_ = kept ? std::optional<std::string>(kept) : std::nullopt;
    ::unsetenv("SOLVENBY_ETH");
    services.network_name = "regtest";
    // The dispatcher member already exists when this body runs, so the name and the core reach it
    // through the services object it was given.
    services.core.register_core(l.core);
  }
  ~EthCommands() override {
    // An unset variable and one set to an empty string are restored differently, which is why the
    // saved value is an optional.
    if (kept_) {
      ::setenv("SOLVENBY_ETH", kept_->c_str(), 1);
    } else {
      ::unsetenv("SOLVENBY_ETH");
    }
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return commands_testing::call_command(dispatcher, name, args);
  }
  // ASSERT_TRUE returns only from this function: after a failed restore the test is marked failed
  // but its remaining lines still run.
  void restore() { ASSERT_TRUE(l.core->session().restore_wallet(kPassword, kWords)); }
  static Reply failure(std::string_view text) { return Reply::failure(std::string(text)); }
  // A reply's outcome and sentence, its phrase (checked on its own) left out.
  static Reply sentence(Reply r) {
    // Equality of replies takes in the phrase, and the expected value built by failure() has none.
    // The parameter is a copy, so a caller can still check failure_phrase() on its own reply
    // afterwards.
    r.phrase.reset();
    return r;
  }

  // Order matters: members are built from the top and destroyed from the bottom, so the dispatcher
  // goes before the pool and services it refers to, and the core outlives all three.
  PinEnv pins;
  LightCore l;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};

 private:
  std::optional<std::string> kept_;
};

TEST_F(EthCommands, LockedOrOffTheViewsStillAnswer) {
  EXPECT_EQ(call("eth_settings"), Reply::success(R"({"enabled":false})"));
  EXPECT_EQ(call("cancel_eth_send"), Reply::success("null"));
  EXPECT_EQ(call("cancel_eth_replace"), Reply::success("null"));
  const Reply status = call("eth_status");
  ASSERT_TRUE(status.ok()) << status.text;
  EXPECT_NE(status.text.find(R"("sync_words":"ETH is off.")"), std::string::npos) << status.text;
  EXPECT_EQ(call("eth_history", R"({"limit":0})"),
            Reply::success(R"({"items":[],"sync":"off","sync_words":"ETH is off.",)"
                           R"("sync_phrase":{"key":"coins.line.off","values":{"1":"ETH"}},"incomplete":false,)"
                           R"("notes":[],"note_phrases":[]})"));
  EXPECT_EQ(sentence(call("eth_scheduled")), failure(kLocked));
  // With no wallet open and ETH off, this command reports the switch first, while eth_scheduled
  // above reports the lock.
  EXPECT_EQ(sentence(call("eth_waiting")), failure(kOff));
  EXPECT_EQ(sentence(call("set_eth_settings", R"({"settings":{"enabled":true}})")), failure("Create or restore a wallet first."));
  ::setenv("SOLVENBY_ETH", "1", 1);
  // The same call now gets past the switch and stops at the lock. The core was built with the
  // variable unset, so the change is picked up while it runs.
  EXPECT_EQ(sentence(call("eth_waiting")), failure(kLocked));
}

TEST_F(EthCommands, TheAppCoreReadsTheWordsInTheCommandsOrder) {
  restore();
  // The address "x" is invalid too, but the switch is checked before the words are read.
  EXPECT_EQ(sentence(call("prepare_eth_send", R"({"asset":"eth","address":"x","amount":"1","speed":""})")), failure(kOff));
  ::setenv("SOLVENBY_ETH", "1", 1);
  const std::string addr = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  const std::string eth_amount = "Enter the amount in ETH as a number with at most 9 decimal places, for example 0.05.";
  const std::string usdc_amount =
      "Enter the amount in USDC as a number with at most 6 decimal places, for example 2.5.";
  // Each row is valid up to the word under test and bad after it, so the sentence shows which
  // check came first. 0.0000000001 has 10 decimals, over ETH's 9; 0.0000001 has 7, over USDC's 6
  // but fine for ETH, so the fourth row gets as far as the speed. Asset and speed are read in any
  // letter case.
  const struct {
    std::string args;
    std::string reply;
  } cases[] = {
      {R"({"asset":"doge","address":"x","amount":"x","speed":"x"})", "Choose ETH or USDC."},
      {R"({"asset":"eth","address":"x","amount":"0.0000000001","speed":"x"})", eth_amount},
      {R"({"asset":"uSdC","address":"x","amount":"0.0000001","speed":"x"})", usdc_amount},
      {R"({"asset":"ETH","address":"x","amount":"0.0000001","speed":"quick"})", "Choose a low, medium or high fee."},
      // Read, and then the state is not open: ETH was off at the restore.
      {R"({"asset":"usdc","address":")" + addr + R"(","amount":"1","speed":"FAST"})",
       "ETH opens when this wallet is unlocked."},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(call("prepare_eth_send", c.args)), failure(c.reply)) << c.args;
  // The address check refuses in the page's words.
  const struct {
    std::string address;
    const char* key;
  } addresses[] = {
      {"x", "refusals.ethAddressInvalid"},
      {"0x" + std::string(40, '0'), "refusals.ethAddressZero"},
  };
  // The ETH state is still not open here, yet the address is what gets refused, so that check
  // comes before the state's. The empty speed is accepted.
  for (const auto& c : addresses) {
    const Reply got =
        call("prepare_eth_send", R"({"asset":"eth","address":")" + c.address + R"(","amount":"1","speed":""})");
    ASSERT_FALSE(got.ok()) << c.address;
    EXPECT_EQ(got.failure_phrase(), Phrase(c.key)) << got.text;
  }

  const std::string digits(64, 'a');
  const struct {
    std::string args;
    std::string reply;
    // A well-formed id is a lowercase 0x and 64 digits: the rows try no prefix, 63 digits and 0X.
    // The kind must match exactly, so "Cancel" is refused although "uSdC" and "FAST" above are
    // read.
    const char* key;  // its phrase, which the page words
  } replaces[] = {
      {R"({"id":")" + digits + R"(","kind":"cancel","confirmHighFee":false})", "That isn't a payment's id.",
       "refusals.notAPaymentId"},
      {R"({"id":"0x)" + digits.substr(1) + R"(","kind":"cancel","confirmHighFee":false})",
       "That isn't a payment's id.", "refusals.notAPaymentId"},
      {R"({"id":"0x)" + digits + R"(","kind":"Cancel","confirmHighFee":true})", "Choose to speed it up or cancel it.",
       "refusals.chooseSpeedUpOrCancel"},
      {R"({"id":"0x)" + digits + R"(","kind":"speed-up","confirmHighFee":true})",
       "Choose to speed it up or cancel it.", "refusals.chooseSpeedUpOrCancel"},
      {R"({"id":"0X)" + digits + R"(","kind":"cancel","confirmHighFee":true})", "That isn't a payment's id.",
       "refusals.notAPaymentId"},
  };
  for (const auto& c : replaces) {
    const Reply got = call("prepare_eth_replace", c.args);
    EXPECT_EQ(sentence(got), failure(c.reply)) << c.args;
    EXPECT_EQ(got.failure_phrase(), Phrase(c.key)) << c.args;
  }
  EXPECT_EQ(sentence(call("prepare_scheduled_eth_send", R"({"id":3})")), failure("ETH opens when this wallet is unlocked."));
  // The lists answer empty in the same state in which preparing a scheduled send is refused.
  EXPECT_EQ(call("eth_scheduled"), Reply::success("[]"));
  EXPECT_EQ(call("eth_waiting"), Reply::success("[]"));
}

TEST_F(EthCommands, SettingsOpenTheStateAndTheSendNeedsACheckedBalance) {
  restore();
  // Settings without the enabled key leave ETH off, and the unknown key in the next call is
  // ignored.
  EXPECT_EQ(call("set_eth_settings", R"({"settings":{}})"), Reply::success(R"({"enabled":false})"));
  EXPECT_EQ(call("set_eth_settings", R"({"settings":{"enabled":true,"other":1}})"),
            Reply::success(R"({"enabled":true})"));
  // Asked again through the reading command, so the check doesn't rest on the setter's own reply.
  EXPECT_EQ(call("eth_settings"), Reply::success(R"({"enabled":true})"));
  // Open now, but no server has answered yet: refused in the page's words.
  const Reply unchecked = call(
      "prepare_eth_send",
      R"({"asset":"eth","address":"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed","amount":"0.05","speed":""})");
  EXPECT_EQ(sentence(unchecked), failure("Your ETH balance hasn't been checked by the servers yet, so nothing can be sent. Try "
                               "again in a moment."));
  // The phrase carries the asset's name as a value beside its key, so both must match.
  EXPECT_EQ(unchecked.failure_phrase(), Phrase("refusals.balanceNotChecked", {PhraseValue::of_text("ETH")}));
  // Without a lent approval dialog the confirms are not built here.
  EXPECT_EQ(sentence(call("confirm_eth_send")), failure(kNotBuilt));
  EXPECT_EQ(sentence(call("confirm_eth_replace")), failure(kNotBuilt));
  // The prepare above was refused, so nothing is waiting to be cancelled, and the answer is still
  // success.
  EXPECT_EQ(call("cancel_eth_send"), Reply::success("null"));
}

}  // namespace
}  // namespace solvenby::commands
