#include "http/json_answer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace solvenby::http {
namespace {

using Kind = JsonAnswerError::Kind;
using namespace std::string_view_literals;

std::string nested_arrays(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

std::string nested_objects(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(static_cast<std::size_t>(levels), '}');
  return s;
}

struct AnswerCase {
  std::string name;
  std::string text;
  std::optional<Kind> refused;  // none: read
};

TEST(JsonAnswer, ReadsOrRefusesEachCase) {
  const AnswerCase cases[] = {
      {"plain reply", R"({"jsonrpc":"2.0","id":1,"result":"0xaa36a7"})", std::nullopt},
      {"white space around", " \n\t[1, 2]\r\n ", std::nullopt},
      {"null result", R"({"result":null})", std::nullopt},
      {"fraction", R"({"uiAmount":0.5,"tiny":1.5e-3})", std::nullopt},
      {"u64 max", "18446744073709551615", std::nullopt},
      {"64 arrays", nested_arrays(64), std::nullopt},
      {"64 objects", nested_objects(64), std::nullopt},
      {"65 arrays", nested_arrays(65), Kind::too_deep},
      {"65 objects", nested_objects(65), Kind::too_deep},
      {"65 mixed deep inside", "{\"a\":[" + nested_objects(64) + "]}", Kind::too_deep},
      {"far too deep", nested_arrays(100'000), Kind::too_deep},
      {"negative code outside an error", R"({"code":-32000})", Kind::bad_number},
      {"JSON-RPC error code", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"x"}})",
       std::nullopt},
      {"error codes in a batch", R"([{"error":{"code":-32601}},{"error":{"code":-32700}}])",
       std::nullopt},
      {"negative in an error's data", R"({"error":{"code":-1,"data":{"n":-2}}})", Kind::bad_number},
      {"negative beside an error", R"({"error":{"code":-1},"n":-2})", Kind::bad_number},
      {"error code past 64 signed bits", R"({"error":{"code":-9223372036854775809}})",
       Kind::bad_number},
      {"error code in an array", R"({"error":[-1]})", Kind::bad_number},
      {"negative zero", "-0", Kind::bad_number},
      {"negative in an array", "[1,2,-3]", Kind::bad_number},
      {"2^64", "18446744073709551616", Kind::bad_number},
      {"far past 2^64", "123456789012345678901234567890", Kind::bad_number},
      {"negative past 64 bits", "-123456789012345678901234567890", Kind::bad_number},
      {"whole float at 2^64", "1.8446744073709551616e19", Kind::bad_number},
      {"overflowing exponent", "1e400", Kind::not_json},
      {"empty", "", Kind::not_json},
      {"only white space", "  ", Kind::not_json},
      {"two values", "{} {}", Kind::not_json},
      {"trailing garbage", R"({"result":1}x)", Kind::not_json},
      {"truncated", R"({"result":"0x)", Kind::not_json},
      {"comment", "/* c */ 1", Kind::not_json},
      {"invalid UTF-8 in a string", "[\"\xff\"]", Kind::not_json},
      {"overlong UTF-8 in a string", "[\"\xc0\xaf\"]", Kind::not_json},
      {"UTF-16 surrogate as UTF-8", "[\"\xed\xa0\x80\"]", Kind::not_json},
      {"lone surrogate escape", R"(["\ud800"])", Kind::not_json},
      {"invalid UTF-8 outside strings", "[1,\xff]", Kind::not_json},
      {"NUL after the value", std::string("{}\0"sv), Kind::not_json},
      {"second value after a NUL", std::string(R"({"result":1})" "\0" R"({"result":2})"sv),
       Kind::not_json},
      {"NUL in a string", std::string("[\"a\0b\"]"sv), Kind::not_json},
      {"control character in a string", std::string("[\"a\x01\"]"), Kind::not_json},
      {"byte-order mark before the value", "\xEF\xBB\xBF{}", std::nullopt},
      {"byte-order mark after white space", " \xEF\xBB\xBF{}", Kind::not_json},
      {"minus zero then digits", "[-01]", Kind::bad_number},
      {"minus zero then digits as an error's code", R"({"error":{"code":-01}})", Kind::not_json},
  };
  for (const AnswerCase& c : cases) {
    const auto got = read_json_answer(std::string_view(c.text));
    if (!c.refused) {
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().kind, *c.refused) << c.name;
    }
  }
}

TEST(JsonAnswer, KeepsUnsignedIntegersExactAndFractionsAsFloats) {
  const auto got = read_json_answer(
      R"({"lamports":18446744073709551615,"slot":0,"uiAmount":2.25,"big":1e19})"sv);
  ASSERT_TRUE(got.has_value());
  const nlohmann::json& v = *got;
  ASSERT_TRUE(v["lamports"].is_number_unsigned());
  EXPECT_EQ(v["lamports"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE(v["slot"].is_number_unsigned());
  EXPECT_TRUE(v["uiAmount"].is_number_float());
  EXPECT_EQ(v["uiAmount"].get<double>(), 2.25);
  EXPECT_TRUE(v["big"].is_number_float());  // an exponent is a float, within range
}

TEST(JsonAnswer, LetsNegativeIntegersThroughOnlyWhenAsked) {
  const JsonAnswerRules lenient{.negative_integers = true};
  struct Case {
    std::string_view text;
    bool strict_ok;
    bool lenient_ok;
  };
  const Case cases[] = {
      {R"([1.5,-3,-0.25,160.1])", false, true},
      {R"({"change":-9223372036854775808})", false, true},
      // Past 64 bits a whole number is refused either way, sign or not.
      {R"([-99999999999999999999])", false, false},
      {R"([18446744073709551616])", false, false},
      {R"([[[-1]]])", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_json_answer(c.text).has_value(), c.strict_ok);
    const auto got = read_json_answer(c.text, lenient);
    ASSERT_EQ(got.has_value(), c.lenient_ok);
    if (!c.lenient_ok) {
      EXPECT_EQ(got.error().kind, JsonAnswerError::Kind::bad_number);
    }
  }
  const auto got = read_json_answer(R"([-3])"sv, lenient);
  ASSERT_TRUE(got);
  EXPECT_TRUE((*got)[0].is_number_integer());
  EXPECT_FALSE((*got)[0].is_number_unsigned());
  EXPECT_EQ((*got)[0].get<std::int64_t>(), -3);
  // The nesting limit stays.
  const std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  const auto too_deep = read_json_answer(deep, lenient);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind, JsonAnswerError::Kind::too_deep);
}

TEST(JsonAnswer, ReadsBytesAsText) {
  const std::string text = R"({"result":"ok"})";
  const Bytes bytes(text.begin(), text.end());
  const auto got = read_json_answer(ByteView(bytes));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["result"], "ok");
}

}  // namespace
}  // namespace solvenby::http
