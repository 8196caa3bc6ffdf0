// A phrase as the contract writes and reads it.
#include "contract/phrase.h"

#include <gtest/gtest.h>

#include <string>

#include "contract/json_document.h"

namespace solvenby {
namespace {

// Runs a text through parsing and then reading, and gives the reason of whichever step fails first
// as a plain string. The document ends with this function, so the phrase returned may keep no
// views into it.
Result<Phrase, std::string> parsed(std::string_view text) {
  auto doc = contract::JsonDocument::parse(text);
  if (!doc) return fail(doc.error().reason);
  Phrase p;
  SOLVENBY_TRY(contract::read_value(doc->root(), p));
  return p;
}

TEST(PhraseTest, EveryKindOfValueWritesAndReadsBack) {
  Phrase inner("approval.stakes.these", {PhraseValue::of_count(3)});
  // Has each kind of value once, at the edges where it matters: quotes and a line feed in the
  // text, the largest 64-bit count, and a time one day before the epoch, which only a signed
  // number can hold.
  const Phrase p("approval.send.line",
                 {PhraseValue::of_text("Ana's \"shop\"\n"), PhraseValue::of_count(18446744073709551615u),
                  PhraseValue::of_phrase(inner), PhraseValue::of_amount("1,000.5", "BTC"),
                  PhraseValue::of_address("bc1qxyz"), PhraseValue::of_time(-86400), PhraseValue::of_span(5400)});
  const std::string text = json::compact(p).value();
  EXPECT_EQ(text,
            R"({"key":"approval.send.line","values":{"1":"Ana's \"shop\"\n","2":18446744073709551615,)"
            R"("3":{"key":"approval.stakes.these","values":{"1":3}},"4":{"amount":"1,000.5","coin":"BTC"},)"
            R"("5":{"address":"bc1qxyz"},"6":{"time":-86400},"7":{"span":5400}}})");
  const auto back = parsed(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  // Equality covers the kinds too, so a span read back as a count would fail although the number
  // is the same.
  EXPECT_EQ(*back, p);
}

// What the writer writes the reader reads back: also the empty phrase a
// request without phrases holds, alone or as a value.
TEST(PhraseTest, TheEmptyPhraseReadsBack) {
  // Covers an empty key alone, an empty key that still has a value, and an empty phrase nested in
  // a named one.
  for (const Phrase& p : {Phrase(), Phrase("", {PhraseValue::of_count(1)}),
                          Phrase("k", {PhraseValue::of_phrase(Phrase())})}) {
    const std::string text = json::compact(p).value();
    const auto back = parsed(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error();
    EXPECT_EQ(*back, p) << text;
  }
  // A phrase value that holds no phrase is written as the empty one.
  Phrase hollow("k", {PhraseValue::of_phrase(Phrase())});
  // Emptying `nested` leaves a value of the phrase kind with nothing inside. It reads back as one
  // holding an empty phrase, which is why the comparison below is with a newly built phrase and
  // not with `hollow`.
  hollow.values[0].nested.clear();
  const auto back = parsed(json::compact(hollow).value());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, Phrase("k", {PhraseValue::of_phrase(Phrase())}));
}

TEST(PhraseTest, ValuesMayBeLeftOutButNotMisnumbered) {
  const auto bare = parsed(R"({"key":"quit.title"})");
  ASSERT_TRUE(bare.has_value());
  // A missing "values" member means no values, so the result equals a phrase built from the key
  // alone.
  EXPECT_EQ(*bare, Phrase("quit.title"));
  // Members come sorted by key, so "10" before "2": the places are found
  // by number, not by order.
  std::string ten = R"({"key":"k","values":{)";
  // Builds "1":1 up to "10":10, with each value equal to its place. Taken in sorted order instead,
  // 10 would land in place 2 and the check on at(2) would catch it.
  for (int i = 1; i <= 10; ++i) ten += (i > 1 ? "," : "") + ("\"" + std::to_string(i) + "\":" + std::to_string(i));
  ten += "}}";
  const auto many = parsed(ten);
  ASSERT_TRUE(many.has_value()) << many.error();
  EXPECT_EQ(many->at(10)->count, 10u);
  EXPECT_EQ(many->at(2)->count, 2u);
  // Places count from 1, and one past the last gives null rather than an error.
  EXPECT_EQ(many->at(11), nullptr);
}

TEST(PhraseTest, BadInputGetsAReason) {
  // The reasons are compared word for word. Numbering must run from 1 without gaps, so a single
  // value under "2" or "0" is refused alike. An amount with one member is refused for its keys,
  // while one with two members but no coin gets the more exact "missing field". In the last row
  // the reason comes up unchanged from the nested phrase.
  const struct {
    std::string_view json;
    std::string_view reason;
  } cases[] = {
      {R"("quit.title")", "invalid type: string \"quit.title\", expected a phrase"},
      {R"({"values":{}})", "missing field `key`"},
      {R"({"key":"k","extra":1})", "a phrase has other keys than key and values"},
      {R"({"key":"k","values":[1]})", "invalid type: sequence, expected a phrase's values"},
      {R"({"key":"k","values":{"2":1}})", "a phrase's values must be numbered 1 to 1"},
      {R"({"key":"k","values":{"0":1}})", "a phrase's values must be numbered 1 to 1"},
      {R"({"key":"k","values":{"1":true}})", "invalid type: boolean `true`, expected a phrase's value"},
      {R"({"key":"k","values":{"1":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"key":"k","values":{"1":{"amount":"1"}}})", "a phrase's amount value has other keys"},
      {R"({"key":"k","values":{"1":{"amount":"1","ticker":"BTC"}}})", "missing field `coin`"},
      {R"({"key":"k","values":{"1":{"span":-5}}})", "invalid value: integer `-5`, expected u64"},
      {R"({"key":"k","values":{"1":{"time":"soon"}}})", "invalid type: string \"soon\", expected i64"},
      {R"({"key":"k","values":{"1":{"colour":"red"}}})", "a phrase's value of no known kind"},
      {R"({"key":"k","values":{"1":{"key":"inner","values":{"1":null}}}})",
       "invalid type: unit value, expected a phrase's value"},
  };
  for (const auto& c : cases) {
    const auto r = parsed(c.json);
    // Stops here if bad input was accepted, as there would be no error() to compare.
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error(), c.reason) << c.json;
  }
}

}  // namespace
}  // namespace solvenby
