// Records written by the JSON writer read back by the wallet's reader, and
// the reading of choice names.
#include "contract/json_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_core/json/choice.h"
#include "common/json_reader.h"

namespace solvenby::json {
namespace {

// The order must match kModeNames, because read_value casts the found index straight to the enum:
// "light" is index 1 and becomes Mode::Light.
enum class Mode : std::uint8_t { Full, Light };
inline constexpr std::array<std::string_view, 2> kModeNames{"full", "light"};
// read_value finds this overload through the argument's type; the argument's value is not used.
constexpr std::span<const std::string_view> choice_names(Mode) {
  return kModeNames;
}



// A record with one field of most kinds, written and read back.
struct Sample {
  Mode mode = Mode::Full;
  std::vector<std::string> names;
  std::array<std::uint8_t, 4> id{};
  std::optional<std::uint64_t> height;
  std::pair<std::uint32_t, std::string> pair;
  bool flag = false;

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
    // The keys must be the same as in serialize, or a member would not find its way back.
    static constexpr std::array<Field<Sample>, 6> kFields{
        field<&Sample::mode>("mode"), field<&Sample::names>("names"),
        field<&Sample::id>("id"),     field<&Sample::height>("height"),
        field<&Sample::pair>("pair"), field<&Sample::flag>("flag")};
    return read_record(r, "Sample", kFields);
  }
  bool operator==(const Sample&) const = default;
};

TEST(JsonWriter, CompactAndPrettyReadBackAsTheSameRecord) {
  // Each member differs from its default, so one that is dropped on the way cannot pass as equal.
  // The names cover an escaped quote, a two-byte letter with a line feed, and the empty string.
  const Sample sample{
      Mode::Light, {"a\"b", "\xc3\xa9\n", ""}, {0, 1, 254, 255}, 812345, {7, "text"}, true};
  const auto pretty_text = pretty(sample);
  const auto compact_text = compact(sample);
  ASSERT_TRUE(pretty_text && compact_text);
  // If both layouts gave the same text, the loop below would test one layout twice.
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
  // The message part is matched as a substring, so the length failures for {} (length 0) and for
  // two members (length 2) both satisfy "expected variant identifier". The spaced case also needs
  // blanks skipped before the brace and after it.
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
    // The return type is spelled out because the body returns a plain Mode on success, while the
    // macro returns early with a failure.
    const auto read = read_whole(c.text, [](Reader& r) -> Read<Mode> {
      Mode m{};
      SOLVENBY_TRY(read_value(r, m));
      return m;
    });
    if (c.mode) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(*read, *c.mode);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().message.find(c.message_part), std::string::npos)
          << read.error().message;
    }
  }
}

}  // namespace
}  // namespace solvenby::json
