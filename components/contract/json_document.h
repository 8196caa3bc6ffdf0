// JsonDocument: one request's JSON, parsed once, strictly, into a tree
// whose texts live in a wiping arena.
//
// The grammar is RFC 8259's, nothing more: no comments, no trailing commas,
// no leading zeros, no NaN or Infinity, only the four white-space bytes.
// Strings must be valid UTF-8 and unescape RFC 8259's escapes; a lone
// surrogate escape (\uD800 without its pair, or a stray \uDC00) reads as
// U+FFFD. A key repeated within one object is refused ("duplicate field"),
// never read twice. Numbers keep the text as sent, so an integer of any
// length can be named in a reason with its digits. Nesting deeper than the
// given number of arrays and objects is refused as too deep without the
// reader recursing any further.
//
// The failure reasons carry no position. Object members are held sorted by
// key in ascending byte order, which is the order readers visit them in.
// Every decoded string lives in the document's WipingArena and is wiped
// with the document. A JsonValue is a view into its document and must not
// outlive it or be kept across a move of it. Pure; one document per owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "contract/wiping_arena.h"

namespace solvenby::contract {

enum class JsonKind : std::uint8_t { Null, Boolean, Integer, Float, String, Array, Object };

class JsonDocument;

class JsonValue {
 public:
  JsonKind kind() const;
  bool is_null() const { return kind() == JsonKind::Null; }
  // Boolean: its value.
  bool boolean() const;
  // String: the decoded text. Integer and Float: the number's text as sent.
  std::string_view text() const;
  // Array and Object: the number of elements or members.
  std::size_t size() const;
  // Array: element `i` (below size()).
  JsonValue element(std::size_t i) const;
  // Object: the key and value of member `i`, members in ascending byte
  // order of their keys.
  std::string_view key(std::size_t i) const;
  JsonValue member(std::size_t i) const;
  // Object: the value under `key`, or none (also for a value of another kind).
  std::optional<JsonValue> find(std::string_view key) const;

 private:
  friend class JsonDocument;
  JsonValue(const JsonDocument* doc, std::uint32_t node) : doc_(doc), node_(node) {}
  const JsonDocument* doc_;
  std::uint32_t node_;
};

struct JsonParseError {
  bool too_deep = false;  // nesting beyond the limit (the reason says so too)
  std::string reason;
  bool operator==(const JsonParseError&) const = default;
};

class JsonDocument {
 public:
  static constexpr unsigned kMaxDepth = 32;

  // Parses the whole of `text` (one JSON value with white space around).
  static Result<JsonDocument, JsonParseError> parse(std::string_view text,
                                                    unsigned max_depth = kMaxDepth);

  JsonDocument(JsonDocument&&) noexcept = default;
  JsonDocument& operator=(JsonDocument&&) noexcept = default;

  JsonValue root() const { return JsonValue(this, root_); }
  // Bytes of the arena (decoded texts), for the tests.
  std::size_t arena_capacity() const { return arena_.capacity(); }

 private:
  friend class JsonValue;
  friend class JsonParser;
  JsonDocument() = default;

  struct Node {
    JsonKind kind = JsonKind::Null;
    bool flag = false;
    std::uint32_t first = 0;  // into elements_ or members_
    std::uint32_t count = 0;
    std::string_view text;
  };
  struct Member {
    std::string_view key;
    std::uint32_t node;
  };

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> elements_;
  std::vector<Member> members_;
  std::uint32_t root_ = 0;
  WipingArena arena_;
};

}  // namespace solvenby::contract
