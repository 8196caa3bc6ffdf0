// The sentences every service shares (the locked wallet, the wrong
// password, no wallet yet, the full node's, the unreadable chain and
// explorer, the file not saved, the connection change declined) reach the
// reply with their phrase, each from an operation that says it, on a core
// over no chain source.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "contract/reply.h"
#include "miner/guards/machine_monitor.h"

namespace solvenby {
namespace {

using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

constexpr std::string_view kPassword = "correct horse battery";
constexpr std::string_view kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

template <class R>
std::optional<contract::Message> failure_of(const R& r) {
  if (r) return std::nullopt;
  return r.error();
}

TEST(SharedRefusals, EachReachesTheReplyWithItsPhrase) {
  app_core_testing::PinEnv env;
  ManualClock clock;
  app_core_testing::DataFolder folder;
  AppCoreParts parts;
  parts.params = &NetworkParams::of(Network::regtest);
  parts.wallet_folder = folder.wallet();
  parts.kdf = app_core_testing::fast_kdf();
  parts.machine_monitor = std::make_shared<guards::NullMonitor>();
  parts.services = app_core_testing::loopback_services();
  parts.clocks = AppClocks{&clock, &clock};
  std::shared_ptr<AppCore> made = AppCore::create(std::move(parts));
  AppCore& core = *made;
  ScriptedApprover approver;

  struct Case {
    const char* what;
    std::function<void()> before;  // puts the core in the state the refusal needs
    std::function<std::optional<contract::Message>()> run;
    contract::FixedMessage said;
  };
  app::ConnectionSettings other_nodes;
  other_nodes.nodes = {"127.0.0.1:39333"};
  const Case cases[] = {
      {"preferences before any wallet", {},
       [&] { return failure_of(core.settings().set_preferences(app::Preferences{})); },
       app::kNoWalletYetSaid},
      {"a view of the wallet while locked",
       [&] { ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords)); core.session().lock_wallet(); },
       [&] { return failure_of(core.activity().payment_link(std::nullopt, std::nullopt)); },
       kWalletLockedSaid},
      {"a new password with the wrong current one",
       [&] { ASSERT_TRUE(core.session().unlock(kPassword)); },
       [&] { return failure_of(core.session().change_password("not the password", "a new password")); },
       kWrongPasswordSaid},
      {"a console line without the node's console", {},
       [&] { return failure_of(core.status().rpc_console("getblockcount")); }, kNeedsFullNodeSaid},
      {"the chain's tip without a chain", {},
       [&] { return failure_of(core.status().chain_summary()); }, kChainUnreadableSaid},
      {"the explorer without a chain", {},
       [&] { return failure_of(core.status().explorer_blocks(std::nullopt, 10)); },
       app::Status::kExplorerUnreadableSaid},
      {"the signing history into a missing folder", {},
       [&] {
         return failure_of(
             core.staking().export_signing_history(folder.data() / "missing" / "history.json"));
       },
       kCannotSaveSaid},
      {"a connection change declined", [&] { approver.push(ScriptedAnswer::decline()); },
       [&] { return failure_of(core.settings().set_connection_settings(approver, other_nodes)); },
       kConnectionNotApprovedSaid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    const std::optional<contract::Message> failed = c.run();
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, contract::Message(c.said));
    ASSERT_TRUE(failed->phrase());
    EXPECT_EQ(failed->phrase()->key, c.said.key);
    const std::optional<Phrase> replied = contract::Reply::failure(*failed).failure_phrase();
    ASSERT_TRUE(replied);
    EXPECT_EQ(replied->key, c.said.key);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.data() / "missing"));
  core.stop();
}

}  // namespace
}  // namespace solvenby
