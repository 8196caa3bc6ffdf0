// The app's JSON writer in both layouts, and the reading of choice names.
#include "app_core/json/json_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_core/json/choice.h"
#include "wallet_core/json/json_reader.h"

namespace solvenby::json {
namespace {

// Used in both directions: the writer puts out the name, and the reader casts a name's index back.
// Adding or moving an enumerator therefore needs the same change in kModeNames.
enum class Mode : std::uint8_t { Full, Light };
inline constexpr std::array<std::string_view, 2> kModeNames{"full", "light"};
constexpr std::span<const std::string_view> choice_names(Mode) {
  return kModeNames;
}

// Joins n copies of line with sep between them only: "0", 3 and "," give 0,0,0, and n = 0 gives an
// empty string.
std::string repeat_lines(std::string_view line, std::size_t n, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += sep;
    out += line;
  }
  return out;
}

// One write callback with the text expected from each layout. The callback runs once per layout,
// so it must produce the same calls each time.
struct WriteCase {
  const char* name;
  std::function<void(Writer&)> write;
  std::string pretty;
  std::string compact;
};

// Runs each case through a fresh Writer per layout and compares the whole text, so indentation,
// separators and the lack of a final line feed are all checked exactly.
TEST(JsonWriter, WritesEachKindInBothLayouts) {
  const std::array<std::uint8_t, 32> zeros{};
  const std::vector<WriteCase> cases = {
      {"32 zero bytes are 32 decimal zeros", [&](Writer& w) { w.value(zeros); },
       "[\n  " + repeat_lines("0", 32, ",\n  ") + "\n]", "[" + repeat_lines("0", 32, ",") + "]"},
      {"an empty list sits on its key's line",
       [](Writer& w) {
         // The choice is written as its bare name, the string form that read_choice accepts.
         w.begin_object()
             .field("mode", Mode::Full)
             .field("nodes", std::vector<std::string>{})
             .field("on", true)
             .end_object();
       },
       "{\n  \"mode\": \"full\",\n  \"nodes\": [],\n  \"on\": true\n}",
       R"({"mode":"full","nodes":[],"on":true})"},
      {"line feed escaped, accented letter kept",
       [](Writer& w) { w.value("a\nb \xc3\xa9t\xc3\xa9"); }, "\"a\\nb \xc3\xa9t\xc3\xa9\"",
       "\"a\\nb \xc3\xa9t\xc3\xa9\""},
      {"quotes, backslash and control characters",
       [](Writer& w) { w.value(std::string("\"\\\b\f\r\t\x01\x1f\x7f/", 10)); },
       R"("\"\\\b\f\r\t\u0001\u001f)"
       "\x7f"
       R"(/")",
       R"("\"\\\b\f\r\t\u0001\u001f)"
       "\x7f"
       R"(/")"},
      {"the NUL character", [](Writer& w) { w.value(std::string_view("a\0b", 3)); },
       R"("a\u0000b")", R"("a\u0000b")"},
      {"nested objects and arrays indent per level",
       [](Writer& w) {
         // The inner array is the fourth open level (outer object, "a", "b", itself), so its 2 and
         // 3 are indented by eight spaces in the pretty text.
         w.begin_object().key("a").begin_object().key("b").begin_array().value(1u);
         // The first end_array closes [2,3] and the second closes "b", which puts "c" next to "b"
         // inside "a".
         w.begin_array().value(2u).value(3u).end_array().end_array();
         // The two closing calls end the empty "c" and then "a", so "d" lands in the outermost
         // object.
         w.key("c").begin_object().end_object().end_object();
         w.key("d").begin_array().end_array().end_object();
       },
       "{\n  \"a\": {\n    \"b\": [\n      1,\n      [\n        2,\n        3\n      ]\n    ],\n"
       "    \"c\": {}\n  },\n  \"d\": []\n}",
       R"({"a":{"b":[1,[2,3]],"c":{}},"d":[]})"},
      {"empty outermost object", [](Writer& w) { w.begin_object().end_object(); }, "{}", "{}"},
      {"empty outermost array", [](Writer& w) { w.begin_array().end_array(); }, "[]", "[]"},
      {"integers at their limits",
       [](Writer& w) {
         // The explicit types matter: a std::uint8_t has to come out as a number and not as a
         // character, and 18446744073709551615 is the largest 64-bit unsigned value, which would
         // not survive a signed conversion.
         w.begin_array()
             .value(std::uint8_t{255})
             .value(std::uint64_t{18446744073709551615u})
             .value(std::uint32_t{0})
             .value(std::int32_t{-840})
             .end_array();
       },
       "[\n  255,\n  18446744073709551615,\n  0,\n  -840\n]", "[255,18446744073709551615,0,-840]"},
      {"absent and present optionals",
       [](Writer& w) {
         // An absent optional keeps its key and gets null; the member is not left out.
         w.begin_object()
             .field("none", std::optional<std::uint32_t>{})
             .field("some", std::optional<std::string>{"x"})
             .end_object();
       },
       "{\n  \"none\": null,\n  \"some\": \"x\"\n}", R"({"none":null,"some":"x"})"},
      {"pairs, triples, sets and queues as arrays",
       [](Writer& w) {
         // The set is given as 9, 3, 5 but iterates sorted, hence 3, 5, 9; the deque keeps its
         // order, 4 then 1.
         w.begin_array()
             .value(std::pair<std::uint32_t, std::string>{7, "text"})
             .value(std::tuple<std::uint8_t, std::uint8_t, std::vector<std::uint8_t>>{1, 2, {0}})
             .value(std::set<std::uint32_t>{9, 3, 5})
             .value(std::deque<std::uint32_t>{4, 1})
             .end_array();
       },
       "[\n  [\n    7,\n    \"text\"\n  ],\n  [\n    1,\n    2,\n    [\n      0\n    ]\n  ],\n"
       "  [\n    3,\n    5,\n    9\n  ],\n  [\n    4,\n    1\n  ]\n]",
       R"([[7,"text"],[1,2,[0]],[3,5,9],[4,1]])"},
      {"keys are escaped like texts",
       [](Writer& w) { w.begin_object().field("a\"b\n\xc3\xa9", true).end_object(); },
       "{\n  \"a\\\"b\\n\xc3\xa9\": true\n}", "{\"a\\\"b\\n\xc3\xa9\":true}"},
      {"a map with text keys in ascending key order",
       [](Writer& w) {
         // "b" is listed first on purpose of the check: the ascending output comes from the map's
         // own order, not from insertion.
         w.value(std::map<std::string, std::uint32_t>{{"b", 2}, {"a", 1}});
       },
       "{\n  \"a\": 1,\n  \"b\": 2\n}", R"({"a":1,"b":2})"},
      {"choices without and with data",
       [](Writer& w) {
         // A choice with data becomes an object with one member, the name as key and the data as
         // value; one without data is just a string, no different from the text "None".
         w.begin_array().value(Mode::Light).value("None").choice("Block", 812345u).end_array();
       },
       "[\n  \"light\",\n  \"None\",\n  {\n    \"Block\": 812345\n  }\n]",
       R"(["light","None",{"Block":812345}])"},
      {"a path", [](Writer& w) { w.value(std::filesystem::path("/data/w\xc3\xa4llet")); },
       "\"/data/w\xc3\xa4llet\"", "\"/data/w\xc3\xa4llet\""},
      {"kept JSON text goes in unchanged",
       [](Writer& w) {
         // The raw text serves as the value of the pending key. Its inner blanks stay even in the
         // compact layout, and the pretty layout does not break it into lines.
         w.begin_object().field("id", 1u).key("params").raw(R"([ "a", 1 ])").end_object();
       },
       "{\n  \"id\": 1,\n  \"params\": [ \"a\", 1 ]\n}", R"({"id":1,"params":[ "a", 1 ]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Layout layout : {Layout::Pretty, Layout::Compact}) {
      // finish is called on an rvalue and ends the writer's use, so each layout needs a new one.
      Writer w(layout);
      c.write(w);
      const auto text = std::move(w).finish();
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, layout == Layout::Pretty ? c.pretty : c.compact);
    }
  }
}

// The bytes 0xff and 0xfe never occur in UTF-8. Valid fields stand on both sides of the bad path
// to show that the failure outlasts later good writes and that no partial text is handed out.
TEST(JsonWriter, PathThatIsNotUtf8FailsTheWholeWrite) {
  for (const Layout layout : {Layout::Pretty, Layout::Compact}) {
    Writer w(layout);
    // The chain runs to its end despite the bad path; the failure only shows in the result of
    // finish.
    w.begin_object()
        .field("before", 1u)
        .field("folder", std::filesystem::path("/data/\xff\xfe"))
        .field("after", std::filesystem::path("/fine"))
        .end_object();
    const auto text = std::move(w).finish();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().text, "path contains invalid UTF-8 characters");
  }
}

// A record with one field of most kinds, written and read back.
struct Sample {
  Mode mode = Mode::Full;
  std::vector<std::string> names;
  std::array<std::uint8_t, 4> id{};
  std::optional<std::uint64_t> height;
  std::pair<std::uint32_t, std::string> pair;
  bool flag = false;

  // These keys and the ones in deserialize have to agree, since the reader matches members by key.
  void serialize(Writer& w) const {
    w.begin_object()
        .field("mode", mode)
        .field("names", names)
        .field("id", id)
        .field("height", height)
        .field("pair", pair)
        .field("flag", flag)
        .end_object();
  }
  static Read<Sample> deserialize(Reader& r) {
    static constexpr std::array<Field<Sample>, 6> kFields{
        field<&Sample::mode>("mode"), field<&Sample::names>("names"),
        field<&Sample::id>("id"),     field<&Sample::height>("height"),
        field<&Sample::pair>("pair"), field<&Sample::flag>("flag")};
    return read_record(r, "Sample", kFields);
  }
  // Compares all members, so a member added to the struct joins the round-trip check by itself,
  // provided the sample gives it a value other than its default.
  bool operator==(const Sample&) const = default;
};

TEST(JsonWriter, CompactAndPrettyReadBackAsTheSameRecord) {
  // No member is left at its default here, so a lost one shows up as a difference.
  const Sample sample{
      Mode::Light, {"a\"b", "\xc3\xa9\n", ""}, {0, 1, 254, 255}, 812345, {7, "text"}, true};
  const auto pretty_text = pretty(sample);
  const auto compact_text = compact(sample);
  ASSERT_TRUE(pretty_text && compact_text);
  // Makes sure that the loop really reads two different texts.
  EXPECT_NE(*pretty_text, *compact_text);
  for (const std::string& text : {*pretty_text, *compact_text}) {
    const auto back = read_whole(text, [](Reader& r) { return Sample::deserialize(r); });
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, sample);
  }
}

TEST(JsonChoice, ReadsANameOrANameWithNull) {
  struct Case {
    const char* text;
    std::optional<Mode> mode;  // none: the read fails
    const char* message_part;
  };
  // Names are case-sensitive, so "Full" is unknown in both shapes. The empty string is also looked
  // up as a name and fails as unknown, whereas 1, null and an array fail on their kind before any
  // lookup.
  const Case cases[] = {
      {R"("full")", Mode::Full, ""},
      {R"("light")", Mode::Light, ""},
      {R"({"full":null})", Mode::Full, ""},
      {R"( { "light" : null } )", Mode::Light, ""},
      {R"("Full")", std::nullopt, "unknown variant `Full`, expected one of `full`, `light`"},
      {R"({"Full":null})", std::nullopt, "unknown variant `Full`"},
      {R"("")", std::nullopt, "unknown variant ``"},
      {"1", std::nullopt, "expected variant identifier"},
      {"null", std::nullopt, "expected variant identifier"},
      {R"(["full"])", std::nullopt, "expected variant identifier"},
      {R"({"full":1})", std::nullopt, "expected variant identifier"},
      {R"({"full":{}})", std::nullopt, "expected variant identifier"},
      {R"({})", std::nullopt, "expected variant identifier"},
      {R"({"full":null,"light":null})", std::nullopt, "expected variant identifier"},
      {R"({"full":null,"full":null})", std::nullopt, "expected variant identifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The explicit return type lets the macro's early failure and the plain Mode share one lambda.
    const auto read = read_whole(c.text, [](Reader& r) -> Read<Mode> {
      Mode m{};
      SOLVENBY_TRY(read_value(r, m));
      return m;
    });
    if (c.mode) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(*read, *c.mode);
    } else {
      // Has to hold before error() is used, as there is no error to look at after a successful
      // read.
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().message.find(c.message_part), std::string::npos)
          << read.error().message;
    }
  }
}

}  // namespace
}  // namespace solvenby::json
