// The strict parse of a request's JSON: what is refused, with which reason,
// and what an accepted text reads as.
#include "contract/json_document.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby::contract {
namespace {

TEST(JsonDocument, RefusesWhatRfc8259DoesNotAllowWithItsReason) {
  struct Case {
    std::string text;
    const char* reason;
  };
  // A text that ends too soon gets an EOF reason, one that goes wrong midway gets the reason of
  // that spot: "tru" is cut short, "nul1" is not a value. "[1," ends early while "[1,]" has a
  // trailing comma. Duplicate keys are refused in nested objects too, and the field is named.
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {"   ", "EOF while parsing a value"},
      {"{", "EOF while parsing an object"},
      {"[1,", "EOF while parsing a value"},
      {"[1", "EOF while parsing a list"},
      {"[1,]", "trailing comma"},
      {R"({"a":1,})", "trailing comma"},
      {"{a:1}", "key must be a string"},
      {R"({"a" 1})", "expected `:`"},
      {R"({"a":1 "b":2})", "expected `,` or `}`"},
      {"[1 2]", "expected `,` or `]`"},
      {"01", "invalid number"},
      {"-", "EOF while parsing a value"},
      {"1.", "invalid number"},
      {".5", "expected value"},
      {"1e", "invalid number"},
      {"+1", "expected value"},
      {"NaN", "expected value"},
      {"Infinity", "expected value"},
      {"tru", "EOF while parsing a value"},
      {"nul1", "expected value"},
      {"// c\n{}", "expected value"},
      {"{} {}", "trailing characters"},
      {"\"a", "EOF while parsing a string"},
      {"\"\\x\"", "invalid escape"},
      {"\"\\u12G4\"", "invalid escape"},
      {std::string("\"a\tb\""), "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\"\xff\"", "invalid UTF-8 in a string"},
      {"\"\xc0\xaf\"", "invalid UTF-8 in a string"},       // overlong "/"
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in a string"},   // an encoded surrogate
      {"\"\xe2\x82\"", "invalid UTF-8 in a string"},       // cut short
      {"{\"k\xff\":1}", "invalid UTF-8 in a string"},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"b":true,"b":true}})", "duplicate field `b`"},
      {"\f1", "expected value"},  // form feed is not white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto doc = JsonDocument::parse(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().reason, c.reason);
    // The flag is for the nesting limit, so these ordinary syntax errors leave it unset.
    EXPECT_FALSE(doc.error().too_deep);
  }
}

TEST(JsonDocument, NestingStopsAtTheLimitWithoutRecursingFurther) {
  // nested(2) is [[]]: balanced, so depth is the one thing that can be refused.
  auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  EXPECT_TRUE(JsonDocument::parse(nested(32)).has_value());
  const auto deep = JsonDocument::parse(nested(33));
  ASSERT_FALSE(deep.has_value());
  EXPECT_TRUE(deep.error().too_deep);
  // Far past the limit: refused at the limit, not by running out of stack.
  const auto very_deep = JsonDocument::parse(std::string(1'000'000, '[') + "1");
  // The text never closes its brackets, and still the depth is reported: parsing ends at the
  // limit, before the end of the text is seen.
  ASSERT_FALSE(very_deep.has_value());
  EXPECT_TRUE(very_deep.error().too_deep);
  std::string objects;
  // Objects count like arrays: 33 of them around a 1 pass the limit of 32.
  for (int i = 0; i < 33; ++i) objects += "{\"k\":";
  objects += "1" + std::string(33, '}');
  EXPECT_TRUE(JsonDocument::parse(objects).error().too_deep);
}

TEST(JsonDocument, StringsUnescapeAndLoneSurrogatesReadAsReplacement) {
  struct Case {
    const char* text;
    std::string value;
  };
  // A proper pair joins: d83d and de00 give U+1F600, four bytes in UTF-8. A half without its
  // partner becomes U+FFFD (ef bf bd) and what follows is still read: of d83d d83d de00 only the
  // first is replaced. The expected literal is split before "A" because A is a hex digit and would
  // join the escape. The NUL row needs a counted std::string.
  const Case cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d")", "\xef\xbf\xbd"},
      {R"("\ude00x")", "\xef\xbf\xbdx"},
      {R"("\ud83d\u0041")", "\xef\xbf\xbd" "A"},
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto doc = JsonDocument::parse(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error().reason;
    ASSERT_EQ(doc->root().kind(), JsonKind::String);
    EXPECT_EQ(doc->root().text(), c.value);
  }
}

TEST(JsonDocument, MembersAreSortedAndNumbersKeepTheirText) {
  const auto doc = JsonDocument::parse(
      R"( {"b":[1,-0,2.50,1e3],"a":null,"B":true,"big":123456789012345678901234567890} )");
  ASSERT_TRUE(doc.has_value()) << doc.error().reason;
  const JsonValue root = doc->root();
  ASSERT_EQ(root.size(), 4u);
  // Members are indexed in byte order, not as sent: capitals come before small letters, and "b"
  // before the longer "big".
  EXPECT_EQ(root.key(0), "B");
  EXPECT_EQ(root.key(1), "a");
  EXPECT_EQ(root.key(2), "b");
  EXPECT_EQ(root.key(3), "big");
  // A null member is found and is null; a missing one is not found at all.
  EXPECT_TRUE(root.find("a")->is_null());
  EXPECT_FALSE(root.find("A").has_value());
  const JsonValue list = *root.find("b");
  ASSERT_EQ(list.size(), 4u);
  // The kind follows the spelling: -0 is an integer, 1e3 a float although it is whole.
  EXPECT_EQ(list.element(1).kind(), JsonKind::Integer);
  EXPECT_EQ(list.element(1).text(), "-0");
  EXPECT_EQ(list.element(2).kind(), JsonKind::Float);
  EXPECT_EQ(list.element(2).text(), "2.50");
  EXPECT_EQ(list.element(3).kind(), JsonKind::Float);
  // Thirty digits fit no 64-bit type; range is judged when a command reads the argument.
  EXPECT_EQ(root.find("big")->text(), "123456789012345678901234567890");
}

TEST(JsonDocument, AMovedDocumentKeepsItsTexts) {
  auto doc = JsonDocument::parse(R"({"password":"hunter2 \u00e9"})");
  ASSERT_TRUE(doc.has_value());
  JsonDocument moved = std::move(*doc);
  // The escape makes the value differ from the source text, so it cannot be a view of the input
  // and must live in storage that moves with the document.
  EXPECT_EQ(moved.root().find("password")->text(), "hunter2 \xc3\xa9");
  EXPECT_GT(moved.arena_capacity(), 0u);
}

}  // namespace
}  // namespace solvenby::contract
