// The daemon's answers read with the strict JSON reader (common/json_reader.h):
// one JSON value (RFC 8259) with optional white space (space, tab, line
// feed, carriage return) around it, no comments, no trailing commas,
// lower-case literals only.
//
// Records are read straight from the text: a record's reader walks an
// object with `object`, reads the fields it knows with `string`, `u64`,
// `flag` and `array`, and hands every other value to `skip`. Objects and
// arrays read this way nest at most 127 deep (kMaxDepth); a skipped value is
// walked without that limit and must be well-formed, but the bytes inside
// its strings are not checked as UTF-8. Every text that is read (keys and
// string values) must be UTF-8. The answers need only whether a text reads,
// so each call gives a bool and the reader's failure texts are dropped.
//
// Memory use is bounded by the input's length, which the caller has
// bounded. A failed read leaves the reader failed; callers stop at the first
// false. Not thread-aware: one reader per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_reader.h"

namespace solvenby::monero_daemon_rpc::json {

inline constexpr int kMaxDepth = 127;

class Reader {
 public:
  explicit Reader(std::string_view text)
      : r_(text, kMaxDepth + 1, solvenby::json::SkippedStrings::Unchecked) {}

  // Reads an object: `on_key(key)` is called for each member with the
  // decoded key and must read or skip the member's value, returning false
  // to stop. False when the next value is not an object, on malformed
  // syntax, when the depth limit is passed or when `on_key` refuses.
  template <class F>
  bool object(F&& on_key);
  // Reads an array: `on_element()` reads one element per call.
  template <class F>
  bool array(F&& on_element);

  bool string(std::string& out);
  // Digits only, no leading zero except "0", below 2^64.
  bool u64(std::uint64_t& out);
  bool flag(bool& out);
  // True (and consumed) when the next value is null; false otherwise,
  // leaving the reader where it was.
  bool take_null();
  // Walks one well-formed value of any type and drops it.
  bool skip();
  // Only white space remains.
  bool at_end();

  // The first non-space byte, or 0 at the end.
  char peek();

 private:
  friend struct Access;
  solvenby::json::Reader r_;
};

// A generic JSON value, for the one answer that is examined rather than
// read into a record (the batch probe). Numbers keep their text.
struct Value {
  struct Number {
    std::string text;
  };
  using Array = std::vector<Value>;
  using Object = std::vector<std::pair<std::string, Value>>;
  std::variant<std::nullptr_t, bool, Number, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      v;

  // The first member named `key` of an object, or nothing.
  const Value* member(std::string_view key) const;
  const Array* as_array() const;
  // The number as a whole 64-bit integer, when it is one.
  std::optional<std::int64_t> as_integer() const;
  bool is_number() const { return std::holds_alternative<Number>(v); }
  const std::string* as_string() const { return std::get_if<std::string>(&v); }
};

// Reads one whole text as a generic value (depth limit included).
std::optional<Value> parse_value(std::string_view text);

// ---- implementation of the templates ----

template <class F>
bool Reader::object(F&& on_key) {
  if (peek() != '{' || !r_.begin("a map")) return false;
  std::string key;
  for (bool first = true;; first = false) {
    key.clear();
    const auto more = r_.next_key(first, key);
    if (!more) return false;
    if (!*more) break;
    if (!r_.colon() || !on_key(std::string_view(key))) return false;
  }
  r_.leave();
  return true;
}

template <class F>
bool Reader::array(F&& on_element) {
  if (!r_.begin_array("a sequence")) return false;
  for (bool first = true;; first = false) {
    const auto more = r_.next_element(first);
    if (!more) return false;
    if (!*more) break;
    if (!on_element()) return false;
  }
  r_.leave();
  return true;
}

// Which fields of a record were seen: a repeated field or a missing
// required one makes the record unreadable.
class Seen {
 public:
  // False when field i was seen before.
  bool first(int i) {
    const std::uint32_t bit = 1u << i;
    if (bits_ & bit) return false;
    bits_ |= bit;
    return true;
  }
  bool has(int i) const { return (bits_ >> i) & 1u; }

 private:
  std::uint32_t bits_ = 0;
};

}  // namespace solvenby::monero_daemon_rpc::json
