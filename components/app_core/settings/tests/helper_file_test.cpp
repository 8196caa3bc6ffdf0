// "helper.json": its exact layout, what reads back and what counts as no
// file, and a save that replaces a longer old file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app_core/settings/helper_file.h"
#include "contract/catalog.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby::app {
namespace {

using test::slurp;
using test::TempFolder;

// Checks how the helper settings, a place, a node key and two optional values, are written to and
// read from their file. A save reports failure with a message, while a load gives either a full
// value or nothing, so a missing file and a damaged one look the same to the caller. Raw texts
// test the reader apart from the writer.
const std::string kKey = "02" + std::string(64, 'a');
const std::string kLock = std::string(64, 'b');

void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(HelperFileTest, IsWrittenPrettyWithEveryKeyInOrder) {
  TempFolder dir;
  // Unset optional values are written as null, not left out, and the text ends without a newline.
  ASSERT_TRUE(HelperFile::save(dir.path(), HelperFile{RunsOn::this_computer, kKey, {}, {}}));
  EXPECT_EQ(slurp(dir / "helper.json"),
            "{\n  \"runs_on\": \"this_computer\",\n  \"node_key\": \"" + kKey +
                "\",\n  \"key_file\": null,\n  \"payout_lock\": null\n}");
  // Both optional values are set here, so the round trip covers them as text as well as null.
  const HelperFile server{RunsOn::server, kKey, std::filesystem::path("/srv/h.key"), kLock};
  ASSERT_TRUE(HelperFile::save(dir.path(), server));
  EXPECT_EQ(HelperFile::load(dir.path()), server);
  // A shorter file replaces the longer one whole: nothing of the old is left.
  const HelperFile small{RunsOn::this_computer, "02", {}, {}};
  ASSERT_TRUE(HelperFile::save(dir.path(), small));
  EXPECT_EQ(HelperFile::load(dir.path()), small);
  // The word stood in the old file as the runs_on value, so finding it would mean old bytes
  // survived.
  EXPECT_EQ(slurp(dir / "helper.json").find("server"), std::string::npos);

  // The byte 0xff cannot occur in valid UTF-8, so the path has no JSON text form and the save must
  // return an error.
  const std::string bad_path = "/srv/\xff.key";
  EXPECT_EQ(HelperFile::save(dir.path(), HelperFile{RunsOn::server, kKey, bad_path, {}}).error().english(),
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(HelperFile::save(dir / "missing", small).error().english(), contract::english_of("refusals.helperSaveFailed"));
}

TEST(HelperFileTest, WhatReadsBackAndWhatCountsAsNoFile) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<HelperFile> read;
  };
  // A valid node_key for the rows to share, so that a refused row fails for the reason it names.
  const std::string key = "\"node_key\": \"" + kKey + "\"";
  // Without runs_on or node_key there is no value to return, while a missing key_file or
  // payout_lock reads like null. A repeated runs_on is refused even when both values agree.
  const Case cases[] = {
      {"the optional keys missing", "{\"runs_on\": \"server\", " + key + "}",
       HelperFile{RunsOn::server, kKey, {}, {}}},
      {"an unknown key is skipped",
       "{\"note\": [1, {}], \"runs_on\": \"this_computer\", " + key + ", \"payout_lock\": \"" +
           kLock + "\"}",
       HelperFile{RunsOn::this_computer, kKey, {}, kLock}},
      {"white space after the object", "{\"runs_on\": \"server\", " + key + "}\n\n",
       HelperFile{RunsOn::server, kKey, {}, {}}},
      {"runs_on twice", "{\"runs_on\": \"server\", \"runs_on\": \"server\", " + key + "}",
       std::nullopt},
      {"no node_key", "{\"runs_on\": \"server\"}", std::nullopt},
      {"an unknown place", "{\"runs_on\": \"cloud\", " + key + "}", std::nullopt},
      {"something after the object", "{\"runs_on\": \"server\", " + key + "} x", std::nullopt},
      {"torn", "{\"runs_on\": \"server\", \"node_k", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    write(dir / "helper.json", c.text);
    EXPECT_EQ(HelperFile::load(dir.path()), c.read);
    EXPECT_EQ(slurp(dir / "helper.json"), c.text);  // never moved aside or changed
  }
  TempFolder none;
  EXPECT_EQ(HelperFile::load(none.path()), std::nullopt);
}

}  // namespace
}  // namespace solvenby::app
