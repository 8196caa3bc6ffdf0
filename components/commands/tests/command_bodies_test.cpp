// The built command bodies over a real app core in light mode: each reads
// its parameters in its order, refuses before calling the app core, and
// replies the app core's result or sentence.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app_core/settings/preferences.h"
#include "app_core/testing/light_core.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "contract/envelope.h"

namespace solvenby::contract {
// Failures show the reply's text.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using contract::Reply;

class CommandBodies : public ::testing::Test {
 protected:
  CommandBodies() { services.core.register_core(light.core); }

  // Runs `name` with `args` on this thread; its one reply.
  Reply call(std::string_view name, std::string_view args) {
    auto payload = contract::read_arguments(args);
    EXPECT_TRUE(payload.has_value()) << args;
    std::optional<Reply> got;
    CommandRequest request{std::string(name), std::move(*payload), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    const auto index = match_command(name);
    EXPECT_TRUE(index.has_value()) << name;
    dispatcher.run(*index, request);
    EXPECT_TRUE(got.has_value());
    return got.value_or(Reply{});
  }

  app_core_testing::LightCore light;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
};

TEST_F(CommandBodies, ReadTheirArgumentsInOrderBeforeTheAppCoreIsCalled) {
  struct Case {
    const char* name;
    const char* args;
    const char* reply;  // the failure sentence
  };
  const Case cases[] = {
      {"unlock", "{}", "invalid args `password` for command `unlock`: command unlock missing required key password"},
      {"unlock", R"({"password":null})", "invalid args `password` for command `unlock`: invalid type: unit value, expected a string"},
      {"unlock", R"({"password":5,"Password":"x"})", "invalid args `password` for command `unlock`: invalid type: integer `5`, expected a string"},
      // Two bad arguments: the first in the command's order is named.
      {"change_password", R"({"new":2,"current":1})", "invalid args `current` for command `change_password`: invalid type: integer `1`, expected a string"},
      {"change_password", R"({"current":"a","new":false})", "invalid args `new` for command `change_password`: invalid type: boolean `false`, expected a string"},
      {"restore_wallet", R"({"password":"a"})", "invalid args `phrase` for command `restore_wallet`: command restore_wallet missing required key phrase"},
      {"set_preferences", "{}", "invalid args `preferences` for command `set_preferences`: command set_preferences missing required key preferences"},
      {"set_preferences", R"({"preferences":{"text_size":"large"}})", "invalid args `preferences` for command `set_preferences`: missing field `advanced`"},
      {"set_preferences", R"({"preferences":{"advanced":true,"text_size":"large","theme":"Dark"}})", "invalid args `preferences` for command `set_preferences`: unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"set_preferences", R"({"preferences":[true]})", "invalid args `preferences` for command `set_preferences`: invalid length 1, expected struct Preferences with 9 elements"},
      {"set_connection_settings", R"({"settings":{"mode":"node"}})", "invalid args `settings` for command `set_connection_settings`: unknown variant `node`, expected `full` or `light`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    EXPECT_EQ(call(c.name, c.args), Reply::failure(c.reply));
  }
  EXPECT_FALSE(light.core->wallet_open());
  EXPECT_FALSE(std::filesystem::exists(light.folder.wallet()));
}

TEST_F(CommandBodies, ReplyTheAppCoresResultOrItsSentence) {
  // A record that reads but that the app core refuses: its own sentence.
  EXPECT_EQ(call("set_preferences", R"({"preferences":[true,"large"]})"),
            Reply::failure(app::kNoWalletYet));
  EXPECT_EQ(call("connection_settings", R"({"ignored":1})"),
            Reply::success(R"({"mode":"full","nodes":[],"accept_connections":true,)"
                           R"("upnp_off":false,"count_in_stats":true})"));
  EXPECT_EQ(call("create_wallet", R"({"password":"correct horse"})"), Reply::success("null"));
  EXPECT_TRUE(light.core->wallet_open());
  EXPECT_EQ(call("set_preferences",
                 R"({"preferences":{"advanced":true,"text_size":"larger","extra":{"x":1}}})"),
            Reply::success("null"));
  const app::Preferences saved = app::Preferences::load(light.folder.wallet());
  EXPECT_TRUE(saved.advanced);
  EXPECT_EQ(saved.text_size, app::TextSize::Larger);
  EXPECT_TRUE(saved.notify_received);
  EXPECT_EQ(saved.theme, app::Theme::System);

  EXPECT_EQ(call("lock_wallet", "[]"), Reply::success("null"));
  EXPECT_FALSE(light.core->wallet_open());
  const Reply wrong = call("unlock", R"({"password":"wrong horse"})");
  EXPECT_FALSE(wrong.ok());
  EXPECT_FALSE(wrong.text.starts_with("invalid args")) << wrong.text;
  EXPECT_EQ(call("unlock", R"({"password":"correct horse"})"), Reply::success("null"));
  EXPECT_EQ(call("change_password", R"({"current":"correct horse","new":"staple battery horse"})"),
            Reply::success("null"));
  EXPECT_EQ(call("lock_wallet", "{}"), Reply::success("null"));
  EXPECT_EQ(call("unlock", R"({"password":"staple battery horse"})"), Reply::success("null"));
}

TEST_F(CommandBodies, CommandsThatNeedTheCoreSayItIsNotRegisteredYet) {
  CommandServices empty;
  Dispatcher early{empty, pool};
  std::optional<Reply> got;
  CommandRequest request{"lock_wallet", contract::Payload(), 1,
                         Responder([&](Reply r) { got = std::move(r); })};
  early.run(*match_command("lock_wallet"), request);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, Reply::failure(core_not_registered("lock_wallet")));
  EXPECT_NE(got->text.find("`core`"), std::string::npos);
  EXPECT_NE(got->text.find("`lock_wallet`"), std::string::npos);
}

}  // namespace
}  // namespace solvenby::commands
