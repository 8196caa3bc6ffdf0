// AppCore in light mode, over a light client of the regtest network:
// fresh, the UTC offset's range, the preferences saved only once a wallet
// exists, and a connection change saved for the next start.
#include "app_core/testing/light_core.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app_core/testing/fresh_core.h"
#include "app_core/testing/scripted_approver.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

TEST(LightCoreTest, AFreshLightCoreIsLockedWithEverythingAtItsStart) {
  LightCore f;
  app_core_testing::expect_fresh(f, AppMode::light);
}

TEST(LightCoreTest, TheUtcOffsetTakesOnlyMinutesWithin840OfUtc) {
  LightCore f;
  AppCore& core = *f.core;
  struct Case {
    std::int32_t set;
    std::optional<std::int32_t> reads;
  };
  // In order: an ignored value leaves the one before.
  const Case cases[] = {
      {841, std::nullopt},  {840, 840},   {-840, -840}, {-841, -840}, {841, -840},
      {INT32_MIN, -840},  // the "unset" value itself is out of range
      {0, 0},             {INT32_MAX, 0}, {-1, -1},
  };
  for (const Case& c : cases) {
    core.settings().set_utc_offset(c.set);
    EXPECT_EQ(core.settings().utc_offset(), c.reads) << c.set;
  }
}


TEST(LightCoreTest, PreferencesAreSavedOnlyOnceAWalletExists) {
  LightCore f;
  const std::filesystem::path file = f.folder.wallet() / "preferences.json";
  app::Preferences prefs;
  prefs.advanced = true;
  prefs.theme = app::Theme::Dark;
  const auto refused = f.core->settings().set_preferences(prefs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().english(), "Create or restore a wallet first.");
  EXPECT_EQ(refused.error().phrase(), Phrase("refusals.createWalletFirst"));
  EXPECT_FALSE(std::filesystem::exists(file));

  // A wallet exists once its keystore file does.
  std::filesystem::create_directories(f.folder.wallet());
  std::ofstream(f.folder.wallet() / "wallet.json") << "{}";
  ASSERT_TRUE(f.core->settings().set_preferences(prefs));
  EXPECT_EQ(app::Preferences::load(f.folder.wallet()), prefs);
}

TEST(LightCoreTest, ConnectionChangesAreSavedForTheNextStart) {
  LightCore f;
  AppCore& core = *f.core;
  EXPECT_EQ(core.settings().connection_settings(), app::ConnectionSettings{});
  app::ConnectionSettings wanted;
  wanted.mode = app::ConnectionMode::Light;
  wanted.nodes = {"127.0.0.1:9"};
  wanted.accept_connections = false;
  wanted.count_in_stats = false;
  ScriptedApprover approver({ScriptedAnswer::approve()});
  const auto saved = core.settings().set_connection_settings(approver, wanted);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, wanted);
  EXPECT_EQ(core.settings().connection_settings(), wanted);
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_EQ(approver.shown()[0].message,
            "From the next start, get the chain from these nodes instead of this computer's own: "
            "127.0.0.1:9.\n\nOnly use nodes you chose yourself.");
  ASSERT_EQ(core.app_log().lines().size(), 1u);
  EXPECT_EQ(core.app_log().lines()[0].text, "Connection settings changed (light mode next start)");
}

}  // namespace
}  // namespace solvenby
