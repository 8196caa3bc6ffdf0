// "preferences.json": what loads from which file, what a save writes, and
// that a damaged file is left as it was.
#include "app_core/settings/preferences.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "wallet_core/testing/temp_folder.h"

namespace solvenby::app {
namespace {

using test::slurp;
using test::spill;
using test::TempFolder;

// Sets all nine keys that a save writes, so a round trip through the file covers each of them. A
// key added to the file belongs here too, as well as in the "every key" case and in the exact text
// that the save test expects.
Preferences all_changed() {
  Preferences p;
  p.advanced = true;
  p.text_size = TextSize::Larger;
  p.notify_received = false;
  p.notify_rewards = true;
  p.notify_amounts = true;
  p.notify_chat = false;
  p.high_contrast = true;
  p.theme = Theme::Dark;
  p.chosen = true;
  return p;
}

// Sets the two keys a file must hold and leaves the other seven fields as the constructor made
// them, which is what a load has to give when those keys are absent.
Preferences only(bool advanced, TextSize size) {
  Preferences p;
  p.advanced = advanced;
  p.text_size = size;
  return p;
}

TEST(Preferences, LoadsWhatTheFileHoldsOrTheDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    Preferences expected;
  };
  // A refusal is whole, never per key: with the theme "blue", the valid "advanced" and "text_size"
  // beside it are dropped as well, and the caller gets a default-constructed Preferences.
  const Preferences defaults;
  const std::vector<Case> cases = {
      {"no file", std::nullopt, defaults},
      {"empty file", "", defaults},
      {"only the two required keys", R"({"advanced":true,"text_size":"large"})",
       only(true, TextSize::Large)},
      {"every key",
       R"({"advanced":true,"text_size":"larger","notify_received":false,"notify_rewards":true,)"
       R"("notify_amounts":true,"notify_chat":false,"high_contrast":true,"theme":"dark","chosen":true})",
       all_changed()},
      {"keys in another order with white space",
       "\n { \"theme\" : \"dark\" , \"text_size\" : \"larger\",\n\t\"advanced\" : true } \n",
       [] {
         Preferences p = only(true, TextSize::Larger);
         p.theme = Theme::Dark;
         return p;
       }()},
      {"a choice as a one-member object", R"({"advanced":false,"text_size":{"large":null}})",
       only(false, TextSize::Large)},
      {"unknown keys are skipped", R"({"advanced":true,"font":{"size":[1,2]},"text_size":"large"})",
       only(true, TextSize::Large)},
      {"no text_size: all defaults", R"({"advanced":true,"theme":"dark"})", defaults},
      {"no advanced: all defaults", R"({"text_size":"large"})", defaults},
      {"a theme that is not one of the three",
       R"({"advanced":true,"text_size":"large","theme":"blue"})", defaults},
      {"a name in capitals", R"({"advanced":true,"text_size":"Large"})", defaults},
      {"a wrong type", R"({"advanced":"yes","text_size":"large"})", defaults},
      {"a key given twice", R"({"advanced":true,"text_size":"large","advanced":false})", defaults},
      {"bytes after the object", R"({"advanced":true,"text_size":"large"}x)", defaults},
      {"not JSON", "advanced=true", defaults},
  };
  // The trace names the case in a failure, since every row shares the same expectation line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no file from the row before can stand in for a missing one.
    TempFolder dir;
    // This asks whether the optional holds a value, not what the text is; only a row with nullopt
    // leaves the folder without the file.
    if (c.file) spill(dir / "preferences.json", *c.file);
    EXPECT_EQ(Preferences::load(dir.path()), c.expected);
  }
}

TEST(Preferences, AFolderInTheFilesPlaceReadsAsTheDefaults) {
  TempFolder dir;
  // The path exists but can't be read as a file, so a check for existence alone would not be
  // enough for load.
  std::filesystem::create_directory(dir / "preferences.json");
  EXPECT_EQ(Preferences::load(dir.path()), Preferences{});
}

TEST(Preferences, SaveWritesEveryKeyInFieldOrderPretty) {
  TempFolder dir;
  // An assertion that stops the test, because the comparisons below mean nothing without a written
  // file.
  ASSERT_TRUE(save_preferences(dir.path(), all_changed()));
  // The whole text is compared, so key order, the two-space indent and the absence of a line break
  // after the last brace are all fixed here.
  EXPECT_EQ(slurp(dir / "preferences.json"),
            "{\n"
            "  \"advanced\": true,\n"
            "  \"text_size\": \"larger\",\n"
            "  \"notify_received\": false,\n"
            "  \"notify_rewards\": true,\n"
            "  \"notify_amounts\": true,\n"
            "  \"notify_chat\": false,\n"
            "  \"high_contrast\": true,\n"
            "  \"theme\": \"dark\",\n"
            "  \"chosen\": true\n"
            "}");
  EXPECT_EQ(Preferences::load(dir.path()), all_changed());
}

TEST(Preferences, EachNameReadsBackAsWritten) {
  TempFolder dir;
  // Nine pairs go through one folder, so from the second on each save also has to replace an
  // existing file.
  for (const TextSize size : {TextSize::Normal, TextSize::Large, TextSize::Larger}) {
    for (const Theme theme : {Theme::System, Theme::Light, Theme::Dark}) {
      Preferences p = only(true, size);
      p.theme = theme;
      ASSERT_TRUE(save_preferences(dir.path(), p));
      EXPECT_EQ(Preferences::load(dir.path()), p);
    }
  }
}

TEST(Preferences, ADamagedFileIsLeftAsItWasUntilTheNextSave) {
  TempFolder dir;
  // Both required keys are present and valid, but the text stops after a comma and the object
  // never closes.
  const std::string damaged = R"({"advanced":true,"text_size":"large",)";
  spill(dir / "preferences.json", damaged);
  EXPECT_EQ(Preferences::load(dir.path()), Preferences{});
  // Loading must not repair or rewrite the file; its bytes are still there after the defaults were
  // returned.
  EXPECT_EQ(slurp(dir / "preferences.json"), damaged);

  ASSERT_TRUE(save_preferences(dir.path(), only(true, TextSize::Large)));
  EXPECT_EQ(Preferences::load(dir.path()), only(true, TextSize::Large));
}

TEST(Preferences, SavingForAWalletNeedsTheWallet) {
  TempFolder dir;
  const auto refused = save_preferences_of_wallet(dir.path(), all_changed());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().english(), "Create or restore a wallet first.");
  EXPECT_EQ(refused.error().phrase(), Phrase("refusals.createWalletFirst"));
  // The refusal has to come before the write: no preferences file may appear in a folder without a
  // wallet.
  EXPECT_FALSE(std::filesystem::exists(dir / "preferences.json"));

  // A file of this name holding "{}" is enough for the save to go through, so the wallet's content
  // plays no part in it.
  spill(dir / "wallet.json", "{}");
  ASSERT_TRUE(save_preferences_of_wallet(dir.path(), all_changed()));
  EXPECT_EQ(Preferences::load(dir.path()), all_changed());
}

TEST(Preferences, SaveIntoAMissingFolderFailsWithItsSentence) {
  TempFolder dir;
  // The folder "gone" is never made, and a save reports failure instead of creating it.
  const auto failed = save_preferences(dir / "gone", all_changed());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().english(), "Could not save your preferences.");
}

}  // namespace
}  // namespace solvenby::app
