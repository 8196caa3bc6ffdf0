// Reading a command's arguments by key: every kind's accepted values and
// refusal reasons, the record and enumeration forms, and the argument error
// around them.
#include "contract/payload.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/envelope.h"

namespace solvenby::contract {
namespace {

enum class Size : std::uint8_t { Normal, Large, Larger };
inline constexpr std::array<std::string_view, 3> kSizeNames{"normal", "large", "larger"};
// The argument is only a tag that picks the overload; its value is not read. The list carries no
// enumerators, so its order must match the enum: position 1, "large", stands for Size::Large.
constexpr std::span<const std::string_view> choice_names(Size) { return kSizeNames; }
enum class Mode : std::uint8_t { Full, Light };
inline constexpr std::array<std::string_view, 2> kModeNames{"full", "light"};
constexpr std::span<const std::string_view> choice_names(Mode) { return kModeNames; }

// A record with two required fields first and defaults after, in the
// shape of the settings records.
struct Prefs {
  bool advanced = false;
  Size size = Size::Normal;
  // Starts as true, so a case that leaves the key out shows whether this initialiser survives the
  // read; a zeroed bool would not compare equal.
  bool notify = true;
  // Copied out: the test keeps them past the request's arena.
  std::optional<std::string> name;
  std::vector<std::string> nodes;
  bool operator==(const Prefs&) const = default;
};

// Required fields after a defaulted one: an array may not stop early.
struct Terms {
  std::uint32_t counter = 0;
  std::optional<std::string> hash;
  std::uint32_t timeout = 0;
  std::optional<Mode> get;
  bool operator==(const Terms&) const = default;
};

}  // namespace

// An explicit specialisation must sit in a namespace that encloses the template, which the unnamed
// one does not; hence the unnamed namespace closes above and opens again below.
template <>
struct RecordBinding<Prefs> {
  static constexpr RecordFields<Prefs, 5> fields() {
    // This order is the order of the array form. The name and the count 5 surface in the refusals,
    // as in "expected struct Prefs with 5 elements".
    return {"Prefs",
            {field<&Prefs::advanced>("advanced", Given::Required),
             field<&Prefs::size>("text_size", Given::Required),
             field<&Prefs::notify>("notify", Given::Defaulted),
             field<&Prefs::name>("name", Given::Defaulted),
             field<&Prefs::nodes>("nodes", Given::Defaulted)}};
  }
};
template <>
struct RecordBinding<Terms> {
  static constexpr RecordFields<Terms, 4> fields() {
    // timeout is required yet follows the defaulted hash, so the shortest array that reads has
    // three elements; get alone may be left off.
    return {"Terms",
            {field<&Terms::counter>("counter", Given::Required),
             field<&Terms::hash>("hash", Given::Defaulted),
             field<&Terms::timeout>("timeout", Given::Required),
             field<&Terms::get>("get", Given::Defaulted)}};
  }
};

namespace {

Payload parse(std::string_view args) {
  auto p = read_arguments(args);
  // EXPECT and not ASSERT, which needs a function returning void. On a failed read the test is
  // marked as failed and goes on with an empty payload.
  EXPECT_TRUE(p.has_value()) << args;
  return p ? std::move(*p) : Payload();
}

// Reads key "v" of `{"v":VALUE}` as T; "ok" or the reason after the prefix.
template <class T>
std::string reason_of(std::string_view value, T* out = nullptr) {
  // The payload dies on return, so a value handed out must own its text: Prefs and Terms hold
  // std::string, and the string_view kinds are read for their reason alone.
  const Payload p = parse(std::string("{\"v\":") + std::string(value) + "}");
  const auto r = Arguments("cmd", p).required<T>("v");
  if (r) {
    if (out) *out = *r;
    return "ok";
  }
  const std::string prefix = "invalid args `v` for command `cmd`: ";
  // The prefix is checked once here and cut off, so the tables state only the reason.
  EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
  return r.error().substr(prefix.size());
}

TEST(ArgumentKinds, AcceptTheirValuesAndNameWhatTheyRefuse) {
  struct Case {
    const char* value;
    // Type-erased, so that one table can mix readers of different T; each lambda below fixes one.
    std::function<std::string(const char*)> read;
    const char* reason;  // "ok" when accepted
  };
  auto str = [](const char* v) { return reason_of<std::string_view>(v); };
  auto boolean = [](const char* v) { return reason_of<bool>(v); };
  auto u8 = [](const char* v) { return reason_of<std::uint8_t>(v); };
  auto u32 = [](const char* v) { return reason_of<std::uint32_t>(v); };
  auto u64 = [](const char* v) { return reason_of<std::uint64_t>(v); };
  auto i32 = [](const char* v) { return reason_of<std::int32_t>(v); };
  auto i64 = [](const char* v) { return reason_of<std::int64_t>(v); };
  auto list = [](const char* v) { return reason_of<std::vector<std::string_view>>(v); };
  // A whole number outside the type's range is an invalid value (256 for u8), while a number
  // written with a fraction or an exponent is an invalid type even when it is whole: 5e0 is
  // refused for u32 and named by its value, `5.0`. -0 is accepted for u32, unlike -1. Integers too
  // long for 64 bits keep all their digits in the reason. A bad list element is refused with its
  // own type's reason, without its position.
  const Case cases[] = {
      {R"("x")", str, "ok"},
      {"null", str, "invalid type: unit value, expected a string"},
      {"5", str, "invalid type: integer `5`, expected a string"},
      {"true", str, "invalid type: boolean `true`, expected a string"},
      {"[]", str, "invalid type: sequence, expected a string"},
      {"{}", str, "invalid type: map, expected a string"},
      {"false", boolean, "ok"},
      {R"("true")", boolean, "invalid type: string \"true\", expected a boolean"},
      {"0", boolean, "invalid type: integer `0`, expected a boolean"},
      {"255", u8, "ok"},
      {"256", u8, "invalid value: integer `256`, expected u8"},
      {"4294967295", u32, "ok"},
      {"5", u32, "ok"},
      {"-0", u32, "ok"},
      {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
      {"-1", u32, "invalid value: integer `-1`, expected u32"},
      {"5.0", u32, "invalid type: floating point `5.0`, expected u32"},
      {"2.5", u32, "invalid type: floating point `2.5`, expected u32"},
      {"5e0", u32, "invalid type: floating point `5.0`, expected u32"},
      {"1e300", u32, "invalid type: floating point `1e300`, expected u32"},
      {R"("5")", u32, "invalid type: string \"5\", expected u32"},
      {"null", u32, "invalid type: unit value, expected u32"},
      {"18446744073709551615", u64, "ok"},
      {"18446744073709551616", u64, "invalid value: integer `18446744073709551616`, expected u64"},
      {"123456789012345678901234567890", u64,
       "invalid value: integer `123456789012345678901234567890`, expected u64"},
      {"-2147483648", i32, "ok"},
      {"2147483648", i32, "invalid value: integer `2147483648`, expected i32"},
      {"-9223372036854775808", i64, "ok"},
      {"-9223372036854775809", i64, "invalid value: integer `-9223372036854775809`, expected i64"},
      {"-99999999999999999999999", i64,
       "invalid value: integer `-99999999999999999999999`, expected i64"},
      {"[]", list, "ok"},
      {R"(["a","b"])", list, "ok"},
      {R"("a")", list, "invalid type: string \"a\", expected a sequence"},
      {R"(["a",1])", list, "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.read(c.value), c.reason);
  }
}

TEST(ArgumentKinds, IntegersReadTheirExactValue) {
  std::int64_t i = 0;
  // Both 64-bit limits need an exact integer read: by way of a double, UINT64_MAX would round up
  // to 2 to the 64th and no longer fit.
  ASSERT_EQ(reason_of<std::int64_t>("-9223372036854775808", &i), "ok");
  EXPECT_EQ(i, INT64_MIN);
  std::uint64_t u = 0;
  ASSERT_EQ(reason_of<std::uint64_t>("18446744073709551615", &u), "ok");
  EXPECT_EQ(u, UINT64_MAX);
  std::int32_t s = 0;
  ASSERT_EQ(reason_of<std::int32_t>("-120", &s), "ok");
  EXPECT_EQ(s, -120);
}

TEST(ArgumentKinds, FloatsReadAnyNumberAFloatHolds) {
  struct Case {
    const char* value;
    std::string reason;
    float want;
  };
  // An integer such as 50 is accepted too. 1e400 is of the right type but too large, so it is an
  // invalid value and is named by its text. The accepted results are exact in binary (-0.25e1 is
  // -2.5), so plain equality holds.
  const Case cases[] = {
      {"61.5", "ok", 61.5f},
      {"50", "ok", 50.0f},
      {"-0.25e1", "ok", -2.5f},
      {"1e400", "invalid value: floating point `1e400`, expected f32", 0},
      {"\"61.5\"", "invalid type: string \"61.5\", expected f32", 0},
      {"true", "invalid type: boolean `true`, expected f32", 0},
      {"null", "invalid type: unit value, expected f32", 0},
  };
  for (const Case& c : cases) {
    float got = 0;
    EXPECT_EQ(reason_of<float>(c.value, &got), c.reason) << c.value;
    // reason_of leaves got alone on a refusal, so the refused rows expect the 0 it started with.
    EXPECT_EQ(got, c.want) << c.value;
  }
}

TEST(ArgumentKinds, EnumerationsReadATextOrASingleKeyObject) {
  struct Case {
    const char* value;
    std::optional<Size> size;
    const char* reason;
  };
  // The object form must hold exactly one key, and its value must be null: {"large":1} names a
  // known variant and still fails. Names match with case, so "Large" is unknown in both forms.
  const Case cases[] = {
      {R"("large")", Size::Large, ""},
      {R"({"larger":null})", Size::Larger, ""},
      {R"("Large")", std::nullopt, "unknown variant `Large`, expected one of `normal`, `large`, `larger`"},
      {R"({"Large":null})", std::nullopt, "unknown variant `Large`, expected one of `normal`, `large`, `larger`"},
      {R"("")", std::nullopt, "unknown variant ``, expected one of `normal`, `large`, `larger`"},
      {"1", std::nullopt, "invalid type: integer `1`, expected string or map"},
      {"null", std::nullopt, "invalid type: unit value, expected string or map"},
      {R"(["large"])", std::nullopt, "invalid type: sequence, expected string or map"},
      {"{}", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"large":null,"normal":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"large":1})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Starts as Normal, which no accepted row expects, so a read that stored nothing would show.
    Size got{};
    const std::string r = reason_of<Size>(c.value, &got);
    if (c.size) {
      EXPECT_EQ(r, "ok");
      EXPECT_EQ(got, *c.size);
    } else {
      EXPECT_EQ(r, c.reason);
    }
  }
  // Two names are joined with "or"; the three of Size above give "one of".
  EXPECT_EQ(reason_of<Mode>(R"("node")"), "unknown variant `node`, expected `full` or `light`");
}

TEST(ArgumentRecords, ReadFromAnObjectOrAnArrayWithDefaultsAndReasons) {
  struct Case {
    const char* value;
    std::optional<Prefs> prefs;
    const char* reason;
  };
  // What remains when just the required fields are given: notify keeps its initial true, name and
  // nodes stay empty. A null for name reads the same.
  const Prefs defaults_large{true, Size::Large, true, std::nullopt, {}};
  // A short object is told which field is missing, a short array only its length: [true] lacks
  // text_size and is refused as length 1 of 5. An array longer than the record is refused too, six
  // elements against five fields, whereas an unknown key in an object is skipped with all it
  // holds.
  const Case cases[] = {
      {R"({"advanced":true,"text_size":"large"})", defaults_large, ""},
      {R"({"text_size":"large","advanced":true,"unknown":{"deep":[1,2]}})", defaults_large, ""},
      {R"([true,"large"])", defaults_large, ""},
      {R"([true,"large",false,"n",["a:1"]])",
       Prefs{true, Size::Large, false, "n", {"a:1"}}, ""},
      {R"({"advanced":true,"text_size":"large","name":null})", defaults_large, ""},
      {R"({"text_size":"large"})", std::nullopt, "missing field `advanced`"},
      {R"({})", std::nullopt, "missing field `advanced`"},
      {R"({"advanced":false})", std::nullopt, "missing field `text_size`"},
      {"[true]", std::nullopt, "invalid length 1, expected struct Prefs with 5 elements"},
      {"[]", std::nullopt, "invalid length 0, expected struct Prefs with 5 elements"},
      {R"([true,"large",true,null,[],1])", std::nullopt,
       "invalid length 6, expected fewer elements in array"},
      {R"("prefs")", std::nullopt, "invalid type: string \"prefs\", expected struct Prefs"},
      {"null", std::nullopt, "invalid type: unit value, expected struct Prefs"},
      // Keys are visited in byte order: of two bad values the one whose
      // key sorts first is named, whatever order the page wrote them in.
      {R"({"text_size":"Large","advanced":1})", std::nullopt,
       "invalid type: integer `1`, expected a boolean"},
      {R"({"text_size":"Dark","advanced":true})", std::nullopt,
       "unknown variant `Dark`, expected one of `normal`, `large`, `larger`"},
      // In the array form, field order decides.
      {R"([1,"Large"])", std::nullopt, "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Prefs got{};
    const std::string r = reason_of<Prefs>(c.value, &got);
    if (c.prefs) {
      EXPECT_EQ(r, "ok");
      EXPECT_EQ(got, *c.prefs);
    } else {
      EXPECT_EQ(r, c.reason);
    }
  }
}

TEST(ArgumentRecords, AnArrayMayStopOnlyWhereEveryLaterFieldHasADefault) {
  Terms got{};
  // null holds the place of hash, since an array cannot skip a position; get is left off and stays
  // empty.
  EXPECT_EQ(reason_of<Terms>("[7,null,9]", &got), "ok");
  EXPECT_EQ(got, (Terms{7, std::nullopt, 9, std::nullopt}));
  EXPECT_EQ(reason_of<Terms>("[7,\"h\",9,\"light\"]", &got), "ok");
  EXPECT_EQ(got, (Terms{7, "h", 9, Mode::Light}));
  // Stops right before timeout, which has no default, although hash before it does.
  EXPECT_EQ(reason_of<Terms>("[7,null]"), "invalid length 2, expected struct Terms with 4 elements");
  EXPECT_EQ(reason_of<Terms>(R"({"counter":-1,"timeout":1})"),
            "invalid value: integer `-1`, expected u32");
  // hash and get are missing too but have defaults, so timeout is the one named.
  EXPECT_EQ(reason_of<Terms>(R"({"counter":1})"), "missing field `timeout`");
}

TEST(Arguments, RequiredAndOptionalKeysByThePayloadTheyMeet) {
  struct Case {
    const char* args;  // nullptr: a raw-bytes payload
    bool optional;
    const char* result;  // "value", "absent", or the whole sentence
  };
  // An absent key and an explicit null differ for a required argument, each with its own reason,
  // but are the same for an optional one. A payload that is an array or a number is treated as an
  // object without the key. A bytes payload is refused even when the argument is optional. Keys
  // match with case: "Line" does not stand in for "line".
  const Case cases[] = {
      {R"({"line":"x"})", false, "value"},
      {R"({"line":"x"})", true, "value"},
      {R"({"other":1})", false, "invalid args `line` for command `rpc_console`: command rpc_console missing required key line"},
      {R"({"other":1})", true, "absent"},
      {R"({"line":null})", false, "invalid args `line` for command `rpc_console`: invalid type: unit value, expected a string"},
      {R"({"line":null})", true, "absent"},
      {R"(["x"])", false, "invalid args `line` for command `rpc_console`: command rpc_console missing required key line"},
      {R"(["x"])", true, "absent"},
      {"5", false, "invalid args `line` for command `rpc_console`: command rpc_console missing required key line"},
      {R"({"Line":"x"})", false, "invalid args `line` for command `rpc_console`: command rpc_console missing required key line"},
      {nullptr, false, "invalid args `line` for command `rpc_console`: command rpc_console expected a value for key line but the IPC call used a bytes payload"},
      {nullptr, true, "invalid args `line` for command `rpc_console`: command rpc_console expected a value for key line but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args ? c.args : "bytes");
    const Payload p = c.args ? parse(c.args) : Payload::bytes(Bytes{1, 2, 3}, {});
    const Arguments args("rpc_console", p);
    std::string got;
    if (c.optional) {
      const auto r = args.optional<std::string_view>("line");
      // Two layers: the outer result holds the refusal sentence, the inner optional tells a
      // missing or null key from a value.
      got = !r ? r.error() : (*r ? "value" : "absent");
    } else {
      const auto r = args.required<std::string_view>("line");
      got = r ? "value" : r.error();
    }
    EXPECT_EQ(got, c.result);
  }
}

}  // namespace
}  // namespace solvenby::contract
