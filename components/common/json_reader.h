// The one strict JSON pull reader: the wallet's records and the Monero
// daemon's answers are read with it.
//
// A Reader walks one JSON text (RFC 8259) from the front and never builds a
// tree: each record reader pulls exactly the values it expects and the
// reader refuses everything else with a JsonError holding a fixed message
// and the line and column (both from 1) of the byte where reading stopped.
// JsonError::text() is the message followed by " at line L column C".
//
// Kinds, as the record readers use them:
//   unsigned integers   plain JSON integers only: a minus sign (also "-0")
//                       or a value above the width is an invalid value, a
//                       fraction or exponent an invalid type
//   U128                decimal digits only; a minus sign or a value above
//                       2^128 - 1 is "number out of range", anything that is
//                       not a digit "invalid number"
//   bool, std::string   the literals true/false; a string (strict UTF-8,
//                       RFC 8259 escapes, no lone surrogates)
//   std::array<u8, N>   an array of exactly N bytes (never hex text)
//   Bytes               an array of any number of bytes
//   std::vector<T>      an array of T; std::optional<T> null or a T;
//   std::pair<A, B>     an array of exactly two elements
//   records             an object or an array, read by read_record below
//
// Every record, list, pair and fixed-size array read takes one level of the
// nesting budget (128 by default); entering a level when only one is left
// fails, so at most 127 levels nest. Values skipped under a key the record
// does not have take no budget and are skipped without recursion; the bytes
// of their strings are checked as UTF-8 unless the reader was made with
// SkippedStrings::Unchecked (the daemon's answers, whose ignored fields may
// hold any bytes). Memory use is bounded by the input's size. Pure; one
// Reader per thread.
#pragma once

#include <array>
#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/amount.h"
#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::json {

using U128 = amount::U128;

struct JsonError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 1;
  // The message followed by " at line L column C".
  std::string text() const;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using Read = Result<T, JsonError>;
using Status = Result<void, JsonError>;

enum class Form : std::uint8_t { Object, Array };

// Whether the strings inside a skipped value must be UTF-8.
enum class SkippedStrings : std::uint8_t { Checked, Unchecked };

class Reader {
 public:
  static constexpr unsigned kDefaultBudget = 128;

  explicit Reader(std::string_view text, unsigned budget = kDefaultBudget,
                  SkippedStrings skipped = SkippedStrings::Checked)
      : text_(text), budget_(budget), check_skipped_(skipped == SkippedStrings::Checked) {}

  std::size_t pos() const { return pos_; }
  // A failure at byte `at` (or at the current position).
  JsonError error_at(std::size_t at, std::string message) const;
  JsonError error(std::string message) const { return error_at(pos_, std::move(message)); }

  // Skips whitespace and gives the next byte, nothing at the end.
  std::optional<char> peek();
  // Consumes the literal null when it comes next (true); false when the
  // next value does not begin with "n"; a failure for a broken literal.
  Read<bool> take_null();

  // The invalid-type failure for the value at the current position ("invalid
  // type: <what was found>, expected <expected>"), or the syntax failure
  // when that value is itself malformed. Does not advance usefully.
  JsonError type_error(std::string_view expected);
  JsonError invalid_length(std::size_t at, std::size_t count, std::string_view expected) const;

  // "{" or "[" (taking one nesting level); any other value is the
  // invalid-type failure naming `expected`.
  Read<Form> begin(std::string_view expected);
  // Only "[" (taking one nesting level).
  Status begin_array(std::string_view expected);
  void leave() { ++budget_; }

  // Inside an array: true when another element follows (positioned before
  // it), false when the closing bracket was consumed. `first` for the first
  // call after the opening bracket.
  Read<bool> next_element(bool first);
  // Inside an object: reads the next key into `key` (true, positioned just
  // after the key), or consumes the closing brace (false).
  Read<bool> next_key(bool first, std::string& key);
  // Where the key last read by next_key began.
  std::size_t key_pos() const { return key_pos_; }
  // The colon after a key.
  Status colon();
  // At the end of a fixed-length array: the closing bracket, else trailing
  // characters (or a trailing comma).
  Status end_fixed_array();

  Read<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view kind);
  Read<U128> read_u128();
  Read<bool> read_bool();
  // Any JSON number, as its text.
  Read<std::string_view> read_number();
  // A string, unescaped, appended to `out`.
  Status read_string(std::string& out);
  // Any well-formed value, dropped.
  Status skip_value();
  // Only whitespace may be left.
  Status finish();

 private:
  struct Number {
    std::string_view token;
    bool negative = false;
    bool integral = true;
  };
  Status enter();
  Read<Number> scan_number();
  Status scan_string(std::string* out);
  Status literal(std::string_view word);
  JsonError eof_error() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t key_pos_ = 0;
  unsigned budget_;
  bool check_skipped_;
};

// ---- value kinds ----------------------------------------------------------

Status read_value(Reader& r, std::uint8_t& out);
Status read_value(Reader& r, std::uint32_t& out);
Status read_value(Reader& r, std::uint64_t& out);
Status read_value(Reader& r, U128& out);
Status read_value(Reader& r, bool& out);
Status read_value(Reader& r, std::string& out);
Status read_value(Reader& r, Bytes& out);  // byte list
Status read_fixed_bytes(Reader& r, std::span<std::uint8_t> out);
template <std::size_t N>
Status read_value(Reader& r, std::array<std::uint8_t, N>& out) {
  return read_fixed_bytes(r, out);
}

template <class T>
concept Record = requires(Reader& r) {
  { T::deserialize(r) } -> std::same_as<Read<T>>;
};

template <Record T>
Status read_value(Reader& r, T& out);
template <class T>
Status read_value(Reader& r, std::optional<T>& out);
template <class T>
Status read_value(Reader& r, std::vector<T>& out);
template <class A, class B>
Status read_value(Reader& r, std::pair<A, B>& out);

template <Record T>
Status read_value(Reader& r, T& out) {
  auto v = T::deserialize(r);
  if (!v) return fail(std::move(v).error());
  out = std::move(*v);
  return {};
}

template <class T>
Status read_value(Reader& r, std::optional<T>& out) {
  const bool null = SOLVENBY_TRY(r.take_null());
  if (null) {
    out.reset();
    return {};
  }
  T v{};
  SOLVENBY_TRY(read_value(r, v));
  out = std::move(v);
  return {};
}

// The elements of an array whose opening bracket has been read, up to and
// including the closing bracket, in order. The first failure ends it.
template <class T>
Read<std::vector<T>> read_list(Reader& r) {
  std::vector<T> out;
  for (bool first = true;; first = false) {
    const bool more = SOLVENBY_TRY(r.next_element(first));
    if (!more) break;
    T v{};
    SOLVENBY_TRY(read_value(r, v));
    out.push_back(std::move(v));
  }
  return out;
}

template <class T>
Status read_value(Reader& r, std::vector<T>& out) {
  SOLVENBY_TRY(r.begin_array("a sequence"));
  out = SOLVENBY_TRY(read_list<T>(r));
  r.leave();
  return {};
}

inline constexpr std::string_view kPairText = "a tuple of size 2";

template <class A, class B>
Status read_value(Reader& r, std::pair<A, B>& out) {
  SOLVENBY_TRY(r.begin_array(kPairText));
  for (std::size_t i = 0; i < 2; ++i) {
    const bool more = SOLVENBY_TRY(r.next_element(i == 0));
    if (!more) return fail(r.invalid_length(r.pos() - 1, i, kPairText));
    SOLVENBY_TRY(i == 0 ? read_value(r, out.first) : read_value(r, out.second));
  }
  SOLVENBY_TRY(r.end_fixed_array());
  r.leave();
  return {};
}

// ---- the record pattern ---------------------------------------------------

// What a key's absence means.
enum class Absent : std::uint8_t {
  Required,    // refused in the object form; the array form must reach it
  Default,     // keeps the default; the array form may end before it
  Positional,  // object form: keeps the default; the array form must reach it
  Counted,     // keeps the default; an array ending here counts it as read
};

// Keys a record does not have.
enum class Unknown : std::uint8_t { Skip, Refuse };

template <class T>
struct Field {
  std::string_view key;
  Absent absent;
  Status (*read)(Reader&, T&);
};

template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Class = C;
};

// A field read into the member P with its kind.
template <auto P>
constexpr Field<typename MemberOf<decltype(P)>::Class> field(std::string_view key,
                                                             Absent absent = Absent::Required) {
  using C = typename MemberOf<decltype(P)>::Class;
  return {key, absent, [](Reader& r, C& out) { return read_value(r, out.*P); }};
}

namespace detail {
std::string struct_text(std::string_view name);
std::string array_text(std::string_view name, std::size_t fields);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
}  // namespace detail

// Reads record `name` (messages say "struct <name>") in its object or array
// form, starting from `value` (which holds the defaults). Object form: keys
// compared byte for byte after unescaping; a key given twice is refused
// before its value is read; an unknown key is skipped with its value or
// refused; the first absent required key in declared order is reported at
// the closing brace. Array form: values by position; ending early is the
// invalid-length failure unless every later key may be left out; a value
// after the last position is trailing characters.
template <class T, std::size_t N>
Read<T> read_record(Reader& r, std::string_view name, const std::array<Field<T>, N>& fields,
                    T value = T{}, Unknown unknown = Unknown::Skip) {
  static_assert(N <= 64);
  const Form form = SOLVENBY_TRY(r.begin(detail::struct_text(name)));
  if (form == Form::Object) {
    std::bitset<64> seen;
    std::string key;
    for (bool first = true;; first = false) {
      key.clear();
      const bool more = SOLVENBY_TRY(r.next_key(first, key));
      if (!more) break;
      std::size_t i = 0;
      while (i < N && fields[i].key != key) ++i;
      if (i == N) {
        if (unknown == Unknown::Refuse) {
          std::array<std::string_view, N> keys;
          for (std::size_t k = 0; k < N; ++k) keys[k] = fields[k].key;
          return fail(r.error_at(r.key_pos(), detail::unknown_field(key, keys)));
        }
        SOLVENBY_TRY(r.colon());
        SOLVENBY_TRY(r.skip_value());
        continue;
      }
      if (seen[i]) return fail(r.error_at(r.key_pos(), detail::duplicate_field(key)));
      seen[i] = true;
      SOLVENBY_TRY(r.colon());
      SOLVENBY_TRY(fields[i].read(r, value));
    }
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].absent == Absent::Required && !seen[i])
        return fail(r.error_at(r.pos() - 1, detail::missing_field(fields[i].key)));
  } else {
    std::size_t count = 0;
    bool closed = false;
    for (std::size_t i = 0; i < N && !closed; ++i) {
      const bool more = SOLVENBY_TRY(r.next_element(i == 0));
      if (more) {
        SOLVENBY_TRY(fields[i].read(r, value));
        ++count;
        continue;
      }
      closed = true;
      for (std::size_t j = i; j < N; ++j) {
        if (fields[j].absent == Absent::Counted) {
          ++count;
          continue;
        }
        if (fields[j].absent != Absent::Default)
          return fail(r.invalid_length(r.pos() - 1, count, detail::array_text(name, N)));
      }
    }
    if (!closed) SOLVENBY_TRY(r.end_fixed_array());
  }
  r.leave();
  return value;
}

// Reads one whole text: exactly one value read by `read`, then only
// whitespace. Empty text fails as end of input.
template <class F>
auto read_whole(std::string_view text, F&& read, unsigned budget = Reader::kDefaultBudget)
    -> decltype(read(std::declval<Reader&>())) {
  Reader r(text, budget);
  auto v = read(r);
  if (!v) return v;
  if (auto end = r.finish(); !end) return fail(std::move(end).error());
  return v;
}

}  // namespace solvenby::json
