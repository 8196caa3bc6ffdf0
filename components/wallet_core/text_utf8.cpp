#include <algorithm>

#include "wallet_core/text_classes.h"

namespace solvenby::text {
namespace {

bool in_table(char32_t c, const detail::Range* table, std::size_t count) {
  const detail::Range* end = table + count;
  const detail::Range* it = std::upper_bound(
      table, end, c, [](char32_t v, const detail::Range& r) { return v < r.first; });
  if (it == table) return false;
  --it;
  return c <= it->last;
}

// Reads one code point at `i`; `len` is the bytes used, 1 for a bad byte,
// which reads as U+FFFD.
char32_t read_one(std::string_view text, std::size_t i, std::size_t& len, bool& ok) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  len = 1;
  ok = true;
  if (b0 < 0x80) return b0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    len = 0;
  }
  ok = len != 0 && text.size() - i >= len;
  for (std::size_t k = 1; ok && k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    ok = (b & 0xC0) == 0x80;
    c = (c << 6) | (b & 0x3F);
  }
  if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ok = false;
    len = 1;
    return 0xFFFD;
  }
  return c;
}

}  // namespace

bool is_letter(char32_t c) {
  return is_ascii_letter(c) || in_table(c, detail::kAlphabetic, detail::kAlphabeticCount);
}

bool is_alphanumeric(char32_t c) {
  return is_letter(c) || is_ascii_digit(c) || in_table(c, detail::kNumeric, detail::kNumericCount);
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    bool ok = false;
    out.push_back(read_one(text, i, len, ok));
    i += len;
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    bool ok = false;
    read_one(bytes, i, len, ok);
    if (!ok) return false;
    i += len;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    std::size_t len = 0;
    bool ok = false;
    read_one(text, i, len, ok);
    i += len;
  }
  return n;
}

}  // namespace solvenby::text
