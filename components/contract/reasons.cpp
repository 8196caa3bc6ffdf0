/*
 * Words the reasons given when a request's JSON doesn't fit what a command expects. found
 * describes the offending value and invalid_type builds on it, using float_text for floats and
 * quoted for strings. The other functions each fill one fixed sentence, and argument_error wraps a
 * finished reason with the argument and command it belongs to.
 */
#include "contract/reasons.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

namespace solvenby::contract {
namespace {

// A float's text the way the reasons show it: shortest, with ".0" on a
// whole value, the exponent without "+".
std::string float_text(std::string_view token) {
  double d = 0;
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  // A number outside double's range, such as 1e999, is shown as it was written.
  if (ec != std::errc{}) return std::string(token);
  char buf[64];
  // Without a precision to_chars gives the shortest text that reads back as the same double, so
  // "2.50" becomes "2.5".
  const auto [end, ec2] = std::to_chars(buf, buf + sizeof buf, d);
  std::string out(buf, ec2 == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
  // Turns "1e+20" into "1e20"; a negative exponent keeps its sign.
  if (const auto plus = out.find("e+"); plus != std::string::npos) out.erase(plus + 1, 1);
  // "2" becomes "2.0", so a whole float can't be mistaken for an integer; a text with an exponent
  // is left alone.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// The text between double quotes, with quotes, backslashes and control
// bytes escaped so the reason stays one readable line.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // bytes below. As unsigned they reach the last branch and UTF-8 text stays intact.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20) {
      out += fmt::format("\\u{{{:x}}}", u);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string found(JsonValue v) {
  switch (v.kind()) {
    case JsonKind::Null:
      return "unit value";
    case JsonKind::Boolean:
      return v.boolean() ? "boolean `true`" : "boolean `false`";
    case JsonKind::Integer:
      // Uses the number's text rather than a converted value, so the reason doesn't depend on the
      // integer fitting a type.
      return fmt::format("integer `{}`", v.text());
    case JsonKind::Float:
      return fmt::format("floating point `{}`", float_text(v.text()));
    case JsonKind::String:
      return fmt::format("string {}", quoted(v.text()));
    case JsonKind::Array:
      return "sequence";
    case JsonKind::Object:
      return "map";
  }
  return "value";
}

std::string invalid_type(JsonValue v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found(v), expected);
}

std::string invalid_integer(std::string_view digits, std::string_view type) {
  return fmt::format("invalid value: integer `{}`, expected {}", digits, type);
}

// One name stands alone, two are joined by "or", and three give "one of `a`, `b`, `c`". An empty
// list also takes the last branch and ends after "one of ".
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string expected;
  if (names.size() == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i)
      expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  }
  return fmt::format("unknown variant `{}`, expected {}", text, expected);
}

std::string missing_field(std::string_view field) {
  return fmt::format("missing field `{}`", field);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

// Takes the key before the command, the reverse of missing_key and bytes_payload. All are string
// views, so swapped arguments would still compile.
std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace solvenby::contract
