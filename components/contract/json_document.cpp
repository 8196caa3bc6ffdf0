/*
 * Turns JSON text into flat tables and answers lookups on them. A recursive-descent parser moves a
 * single cursor, pos_, through the text, and value() picks the reader for the next token by its
 * first character. Each reader adds its node after its children's and hands back the node's index,
 * so the root is added last. Arrays and objects name a contiguous run in elements_ or members_,
 * and a JsonValue follows those runs with just a document pointer and a node index. The first
 * error ends the parse, and the half-filled document goes with it.
 */
#include "contract/json_document.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/utf8.h"

namespace solvenby::contract {

// ---- JsonValue --------------------------------------------------------------

JsonKind JsonValue::kind() const { return doc_->nodes_[node_].kind; }
bool JsonValue::boolean() const { return doc_->nodes_[node_].flag; }
std::string_view JsonValue::text() const { return doc_->nodes_[node_].text; }

// A scalar answers 0, so a loop up to size() does nothing on it.
std::size_t JsonValue::size() const {
  const auto& n = doc_->nodes_[node_];
  return n.kind == JsonKind::Array || n.kind == JsonKind::Object ? n.count : 0;
}

// The caller keeps i below size(): it is added to the start of the run unchecked, and a larger one
// would land outside this array's entries.
JsonValue JsonValue::element(std::size_t i) const {
  const auto& n = doc_->nodes_[node_];
  return JsonValue(doc_, doc_->elements_[n.first + i]);
}

std::string_view JsonValue::key(std::size_t i) const {
  return doc_->members_[doc_->nodes_[node_].first + i].key;
}

JsonValue JsonValue::member(std::size_t i) const {
  return JsonValue(doc_, doc_->members_[doc_->nodes_[node_].first + i].node);
}

std::optional<JsonValue> JsonValue::find(std::string_view key) const {
  const auto& n = doc_->nodes_[node_];
  if (n.kind != JsonKind::Object) return std::nullopt;
  const auto begin = doc_->members_.begin() + n.first;
  const auto end = begin + n.count;
  // The binary search relies on object() having stored the members sorted. It stops at the first
  // key not less than the wanted one, so equality is still to be tested: with keys "a" and "c", a
  // search for "b" stops at "c" and gives none.
  const auto it = std::lower_bound(begin, end, key, [](const JsonDocument::Member& m,
                                                       std::string_view k) { return m.key < k; });
  if (it == end || it->key != key) return std::nullopt;
  return JsonValue(doc_, it->node);
}

// ---- parser -----------------------------------------------------------------

class JsonParser {
 public:
  JsonParser(JsonDocument& doc, std::string_view text, unsigned max_depth)
      : doc_(doc), text_(text), max_depth_(max_depth) {}

  Result<void, JsonParseError> run() {
    skip_ws();
    auto root = SOLVENBY_TRY(value(0));
    doc_.root_ = root;
    skip_ws();
    // value() stops right behind the value it read, so leftovers are noticed only here: in `1 2`
    // the 1 is read and the 2 is then refused.
    if (pos_ != text_.size()) return bad("trailing characters");
    return {};
  }

 private:
  using Index = Result<std::uint32_t, JsonParseError>;

  // The false is too_deep: only enter() reports an error with that flag set, which keeps excess
  // nesting apart from bad syntax.
  static JsonParseError malformed(std::string reason) { return {false, std::move(reason)}; }
  std::unexpected<JsonParseError> bad(std::string reason) const {
    return std::unexpected(malformed(std::move(reason)));
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_ws() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Nodes refer to each other by index because nodes_ may move its contents as it grows, which
  // would break pointers.
  std::uint32_t add(JsonDocument::Node node) {
    doc_.nodes_.push_back(node);
    return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
  }

  // `depth` counts the containers already open around this value. White space must be skipped
  // beforehand, since a blank here falls through to "expected value".
  Index value(unsigned depth) {
    if (at_end()) return bad("EOF while parsing a value");
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"': {
        const std::string_view s = SOLVENBY_TRY(string());
        return add({JsonKind::String, false, 0, 0, s});
      }
      case 't':
        SOLVENBY_TRY(literal("true"));
        return add({JsonKind::Boolean, true, 0, 0, {}});
      case 'f':
        SOLVENBY_TRY(literal("false"));
        return add({JsonKind::Boolean, false, 0, 0, {}});
      case 'n':
        SOLVENBY_TRY(literal("null"));
        return add({JsonKind::Null, false, 0, 0, {}});
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
        return bad("expected value");
    }
  }

  Result<void, JsonParseError> literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) {
      // Text that runs out inside the word is told apart from a wrong word: `tru` at the end gives
      // the EOF reason, while `trux` gives "expected value".
      if (text_.size() - pos_ < word.size() && word.starts_with(text_.substr(pos_)))
        return bad("EOF while parsing a value");
      return bad("expected value");
    }
    pos_ += word.size();
    return {};
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Checks the spelling only and converts nothing, so no number can overflow here. A fraction or
  // an exponent makes it a Float whatever its value: `10` is an Integer, `10.0` and `1e1` are
  // Floats.
  Index number() {
    const std::size_t start = pos_;
    bool integral = true;
    if (peek() == '-') ++pos_;
    if (at_end()) return bad("EOF while parsing a value");
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone before any fraction or exponent: `0` and `-0.5` pass, `01`
      // does not.
      if (!at_end() && digit(peek())) return bad("invalid number");
    } else if (digit(peek())) {
      while (!at_end() && digit(peek())) ++pos_;
    } else {
      return bad("invalid number");
    }
    if (!at_end() && peek() == '.') {
      integral = false;
      ++pos_;
      if (at_end() || !digit(peek())) return bad("invalid number");
      while (!at_end() && digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !digit(peek())) return bad("invalid number");
      while (!at_end() && digit(peek())) ++pos_;
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    // The token is copied into the arena so that the node does not point into the caller's text.
    return add({integral ? JsonKind::Integer : JsonKind::Float, false, 0, 0,
                doc_.arena_.copy(token)});
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits at pos_ (after "\u"), or none.
  std::optional<char32_t> hex4() {
    if (text_.size() - pos_ < 4) return std::nullopt;
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(text_[pos_ + static_cast<std::size_t>(i)]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(d);
    }
    // The cursor moves only once all four digits have proved good; a failed call leaves it where
    // it was.
    pos_ += 4;
    return v;
  }

  // A string at pos_ (on its opening quote), decoded into the arena.
  Result<std::string_view, JsonParseError> string() {
    ++pos_;
    // The decoded text is never longer than the raw text, so the raw
    // length up to the closing quote is room enough.
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    // The scan above steps over a backslash and the byte after it, so an escaped quote does not
    // end the string. A backslash as the last byte carries `end` one past the size, hence >= and
    // not ==.
    if (end >= text_.size()) return bad("EOF while parsing a string");
    char* const out = doc_.arena_.allocate(end - pos_);
    std::size_t n = 0;
    // Encoded straight into the arena: no temporary holds a secret's bytes.
    auto put = [&](char32_t c) {
      auto byte = [&](char32_t b) { out[n++] = static_cast<char>(b); };
      if (c < 0x80) {
        byte(c);
      } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        // Three-byte example: U+20AC gives 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82
        // AC.
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
      } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
      }
    };
    // No end test is needed on each turn: the scan has found an unescaped closing quote, and this
    // loop steps over escapes in the same way, so it reaches that quote or fails before it.
    while (true) {
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return std::string_view(out, n);
      }
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20) return bad("control character (\\u0000-\\u001F) found while parsing a string");
      if (u >= 0x80) {
        const utf8::Step step = utf8::step(text_, pos_);
        if (!step.ok) return bad("invalid UTF-8 in a string");
        // The checked sequence is copied as a whole, byte for byte, without being decoded and
        // encoded again.
        for (std::size_t i = 0; i < step.size; ++i) out[n++] = text_[pos_ + i];
        pos_ += step.size;
        continue;
      }
      if (c != '\\') {
        out[n++] = c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) return bad("EOF while parsing a string");
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"': out[n++] = '"'; break;
        case '\\': out[n++] = '\\'; break;
        case '/': out[n++] = '/'; break;
        case 'b': out[n++] = '\b'; break;
        case 'f': out[n++] = '\f'; break;
        case 'n': out[n++] = '\n'; break;
        case 'r': out[n++] = '\r'; break;
        case 't': out[n++] = '\t'; break;
        case 'u': {
          const std::optional<char32_t> v = hex4();
          if (!v) return bad("invalid escape");
          if (*v >= 0xD800 && *v <= 0xDBFF) {
            // A high surrogate pairs only with a low one right after it.
            const std::size_t save = pos_;
            if (text_.substr(pos_, 2) == "\\u") {
              pos_ += 2;
              const std::optional<char32_t> low = hex4();
              if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                put(0x10000 + ((*v - 0xD800) << 10) + (*low - 0xDC00));
                break;
              }
            }
            pos_ = save;
            put(utf8::kReplacement);
          } else if (*v >= 0xDC00 && *v <= 0xDFFF) {
            put(utf8::kReplacement);
          } else {
            put(*v);
          }
          break;
        }
        default:
          return bad("invalid escape");
      }
    }
  }

  // Called with the cursor on the opening bracket and before any child is read, so the recursion
  // stops at the limit. The outermost container has depth 1; with a limit of 32, the 33rd nested
  // one is refused.
  Result<void, JsonParseError> enter(unsigned depth) {
    if (depth > max_depth_)
      return std::unexpected(JsonParseError{
          true, fmt::format("recursion limit exceeded: more than {} levels", max_depth_)});
    ++pos_;
    skip_ws();
    return {};
  }

  Index array(unsigned depth) {
    SOLVENBY_TRY(enter(depth));
    // Indices are gathered locally because nested arrays append their own runs to elements_ while
    // this one is still being read; writing straight there would mix the runs.
    std::vector<std::uint32_t> items;
    if (!at_end() && peek() == ']') {
      ++pos_;
    } else {
      while (true) {
        items.push_back(SOLVENBY_TRY(value(depth)));
        skip_ws();
        if (at_end()) return bad("EOF while parsing a list");
        if (peek() == ',') {
          ++pos_;
          skip_ws();
          // Tested here to give its own reason; otherwise value() would meet the bracket and say
          // "expected value".
          if (!at_end() && peek() == ']') return bad("trailing comma");
          continue;
        }
        if (peek() == ']') {
          ++pos_;
          break;
        }
        return bad("expected `,` or `]`");
      }
    }
    // For [[1,2],3] the inner array takes slots 0 and 1, and the outer one then starts at first =
    // 2 with count 2.
    const auto first = static_cast<std::uint32_t>(doc_.elements_.size());
    doc_.elements_.insert(doc_.elements_.end(), items.begin(), items.end());
    return add({JsonKind::Array, false, first, static_cast<std::uint32_t>(items.size()), {}});
  }

  Index object(unsigned depth) {
    SOLVENBY_TRY(enter(depth));
    std::vector<JsonDocument::Member> members;
    if (!at_end() && peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        if (at_end()) return bad("EOF while parsing an object");
        if (peek() != '"') return bad("key must be a string");
        const std::string_view key = SOLVENBY_TRY(string());
        skip_ws();
        if (at_end()) return bad("EOF while parsing an object");
        if (peek() != ':') return bad("expected `:`");
        ++pos_;
        skip_ws();
        members.push_back({key, SOLVENBY_TRY(value(depth))});
        skip_ws();
        if (at_end()) return bad("EOF while parsing an object");
        if (peek() == ',') {
          ++pos_;
          skip_ws();
          if (!at_end() && peek() == '}') return bad("trailing comma");
          continue;
        }
        if (peek() == '}') {
          ++pos_;
          break;
        }
        return bad("expected `,` or `}`");
      }
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
    const auto dup = std::adjacent_find(members.begin(), members.end(),
                                        [](const auto& a, const auto& b) { return a.key == b.key; });
    if (dup != members.end()) return bad(fmt::format("duplicate field `{}`", dup->key));
    // As in array(), the run is appended only after all nested objects have stored theirs, which
    // keeps it contiguous.
    const auto first = static_cast<std::uint32_t>(doc_.members_.size());
    doc_.members_.insert(doc_.members_.end(), members.begin(), members.end());
    return add({JsonKind::Object, false, first, static_cast<std::uint32_t>(members.size()), {}});
  }

  JsonDocument& doc_;
  std::string_view text_;
  unsigned max_depth_;
  std::size_t pos_ = 0;
};

Result<JsonDocument, JsonParseError> JsonDocument::parse(std::string_view text,
                                                         unsigned max_depth) {
  JsonDocument doc;
  JsonParser parser(doc, text, max_depth);
  SOLVENBY_TRY(parser.run());
  // Node texts and member keys point into the arena, so moving the document relies on the arena's
  // memory staying in place when the arena is moved.
  return doc;
}

}  // namespace solvenby::contract
