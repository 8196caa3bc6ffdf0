// The built command bodies over a real app core in light mode: each reads
// its parameters in its order, refuses before calling the app core, and
// replies the app core's result or sentence. The firewall commands also
// over a full node's core, whose probe state shows whether the node was
// asked to probe again.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <ostream>
#include <string>

#include "app_core/settings/preferences.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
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

// The dispatcher is built from the services and the pool, so both are declared ahead of it and
// destroyed after it. Tests change the services after that point and expect the next call to see
// the change, so the dispatcher has to read them when a command runs and not when it is built.
class CommandBodies : public ::testing::Test {
 protected:
  CommandBodies() { services.core.register_core(light.core); }

  // Runs `name` with `args` on this thread; its one reply.
  Reply call(std::string_view name, std::string_view args) {
    // The argument text must parse and the name must be in the table, because both results are
    // dereferenced further down. The checks are EXPECT because gtest's ASSERT macros can't be used
    // in a function that returns a value.
    auto payload = contract::read_arguments(args);
    EXPECT_TRUE(payload.has_value()) << args;
    // Declared before the request because the responder writes here through a reference. A
    // responder destroyed without sending still answers, so this variable has to outlive it.
    std::optional<Reply> got;
    CommandRequest request{std::string(name), std::move(*payload), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    const auto index = match_command(name);
    EXPECT_TRUE(index.has_value()) << name;
    dispatcher.run(*index, request);
    // Nothing waits for the reply, so it must have been sent by the time run returns. If none
    // came, the caller gets a default Reply to compare, next to the failure recorded here.
    EXPECT_TRUE(got.has_value());
    return got.value_or(Reply{});
  }

  app_core_testing::LightCore light;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
};

// The failure sentences are compared whole, so changing a key, a type name or the punctuation in
// one of them breaks this test.
TEST_F(CommandBodies, ReadTheirArgumentsInOrderBeforeTheAppCoreIsCalled) {
  struct Case {
    const char* name;
    const char* args;
    const char* reply;  // the failure sentence
  };
  // A missing key, a null and a value of the wrong type each have their own wording. Keys are
  // case-sensitive: with "password":5 and "Password":"x" it is the 5 that is read and refused. A
  // bad field inside a record is reported under the argument that holds it, as with the missing
  // `advanced` inside `preferences`.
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
  // The cases include unlock and restore_wallet calls, so a body that reached the app core despite
  // its bad argument could show up here as an open session or as a wallet folder on disk.
  EXPECT_FALSE(light.core->session().wallet_open());
  EXPECT_FALSE(std::filesystem::exists(light.folder.wallet()));
}

// The steps build on each other: no wallet, then created and open, locked, unlocked, password
// changed, locked and unlocked again. Moving one changes which reply is right. The first call also
// shows that a record may be given as an array: two of the nine elements are enough to be read,
// where one was refused as too short.
TEST_F(CommandBodies, ReplyTheAppCoresResultOrItsSentence) {
  // A record that reads but that the app core refuses: its own sentence.
  EXPECT_EQ(call("set_preferences", R"({"preferences":[true,"large"]})"),
            Reply::failure(contract::Message(app::kNoWalletYetSaid)));
  // This is answered before a wallet exists, with the default settings, and an argument key the
  // command doesn't know is ignored and not refused.
  EXPECT_EQ(call("connection_settings", R"({"ignored":1})"),
            Reply::success(R"({"mode":"full","nodes":[],"accept_connections":true,)"
                           R"("upnp_off":false,"count_in_stats":false})"));
  // Creating the wallet also leaves it open, which is what lets the same kind of set_preferences
  // call that was refused above succeed next.
  EXPECT_EQ(call("create_wallet", R"({"password":"correct horse"})"), Reply::success("null"));
  EXPECT_TRUE(light.core->session().wallet_open());
  // Unknown fields inside the record, here `extra`, are tolerated just like unknown argument keys.
  EXPECT_EQ(call("set_preferences",
                 R"({"preferences":{"advanced":true,"text_size":"larger","extra":{"x":1}}})"),
            Reply::success("null"));
  // Loaded again from the wallet folder, so this checks what was written to disk and not what the
  // core holds in memory. The two fields left out of the call, notify_received and theme, come
  // back with their defaults.
  const app::Preferences saved = app::Preferences::load(light.folder.wallet());
  EXPECT_TRUE(saved.advanced);
  EXPECT_EQ(saved.text_size, app::TextSize::Larger);
  EXPECT_TRUE(saved.notify_received);
  EXPECT_EQ(saved.theme, app::Theme::System);

  // An empty array is accepted in place of an empty object for a command that takes no parameters.
  EXPECT_EQ(call("lock_wallet", "[]"), Reply::success("null"));
  EXPECT_FALSE(light.core->session().wallet_open());
  // The password is a well-formed string, so the refusal has to come from the app core. Checking
  // that the text lacks the "invalid args" prefix tells the two sources apart without fixing the
  // core's wording.
  const Reply wrong = call("unlock", R"({"password":"wrong horse"})");
  EXPECT_FALSE(wrong.ok());
  EXPECT_FALSE(wrong.text.starts_with("invalid args")) << wrong.text;
  EXPECT_EQ(call("unlock", R"({"password":"correct horse"})"), Reply::success("null"));
  EXPECT_EQ(call("change_password", R"({"current":"correct horse","new":"staple battery horse"})"),
            Reply::success("null"));
  // Locking first makes the last unlock prove the change: it can succeed only if the wallet now
  // takes the new password.
  EXPECT_EQ(call("lock_wallet", "{}"), Reply::success("null"));
  EXPECT_EQ(call("unlock", R"({"password":"staple battery horse"})"), Reply::success("null"));
}

TEST_F(CommandBodies, CommandsThatNeedTheCoreSayItIsNotRegisteredYet) {
  // These services have had no core registered, unlike the fixture's, so a second dispatcher is
  // built over them. It can share the fixture's pool.
  CommandServices empty;
  Dispatcher early{empty, pool};
  std::optional<Reply> got;
  CommandRequest request{"lock_wallet", contract::Payload(), 1,
                         Responder([&](Reply r) { got = std::move(r); })};
  early.run(*match_command("lock_wallet"), request);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, Reply::failure(core_not_registered("lock_wallet")));
  // The comparison above uses the same helper that builds the sentence, so it would pass whatever
  // the helper said. These two checks make sure the text names both the missing service and the
  // command.
  EXPECT_NE(got->text.find("`core`"), std::string::npos);
  EXPECT_NE(got->text.find("`lock_wallet`"), std::string::npos);
}

}  // namespace
}  // namespace solvenby::commands

namespace solvenby::commands {
namespace {

// The explorer, node tools and update commands over the light-mode core.
class NodeBodies : public CommandBodies {
 protected:
  // The base constructor has already registered the core. The services hold just a pointer to the
  // approver, so a test can take the dialog away by clearing it.
  NodeBodies() { services.approver = &approver; }
  app_core_testing::ScriptedApprover approver;
};

TEST_F(NodeBodies, RefuseABadArgumentByItsKeyBeforeTheAppCoreIsCalled) {
  struct Case {
    const char* name;
    const char* args;
    const char* key;  // the argument the failure names
  };
  // An empty object fails on `limit` and not on `before`, so `before` may be left out, but when
  // given it must be a whole number that isn't negative. 4294967296 is 2^32, one more than 32
  // unsigned bits can hold. Text isn't converted: "5" is no number and "false" is no boolean.
  const Case cases[] = {
      {"explorer_blocks", "{}", "limit"},
      {"explorer_blocks", R"({"before":-1,"limit":5})", "before"},
      {"explorer_blocks", R"({"before":2.5,"limit":5})", "before"},
      {"explorer_blocks", R"({"limit":4294967296})", "limit"},
      {"explorer_blocks", R"({"limit":"5"})", "limit"},
      {"explorer_lookup", R"({"query":null})", "query"},
      {"explorer_lookup", R"({"query":12})", "query"},
      {"rpc_console", "{}", "line"},
      // The first key is read before the second, which is the one missing.
      {"trust_node_key", R"({"node":"node.example:39333"})", "key"},
      {"trust_node_key", R"({"key":"fp"})", "node"},
      {"approve_light_fork", R"({"fork":"00","tip":7})", "tip"},
      {"set_update_auto_check", R"({"on":"false"})", "on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const Reply r = call(c.name, c.args);
    EXPECT_FALSE(r.ok());
    // Just the start of the sentence is compared: the key and command must be right, while the
    // reason that follows is left open.
    EXPECT_TRUE(r.text.starts_with(std::string("invalid args `") + c.key + "` for command `" +
                                   c.name + "`"))
        << r.text;
  }
  // The table holds bad calls to both approval commands, so an empty list shows that neither got
  // as far as asking the user.
  EXPECT_TRUE(approver.shown().empty());
  // set_update_auto_check never got to save its choice.
  EXPECT_TRUE(light.core->updates().updates_file().auto_check);
}

// The wallet starts out missing and is created halfway through. That order matters for
// rpc_console, which gives a different refusal on each side of it.
TEST_F(NodeBodies, AnswerWhatTheAppCoreHasInLightMode) {
  // Light mode takes no connections and never knows the firewall's rule.
  EXPECT_EQ(call("reachability", "{}"),
            Reply::success(R"({"accepting":false,"reachable":null,"port":39333,"firewall_rule":null})"));
  // Having no statistics is null, while having no announcements is an empty list, so a caller must
  // handle the two differently.
  EXPECT_EQ(call("network_stats", "{}"), Reply::success("null"));
  EXPECT_EQ(call("announcements", "{}"), Reply::success("[]"));
  // Not a failure: a lookup it cannot answer says why.
  EXPECT_EQ(call("explorer_lookup", fmt::format(R"({{"query":"{}"}})", std::string(101, '1'))),
            Reply::success(R"({"light":true,"block":null,"message":"That search is too long.",)"
                           R"("message_phrase":{"key":"soon.explorer.searchTooLong","values":{}}})"));

  // The wallet-bound tools refuse while locked, the approvals without
  // asking the user.
  EXPECT_EQ(call("rpc_console", R"({"line":"getblockcount"})"),
            Reply::failure(contract::Message(kWalletLockedSaid)));
  // With the wallet open the lock no longer hides the next check, so the same rpc_console line is
  // now refused for needing a full node.
  EXPECT_EQ(call("create_wallet", R"({"password":"correct horse"})"), Reply::success("null"));
  EXPECT_EQ(call("rpc_console", R"({"line":"getblockcount"})"),
            Reply::failure(contract::Message(kNeedsFullNodeSaid)));
  // The arguments are well formed and the wallet is open. What is missing is a key change or a
  // waiting branch to approve, and that is found out before the dialog would be shown.
  EXPECT_EQ(call("trust_node_key", R"({"node":"node.example:39333","key":"fp"})"),
            Reply::failure(contract::Message(app::Status::kNoKeyChangeSaid)));
  EXPECT_EQ(call("approve_light_fork",
                 fmt::format(R"({{"fork":"{}","tip":"{}"}})", std::string(64, 'a'), std::string(64, 'b'))),
            Reply::failure(contract::Message(app::Status::kNoBranchWaitingSaid)));
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(NodeBodies, TheSmallStatusCommandsAnswerNullWhenThereIsNothing) {
  // Nothing shown to dismiss, no warning, nothing held to cancel (and no
  // wallet open): null each time, never an error.
  EXPECT_EQ(call("dismiss_announcement", R"({"id":77})"), Reply::success("null"));
  EXPECT_EQ(call("network_version_warning", "{}"), Reply::success("null"));
  EXPECT_EQ(call("cancel_delegation", "{}"), Reply::success("null"));
  // Dismissing an id that isn't being shown succeeds but records nothing, so 77 must not turn up
  // in the saved list.
  EXPECT_TRUE(light.core->updates().updates_file().dismissed.empty());
}

TEST_F(NodeBodies, TheApprovalsNeedTheApprovalDialog) {
  // Takes effect although the dispatcher already exists, because the services are read at the time
  // of the call. The arguments are valid strings, so the failure comes from the absent dialog and
  // not from reading them.
  services.approver = nullptr;
  EXPECT_EQ(call("trust_node_key", R"({"node":"n","key":"k"})"), Reply::failure(kNotBuilt));
  EXPECT_EQ(call("approve_light_fork", R"({"fork":"f","tip":"t"})"), Reply::failure(kNotBuilt));
}

TEST_F(NodeBodies, TheAutomaticCheckChoiceIsSavedAndShown) {
  // The reply to the change is the full update status, which is why it can be compared below with
  // what update_status returns on its own.
  const Reply off = call("set_update_auto_check", R"({"on":false})");
  ASSERT_TRUE(off.ok()) << off.text;
  EXPECT_NE(off.text.find(R"("auto_check":false)"), std::string::npos) << off.text;
  EXPECT_FALSE(light.core->updates().updates_file().auto_check);
  EXPECT_EQ(call("update_status", "{}"), off);
  // A default build has no release key: updates are off with the reason.
  EXPECT_NE(off.text.find(R"("configured":false)"), std::string::npos) << off.text;
  EXPECT_NE(off.text.find("Updates are off in this build: its release key isn't set yet."), std::string::npos) << off.text;

  // A file that can't be written: the save's sentence, not a status.
  const auto file = light.folder.wallet() / updates::kUpdatesFile;
  // A directory with the file's name makes the save fail. The file written by the first call has
  // to go first, since a directory can't be created over it.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  const Reply failed = call("set_update_auto_check", R"({"on":true})");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.text.starts_with("invalid args")) << failed.text;
}

// The firewall as the user answers its permission prompt: a rule that is
// there is taken at once; otherwise the prompt is shown for the port and
// the rule added only when the user allows it.
class ScriptedFirewall final : public Firewall {
 public:
  std::optional<bool> rule_present() override { return present; }
  // Succeeds without a prompt only when the rule is known to be there. An empty optional doesn't
  // equal true, so an unknown state prompts just as a missing rule does. The port is recorded
  // before the answer is looked at, so a refused prompt counts too, and a refusal leaves `present`
  // as it was.
  Result<void, std::string> add_rule_elevated(std::uint16_t port) override {
    if (present == true) return {};
    prompted.push_back(port);
    if (!allows) return fail(std::string(kRefused));
    present = true;
    return {};
  }
  static constexpr std::string_view kRefused = "The rule wasn't added (permission wasn't given). Nothing was changed.";
  // Three states: true and false for a known rule, empty when the state can't be told.
  std::optional<bool> present;
  bool allows = true;
  std::vector<std::uint16_t> prompted;
};

TEST_F(NodeBodies, TheFirewallsAnswerIsTheRulesState) {
  ScriptedFirewall firewall;
  services.firewall = &firewall;
  for (const std::optional<bool> present : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    firewall.present = present;
    // The outer test asks whether there is a value and the inner one reads it, so false becomes
    // "false" and an empty optional becomes "null". Mixing them up would report an unknown rule as
    // missing.
    const std::string rule = present ? (*present ? "true" : "false") : "null";
    EXPECT_EQ(call("reachability", "{}"),
              Reply::success(R"({"accepting":false,"reachable":null,"port":39333,"firewall_rule":)" + rule + "}"));
  }
  // No firewall lent: nothing to add the rule with.
  services.firewall = nullptr;
  EXPECT_EQ(call("allow_through_firewall", "{}"), Reply::failure(kNotBuilt));
}

// Uses its own setup and not the fixture because the check needs a node whose reachability record
// can be set and read back.
TEST(FirewallBodies, TheRuleForThePeerPortThenTheNodeProbesAgain) {
  app_core_testing::PinEnv env;
  app_core_testing::MinedCore m;
  CommandServices services;
  services.core.register_core(m.core);
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
  auto call = [&](std::string_view name) {
    std::optional<Reply> got;
    CommandRequest request{std::string(name), *contract::read_arguments("{}"), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    dispatcher.run(*match_command(name), request);
    return got.value_or(Reply{});
  };
  // Taken from the core's own status, so the test follows whatever port the node reports and still
  // shows that the prompt was for that one.
  const std::uint16_t port = m.core->status().reachability().port;

  struct Case {
    const char* what;
    std::optional<bool> present;
    bool allows;
    Reply reply;
    bool prompted;
    bool probes_again;
  };
  // The first case sets `allows` to false and still expects success, which shows that a rule
  // already present needs no permission. It also expects a new probe, so the probe depends on the
  // command succeeding and not on a rule having been added.
  const Case cases[] = {
      {"already there", true, false, Reply::success("true"), false, true},
      {"added", false, true, Reply::success("true"), true, true},
      {"not known, added", std::nullopt, true, Reply::success("true"), true, true},
      {"refused", false, false, Reply::failure(std::string(ScriptedFirewall::kRefused)), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh firewall for each case starts with no recorded prompts. The services keep a pointer
    // to it, so that pointer is set again before the call; the previous object is gone by then.
    ScriptedFirewall firewall;
    firewall.present = c.present;
    firewall.allows = c.allows;
    services.firewall = &firewall;
    // Puts the record back to Reachable before the call. Without this the refused case would start
    // from the Unknown left by the case before it, and an Unknown afterwards would prove nothing.
    m.node->record_reachability(IpAddress::Family::v4, true, 1'000);
    EXPECT_EQ(call("allow_through_firewall"), c.reply);
    EXPECT_EQ(firewall.prompted, c.prompted ? std::vector<std::uint16_t>{port} : std::vector<std::uint16_t>{});
    EXPECT_EQ(m.node->reach_record(IpAddress::Family::v4).state,
              c.probes_again ? ReachState::Unknown : ReachState::Reachable);
  }
}

}  // namespace
}  // namespace solvenby::commands
