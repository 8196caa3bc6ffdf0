#include "http/json_answer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <locale.h>

#include "common/json_reader.h"

namespace solvenby::http {

namespace {

using Kind = JsonAnswerError::Kind;

// 2^64 as a double, exactly.
constexpr double kTwoTo64 = 18446744073709551616.0;

// A whole number must read as an unsigned 64-bit integer. Non-negative
// integers that fit are kept as unsigned, negative ones (and "-0") as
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

// The nearest double of a number's text, whatever the program's locale.
double to_double(const std::string& token) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(token.c_str(), nullptr, c_locale);
}

// Builds the answer's value from the strict reader, refusing as it goes;
// the first refusal ends the reading and decides.
class Builder {
 public:
  Builder(std::string_view text, JsonAnswerRules rules)
      : text_(text), reader_(text, kMaxJsonDepth + 2), rules_(rules) {}

  Result<nlohmann::json, JsonAnswerError> read() {
    nlohmann::json out;
    if (!value(out) || !reader_.finish()) return fail(JsonAnswerError{why_});
    return out;
  }

 private:
  struct Open {
    bool object = false;
    std::string key;  // of the member being read
  };

  bool refuse(Kind why) {
    why_ = why;
    return false;
  }

  bool negatives_allowed() const {
    if (rules_.negative_integers) return true;
    const std::size_t n = open_.size();
    return n >= 2 && open_[n - 1].object && open_[n - 1].key == "code" && open_[n - 2].object &&
           open_[n - 2].key == "error";
  }

  bool value(nlohmann::json& out) {
    const std::optional<char> c = reader_.peek();
    if (!c) return false;
    switch (*c) {
      case '{':
      case '[':
        return container(*c == '{', out);
      case '"': {
        std::string s;
        if (!reader_.read_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
      case 'f': {
        const auto b = reader_.read_bool();
        if (!b) return false;
        out = *b;
        return true;
      }
      case 'n': {
        const auto null = reader_.take_null();
        if (!null || !*null) return false;
        out = nullptr;
        return true;
      }
      default:
        return number(out);
    }
  }

  bool container(bool object, nlohmann::json& out) {
    if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return refuse(Kind::too_deep);
    if (object ? !reader_.begin("a map") : !reader_.begin_array("a sequence")) return false;
    open_.push_back(Open{object, {}});
    out = object ? nlohmann::json::object() : nlohmann::json::array();
    std::string key;
    for (bool first = true;; first = false) {
      nlohmann::json v;
      if (object) {
        key.clear();
        const auto more = reader_.next_key(first, key);
        if (!more) return false;
        if (!*more) break;
        if (!reader_.colon()) return false;
        open_.back().key = key;
        if (!value(v)) return false;
        out[key] = std::move(v);  // a key given twice keeps its last value
      } else {
        const auto more = reader_.next_element(first);
        if (!more) return false;
        if (!*more) break;
        if (!value(v)) return false;
        out.push_back(std::move(v));
      }
    }
    open_.pop_back();
    reader_.leave();
    return true;
  }

  bool number(nlohmann::json& out) {
    const bool negatives = negatives_allowed();
    // "-0" followed by more digits has always been read as the number -0
    // with text after it: refused as a negative where those are, else
    // malformed.
    const std::string_view at = text_.substr(reader_.pos());
    if (at.size() >= 3 && at[0] == '-' && at[1] == '0' && at[2] >= '0' && at[2] <= '9')
      return negatives ? false : refuse(Kind::bad_number);
    const auto token = reader_.read_number();
    if (!token) return false;
    const std::string t(*token);
    const bool integral = t.find_first_of(".eE") == std::string::npos;
    const char* end = t.data() + t.size();
    if (integral && t[0] != '-') {
      std::uint64_t u = 0;
      const auto r = std::from_chars(t.data(), end, u);
      if (r.ec == std::errc() && r.ptr == end) out = u;
    } else if (integral) {
      std::int64_t i = 0;
      const auto r = std::from_chars(t.data(), end, i);
      if (r.ec == std::errc() && r.ptr == end) out = i;
    }
    if (out.is_null()) {
      const double d = to_double(t);
      if (!std::isfinite(d)) return false;  // an exponent past the double's range
      out = d;
    }
    if (!acceptable_number(out, negatives)) return refuse(Kind::bad_number);
    return true;
  }

  std::string_view text_;
  solvenby::json::Reader reader_;
  JsonAnswerRules rules_;
  std::vector<Open> open_;
  Kind why_ = Kind::not_json;
};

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
  // No JSON text holds a raw NUL (not even in a string).
  if (answer.find('\0') != std::string_view::npos) return fail(JsonAnswerError{Kind::not_json});
  // A byte-order mark before the value has always been let through.
  if (answer.starts_with("\xEF\xBB\xBF")) answer.remove_prefix(3);
  try {
    return Builder(answer, rules).read();
  } catch (const std::exception&) {
    // Only memory running out can throw.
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
