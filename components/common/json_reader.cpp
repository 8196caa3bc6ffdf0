/*
 * Reads JSON by pulling one value at a time from text in memory, without building a tree. Reader
 * moves a single cursor, pos_, forward: peek() steps over whitespace to the next character, and
 * the other methods consume from there. A container is opened with begin() or begin_array(),
 * walked with next_element() or next_key() and colon() until they return false, and then closed
 * off with leave(). Failures travel up as a JsonError through SOLVENBY_TRY, and the cursor is not
 * rewound, so reading should stop at the first one. The read_value overloads build typed values on
 * these steps.
 */
#include "common/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "common/hex.h"
#include "common/utf8.h"

namespace solvenby::json {
namespace {

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string JsonError::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

JsonError Reader::error_at(std::size_t at, std::string message) const {
  at = std::min(at, text_.size());
  const std::string_view before = text_.substr(0, at);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t nl = before.rfind('\n');
  const std::size_t column = nl == std::string_view::npos ? at + 1 : at - nl;
  return JsonError{std::move(message), line, column};
}

JsonError Reader::eof_error() const {
  return error_at(text_.size(), "end of input while a value was expected");
}

// Consumes whitespace but not the character it returns, so pos_ is exactly on that character
// afterwards. Callers rely on this when they save pos_ or scan from it.
std::optional<char> Reader::peek() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  if (pos_ == text_.size()) return std::nullopt;
  return text_[pos_];
}

// Compares only the word's own length, so in `nullx` the `x` is left for the next read to reject.
// A mismatch leaves pos_ where it was.
Status Reader::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return fail(error("invalid literal"));
  pos_ += word.size();
  return {};
}

// End of input also returns false, since an empty optional never equals 'n'; the caller's next
// read then reports it. A value starting with `n` that is not `null` is an error.
Read<bool> Reader::take_null() {
  const auto c = peek();
  if (c != 'n') return false;
  SOLVENBY_TRY(literal("null"));
  return true;
}

// Each open container takes one from the budget, and the last unit is never spent: a budget of 3
// allows two nested containers and refuses the third.
Status Reader::enter() {
  if (budget_ <= 1) return fail(error("nesting too deep"));
  --budget_;
  return {};
}

JsonError Reader::invalid_length(std::size_t at, std::size_t count,
                                 std::string_view expected) const {
  return error_at(at, fmt::format("invalid length {}, expected {}", count, expected));
}

// Names what was found by scanning it, so a malformed string, number or literal is reported as its
// own syntax error instead of a type mismatch. Scanning moves pos_, which is why the start is
// saved in `at` for the message. For arrays and objects only the opening bracket is looked at.
JsonError Reader::type_error(std::string_view expected) {
  const auto c = peek();
  if (!c) return eof_error();
  const std::size_t at = pos_;
  auto found = [&](std::string what) {
    return error_at(at, fmt::format("invalid type: {}, expected {}", what, expected));
  };
  switch (*c) {
    case '{':
      return found("map");
    case '[':
      return found("sequence");
    case 'n':
      if (auto l = literal("null"); !l) return l.error();
      return found("null");
    case 't':
      if (auto l = literal("true"); !l) return l.error();
      return found("boolean `true`");
    case 'f':
      if (auto l = literal("false"); !l) return l.error();
      return found("boolean `false`");
    case '"': {
      std::string s;
      if (auto st = scan_string(&s); !st) return st.error();
      return found(fmt::format("string \"{}\"", s));
    }
    default:
      break;
  }
  if (*c == '-' || is_digit(*c)) {
    auto n = scan_number();
    if (!n) return n.error();
    return found(fmt::format("{} `{}`", n->integral ? "integer" : "floating point", n->token));
  }
  return error("expected a value");
}

Read<Form> Reader::begin(std::string_view expected) {
  const auto c = peek();
  if (!c) return fail(eof_error());
  if (*c != '{' && *c != '[') return fail(type_error(expected));
  // The budget is checked before the bracket is consumed, so a refusal leaves pos_ on the bracket.
  SOLVENBY_TRY(enter());
  ++pos_;
  return *c == '{' ? Form::Object : Form::Array;
}

Status Reader::begin_array(std::string_view expected) {
  const auto c = peek();
  if (!c) return fail(eof_error());
  if (*c != '[') return fail(type_error(expected));
  SOLVENBY_TRY(enter());
  ++pos_;
  return {};
}

// True means that pos_ is on the start of an element, which the caller must read before calling
// again; false means that the `]` has been consumed. Pass first = true only for the first call, as
// later ones require a comma. False does not give back the nesting budget: the caller still calls
// leave().
Read<bool> Reader::next_element(bool first) {
  auto c = peek();
  if (!c) return fail(error("end of input inside an array"));
  if (first) {
    if (*c == ']') {
      ++pos_;
      return false;
    }
    return true;
  }
  if (*c == ']') {
    ++pos_;
    return false;
  }
  if (*c != ',') return fail(error("expected `,` or `]`"));
  ++pos_;
  c = peek();
  if (!c) return fail(error("end of input inside an array"));
  if (*c == ']') return fail(error("trailing comma"));
  return true;
}

// After true the caller must call colon() and then read the value. scan_string() appends, so `key`
// has to be empty on entry to end up holding this key alone.
Read<bool> Reader::next_key(bool first, std::string& key) {
  auto c = peek();
  if (!c) return fail(error("end of input inside an object"));
  if (*c == '}') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (*c != ',') return fail(error("expected `,` or `}`"));
    ++pos_;
    c = peek();
    if (!c) return fail(error("end of input inside an object"));
    if (*c == '}') return fail(error("trailing comma"));
  }
  if (*c != '"') return fail(error("a key must be a string"));
  // Kept because scanning the key moves pos_ past it.
  key_pos_ = pos_;
  SOLVENBY_TRY(scan_string(&key));
  return true;
}

Status Reader::colon() {
  const auto c = peek();
  if (!c) return fail(error("end of input inside an object"));
  if (*c != ':') return fail(error("expected `:`"));
  ++pos_;
  return {};
}

// Called after the last expected element, so only `]` succeeds. A comma always leads to a failure;
// looking beyond it just tells a trailing comma from a surplus element.
Status Reader::end_fixed_array() {
  auto c = peek();
  if (!c) return fail(error("end of input inside an array"));
  if (*c == ']') {
    ++pos_;
    return {};
  }
  if (*c != ',') return fail(error("expected `,` or `]`"));
  ++pos_;
  c = peek();
  if (c == ']') return fail(error("trailing comma"));
  return fail(error("trailing characters"));
}

// Follows the JSON grammar: `0.5` and `-1e3` pass, while `01`, `1.` and a lone `-` fail. No value
// is computed; the token is a view into the input, sign included, and any fraction or exponent
// clears `integral`, even in `1e3`.
Read<Reader::Number> Reader::scan_number() {
  const std::size_t start = pos_;
  Number n;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    n.negative = true;
    ++pos_;
  }
  auto digits = [&] {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ - from;
  };
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail(error("invalid number"));
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) return fail(error("invalid number"));
  } else {
    digits();
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    n.integral = false;
    if (digits() == 0) return fail(error("invalid number"));
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    n.integral = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (digits() == 0) return fail(error("invalid number"));
  }
  n.token = text_.substr(start, pos_ - start);
  return n;
}

// Expects pos_ on the opening quote and stops after the closing one. Decoded text is appended to
// `out`; a null `out` skips the string while still checking its escapes and control characters.
Status Reader::scan_string(std::string* out) {
  ++pos_;  // the opening quote
  for (;;) {
    // Copy a run of plain ASCII in one go.
    const std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++pos_;
    }
    if (out) out->append(text_.data() + run, pos_ - run);
    if (pos_ >= text_.size()) return fail(error("end of input inside a string"));
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') {
      ++pos_;
      return {};
    }
    if (b < 0x20) return fail(error("control character in a string"));
    if (b >= 0x80) {
      // A skipped string is validated as UTF-8 only when check_skipped_ is set; otherwise its
      // non-ASCII bytes are passed one at a time.
      if (!out && !check_skipped_) {
        ++pos_;
        continue;
      }
      std::size_t p = pos_;
      if (!utf8::next(text_, p)) return fail(error("invalid UTF-8 in a string"));
      if (out) out->append(text_.data() + pos_, p - pos_);
      pos_ = p;
      continue;
    }
    // An escape.
    const std::size_t esc = pos_;
    ++pos_;
    if (pos_ >= text_.size()) return fail(error("end of input inside a string"));
    const char e = text_[pos_++];
    char plain = 0;
    switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        return fail(error_at(esc, "invalid escape"));
    }
    if (plain != 0) {
      if (out) out->push_back(plain);
      continue;
    }
    auto hex4 = [&]() -> std::optional<char32_t> {
      std::array<std::uint8_t, 2> b2{};
      if (pos_ + 4 > text_.size() || !hex::decode_into(text_.substr(pos_, 4), b2))
        return std::nullopt;
      pos_ += 4;
      return static_cast<char32_t>(b2[0] << 8 | b2[1]);
    };
    auto cp = hex4();
    if (!cp) return fail(error_at(esc, "invalid escape"));
    if (*cp >= 0xDC00 && *cp <= 0xDFFF) return fail(error_at(esc, "lone surrogate in an escape"));
    // A high surrogate must be followed at once by an escaped low one, and the two make one code
    // point: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return fail(error_at(esc, "lone surrogate in an escape"));
      pos_ += 2;
      const auto low = hex4();
      if (!low) return fail(error_at(esc, "invalid escape"));
      if (*low < 0xDC00 || *low > 0xDFFF) return fail(error_at(esc, "lone surrogate in an escape"));
      *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (out) utf8::append(*out, *cp);
  }
}

Read<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view kind) {
  const auto c = peek();
  if (!c) return fail(eof_error());
  if (*c != '-' && !is_digit(*c)) return fail(type_error(kind));
  const std::size_t at = pos_;
  const Number n = SOLVENBY_TRY(scan_number());
  if (!n.integral)
    return fail(
        error_at(at, fmt::format("invalid type: floating point `{}`, expected {}", n.token, kind)));
  std::uint64_t v = 0;
  // Any minus sign puts the number out of range, `-0` included, and stops the loop before it could
  // treat the sign as a digit.
  bool in_range = !n.negative;
  for (char d : n.token) {
    if (!in_range) break;
    const auto digit = static_cast<std::uint64_t>(d - '0');
    // Tests before multiplying, so v never overflows. With max = 255 and v = 25, a next digit 5
    // passes because (255 - 5) / 10 is 25, but 6 fails because 249 / 10 is 24.
    if (v > (max - digit) / 10)
      in_range = false;
    else
      v = v * 10 + digit;
  }
  if (!in_range)
    return fail(
        error_at(at, fmt::format("invalid value: integer `{}`, expected {}", n.token, kind)));
  return v;
}

// Parses the digits directly, with the same overflow test as read_unsigned(). It stops at the
// first non-digit, so for `1.5` it returns 1 and leaves `.5` for the next read to meet.
Read<U128> Reader::read_u128() {
  const auto c = peek();
  if (!c) return fail(eof_error());
  if (*c == '-') return fail(error("number out of range"));
  if (!is_digit(*c)) return fail(error("invalid number"));
  const std::size_t at = pos_;
  if (*c == '0' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1]))
    return fail(error("invalid number"));
  constexpr U128 kMax = ~U128{0};
  U128 v = 0;
  while (pos_ < text_.size() && is_digit(text_[pos_])) {
    const auto digit = static_cast<unsigned>(text_[pos_] - '0');
    if (v > (kMax - digit) / 10) return fail(error_at(at, "number out of range"));
    v = v * 10 + digit;
    ++pos_;
  }
  return v;
}

Read<bool> Reader::read_bool() {
  const auto c = peek();
  if (!c) return fail(eof_error());
  if (*c == 't' && text_.substr(pos_, 4) == "true") {
    pos_ += 4;
    return true;
  }
  if (*c == 'f' && text_.substr(pos_, 5) == "false") {
    pos_ += 5;
    return false;
  }
  // A misspelt word such as `trux` also ends up here, and type_error() reports it as an invalid
  // literal.
  return fail(type_error("a boolean"));
}

Read<std::string_view> Reader::read_number() {
  const auto c = peek();
  if (!c) return fail(eof_error());
  if (*c != '-' && !is_digit(*c)) return fail(type_error("a number"));
  const Number n = SOLVENBY_TRY(scan_number());
  // The token is returned unconverted, so no precision is lost, but it is valid only as long as
  // the input text.
  return n.token;
}

Status Reader::read_string(std::string& out) {
  const auto c = peek();
  if (!c) return fail(eof_error());
  if (*c != '"') return fail(type_error("a string"));
  return scan_string(&out);
}

Status Reader::skip_value() {
  // Iterative, so a deeply nested value costs heap in proportion to the
  // input rather than stack.
  std::string closers;
  // Each round starts where a value must begin, and `closers` holds the bracket owed by each open
  // container, innermost last. For `{"a":[1]}` it grows to `}]` and empties again after the 1,
  // which ends the skip. The nesting budget is not used.
  for (;;) {
    // A value starts here.
    auto c = peek();
    if (!c) return fail(eof_error());
    bool opened = false;
    switch (*c) {
      case '{':
      case '[': {
        const char close = *c == '{' ? '}' : ']';
        ++pos_;
        auto d = peek();
        if (!d) return fail(error("end of input inside a value"));
        // An empty container is already a complete value, so nothing is pushed and `opened` stays
        // false.
        if (*d == close) {
          ++pos_;
          break;
        }
        closers.push_back(close);
        opened = true;
        if (close == '}') {
          if (*d != '"') return fail(error("a key must be a string"));
          // The key and colon are consumed here, so the next round starts on the member's value,
          // just as it does for an array element.
          SOLVENBY_TRY(scan_string(nullptr));
          SOLVENBY_TRY(colon());
        }
        break;
      }
      case '"':
        SOLVENBY_TRY(scan_string(nullptr));
        break;
      case 't':
        SOLVENBY_TRY(literal("true"));
        break;
      case 'f':
        SOLVENBY_TRY(literal("false"));
        break;
      case 'n':
        SOLVENBY_TRY(literal("null"));
        break;
      default:
        if (*c != '-' && !is_digit(*c)) return fail(error("expected a value"));
        SOLVENBY_TRY(scan_number());
    }
    if (opened) continue;
    // After a value: close what is complete, or move to the next member.
    for (;;) {
      // With nothing left open, the value that just ended is the one the caller asked to skip.
      if (closers.empty()) return {};
      auto d = peek();
      if (!d) return fail(error("end of input inside a value"));
      const char close = closers.back();
      if (*d == close) {
        ++pos_;
        closers.pop_back();
        continue;
      }
      if (*d != ',')
        return fail(error(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`"));
      ++pos_;
      d = peek();
      if (!d) return fail(error("end of input inside a value"));
      if (*d == '}' || *d == ']') return fail(error("trailing comma"));
      if (close == '}') {
        if (*d != '"') return fail(error("a key must be a string"));
        SOLVENBY_TRY(scan_string(nullptr));
        SOLVENBY_TRY(colon());
      }
      break;
    }
  }
}

Status Reader::finish() {
  // peek() has stepped over trailing whitespace, so any character it finds lies beyond the
  // document's value.
  if (peek()) return fail(error("trailing characters"));
  return {};
}

Status read_value(Reader& r, std::uint8_t& out) {
  out = static_cast<std::uint8_t>(SOLVENBY_TRY(r.read_unsigned(0xFF, "u8")));
  return {};
}
Status read_value(Reader& r, std::uint32_t& out) {
  out = static_cast<std::uint32_t>(SOLVENBY_TRY(r.read_unsigned(0xFFFF'FFFF, "u32")));
  return {};
}
Status read_value(Reader& r, std::uint64_t& out) {
  out = SOLVENBY_TRY(r.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64"));
  return {};
}
Status read_value(Reader& r, U128& out) {
  out = SOLVENBY_TRY(r.read_u128());
  return {};
}
Status read_value(Reader& r, bool& out) {
  out = SOLVENBY_TRY(r.read_bool());
  return {};
}
Status read_value(Reader& r, std::string& out) {
  out.clear();
  return r.read_string(out);
}

// Takes an array of numbers from 0 to 255, not a string. `out` keeps its old content if the value
// is not an array, and holds the elements read so far if a later one fails.
Status read_value(Reader& r, Bytes& out) {
  SOLVENBY_TRY(r.begin_array("a sequence"));
  out.clear();
  for (bool first = true;; first = false) {
    const bool more = SOLVENBY_TRY(r.next_element(first));
    if (!more) break;
    std::uint8_t b = 0;
    SOLVENBY_TRY(read_value(r, b));
    out.push_back(b);
  }
  r.leave();
  return {};
}

Status read_fixed_bytes(Reader& r, std::span<std::uint8_t> out) {
  const std::string expected = fmt::format("an array of length {}", out.size());
  SOLVENBY_TRY(r.begin_array(expected));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool more = SOLVENBY_TRY(r.next_element(i == 0));
    // next_element() has consumed the `]`, so one back is its position. `[1,2]` read into 4 bytes
    // reports length 2 there.
    if (!more) return fail(r.invalid_length(r.pos() - 1, i, expected));
    SOLVENBY_TRY(read_value(r, out[i]));
  }
  // With no elements to read, the array has to close at once. end_fixed_array() would ask for a
  // comma or bracket in `[5]`, while this reports the surplus.
  if (out.empty()) {
    const bool more = SOLVENBY_TRY(r.next_element(true));
    if (more) return fail(r.error("trailing characters"));
  } else {
    SOLVENBY_TRY(r.end_fixed_array());
  }
  r.leave();
  return {};
}

namespace detail {

std::string struct_text(std::string_view name) {
  return fmt::format("struct {}", name);
}
std::string array_text(std::string_view name, std::size_t fields) {
  return fmt::format("struct {} with {} elements", name, fields);
}
std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}
std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  std::string list;
  // Keys `a` and `b` are listed as "`a`, `b`"; the separator is left out while the list is empty.
  for (std::string_view k : keys) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", k);
  return fmt::format("unknown field `{}`, expected one of {}", key, list);
}

}  // namespace detail
}  // namespace solvenby::json
