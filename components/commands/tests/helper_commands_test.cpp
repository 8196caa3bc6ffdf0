// The helper-node and delegation commands through the dispatcher over a
// real full-node app core on regtest, as the page calls them: the wallet
// self-stakes as a helper on this computer, registers its record, stakes
// again and hands that stake's votes to its helper, then takes them back
// (once declined, then approved); a server helper's key-file dialog comes
// before the amount is read, and closing it prepares nothing. In light mode
// the list and the set-up say why they are closed, and the time offset is
// kept only within its bounds. Replies are read back through the record
// bindings into the app core's types.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_core/testing/light_core.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "commands/record_bindings.h"
#include "common/amount.h"
#include "contract/catalog.h"
#include "contract/envelope.h"
#include "contract/json_document.h"

namespace solvenby::contract {
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using amount::kCoin;
using app_core_testing::MinedCore;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using contract::Reply;

constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::string json_text(std::string_view s) { return *json::compact(s); }

// The reply's value read back as T through the argument reader.
template <class T>
T read_reply(const Reply& r) {
  EXPECT_TRUE(r.ok()) << r.text;
  T out{};
  auto doc = contract::JsonDocument::parse(r.text);
  EXPECT_TRUE(doc.has_value()) << r.text;
  if (!doc) return out;
  auto read = contract::read_value(doc->root(), out);
  EXPECT_TRUE(read.has_value()) << read.error() << " in " << r.text;
  return out;
}

// One app core behind the real dispatcher and bodies, with a scripted
// approver and a scripted save dialog lent to the commands.
class Page {
 public:
  Page(std::shared_ptr<AppCore> core, ScriptedApprover& approver) {
    services.network_name = "regtest";
    services.approver = &approver;
    services.choose_place = [this](std::string_view command, const ExportArguments& args) {
      asked.push_back(std::string(command) + " " + args.runs_on);
      return place;
    };
    services.core.register_core(std::move(core));
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    auto payload = contract::read_arguments(args);
    EXPECT_TRUE(payload.has_value()) << args;
    if (!payload) return Reply{};
    std::optional<Reply> got;
    CommandRequest request{std::string(name), std::move(*payload), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    const auto index = match_command(name);
    EXPECT_TRUE(index.has_value()) << name;
    if (!index) return Reply{};
    dispatcher.run(*index, request);
    EXPECT_TRUE(got.has_value()) << name;
    return got.value_or(Reply{});
  }

  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
  // What the save dialog answers, and each command that opened it.
  std::optional<std::filesystem::path> place;
  std::vector<std::string> asked;
};

class HelperCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(page.call("restore_wallet", std::string(R"({"password":"correct horse battery","phrase":")") + kWords +
                                              R"("})"),
              Reply::success("null"));
    // The finder's matured coinbases pay the wallet enough for a self-stake
    // of 100 and a stake of 10.
    m.mine_to_finder(40);
    for (std::uint64_t h = 1; h <= 45; ++h) m.pay_wallet(h, 3 * kCoin);
    m.mine_to_finder(1);
    m.sync_wallet();
  }
  void mine(std::uint64_t blocks) { ASSERT_TRUE(m.core->mining().dev_mine(blocks)); }
  // Where the votes of stake `id` go last, as the helper list shows it: the
  // pending change's target (a helper key or "revoke"), else the current
  // helper, else "" (this computer).
  std::string newest_target(const std::string& id) {
    const auto list = read_reply<app::HelperNodes>(page.call("helper_nodes"));
    const auto row = std::find_if(list.stakes.begin(), list.stakes.end(),
                                  [&](const app::DelegableStake& s) { return s.id == id; });
    EXPECT_NE(row, list.stakes.end()) << id;
    if (row == list.stakes.end()) return "?";
    return row->pending.value_or(row->current.value_or(""));
  }

  app_core_testing::PinEnv env;
  MinedCore m;
  ScriptedApprover approver;
  Page page{m.core, approver};
};

TEST_F(HelperCommands, AHelperIsSetUpRegisteredAndAStakeHandedToItAndTakenBack) {
  const auto before = read_reply<app::HelperSetup>(page.call("helper_setup"));
  EXPECT_TRUE(before.available);
  EXPECT_EQ(before.mine, std::nullopt);
  EXPECT_EQ(page.call("helper_payout_address"), Reply::success("null"));
  EXPECT_EQ(page.call("helper_server_steps"), Reply::success("null"));

  // The self-stake on this computer opens no dialog and waits for
  // confirm_staking.
  const auto stake = read_reply<app::StakingPreview>(
      page.call("prepare_helper_stake", R"({"amount":"100","runsOn":"this_computer"})"));
  EXPECT_EQ(stake.action, "helper stake");
  EXPECT_EQ(stake.amount, "100");
  EXPECT_TRUE(page.asked.empty());
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(read_reply<std::string>(page.call("confirm_staking")).size(), 64u);
  mine(1);
  const auto staked = read_reply<app::HelperSetup>(page.call("helper_setup"));
  ASSERT_TRUE(staked.mine);
  EXPECT_EQ(staked.mine->stage, "ready to register");
  const std::string helper = staked.mine->key;
  const auto payout = read_reply<std::optional<std::string>>(page.call("helper_payout_address"));
  ASSERT_TRUE(payout);
  EXPECT_EQ(payout->rfind(m.node->params().address_prefix, 0), 0u) << *payout;

  // The record: a change of no kind is the operation's refusal; only the
  // action given reaches it with the other four absent.
  EXPECT_EQ(page.call("prepare_helper_record", R"({"action":"rename"})"), Reply::failure("Unknown helper change.", Phrase("refusals.helperChangeUnknown")));
  EXPECT_EQ(page.call("prepare_helper_record", R"({"action":"register"})"),
            Reply::failure("Choose a commission from 0% to 10%.", Phrase("refusals.helperChooseCommission")));
  const auto record = read_reply<app::HelperRecordPreview>(page.call(
      "prepare_helper_record", R"({"action":"register","name":"Oak","commission":"2.5","payout":null,"password":null})"));
  EXPECT_EQ(record.action, "register");
  EXPECT_EQ(record.name, "Oak");
  EXPECT_EQ(record.commission_percent, "2.50");
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(read_reply<std::string>(page.call("confirm_helper_record")).size(), 64u);
  EXPECT_EQ(page.call("confirm_helper_record"), Reply::failure(contract::Message(app::Sends::kNothingPreparedSaid)));
  mine(1);
  EXPECT_TRUE(read_reply<app::HelperSetup>(page.call("helper_setup")).mine->registered);

  // A plain stake, old enough to count toward the helper's cap.
  read_reply<app::StakingPreview>(page.call("prepare_stake", R"({"amount":"10"})"));
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(read_reply<std::string>(page.call("confirm_staking")).size(), 64u);
  mine(22);
  const auto list = read_reply<app::HelperNodes>(page.call("helper_nodes"));
  EXPECT_TRUE(list.available);
  ASSERT_EQ(list.helpers.size(), 1u);
  EXPECT_EQ(list.helpers[0].key, helper);
  EXPECT_EQ(list.helpers[0].name, "Oak");
  std::string id;
  for (const app::DelegableStake& s : list.stakes)
    if (s.delegable) id = s.id;
  ASSERT_FALSE(id.empty());

  // Handed to the helper.
  EXPECT_EQ(page.call("prepare_delegation", R"({"stakes":[)" + json_text(id) + R"(],"helper":"02)" +
                                                std::string(64, '1') + R"("})"),
            Reply::failure("That helper node isn't registered on the network.", Phrase("refusals.helperNotRegistered")));
  const auto to = read_reply<app::DelegationPreview>(
      page.call("prepare_delegation", R"({"stakes":[)" + json_text(id) + R"(],"helper":)" + json_text(helper) + "}"));
  EXPECT_EQ(to.action, "delegate");
  EXPECT_EQ(to.stakes, 1u);
  EXPECT_EQ(to.amount, "10");
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(read_reply<std::string>(page.call("confirm_delegation")).size(), 64u);
  EXPECT_EQ(approver.shown().back().title, "Approve handing votes to a helper");
  mine(1);
  EXPECT_EQ(newest_target(id), helper);

  // Taken back: `helper` left out. A declined approval sends nothing and
  // keeps the prepared change for a second try.
  const auto back = read_reply<app::DelegationPreview>(page.call("prepare_delegation", R"({"stakes":[)" + json_text(id) + "]}"));
  EXPECT_EQ(back.action, "revoke");
  approver.push(ScriptedAnswer::decline());
  const Reply declined = page.call("confirm_delegation");
  EXPECT_FALSE(declined.ok());
  EXPECT_NE(declined.text.find("You didn't approve it"), std::string::npos) << declined.text;
  m.clock.advance(std::chrono::seconds(6));  // the gate's pause after a refusal
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(read_reply<std::string>(page.call("confirm_delegation")).size(), 64u);
  EXPECT_EQ(page.call("confirm_delegation"), Reply::failure(contract::Message(app::Sends::kNothingPreparedSaid)));
  mine(1);
  const std::string back_to = newest_target(id);
  EXPECT_TRUE(back_to.empty() || back_to == "revoke") << back_to;
  // With `helper` null, as the page sends it.
  EXPECT_EQ(page.call("prepare_delegation", R"({"stakes":[)" + json_text(id) + R"(],"helper":null})"),
            Reply::failure("A stake chosen already votes from this wallet.", Phrase("refusals.stakeVotesHere")));
}

TEST_F(HelperCommands, AServerHelperChoosesItsKeyFileBeforeAnythingIsRead) {
  // Closed without a choice: null, before the amount is looked at, and
  // nothing waits to be confirmed.
  EXPECT_EQ(page.call("prepare_helper_stake", R"({"amount":"lots","runsOn":"server","password":"a long password"})"),
            Reply::success("null"));
  EXPECT_EQ(page.asked, std::vector<std::string>{"prepare_helper_stake server"});
  EXPECT_EQ(page.call("confirm_staking"), Reply::failure(contract::Message(app::Sends::kNothingPreparedSaid)));

  const std::filesystem::path key_file = m.folder.data() / "solvenby-helper.key";
  page.place = key_file;
  struct Case {
    const char* args;
    const char* text;
    std::optional<Phrase> phrase;
  };
  const Case refused[] = {
      {R"({"amount":"lots","runsOn":"server","password":"a long password"})",
       "Enter the self-stake as a number, for example 150.", Phrase("refusals.selfStakeNumber")},
      {R"({"amount":"100","runsOn":"server"})", "Enter the key file's password.", std::nullopt},
  };
  for (const Case& c : refused) {
    const Reply got = page.call("prepare_helper_stake", c.args);
    EXPECT_FALSE(got.ok()) << c.args;
    EXPECT_EQ(got.text, c.text) << c.args;
    if (c.phrase) {
      EXPECT_EQ(got.failure_phrase(), c.phrase) << c.args;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(key_file));

  const auto stake = read_reply<app::StakingPreview>(
      page.call("prepare_helper_stake", R"({"amount":"100","runsOn":"server","password":"a long password"})"));
  EXPECT_EQ(stake.action, "helper stake");
  EXPECT_TRUE(std::filesystem::exists(key_file));
  EXPECT_EQ(page.asked.size(), 4u);
  EXPECT_EQ(page.call("cancel_staking"), Reply::success("null"));

  // Without the dialogs only the server's stake is not built.
  page.services.choose_place = nullptr;
  EXPECT_EQ(page.call("prepare_helper_stake", R"({"amount":"100","runsOn":"server","password":"a long password"})"),
            Reply::failure(kNotBuilt));
  EXPECT_EQ(read_reply<app::StakingPreview>(
                page.call("prepare_helper_stake", R"({"amount":"100","runsOn":"this_computer"})"))
                .action,
            "helper stake");
}

class LightHelperCommands : public ::testing::Test {
 protected:
  app_core_testing::LightCore light;
  ScriptedApprover approver;
  Page page{light.core, approver};
};

TEST_F(LightHelperCommands, TheListAndTheSetUpSayWhyTheyAreClosed) {
  const auto list = read_reply<app::HelperNodes>(page.call("helper_nodes"));
  EXPECT_FALSE(list.available);
  EXPECT_EQ(list.reason, std::string(contract::english_of("refusals.delegationNeedsNode")));
  EXPECT_EQ(list.reason_phrase, Phrase(std::string(app::Staking::kDelegationNeedsNodeSaid.key)));
  const auto setup = read_reply<app::HelperSetup>(page.call("helper_setup"));
  EXPECT_FALSE(setup.available);
  EXPECT_EQ(setup.reason, std::string(contract::english_of("refusals.helperNeedsNode")));
  EXPECT_EQ(setup.reason_phrase, Phrase(std::string(app::Staking::kHelperNeedsNodeSaid.key)));
  EXPECT_EQ(page.call("prepare_delegation", R"({"stakes":[]})"),
            Reply::failure(contract::Message(app::Staking::kDelegationNeedsNodeSaid)));
  EXPECT_FALSE(page.call("confirm_delegation").ok());
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(LightHelperCommands, TheTimeOffsetIsKeptOnlyWithinFourteenHours) {
  EXPECT_EQ(light.core->settings().utc_offset(), std::nullopt);
  struct Case {
    const char* minutes;
    std::optional<std::int32_t> kept;
  };
  const Case cases[] = {
      {"840", 840}, {"841", 840}, {"-840", -840}, {"-841", -840}, {"0", 0}, {"-2147483648", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page.call("set_utc_offset", std::string(R"({"minutes":)") + c.minutes + "}"), Reply::success("null"))
        << c.minutes;
    EXPECT_EQ(light.core->settings().utc_offset(), c.kept) << c.minutes;
  }
  EXPECT_EQ(page.call("set_utc_offset", R"({"minutes":2147483648})"),
            Reply::failure("invalid args `minutes` for command `set_utc_offset`: invalid value: integer "
                           "`2147483648`, expected i32"));
  EXPECT_EQ(light.core->settings().utc_offset(), 0);
}

}  // namespace
}  // namespace solvenby::commands
