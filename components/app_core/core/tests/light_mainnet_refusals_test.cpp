// A light-mode AppCore refuses the commands that need the built-in node
// (preparing a stake, loading a signing history, the finality switch) with
// the full-node sentence, before any approval is asked or file read; and on
// the main network the family backup is refused before any password is
// checked. A light core has no helper node.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "contract/catalog.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

TEST(LightStaking, NodeCommandsAreRefusedWithTheFullNodeSentence) {
  PinEnv env;
  LightCore l;
  AppCore& core = *l.core;
  ASSERT_TRUE(core.session().restore_wallet(
      "correct horse battery",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about"));
  // A bad amount is refused before the mode is looked at.
  EXPECT_EQ(core.staking().prepare_stake("25,5").error().english(), contract::english_of("refusals.stakeAmountNumber"));
  EXPECT_EQ(core.staking().prepare_stake("25").error().english(), contract::english_of("refusals.needsFullNode"));
  EXPECT_EQ(core.staking().import_signing_history(l.folder.data() / "missing.json").error().english(),
            contract::english_of("refusals.needsFullNode"));
  ScriptedApprover approver({ScriptedAnswer::approve()});
  for (const bool on : {true, false}) {
    EXPECT_EQ(core.staking().set_finality_signing(approver, on).error().english(),
              contract::english_of("refusals.needsFullNode"));
  }
  EXPECT_TRUE(approver.shown().empty());
  EXPECT_EQ(approver.answers_left(), 1u);

  auto info = core.staking().staking_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_FALSE(info->can_stake);
  EXPECT_EQ(info->finality_signing, "off");

  const app::Staking::HelpersOpen open = core.staking().helpers_open();
  EXPECT_EQ(open.kind, app::Staking::HelpersOpen::Kind::refused);
  EXPECT_EQ(open.text, contract::Message(app::Staking::kHelperNeedsNodeSaid));
  const std::size_t lines = core.app_log().lines().size();
  core.staking().helper_tick();  // does nothing at all
  EXPECT_FALSE(core.staking().helper_node_running());
  EXPECT_EQ(core.app_log().lines().size(), lines);
}

TEST(MainnetFamilyAndPlans, AreRefusedBeforeAnythingIsChecked) {
  PinEnv env;
  LightCore l;
  app_core_testing::DataFolder folder;
  auto core = AppCore::open_light(
      l.client, NetworkParams::of(Network::mainnet), folder.wallet(), app_core_testing::fast_kdf(),
      app_core_testing::loopback_services(), AppClocks{&l.clock, &l.clock});
  ASSERT_TRUE(core->session().create_wallet("correct horse battery"));
  const contract::Message refusals[] = {
      core->session().family_recovery_allowed().error(),
      core->session().family_info().error(),
      core->session().make_family_pieces("not the password", 2, 3, folder.data(), {"a", "b", "c"}).error(),
      core->session().mark_piece_given(0, true).error(),
      core->session().delete_family_files().error(),
  };
  for (const contract::Message& m : refusals) {
    EXPECT_EQ(m.english(), contract::english_of("refusals.familyMainnet"));
    EXPECT_EQ(m.phrase(), Phrase("refusals.familyMainnet"));
  }
  ScriptedApprover approver;
  for (const char* kind : {"start", "unstake"})
    EXPECT_EQ(core->sends().confirm_move(approver, kind).error().english(), contract::english_of("refusals.plansMainnet"));
}

TEST(MainnetPlans, EveryInheritanceCommandRefusesFirst) {
  PinEnv env;
  LightCore l;
  app_core_testing::DataFolder folder;
  auto core = AppCore::open_light(
      l.client, NetworkParams::of(Network::mainnet), folder.wallet(), app_core_testing::fast_kdf(),
      app_core_testing::loopback_services(), AppClocks{&l.clock, &l.clock});
  const contract::Message refused(app::Inheritance::kPlansMainnetSaid);
  // Locked or open, a bad wait or name: the one sentence, before anything.
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "locked");
    if (open) {
      ASSERT_TRUE(core->session().create_wallet("correct horse battery"));
    }
    EXPECT_EQ(core->inheritance().prepare_plan("not a code", 1).error(), refused);
    EXPECT_EQ(core->inheritance().prepare_plan("not a code", 525'600).error(), refused);
    EXPECT_EQ(core->inheritance().prepare_plan_refresh().error(), refused);
    EXPECT_EQ(core->inheritance().prepare_end_plan().error(), refused);
    EXPECT_EQ(core->inheritance().prepare_move_leftovers().error(), refused);
    EXPECT_EQ(core->inheritance().prepare_claim(0).error(), refused);
    EXPECT_EQ(core->inheritance().prepare_claim_unstake(0).error(), refused);
    EXPECT_EQ(core->inheritance().inheritance_info().error(), refused);
    EXPECT_EQ(core->inheritance().heir_code().error(), refused);
    EXPECT_EQ(core->inheritance().add_claim("not a code").error(), refused);
    EXPECT_EQ(core->inheritance().inheritance_letter_check("").error(), refused);
    EXPECT_EQ(core->inheritance().inheritance_letter("Ann").error(), refused);
    EXPECT_EQ(core->inheritance().write_inheritance_letter("Ann", folder.data()).error(), refused);
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder.data()))
    EXPECT_NE(entry.path().extension(), ".html") << entry.path();
}

}  // namespace
}  // namespace solvenby
