// A light-mode AppCore refuses the commands that need the built-in node
// (preparing a stake, loading a signing history, the finality switch) with
// the full-node sentence, before any approval is asked or file read.
#include <gtest/gtest.h>

#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"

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
  ASSERT_TRUE(core.restore_wallet(
      "correct horse battery",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about"));
  // A bad amount is refused before the mode is looked at.
  EXPECT_EQ(core.prepare_stake("25,5").error(), AppCore::kStakeAmountText);
  EXPECT_EQ(core.prepare_stake("25").error(), AppCore::kFullNodeOnlyText);
  EXPECT_EQ(core.import_signing_history(l.folder.data() / "missing.json").error(),
            AppCore::kFullNodeOnlyText);
  ScriptedApprover approver({ScriptedAnswer::approve()});
  for (const bool on : {true, false}) {
    EXPECT_EQ(core.set_finality_signing(approver, on).error(), AppCore::kFullNodeOnlyText);
  }
  EXPECT_TRUE(approver.shown().empty());
  EXPECT_EQ(approver.answers_left(), 1u);
}

}  // namespace
}  // namespace solvenby
