// The app's JSON writer in both layouts.
#include "contract/json_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>


namespace solvenby::json {
namespace {

// The enumerator's position is its index into kModeNames, so Full is 0 and "full", Light is 1 and
// "light". Reordering one without the other would swap the texts the cases below expect.
enum class Mode : std::uint8_t { Full, Light };
inline constexpr std::array<std::string_view, 2> kModeNames{"full", "light"};
// Only the parameter's type matters: it selects this overload for Mode, and argument-dependent
// lookup finds it because it shares Mode's namespace. The span stays valid because it views a
// constant with static storage.
constexpr std::span<const std::string_view> choice_names(Mode) {
  return kModeNames;
}

// The separator goes between copies and not after the last: "0" three times with "," gives
// "0,0,0", and n = 0 gives an empty text. Any line break and indentation must be part of `sep`, as
// in ",\n  ".
std::string repeat_lines(std::string_view line, std::size_t n, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += sep;
    out += line;
  }
  return out;
}

// One document and its exact text in each layout. `write` runs once per layout, each time on a new
// Writer, so it must produce the same calls on every run.
struct WriteCase {
  const char* name;
  std::function<void(Writer&)> write;
  std::string pretty;
  std::string compact;
};

TEST(JsonWriter, WritesEachKindInBothLayouts) {
  // Captured by reference in the first case, so it has to be declared before the table and outlive
  // the loop that runs it.
  const std::array<std::uint8_t, 32> zeros{};
  const std::vector<WriteCase> cases = {
      {"32 zero bytes are 32 decimal zeros", [&](Writer& w) { w.value(zeros); },
       "[\n  " + repeat_lines("0", 32, ",\n  ") + "\n]", "[" + repeat_lines("0", 32, ",") + "]"},
      {"an empty list sits on its key's line",
       [](Writer& w) {
         // In the pretty layout a list with elements would break after the bracket. This one has
         // none, so "[]" stays on the line of "nodes" and the comma follows directly.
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
         // The chain is split over four statements, which works because the nesting state lives in
         // the writer and not in the expression. After this line three levels are open: the
         // outermost object, "a" and the array "b", whose first element is 1.
         w.begin_object().key("a").begin_object().key("b").begin_array().value(1u);
         // The first end_array closes [2,3] and the second closes "b", so "c" on the next line is
         // again a member of "a".
         w.begin_array().value(2u).value(3u).end_array().end_array();
         // Here the first end_object closes the empty "c" and the second closes "a", so "d" lands
         // in the outermost object.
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
         // 255 as a std::uint8_t has to come out as digits and not as a character.
         // 18446744073709551615 is the largest 64-bit value, which a detour through double would
         // round, and -840 covers the sign.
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
         // An absent optional still writes its key, with null as the value; the member is not
         // dropped.
         w.begin_object()
             .field("none", std::optional<std::uint32_t>{})
             .field("some", std::optional<std::string>{"x"})
             .end_object();
       },
       "{\n  \"none\": null,\n  \"some\": \"x\"\n}", R"({"none":null,"some":"x"})"},
      {"pairs, triples, sets and queues as arrays",
       [](Writer& w) {
         // The set is given as 9, 3, 5 and comes out as 3, 5, 9 because std::set iterates in
         // ascending order, while the deque keeps its 4, 1. Pairs and tuples lose their types and
         // become plain arrays, nested ones indented one level deeper.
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
         // "b" is given first on purpose: std::map iterates by key, so "a" is written first.
         w.value(std::map<std::string, std::uint32_t>{{"b", 2}, {"a", 1}});
       },
       "{\n  \"a\": 1,\n  \"b\": 2\n}", R"({"a":1,"b":2})"},
      {"choices without and with data",
       [](Writer& w) {
         // A choice without data is a bare string, whether it comes from an enum or from a text.
         // With data it becomes an object whose single key is the name.
         w.begin_array().value(Mode::Light).value("None").choice("Block", 812345u).end_array();
       },
       "[\n  \"light\",\n  \"None\",\n  {\n    \"Block\": 812345\n  }\n]",
       R"(["light","None",{"Block":812345}])"},
      {"a path", [](Writer& w) { w.value(std::filesystem::path("/data/w\xc3\xa4llet")); },
       "\"/data/w\xc3\xa4llet\"", "\"/data/w\xc3\xa4llet\""},
      {"kept JSON text goes in unchanged",
       [](Writer& w) {
         // The raw text keeps its own blanks in both layouts, even in the compact one. The writer
         // still supplies the comma, the key and the colon around it.
         w.begin_object().field("id", 1u).key("params").raw(R"([ "a", 1 ])").end_object();
       },
       "{\n  \"id\": 1,\n  \"params\": [ \"a\", 1 ]\n}", R"({"id":1,"params":[ "a", 1 ]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The writer is made inside the loop because finish() is called on an rvalue and ends its use;
    // a second layout needs a new one.
    for (const Layout layout : {Layout::Pretty, Layout::Compact}) {
      Writer w(layout);
      c.write(w);
      const auto text = std::move(w).finish();
      // An ASSERT leaves the whole test, so `*text` below is not reached without a value, and the
      // cases after a failed one do not run.
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, layout == Layout::Pretty ? c.pretty : c.compact);
    }
  }
}

// The bytes ff and fe occur nowhere in valid UTF-8. A bad path makes the whole result an error,
// unlike a bad string, whose bytes are replaced (see StringsAreAlwaysValidUtf8).
TEST(JsonWriter, PathThatIsNotUtf8FailsTheWholeWrite) {
  for (const Layout layout : {Layout::Pretty, Layout::Compact}) {
    Writer w(layout);
    // The bad path sits between two good fields: the error must survive the writes after it and
    // show up at finish().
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
// A whole number keeps ".0", so 45.0f is "45.0" and not "45". JSON has no notation for infinity or
// NaN, so they become null, the same text as an absent value, and a reader cannot tell the two
// apart.
TEST(JsonWriter, Float32IsShortestWithAFractionAndNullWhenNotFinite) {
  struct Case {
    std::optional<float> value;
    const char* text;
  };
  const Case cases[] = {
      {45.0f, "45.0"},
      {0.0f, "0.0"},
      {-0.5f, "-0.5"},
      {67.3f, "67.3"},  // not 67.30000305175781
      {0.1f, "0.1"},
      {-12.25f, "-12.25"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compact(c.value).value(), c.text);
  }
}

TEST(JsonWriter, StringsAreAlwaysValidUtf8) {
  // `text` holds the raw bytes, `json` the whole expected output with its quotes.
  struct Case {
    std::string text;
    std::string json;
  };
  // Each bad byte here becomes its own U+FFFD (ef bf bd): e2 82 before "x" gives two of them and
  // the "x" is kept, and the three surrogate bytes give three. Literals such as "\xff" "b" are
  // split because a hex escape would otherwise take the "b" as another digit. The last text is
  // given its length because it ends in a NUL.
  const Case cases[] = {
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
      {"\xc3", "\"\xef\xbf\xbd\""},                    // cut short at the end
      {"\xe2\x82" "x", "\"\xef\xbf\xbd\xef\xbf\xbd" "x\""},   // cut short inside
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},          // overlong
      {"tab\there\x7f/", "\"tab\\there\x7f/\""},
      {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(compact(c.text).value(), c.json);
  }
}

// Plain runs are copied eight bytes at a time: every byte that needs care
// must still be caught at each position of a word and across word ends.
TEST(JsonWriter, EscapesAreFoundAtEveryPositionOfALongText) {
  // Each raw text stands beside its expected output. The last four pairs are unchanged on purpose:
  // they catch a check that stops at bytes which need no escape.
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"}, {"\xff", "\xef\xbf\xbd"}, {"\xc3\xa9", "\xc3\xa9"}, {"\x7f", "\x7f"},
      {" ", " "}, {"~", "~"}};
  for (const auto& [raw, escaped] : specials) {
    // Positions 0 to 19 reach into a third eight-byte word. At 7 the two bytes of \xc3\xa9 fall on
    // bytes 7 and 8, so the letter straddles the first word end.
    for (std::size_t at = 0; at < 20; ++at) {
      // The filler on both sides always adds up to 19 letters, so only the position of the special
      // text changes. The differing letters show on which side something was lost or doubled.
      const std::string text = std::string(at, 'a') + raw + std::string(19 - at, 'b');
      EXPECT_EQ(compact(text).value(),
                "\"" + std::string(at, 'a') + escaped + std::string(19 - at, 'b') + "\"")
          << at << " " << escaped;
    }
  }
}

}  // namespace
}  // namespace solvenby::json
