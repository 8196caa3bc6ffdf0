/*
 * Drives the JSON reader over whole texts and compares results, or error texts with their line and
 * column, against exact expectations. It covers skipping values, taking numbers as text and
 * reading a record from its object and array forms. The last test generates random values, damages
 * some, and requires the reader to accept just those texts that Python's json module accepts under
 * the script's added checks. That test needs /usr/bin/python3 and a writable temporary directory,
 * and passes texts and verdicts through files matched line by line.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/hex.h"

namespace solvenby {
namespace {

// Walks one whole text as any value; "ok" or the positioned failure.
std::string skip_whole(std::string_view text, json::SkippedStrings skipped) {
  json::Reader r(text, json::Reader::kDefaultBudget, skipped);
  // The value has to be consumed before finish() can judge what follows it. Whichever step fails
  // first supplies the returned text.
  if (auto s = r.skip_value(); !s) return s.error().text();
  if (auto s = r.finish(); !s) return s.error().text();
  return "ok";
}

// Bytes that are not UTF-8 inside a skipped string are a failure unless the
// reader was told to leave skipped strings unchecked; everything else a
// skipped value must be stays checked either way.
TEST(JsonReader, SkippedStringsCheckedOrNot) {
  // Columns count from 1. In the last row the bracket, the quote and the bad byte are columns 1 to
  // 3, where the checking reader stops. The other passes the byte, takes the closing bracket as
  // string content and runs out at column 5, one past the end.
  struct Case {
    std::string text;
    std::string checked, unchecked;
  } cases[] = {
      {"[\"\xff\"]", "invalid UTF-8 in a string at line 1 column 3", "ok"},
      {"{\"\xC3\":1}", "invalid UTF-8 in a string at line 1 column 3", "ok"},
      {"[\"\xC3\xA9\"]", "ok", "ok"},
      {"[\"a\x01\"]", "control character in a string at line 1 column 4",
       "control character in a string at line 1 column 4"},
      {R"(["\ud800"])", "lone surrogate in an escape at line 1 column 3",
       "lone surrogate in an escape at line 1 column 3"},
      {"[\"\xff]", "invalid UTF-8 in a string at line 1 column 3",
       "end of input inside a string at line 1 column 5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skip_whole(c.text, json::SkippedStrings::Checked), c.checked) << c.text;
    EXPECT_EQ(skip_whole(c.text, json::SkippedStrings::Unchecked), c.unchecked) << c.text;
  }
  // A string that is read, not skipped, is always checked.
  json::Reader r("\"\xff\"", json::Reader::kDefaultBudget, json::SkippedStrings::Unchecked);
  std::string s;
  auto read = r.read_string(s);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "invalid UTF-8 in a string");
}

TEST(JsonReader, NumberTextAsSent) {
  // 18446744073709551616 is one more than a 64-bit unsigned integer can hold, so getting it back
  // intact shows that no conversion took place. Surrounding blanks are dropped, while the sign of
  // -0 and the case of the exponent stay.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"0", "0"},
      {"-0", "-0"},
      {" 18446744073709551616 ", "18446744073709551616"},
      {"-3.5e+7", "-3.5e+7"},
      {"1E2", "1E2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 3"},
      {"-", "invalid number at line 1 column 2"},
      {"\"5\"", "invalid type: string \"5\", expected a number at line 1 column 1"},
      {"", "end of input while a value was expected at line 1 column 1"},
  };
  for (const Case& c : cases) {
    json::Reader r(c.text);
    auto n = r.read_number();
    EXPECT_EQ(n ? std::string(*n) : n.error().text(), c.want) << c.text;
  }
}

// A small record of each absence rule, read in both forms.
struct Point {
  std::uint32_t x = 0;
  std::optional<std::string> name;
  std::uint64_t z = 7;
  bool operator==(const Point&) const = default;

  static json::Read<Point> deserialize(json::Reader& r) {
    // The order here is the element order of the array form. x is required in both forms. name may
    // be left out of an object but must hold its place in an array, if only as null, so [1] is
    // refused and [1,null] is accepted. z may be missing from either.
    static constexpr std::array<json::Field<Point>, 3> kFields = {
        json::field<&Point::x>("x"),
        json::field<&Point::name>("name", json::Absent::Positional),
        json::field<&Point::z>("z", json::Absent::Default),
    };
    // The Point{} passed in supplies what absent fields keep, which is how z comes out as 7 for
    // {"x":1}.
    return json::read_record(r, "Point", kFields, Point{}, json::Unknown::Refuse);
  }
};

TEST(JsonReader, RecordFormsAndRefusals) {
  struct Case {
    std::string text;
    std::optional<Point> want;
    std::string error;
  } cases[] = {
      {R"({"x":1,"name":"a","z":2})", Point{1, "a", 2}, ""},
      {R"({"x":1})", Point{1, std::nullopt, 7}, ""},
      {R"([1,"a",2])", Point{1, "a", 2}, ""},
      {R"([1,null])", Point{1, std::nullopt, 7}, ""},
      {R"({"name":"a"})", std::nullopt, "missing field `x` at line 1 column 12"},
      {R"({"x":1,"x":2})", std::nullopt, "duplicate field `x` at line 1 column 8"},
      {R"({"x":1,"y":2})", std::nullopt,
       "unknown field `y`, expected one of `x`, `name`, `z` at line 1 column 8"},
      {R"([1])", std::nullopt,
       "invalid length 1, expected struct Point with 3 elements at line 1 column 3"},
      {R"([1,null,2,3])", std::nullopt, "trailing characters at line 1 column 11"},
      {R"("p")", std::nullopt, "invalid type: string \"p\", expected struct Point at line 1 column 1"},
      {R"({"x":1} 2)", std::nullopt, "trailing characters at line 1 column 9"},
  };
  for (const Case& c : cases) {
    // read_whole() also refuses input after the record: in {"x":1} 2 the record ends at column 7
    // and the stray digit is reported at column 9.
    auto p = json::read_whole(c.text, [](json::Reader& r) { return Point::deserialize(r); });
    if (c.want) {
      // The streamed error() is evaluated only when the assertion fails, so it is not called on a
      // successful result.
      ASSERT_TRUE(p) << c.text << ": " << p.error().text();
      EXPECT_EQ(*p, *c.want) << c.text;
    } else {
      ASSERT_FALSE(p) << c.text;
      EXPECT_EQ(p.error().text(), c.error) << c.text;
    }
  }
}

// Acceptance of the syntax layer against Python's json module over values
// generated at random and then damaged at random.
std::string random_value(std::mt19937_64& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* kScalars[] = {"0",
                                   "-0",
                                   "12",
                                   "-3.5e+7",
                                   "1E2",
                                   "0.001",
                                   "true",
                                   "false",
                                   "null",
                                   "\"\"",
                                   "\"a\\u00e9\\n\\\"\"",
                                   "\"\\ud83d\\ude00\"",
                                   "\"\xC3\xA9\"",
                                   "18446744073709551616"};
  // Past depth 4 only scalars are produced, which ends the recursion and limits nesting to five
  // containers.
  const int kind = depth > 4 ? 0 : pick(3);
  if (kind == 0) return kScalars[pick(std::size(kScalars))];
  std::string s = kind == 1 ? "[" : "{";
  const int n = pick(4);
  for (int i = 0; i < n; ++i) {
    if (i) s += pick(2) ? "," : " , ";
    // Numbering the keys keeps them distinct within one object until damage is applied.
    if (kind == 2) s += "\"k" + std::to_string(i) + "\":";
    s += random_value(rng, depth + 1);
  }
  return s + (kind == 1 ? "]" : "}");
}

TEST(SyntaxLayer, AcceptsWhatPythonAccepts) {
  // The fixed seed gives the same texts on each run, so a mismatch can be reproduced. Plain
  // remainders help here, as the standard distributions may differ between library
  // implementations.
  std::mt19937_64 rng(20240501);
  static const char kNoise[] = {'[', ']', '{', '}', ',',    ':',    '"',    '\\', '0', '-',
                                '.', 'e', 'n', ' ', '\x01', '\x80', '\xff', 'u',  '1'};
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string t = random_value(rng, 0);
    const int damage = static_cast<int>(rng() % 3);
    // Zero, one or two edits are made, leaving about a third of the texts intact. An erase can
    // empty a one-character text, and the empty() test then prevents a remainder by zero.
    for (int d = 0; d < damage && !t.empty(); ++d) {
      const std::size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0:
          t.erase(at, 1);
          break;
        case 1:
          t.insert(t.begin() + static_cast<long>(at), kNoise[rng() % sizeof kNoise]);
          break;
        default:
          t[at] = kNoise[rng() % sizeof kNoise];
      }
    }
    texts.push_back(std::move(t));
  }
  const std::string in = ::testing::TempDir() + "json_cross_in.txt";
  const std::string out = ::testing::TempDir() + "json_cross_out.txt";
  {
    // The inner scope closes the file, and so flushes it, before Python opens it.
    std::ofstream f(in);
    // Hex keeps control and non-UTF-8 bytes intact on one line per text. An empty text still
    // writes an empty line, so the verdicts stay aligned.
    for (const auto& t : texts) f << hex::encode(as_bytes(t)) << "\n";
  }
  // json.loads alone is too lenient: it takes NaN and Infinity, which parse_constant turns into
  // errors, and lone surrogates, which fail when the value is written back as UTF-8.
  const std::string script =
      "import json,sys\n"
      "def ok(h):\n"
      "  try:\n"
      "    s=bytes.fromhex(h).decode('utf-8')\n"
      "    def bad(x): raise ValueError(x)\n"
      "    v=json.loads(s,parse_constant=bad)\n"
      "    json.dumps(v,ensure_ascii=False).encode('utf-8')\n"
      "    return '1'\n"
      "  except Exception: return '0'\n"
      "o=open(sys.argv[2],'w')\n"
      "for line in open(sys.argv[1]): o.write(ok(line.strip())+'\\n')\n";
  const std::string script_path = ::testing::TempDir() + "json_cross.py";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run.
  std::ofstream(script_path) << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script_path + " " + in + " " + out).c_str()), 0);
  std::ifstream verdicts(out);
  std::size_t accepted = 0;
  for (const auto& t : texts) {
    std::string line;
    ASSERT_TRUE(std::getline(verdicts, line));
    // The returned 0 is only a filler, as acceptance is all that is compared.
    auto ours = json::read_whole(t, [](json::Reader& r) -> json::Read<int> {
      SOLVENBY_TRY(r.skip_value());
      return 0;
    });
    EXPECT_EQ(ours.has_value(), line == "1") << t << (ours ? "" : " -> " + ours.error().text());
    accepted += ours.has_value();
  }
  // Both outcomes must be well represented for the comparison to mean much.
  EXPECT_GT(accepted, 500u);
  // Of 3000 texts, more than 500 must be accepted and more than 500 refused.
  EXPECT_LT(accepted, 2500u);
}

}  // namespace
}  // namespace solvenby
