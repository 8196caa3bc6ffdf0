// Litecoin wording of the shared layers' texts and the twin coins' settings
// files: exact bytes, defaults for what does not read, and a whole
// replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app_core/coins/btc_ltc/coin_settings.h"
#include "app_core/coins/btc_ltc/litecoin_wording.h"
#include "app_core/coins/btc_ltc/sync_texts.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby::app {
namespace {

using test::slurp;
using test::TempFolder;

void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(LitecoinWordingTest, RewordsInOrderUnlessLitecoinIsNamed) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"The fee must be between 1 and 1000 sat/vB.", "The fee must be between 1 and 1000 lit/vB."},
      {"BTC first, then 2 BTC", "BTC first, then 2 LTC"},
      {"litecoin and Bitcoin", "litecoin and Bitcoin"},
      {"Litecoin, Bitcoin and 1 BTC", "Litecoin, Bitcoin and 1 BTC"},
      {"notabitcoinword", "notalitecoinword"},
      {"Bitcoin bitcoin Bitcoin", "Litecoin litecoin Litecoin"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ltc::litecoin_wording(c.in), c.out) << c.in;
}

TEST(LitecoinWordingTest, APhraseNamesLitecoinWhereItNamedBitcoin) {
  const Phrase said("refusals.btcNotEnough", {PhraseValue::of_phrase(Phrase("coins.names.bitcoin")),
                                              PhraseValue::of_amount("1", "BTC"), PhraseValue::of_text("1 BTC")});
  EXPECT_EQ(ltc::litecoin_wording(said),
            Phrase("refusals.btcNotEnough", {PhraseValue::of_phrase(Phrase("coins.names.litecoin")),
                                             PhraseValue::of_amount("1", "LTC"), PhraseValue::of_text("1 LTC")}));
}

TEST(LitecoinWordingTest, ErrorsAreWrittenOutFirst) {
  const auto e = btc::BtcError::insufficient_funds(5, 2);
  EXPECT_EQ(ltc::wallet_error_text(e), ltc::litecoin_wording(e.text()));
  EXPECT_EQ(ltc::sync_error_text(BtcSyncError::of(BtcSyncError::Kind::NotStarted)),
            "the Litecoin light client has not been started");
}

TEST(CoinSettingsTest, WrittenPrettyInFourLinesAndReadBack) {
  TempFolder dir;
  ASSERT_TRUE(BtcSettings::save(dir.path(), BtcSettings{true, false}));
  EXPECT_EQ(slurp(dir / "btc.json"), "{\n  \"enabled\": true,\n  \"keep_in_tray\": false\n}");
  EXPECT_EQ(BtcSettings::load(dir.path()), (BtcSettings{true, false}));
  ASSERT_TRUE(LtcSettings::save(dir.path(), LtcSettings{true}));
  EXPECT_EQ(slurp(dir / "ltc.json"), "{\n  \"enabled\": true\n}");
  EXPECT_EQ(LtcSettings::load(dir.path()), LtcSettings{true});
  // No temporary file is left beside them.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

TEST(CoinSettingsTest, WhatDoesNotReadGivesTheDefaults) {
  const std::string cases[] = {
      "",                                             // empty
      "{\"enabled\": tr",                             // torn
      "{\"enabled\": true, \"enabled\": true}",       // a key twice
      "{\"enabled\": 1}",                             // wrong kind
      "{\"enabled\": true} x",                        // trailing
      std::string(10'000, ' ') + "{\"enabled\":true}",  // too large
  };
  for (const auto& text : cases) {
    TempFolder dir;
    write(dir / "btc.json", text);
    write(dir / "ltc.json", text);
    EXPECT_EQ(BtcSettings::load(dir.path()), BtcSettings{}) << text;
    EXPECT_EQ(LtcSettings::load(dir.path()), LtcSettings{}) << text;
  }
  TempFolder empty;
  EXPECT_EQ(BtcSettings::load(empty.path()), BtcSettings{});
  // Unknown keys are skipped, a missing one keeps its default.
  TempFolder dir;
  write(dir / "btc.json", "{\"keep_in_tray\": true, \"later\": [1]}");
  EXPECT_EQ(BtcSettings::load(dir.path()), (BtcSettings{false, true}));
}

TEST(CoinSettingsTest, AFailedSaveKeepsTheOldFile) {
  TempFolder dir;
  ASSERT_TRUE(BtcSettings::save(dir.path(), BtcSettings{true, true}));
  auto r = BtcSettings::save(dir / "missing-folder", BtcSettings{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english(), "Could not save the Bitcoin settings.");
  EXPECT_EQ(r.error().phrase(), Phrase("refusals.coinSettingsSaveFailed", {PhraseValue::of_text("Bitcoin")}));
  auto l = LtcSettings::save(dir / "missing-folder", LtcSettings{});
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().english(), "Could not save the Litecoin setting.");
  EXPECT_EQ(l.error().phrase(), Phrase("refusals.coinSettingSaveFailed", {PhraseValue::of_text("Litecoin")}));
  EXPECT_EQ(BtcSettings::load(dir.path()), (BtcSettings{true, true}));
}

}  // namespace
}  // namespace solvenby::app
