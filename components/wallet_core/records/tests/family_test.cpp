/*
 * Tests splitting a recovery phrase into SLIP-39 pieces for several people and putting it back,
 * along with the sheet, the saved record and the name rules that go with it. split_seed yields
 * pieces that recover_phrase turns into a phrase again; combine_pieces is called directly where
 * just the error matters. sheet_html builds a page that is_our_sheet recognises by its first
 * bytes. record_to_json and record_from_text are tested as a pair.
 */
#include "wallet_core/records/family.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include "common/testing/temp_template.h"

namespace solvenby::family {
namespace {

using Kind = Slip39Error::Kind;

const char* const k12 =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
const char* const k24 =
    "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount "
    "doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless";

// ASSERT macros need a void function, so a phrase that fails to parse is recorded with EXPECT and
// an empty phrase is returned in its place.
RecoveryPhrase phrase_of(const char* words) {
  auto p = recovery_phrase::parse(words);
  EXPECT_TRUE(p);
  return p ? *p : RecoveryPhrase{};
}

std::size_t word_count(std::string_view text) {
  std::size_t n = 0;
  bool in = false;
  for (char c : text) {
    if (c == ' ')
      in = false;
    else if (!in)
      in = true, ++n;
  }
  return n;
}

// The result borrows from pieces, which must outlive it, and each index in order must be below
// pieces.size(). The sequence of order is kept, so one subset can be passed in either direction.
std::vector<std::string_view> views(const std::vector<Secret>& pieces,
                                    const std::vector<std::size_t>& order) {
  std::vector<std::string_view> out;
  for (std::size_t i : order) out.push_back(pieces[i].text());
  return out;
}

// Every subset of {0..n-1} of size k, in ascending order.
std::vector<std::vector<std::size_t>> subsets(std::size_t n, std::size_t k) {
  std::vector<std::vector<std::size_t>> out;
  // Each mask is one choice of items, bit i standing for item i, and the masks with k bits set are
  // kept. For n = 3 and k = 2 those are 3, 5 and 6, giving {0,1}, {0,2} and {1,2}. n must stay
  // below the bit width of unsigned for the shift to be valid.
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    if (static_cast<std::size_t>(__builtin_popcount(mask)) != k) continue;
    std::vector<std::size_t> s;
    for (std::size_t i = 0; i < n; ++i)
      if (mask & (1u << i)) s.push_back(i);
    out.push_back(s);
  }
  return out;
}

TEST(FamilySplit, OnlyTwoOfThreeOrThreeOfFive) {
  const RecoveryPhrase phrase = phrase_of(k12);
  // {2, 5} and {3, 3} cross the two allowed settings, so threshold and count must be checked as a
  // pair.
  const std::pair<int, int> refused[] = {{2, 5}, {3, 3}, {1, 1}, {2, 2}, {4, 5}, {0, 3}};
  for (auto [t, n] : refused) {
    SCOPED_TRACE(testing::Message() << t << " of " << n);
    auto r = split_seed(phrase, static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(n));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::InvalidSettings);
    EXPECT_EQ(r.error().message(),
              "invalid sharing settings: family recovery uses 2 of 3 or 3 of 5 pieces");
  }
}

// For both phrase lengths and both settings: every threshold subset, in
// ascending and descending order, gives the phrase back; every smaller
// subset is refused as not enough, and all pieces at once as too many.
TEST(FamilyRecover, EveryThresholdSubsetAndNoFewer) {
  struct Case {
    const char* words;
    std::uint8_t threshold, count;
    // A piece word carries 10 bits. A 12-word phrase holds 128 bits, which fill 13 words, and 7
    // more for settings and checksum make 20. A 24-word phrase holds 256 bits, 26 words, so 33.
    std::size_t piece_words;
  };
  const Case cases[] = {{k12, 2, 3, 20}, {k12, 3, 5, 20}, {k24, 2, 3, 33}, {k24, 3, 5, 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << word_count(c.words) << " words, " << int(c.threshold)
                                    << " of " << int(c.count));
    const RecoveryPhrase phrase = phrase_of(c.words);
    auto pieces = split_seed(phrase, c.threshold, c.count);
    ASSERT_TRUE(pieces) << pieces.error().message();
    ASSERT_EQ(pieces->size(), c.count);
    for (const auto& p : *pieces) EXPECT_EQ(word_count(p.text()), c.piece_words);

    // subset is a copy, since the second pass reverses it in place. 2 of 3 gives 3 subsets and 3
    // of 5 gives 10, each recovered in both orders.
    for (auto subset : subsets(c.count, c.threshold)) {
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) std::reverse(subset.begin(), subset.end());
        auto got = recover_phrase(views(*pieces, subset));
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(recovery_phrase::words(*got), recovery_phrase::words(phrase));
      }
    }
    // k starts at 1, because an empty list is another error, NoPieces, tested further down. With a
    // threshold of 3 this covers 5 single pieces and 10 pairs.
    for (std::size_t k = 1; k < c.threshold; ++k) {
      for (const auto& subset : subsets(c.count, k)) {
        auto got = recover_phrase(views(*pieces, subset));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, Kind::NotEnough);
        EXPECT_EQ(got.error().message(), "not enough recovery pieces yet");
      }
    }
    // Holds the indices 0 to count - 1. All three pieces of a 2 of 3 backup are one above the
    // threshold, and the valid extra piece is refused instead of ignored.
    std::vector<std::size_t> all(c.count);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    auto too_many = recover_phrase(views(*pieces, all));
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().kind, Kind::TooMany);
  }
}

TEST(FamilyRecover, PiecesOfAnotherBackupDoNotBelong) {
  auto ours = split_seed(phrase_of(k12), 2, 3);
  auto theirs = split_seed(phrase_of(k12), 2, 3);  // same words, a new identifier
  ASSERT_TRUE(ours && theirs);
  // Two pieces reach the threshold and have different positions, 0 and 1, so neither a shortage
  // nor a duplicate can explain the refusal. What differs is the backup each came from.
  const std::vector<std::string_view> mixed = {(*ours)[0].text(), (*theirs)[1].text()};
  auto got = combine_pieces(mixed);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Mismatch);
  EXPECT_EQ(got.error().message(), "these recovery pieces do not belong together");
}

// SLIP-39 pieces SLIP-39 itself would combine, made with settings a family
// backup never uses.
TEST(FamilyRecover, OtherSettingsAreNotAFamilyBackup) {
  const Secret entropy16(as_bytes(std::string_view("sixteen byte key")));
  const Secret entropy20(as_bytes(std::string_view("twenty bytes of data")));
  // Every case departs in one setting from a 16-byte secret split 2 of 3 in one group, with
  // exponent 1 and the extendable flag set. take picks enough pieces to reach that case's
  // threshold, so the refusal comes from the setting and not from a missing piece.
  struct Case {
    const char* name;
    const Secret* secret;
    std::uint8_t group_threshold;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> groups;
    std::uint8_t exponent;
    bool extendable;
    std::vector<std::pair<std::size_t, std::size_t>> take;  // (group, member)
  };
  const std::vector<Case> cases = {
      {"two groups", &entropy16, 1, {{2, 3}, {2, 3}}, 1, true, {{0, 0}, {0, 1}}},
      {"iteration exponent 0", &entropy16, 1, {{2, 3}}, 0, true, {{0, 0}, {0, 1}}},
      {"extendable flag clear", &entropy16, 1, {{2, 3}}, 1, false, {{0, 0}, {0, 1}}},
      {"member threshold 1", &entropy16, 1, {{1, 1}}, 1, true, {{0, 0}}},
      {"4 of 5", &entropy16, 1, {{4, 5}}, 1, true, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"20-byte secret", &entropy20, 1, {{2, 3}}, 1, true, {{0, 0}, {0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = slip39::generate_mnemonics(c.secret->view(), {}, c.group_threshold, c.groups,
                                           c.exponent, c.extendable);
    ASSERT_TRUE(made) << made.error().message();
    std::vector<std::string_view> typed;
    // made is indexed by group, then member. typed holds views into it, so made must stay alive
    // until recover_phrase returns.
    for (auto [g, m] : c.take) typed.push_back((*made)[g][m].text());
    auto got = recover_phrase(typed);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, Kind::NotFamilyBackup);
    EXPECT_EQ(got.error().message(), "these pieces are not a Solvenby family backup");
  }
}

TEST(FamilyRecover, CountsAndParseErrorsComeFirst) {
  auto pieces = split_seed(phrase_of(k12), 2, 3);
  ASSERT_TRUE(pieces);
  auto none = combine_pieces({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, Kind::NoPieces);

  // These entries aren't valid pieces, yet the error is about their number, so the count is tested
  // before the words are parsed.
  const std::vector<std::string_view> many(257, "not words at all");
  auto too_many = combine_pieces(many);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, Kind::TooMany);

  // The first piece is good and the fault sits in the second. zebra is its third word and the
  // position is 3, so words are counted from one. The unknown word is reported even though three
  // words are too few for a piece.
  const std::vector<std::string_view> second_bad = {(*pieces)[0].text(), "academic acid zebra"};
  auto bad = combine_pieces(second_bad);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, Kind::UnknownWord);
  EXPECT_EQ(bad.error().position, 3u);
}

class FamilySheet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = solvenby::test_folders::temp_template("solvenby_h14_");
    // mkdtemp rewrites the end of the template in place, so it needs a writable string, and dir_
    // is set once the directory exists.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path write(const std::string& name, std::string_view content) {
    const auto path = dir_ / name;
    // Binary mode keeps the bytes as given. The stream is a temporary, closed at the end of this
    // statement, so the content is written out before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(FamilySheet, Content) {
  const std::string piece = "academic acid acne zero";
  // The piece index counts from zero, so index 1 prints as piece 2 of 5. The time is midnight UTC
  // on 2025-03-07. The name carries the five characters that HTML escaping replaces.
  const Secret sheet = sheet_html(1, 5, 3, "Ann <a/b> & \"Bo\" 'C'", piece, 1741305600);
  const std::string html(sheet.text());
  EXPECT_EQ(kSheetHead.size(), 62u);
  EXPECT_EQ(html.substr(0, 62), kSheetHead);
  EXPECT_EQ(html[62], '\n');
  EXPECT_NE(html.find("<title>Solvenby recovery piece 2 of 5</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Solvenby recovery piece 2 of 5</h1>"), std::string::npos);
  EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
            std::string::npos);
  EXPECT_NE(html.find("<p>For <strong>Ann &lt;a/b&gt; &amp; &quot;Bo&quot; &#39;C&#39;</strong> "
                      "\u00b7 made on 2025-03-07</p>"),
            std::string::npos);
  EXPECT_NE(html.find("This is one of 5 pieces. Any 3 of them together"), std::string::npos);
  EXPECT_NE(html.find("<ol><li>academic</li><li>acid</li><li>acne</li><li>zero</li></ol>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<strong>\"Recover with my people\"</strong> in the Solvenby app."),
            std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
}

TEST_F(FamilySheet, DateIsUtc) {
  // The times sit on edges: 86399 is the last second of the first day, 951782400 starts the leap
  // day of 2000, and 4102444799 is the last second of 2099. A local time zone would move some of
  // them to a neighbouring day.
  const struct {
    std::uint64_t t;
    const char* date;
  } cases[] = {{0, "1970-01-01"},
               {86399, "1970-01-01"},
               {951782400, "2000-02-29"},
               {1741305600, "2025-03-07"},
               {4102444799, "2099-12-31"}};
  for (const auto& c : cases) {
    const Secret sheet = sheet_html(0, 3, 2, "x", "academic", c.t);
    EXPECT_NE(sheet.text().find(std::string("made on ") + c.date + "</p>"), std::string::npos)
        << c.t;
  }
}

TEST_F(FamilySheet, Recognised) {
  const Secret sheet = sheet_html(0, 3, 2, "Ann", "academic acid", 0);
  // Recognition goes by the first 62 bytes: that head passes with any text or none after it, and
  // 61 of the bytes do not. An empty file, a missing one and a directory give false.
  const std::string head(kSheetHead);
  EXPECT_TRUE(is_our_sheet(write("sheet.html", sheet.text())));
  EXPECT_TRUE(is_our_sheet(write("head-and-more.html", head + "anything at all")));
  EXPECT_TRUE(is_our_sheet(write("head-only.html", head)));
  EXPECT_FALSE(is_our_sheet(write("61.html", head.substr(0, 61))));
  EXPECT_FALSE(is_our_sheet(write("other.html",
                                  "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                                  "<meta charset=\"utf-8\">\n<title>x</title>")));
  EXPECT_FALSE(is_our_sheet(write("empty.html", "")));
  EXPECT_FALSE(is_our_sheet(dir_ / "missing.html"));
  EXPECT_FALSE(is_our_sheet(dir_));
}

FamilyRecord sample_record() {
  return FamilyRecord{
      3,
      5,
      1741305600,
      {{"Ann", true}, {"Bo", false}, {"C\u00e9line", false}, {"Dee", true}, {"E", false}},
      {"/home/x/Solvenby recovery piece 1 of 5 - for Ann.html", "b.html", "c.html", "d.html",
       "e.html"}};
}

TEST(FamilyRecordJson, RoundTripInKeyOrder) {
  const FamilyRecord r = sample_record();
  const std::string text = record_to_json(r).dump();
  // The start of the text is compared as written, so the order of the keys is part of the format.
  EXPECT_TRUE(text.starts_with(
      "{\"threshold\":3,\"count\":5,\"created_at\":1741305600,\"holders\":[{\"name\""))
      << text;
  EXPECT_NE(text.find("{\"name\":\"Bo\",\"given\":false}"), std::string::npos);
  auto back = record_from_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, r);
}

TEST(FamilyRecordJson, Refusals) {
  const std::string good = record_to_json(sample_record()).dump();
  auto without = [&](const char* key) {
    auto j = nlohmann::ordered_json::parse(good);
    j.erase(key);
    return j.dump();
  };
  auto edited = [&](auto change) {
    auto j = nlohmann::ordered_json::parse(good);
    change(j);
    return j.dump();
  };
  // The two cases with repeated keys are written out by hand, since a parsed JSON object holds a
  // key once and couldn't produce them. 256 is one above what the 8-bit threshold can hold.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{\"threshold\":"},
      {"not an object", "[]"},
      {"no threshold", without("threshold")},
      {"no count", without("count")},
      {"no created_at", without("created_at")},
      {"no holders", without("holders")},
      {"no files", without("files")},
      {"holder without given", edited([](auto& j) { j["holders"][1].erase("given"); })},
      {"holder without name", edited([](auto& j) { j["holders"][0].erase("name"); })},
      {"given as number", edited([](auto& j) { j["holders"][0]["given"] = 1; })},
      {"threshold 256", edited([](auto& j) { j["threshold"] = 256; })},
      {"negative count", edited([](auto& j) { j["count"] = -1; })},
      {"fractional time", edited([](auto& j) { j["created_at"] = 1.5; })},
      {"file not text", edited([](auto& j) { j["files"][0] = 7; })},
      {"key twice",
       "{\"threshold\":2,\"threshold\":3,\"count\":3,\"created_at\":0,"
       "\"holders\":[],\"files\":[]}"},
      {"holder key twice",
       "{\"threshold\":2,\"count\":3,\"created_at\":0,\"holders\":"
       "[{\"name\":\"a\",\"given\":true,\"name\":\"b\"}],\"files\":[]}"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(record_from_text(text));
  }
  // Equal keys in different objects are fine.
  EXPECT_TRUE(
      record_from_text("{\"threshold\":2,\"count\":3,\"created_at\":0,\"holders\":"
                       "[{\"name\":\"a\",\"given\":true},{\"name\":\"b\",\"given\":false}],"
                       "\"files\":[]}"));
}

TEST(FamilyNames, Checks) {
  // U+0436 takes two bytes in UTF-8, so this name is 80 bytes but 40 characters. Accepting it
  // shows that the limit counts characters.
  std::string forty_cyrillic;
  for (int i = 0; i < 40; ++i) forty_cyrillic += "\u0436";
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::size_t pieces;
    std::optional<FamilyNameError> error;
  };
  // The order of the rules matters where a list breaks more than one. Four names for three pieces
  // give CountMismatch despite the empty ones, and "a", "A" and a zero-width space give BadName
  // although the first two match without case.
  const std::vector<Case> cases = {
      {"trimmed, then compared without case", {" Ann ", "Bo", "ann"}, 3, FamilyNameError::SameName},
      {"full lower-casing", {"\u00c9MILE", "\u00e9mile", "x"}, 3, FamilyNameError::SameName},
      {"41 characters", {std::string(41, 'a'), "b", "c"}, 3, FamilyNameError::BadName},
      {"spaces only", {"a", "   ", "c"}, 3, FamilyNameError::BadName},
      {"empty", {"a", "b", ""}, 3, FamilyNameError::BadName},
      {"zero-width space", {"An\u200bn", "b", "c"}, 3, FamilyNameError::BadName},
      {"right-to-left mark", {"a", "\u200fBo", "c"}, 3, FamilyNameError::BadName},
      {"bad name before same name", {"a", "A", "\u200b"}, 3, FamilyNameError::BadName},
      {"four names for three pieces", {"", "", "\u200b", "x"}, 3, FamilyNameError::CountMismatch},
      {"40 non-Latin characters", {forty_cyrillic, "b", "c"}, 3, std::nullopt},
      {"five holders", {"Ann", "Bo", "Cy", "Di", "Ed"}, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_names(c.names, c.pieces);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << message(r.error());
      EXPECT_EQ(r->size(), c.pieces);
    }
  }
  // The result holds the trimmed names, and trimming covers a tab and the ideographic space U+3000
  // as well as the plain space.
  auto trimmed = check_names({" Ann\t", "\u3000Bo", "Cy"}, 3);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(*trimmed, (std::vector<std::string>{"Ann", "Bo", "Cy"}));
}

TEST(FamilyNames, SheetFileName) {
  // The piece number is the index plus one. Slashes, angle brackets and the exclamation mark
  // become underscores, so a slash in a name can't add a folder to the path. Inner spaces,
  // accented letters, digits, hyphens and underscores stay.
  EXPECT_EQ(sheet_file_name(0, 3, "Ann"), "Solvenby recovery piece 1 of 3 - for Ann.html");
  EXPECT_EQ(sheet_file_name(4, 5, "a/b <c>"), "Solvenby recovery piece 5 of 5 - for a_b _c_.html");
  EXPECT_EQ(sheet_file_name(1, 3, " Ann! "), "Solvenby recovery piece 2 of 3 - for Ann_.html");
  EXPECT_EQ(sheet_file_name(1, 3, "Jos\u00e9-Mar\u00eda_2"),
            "Solvenby recovery piece 2 of 3 - for Jos\u00e9-Mar\u00eda_2.html");
}

TEST(FamilyNames, Sentences) {
  EXPECT_EQ(message(FamilyNameError::BadName), "give each person a name of 1 to 40 characters");
  EXPECT_EQ(message(FamilyNameError::SameName), "give each person a different name");
  EXPECT_EQ(message(FamilyNameError::CountMismatch), "there must be one name per piece");
}

}  // namespace
}  // namespace solvenby::family
