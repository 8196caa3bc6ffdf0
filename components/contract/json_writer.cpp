#include "contract/json_writer.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "common/utf8.h"

namespace solvenby::json {

void append_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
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
  levels_.push_back({});
  return *this;
}

Writer& Writer::close(char bracket) {
  const bool empty = levels_.back().count == 0;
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
  out_ += fmt::format("{}", n);
  return *this;
}

Writer& Writer::signed_integer(std::int64_t n) {
  before_value();
  out_ += fmt::format("{}", n);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}

Writer& Writer::float32(float f) {
  if (!std::isfinite(f)) return null();
  before_value();
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  std::string_view text(buf, ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
  out_ += text;
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  return *this;
}

Writer& Writer::path(const std::filesystem::path& p) {
  const std::string& text = p.native();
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
