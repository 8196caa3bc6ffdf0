// The Monero commands through the dispatcher over a light-mode app core on
// regtest with Monero on: the default fee priority and a priority that is no
// word of the three, the save dialog closed without a file, the export's
// reply with and without its secrets, and the app core's sentences passed
// back unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app_core/coins/xmr/monero.h"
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
// Sends command names and JSON text through one dispatcher and compares the replies with literal
// text, which pins wording and key order as well as the outcome. The fixture opens no wallet, so
// tests that need one call its restore helper first. Some tests also reach past the commands into
// the app core, to plant a prepared priority or read the app log, and so see whether a command
// really did any work. The printer below makes a failed comparison show outcome and sentence.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using contract::Reply;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class MoneroCommands : public ::testing::Test {
 protected:
  MoneroCommands() {
    const char* kept = std::getenv("SOLVENBY_XMR");
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows. Null, meaning not set, stays distinct from set but empty.
    kept_ = kept ? std::optional<std::string>(kept) : std::nullopt;
    ::setenv("SOLVENBY_XMR", "1", 1);
    services.network_name = "regtest";
    services.core.register_core(l.core);
    services.choose_place = [this](std::string_view command, const ExportArguments& args) {
      asked.push_back(std::string(command) + (args.full ? " full" : " view-only"));
      return place;
    };
    // An empty node set leaves the Monero code no node to contact.
    l.core->coins().monero().set_node_source([](xmr::MoneroNetwork) { return xmr::MoneroNodeSet{}; });
  }
  ~MoneroCommands() override {
    // Puts the process environment back, so later tests in the same run see what was there before.
    if (kept_) {
      ::setenv("SOLVENBY_XMR", kept_->c_str(), 1);
    } else {
      ::unsetenv("SOLVENBY_XMR");
    }
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return commands_testing::call_command(dispatcher, name, args);
  }
  // The ASSERT macros need a void function and leave only this helper, not the test that called
  // it.
  void restore() {
    ASSERT_TRUE(l.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(l.core->session().with_open([](Wallet& w) { return w.meta().confirm_backup().has_value(); }));
  }
  // 99 stands for "no Monero state", so it can't be mistaken for the 2 that the priority test
  // plants.
  std::uint8_t priority() {
    return l.core->coins().monero().with_state([](app::XmrState* s) { return s ? s->prepared_priority : 99; });
  }
  // Needs the Monero state to exist, so call it after restore().
  void set_priority(std::uint8_t p) {
    l.core->coins().monero().with_state([&](app::XmrState* s) { s->prepared_priority = p; });
  }
  static Reply failure(std::string_view text) { return Reply::failure(std::string(text)); }
  // A reply's outcome and sentence, its phrase (checked on its own) left out.
  static Reply sentence(Reply r) {
    r.phrase.reset();
    return r;
  }

  // Declaration order matters: the pins are set before the core is built and outlast it, and the
  // dispatcher comes after the services and pool it is given.
  PinEnv pins;
  LightCore l;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
  std::optional<std::filesystem::path> place;
  std::vector<std::string> asked;

 private:
  std::optional<std::string> kept_;
};

TEST_F(MoneroCommands, APriorityOfNoneOfTheThreeWordsRunsNothing) {
  restore();
  // A planted marker: still reading 2 after the refused call shows that the priority was not
  // overwritten.
  set_priority(2);
  const Reply r = call("prepare_xmr_send", R"({"address":"x","amount":"1","priority":"high"})");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.text.find("priority"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("`low`, `normal`, `elevated`"), std::string::npos) << r.text;
  EXPECT_EQ(priority(), 2);  // no worker ran
  // Missing and null read as "normal": the app core answers (no scan yet).
  for (const char* args : {R"({"address":"x","amount":"1"})", R"({"address":"x","amount":"1","priority":null})"}) {
    // Both calls still fail, but a sentence that doesn't mention the priority shows the argument
    // itself was accepted.
    const Reply p = call("prepare_xmr_send", args);
    EXPECT_FALSE(p.ok()) << args;
    EXPECT_EQ(p.text.find("priority"), std::string::npos) << p.text;
  }
}

TEST_F(MoneroCommands, SentencesComeBackUnchanged) {
  // Runs before restore() on purpose: cancelling needs neither a wallet nor a prepared send.
  EXPECT_EQ(call("cancel_xmr_send"), Reply::success("null"));
  restore();
  // The fixture sets no approver in the services.
  EXPECT_EQ(sentence(call("confirm_xmr_send")), failure(kNotBuilt));
  EXPECT_EQ(call("xmr_history", R"({"limit":5})"), Reply::success("[]"));
  EXPECT_EQ(sentence(call("xmr_allow_heavy_block")), failure("No Monero block is waiting to be let through."));
  EXPECT_EQ(call("cancel_xmr_send"), Reply::success("null"));
  EXPECT_EQ(call("xmr_scheduled"), Reply::success("[]"));
  EXPECT_EQ(sentence(call("xmr_export", R"({"password":"wrong one","full":true})")), failure("That password is not right."));
}

TEST_F(MoneroCommands, TheExportShowsItsSecretsOnlyWhenFull) {
  restore();
  const Reply view = call("xmr_export", R"({"password":"correct horse battery","full":false})");
  ASSERT_TRUE(view.ok()) << view.text;
  EXPECT_TRUE(view.text.starts_with(R"({"network":"stagenet","address":")")) << view.text;
  EXPECT_NE(view.text.find(R"("words":null,"spend_key":null})"), std::string::npos) << view.text;
  const Reply full = call("xmr_export", R"({"password":"correct horse battery","full":true})");
  ASSERT_TRUE(full.ok()) << full.text;
  // The spend key is the last key, so a reply without "null}" is one whose spend key was filled
  // in.
  EXPECT_EQ(full.text.find("null}"), std::string::npos) << full.text;
  const auto log = l.core->app_log().lines();
  // Checked first because size() - 2 would wrap around on a shorter log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].text, "The view-only Monero export was shown");
  EXPECT_EQ(log.back().text, "The full Monero export was shown");
}

TEST_F(MoneroCommands, ASaveWithoutAChosenFileAnswersNullAndSavesNothing) {
  restore();
  // Counted after restore(), so lines logged by the restore don't matter.
  const std::size_t lines = l.core->app_log().lines().size();
  EXPECT_EQ(call("save_xmr_export",
                 R"({"password":"correct horse battery","full":true,"filePassword":"long enough","allowCloud":false})"),
            Reply::success("null"));
  EXPECT_EQ(asked, std::vector<std::string>{"save_xmr_export full"});
  EXPECT_EQ(l.core->app_log().lines().size(), lines);
}

}  // namespace
}  // namespace solvenby::commands
