#include "http/json_answer.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace solvenby::http {

namespace {

using Kind = JsonAnswerError::Kind;

// 2^64 as a double, exactly.
constexpr double kTwoTo64 = 18446744073709551616.0;

// A whole number must read as an unsigned 64-bit integer. nlohmann keeps
// non-negative integers that fit as unsigned, negative ones (and "-0") as
// signed, and an integer too long for 64 bits as a double; a double with a
// whole value outside [0, 2^64) is refused with them, so a count can never
// arrive rounded or below zero.
// The one exception is a JSON-RPC error's "code", which the protocol makes
// negative (-32700, -32000, ...): there a negative integer that fits a
// signed 64-bit integer is kept as it is.
bool acceptable_number(const nlohmann::json& value, bool error_code) {
  if (value.is_number_unsigned()) return true;
  if (value.is_number_integer()) return error_code;  // signed: negative
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::trunc(d) != d) return true;  // a fraction
    return d >= 0 && d < kTwoTo64;
  }
  return true;
}

}  // namespace

std::string_view JsonAnswerError::message() const {
  switch (kind) {
    case Kind::not_json:
      return "the answer isn't JSON";
    case Kind::too_deep:
      return "the answer is nested too deeply";
    case Kind::bad_number:
      return "the answer holds a whole number that isn't an unsigned 64-bit integer";
  }
  return "the answer isn't JSON";
}

Result<nlohmann::json, JsonAnswerError> read_json_answer(std::string_view answer) {
  return read_json_answer(answer, JsonAnswerRules{});
}

Result<nlohmann::json, JsonAnswerError> read_json_answer(std::string_view answer,
                                                         JsonAnswerRules rules) {
  // nlohmann's lexer takes a NUL byte for the end of the input, so "{}\0x"
  // would read as "{}". No JSON text holds a raw NUL (not even in a string).
  if (answer.find('\0') != std::string_view::npos) return fail(JsonAnswerError{Kind::not_json});
  bool refused = false;
  Kind why = Kind::not_json;
  // The open containers, outermost first: whether each is an object, and
  // the key of the member being read in it.
  struct Open {
    bool object = false;
    std::string key;
  };
  std::vector<Open> open;
  const auto in_error_code = [&] {
    const std::size_t n = open.size();
    return n >= 2 && open[n - 1].object && open[n - 1].key == "code" && open[n - 2].object &&
           open[n - 2].key == "error";
  };
  // The callback sees every container as it opens (at the depth of its
  // parent's contents: 0 for the outermost) and every finished value.
  // Returning false drops the value; the first refusal is kept and decides.
  const nlohmann::json::parser_callback_t check =
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (refused) return false;
        using Event = nlohmann::json::parse_event_t;
        if ((event == Event::object_start || event == Event::array_start) &&
            depth >= kMaxJsonDepth) {
          refused = true;
          why = Kind::too_deep;
          return false;
        }
        switch (event) {
          case Event::object_start:
          case Event::array_start:
            open.push_back(Open{event == Event::object_start, {}});
            break;
          case Event::object_end:
          case Event::array_end:
            if (!open.empty()) open.pop_back();
            break;
          case Event::key:
            if (!open.empty()) open.back().key = parsed.get<std::string>();
            break;
          case Event::value:
            if (!acceptable_number(parsed, rules.negative_integers || in_error_code())) {
              refused = true;
              why = Kind::bad_number;
              return false;
            }
            break;
        }
        return true;
      };
  try {
    nlohmann::json value = nlohmann::json::parse(answer.begin(), answer.end(), check,
                                                 /*allow_exceptions=*/false,
                                                 /*ignore_comments=*/false);
    if (refused) return fail(JsonAnswerError{why});
    if (value.is_discarded()) return fail(JsonAnswerError{Kind::not_json});
    return value;
  } catch (const std::exception&) {
    // Only memory running out can throw with exceptions turned off.
    return fail(JsonAnswerError{Kind::not_json});
  }
}

Result<nlohmann::json, JsonAnswerError> read_json_answer(ByteView answer) {
  return read_json_answer(answer, JsonAnswerRules{});
}

Result<nlohmann::json, JsonAnswerError> read_json_answer(ByteView answer, JsonAnswerRules rules) {
  return read_json_answer(
      std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size()), rules);
}

}  // namespace solvenby::http
