/*
 * Builds JSON text by appending to one string, with a stack of levels that counts the items
 * written in each open container. Each value passes through before_value(), which puts the comma
 * and line break in front of it, unless key() has just done so for the pair. Strings and keys
 * share append_string(), which copies plain runs in bulk and escapes or repairs the rest. A bad
 * path is remembered while writing goes on, and finish() then hands out either the text or that
 * error.
 */
#include "contract/json_writer.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/utf8.h"

namespace solvenby::json {

namespace {

// The bytes a JSON string holds as they are: printable ASCII but the quote
// and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  // 0x7F counts as plain too and is copied unescaped.
  for (unsigned c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// Whether all eight bytes at `p` are plain, tested together: no byte
// below 0x20 or from 0x80, none equal to '"' or '\\'.
bool plain_word(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  // The XOR below turns a sought byte into zero; subtracting 1 from zero sets its high bit, which
  // ~x lets through. The space test works alike: 0x0A - 0x20 gives 0xEA, high bit set, while 0x61
  // - 0x20 gives 0x41, high bit clear.
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return ((w & kHigh) | below_space | has_zero(w ^ (kOnes * '"')) |
          has_zero(w ^ (kOnes * '\\'))) == 0;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // A run of characters that stand for themselves goes in at once.
    std::size_t plain = i;
    while (plain + 8 <= text.size() && plain_word(text.data() + plain)) plain += 8;
    while (plain < text.size() && kPlain[static_cast<unsigned char>(text[plain])]) ++plain;
    // An empty run means the byte at i needs treatment of its own.
    if (plain > i) {
      out.append(text, i, plain - i);
      i = plain;
      continue;
    }
    const char ch = text[i];
    if (static_cast<unsigned char>(ch) >= 0x80) {
      // Whole characters are copied as they are; a malformed byte becomes
      // U+FFFD and the next byte is looked at afresh.
      const utf8::Step step = utf8::step(text, i);
      if (step.ok) {
        out.append(text.substr(i, step.size));
      } else {
        utf8::append(out, utf8::kReplacement);
      }
      i += step.size;
      continue;
    }
    ++i;
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(ch));
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void Writer::newline() {
  out_ += '\n';
  out_.append(levels_.size() * 2, ' ');
}

// After a key the separator is already written and the pair counted, so only the flag is cleared.
// A value at the top level gets no separator.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.count++ > 0) out_ += ',';
  if (layout_ == Layout::Pretty) newline();
}

Writer& Writer::key(std::string_view k) {
  Level& level = levels_.back();
  if (level.count++ > 0) out_ += ',';
  if (layout_ == Layout::Pretty) newline();
  append_string(out_, k);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  // Pushed after before_value(), so the container counts as an item of its parent and not of
  // itself.
  levels_.push_back({});
  return *this;
}

Writer& Writer::close(char bracket) {
  const bool empty = levels_.back().count == 0;
  // Popped before the line break, so the closing bracket is indented like the line that opened the
  // container.
  levels_.pop_back();
  if (!empty && layout_ == Layout::Pretty) newline();
  out_ += bracket;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  // Room enough for any 64-bit value: the longest take 20 characters, sign included.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out_.append(digits, static_cast<std::size_t>(end - digits));
  return *this;
}

Writer& Writer::signed_integer(std::int64_t n) {
  before_value();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out_.append(digits, static_cast<std::size_t>(end - digits));
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}

Writer& Writer::float32(float f) {
  // null() writes its own separator, so this test must come before before_value().
  if (!std::isfinite(f)) return null();
  before_value();
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  std::string_view text(buf, ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
  out_ += text;
  // 45 comes out as "45" and gains ".0"; "0.5" and "1e+20" already read as floats.
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  return *this;
}

Writer& Writer::path(const std::filesystem::path& p) {
  const std::string& text = p.native();
  // Only the first failure is kept. The string is still written, so the calls that follow find the
  // levels and the key flag in order.
  if (!utf8::is_valid(text) && !error_) error_ = WriteError{std::string(kInvalidPathText)};
  return string(text);
}

Writer& Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

Result<std::string, WriteError> Writer::finish() && {
  if (error_) return fail(std::move(*error_));
  return std::move(out_);
}

}  // namespace solvenby::json
