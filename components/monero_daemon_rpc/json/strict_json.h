// The strict JSON reader of the daemon's answers: one JSON value (RFC 8259)
// with optional white space (space, tab, line feed, carriage return) around
// it, no comments, no trailing commas, lower-case literals only.
//
// Records are read straight from the text: a record's reader walks an
// object with `object`, reads the fields it knows with `string`, `u64`,
// `flag` and `array`, and hands every other value to `skip`. Objects and
// arrays read this way nest at most 127 deep (kMaxDepth); a skipped value is
// walked without that limit, with one bit per open container, and must be
// well-formed, but the bytes inside its strings are not checked as UTF-8.
// Every text that is read (keys and string values) must be UTF-8.
//
// The reader allocates only the texts it hands out and, while skipping,
// one bit per open container: both bounded by the input's length, which the
// caller has bounded. A failed read leaves the reader failed; callers stop
// at the first false. Not thread-aware: one reader per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace solvenby::monero_daemon_rpc::json {

inline constexpr int kMaxDepth = 127;

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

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
  void ws();
  bool literal(std::string_view word);
  bool raw_string(std::string* out, bool check_utf8);
  bool number(std::string_view* text);
  bool enter();
  void leave() { --depth_; }

  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string key_;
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
  ws();
  if (pos_ >= s_.size() || s_[pos_] != '{') return false;
  if (!enter()) return false;
  ++pos_;
  ws();
  if (pos_ < s_.size() && s_[pos_] == '}') {
    ++pos_;
    leave();
    return true;
  }
  for (;;) {
    ws();
    std::string key;
    if (!raw_string(&key, true)) return false;
    ws();
    if (pos_ >= s_.size() || s_[pos_] != ':') return false;
    ++pos_;
    if (!on_key(std::string_view(key))) return false;
    ws();
    if (pos_ >= s_.size()) return false;
    if (s_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (s_[pos_] == '}') {
      ++pos_;
      leave();
      return true;
    }
    return false;
  }
}

template <class F>
bool Reader::array(F&& on_element) {
  ws();
  if (pos_ >= s_.size() || s_[pos_] != '[') return false;
  if (!enter()) return false;
  ++pos_;
  ws();
  if (pos_ < s_.size() && s_[pos_] == ']') {
    ++pos_;
    leave();
    return true;
  }
  for (;;) {
    if (!on_element()) return false;
    ws();
    if (pos_ >= s_.size()) return false;
    if (s_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (s_[pos_] == ']') {
      ++pos_;
      leave();
      return true;
    }
    return false;
  }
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
