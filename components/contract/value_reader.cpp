/*
 * Turns parsed JSON values into C++ values, or into a sentence saying why they do not fit. Each
 * reader checks the kind first, then the range or name, and writes `out` only once everything has
 * passed, so a refused value leaves it as it was. The integer overloads share one template that
 * works on the digits as sent. read_choice gives back an index instead, which the caller turns
 * into its enum.
 */
#include "contract/value_reader.h"

#include <charconv>
#include <limits>

namespace solvenby::contract {
namespace {

// The integer `v` as a value of `T`, named `type` in the reasons.
template <class T>
ReadStatus read_integer(JsonValue v, T& out, std::string_view type) {
  // Decided by kind and not by value: a number parsed as Float is refused even if it is whole.
  if (v.kind() == JsonKind::Float) return fail(invalid_type(v, type));
  if (v.kind() != JsonKind::Integer) return fail(invalid_type(v, type));
  std::string_view digits = v.text();
  const bool negative = digits.starts_with('-');
  // The loop below subtracts '0' from each character, so the sign must be gone first; JSON's
  // grammar leaves only digits after it.
  if (negative) digits.remove_prefix(1);
  // The magnitude, or none past 64 bits: the digits are then named as sent.
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (const char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as the product itself could wrap. At 1844674407370955161 a next
    // digit of 5 still fits and gives the 64-bit maximum, while a 6 lowers the bound by one and
    // counts as overflow.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      overflow = true;
      break;
    }
    magnitude = magnitude * 10 + d;
  }
  if (overflow) return fail(invalid_integer(v.text(), type));
  if constexpr (std::is_unsigned_v<T>) {
    // "-0" passes and gives 0; any other negative is refused, as is 256 for a u8.
    if ((negative && magnitude != 0) || magnitude > std::numeric_limits<T>::max())
      return fail(invalid_integer(v.text(), type));
    out = static_cast<T>(magnitude);
  } else {
    // The negative side reaches one further than the positive: for i32, 2147483648 is refused but
    // -2147483648 is accepted.
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (negative) {
      if (magnitude > max + 1) return fail(invalid_integer(v.text(), type));
      // The minimum is set directly because its magnitude does not fit the signed type: for i64,
      // negating 2^63 as a signed number is impossible.
      out = magnitude == max + 1 ? std::numeric_limits<T>::min()
                                 : static_cast<T>(-static_cast<std::int64_t>(magnitude));
    } else {
      if (magnitude > max) return fail(invalid_integer(v.text(), type));
      out = static_cast<T>(magnitude);
    }
  }
  return {};
}

}  // namespace

ReadStatus read_value(JsonValue v, bool& out) {
  if (v.kind() != JsonKind::Boolean) return fail(invalid_type(v, "a boolean"));
  out = v.boolean();
  return {};
}

ReadStatus read_value(JsonValue v, std::string_view& out) {
  if (v.kind() != JsonKind::String) return fail(invalid_type(v, "a string"));
  out = v.text();
  return {};
}

ReadStatus read_value(JsonValue v, std::string& out) {
  std::string_view s;
  SOLVENBY_TRY(read_value(v, s));
  // Copies the characters, so unlike the view overload the result does not depend on the document
  // staying alive.
  out.assign(s);
  return {};
}

// T sets the range; the name given here appears only in the reasons and has to match it.
ReadStatus read_value(JsonValue v, std::uint8_t& out) { return read_integer(v, out, "u8"); }
ReadStatus read_value(JsonValue v, std::uint16_t& out) { return read_integer(v, out, "u16"); }
ReadStatus read_value(JsonValue v, std::uint32_t& out) { return read_integer(v, out, "u32"); }
ReadStatus read_value(JsonValue v, std::uint64_t& out) { return read_integer(v, out, "u64"); }
ReadStatus read_value(JsonValue v, std::int32_t& out) { return read_integer(v, out, "i32"); }
ReadStatus read_value(JsonValue v, std::int64_t& out) { return read_integer(v, out, "i64"); }

ReadStatus read_value(JsonValue v, float& out) {
  // Integers are welcome here, so 45 reads as 45.0f.
  if (v.kind() != JsonKind::Integer && v.kind() != JsonKind::Float) return fail(invalid_type(v, "f32"));
  const std::string_view text = v.text();
  float f = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
  // from_chars needs no terminating NUL and ignores the locale. Stopping before the end of the
  // text is a failure too, as is a number too large for a float, such as 1e40.
  if (ec != std::errc() || end != text.data() + text.size())
    return fail("invalid value: floating point `" + std::string(text) + "`, expected f32");
  out = f;
  return {};
}

Result<std::size_t, std::string> read_choice(JsonValue v,
                                             std::span<const std::string_view> names) {
  auto find = [&](std::string_view text) -> Result<std::size_t, std::string> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == text) return i;
    return fail(unknown_variant(text, names));
  };
  if (v.kind() == JsonKind::String) return find(v.text());
  if (v.kind() != JsonKind::Object) return fail(invalid_type(v, "string or map"));
  // Comes before key(0) and member(0), so an empty object is refused without touching a member
  // that is not there.
  if (v.size() != 1) return fail(std::string("invalid value: map, expected map with a single key"));
  // The name is checked before its value, so an unknown name is reported first. With the names
  // "full" and "light", both "light" and {"light":null} give 1.
  const std::size_t i = SOLVENBY_TRY(find(v.key(0)));
  if (!v.member(0).is_null()) return fail(invalid_type(v.member(0), "unit variant"));
  return i;
}

}  // namespace solvenby::contract
