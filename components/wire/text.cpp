#include "wire/text.h"

namespace solvenby::text {

std::optional<char32_t> next_scalar(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;  // continuation byte, C0/C1 overlong lead, or F5..FF
  }
  if (s.size() - pos < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  pos += len;
  return c;
}

bool valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size())
    if (!next_scalar(s, pos)) return false;
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {
// Start of the scalar that ends at `end` (exclusive), found by stepping back
// over continuation bytes and decoding forward; nothing when malformed.
std::optional<std::size_t> scalar_before(std::string_view s, std::size_t end, char32_t& out) {
  std::size_t start = end;
  for (int back = 0; back < 4 && start > 0; ++back) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  std::size_t pos = start;
  auto c = next_scalar(s, pos);
  if (!c || pos != end) return std::nullopt;
  out = *c;
  return start;
}
}  // namespace

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    char32_t c;
    auto start = scalar_before(s, end, c);
    if (!start || !is_white_space(c)) break;
    end = *start;
  }
  return s.substr(0, end);
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    auto c = next_scalar(s, next);
    if (!c || !is_white_space(*c)) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim(std::string_view s) { return trim_start(trim_end(s)); }

}  // namespace solvenby::text
