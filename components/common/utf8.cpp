/*
 * Decodes and encodes UTF-8, with all decoding going through next, which moves the position only
 * on success. step turns a failure into a one-byte unit, so decode and count move forward on
 * malformed input too. append does the encoding and writes kReplacement for a value that is not a
 * scalar.
 */
#include "common/utf8.h"

namespace solvenby::utf8 {
namespace {

bool is_scalar(char32_t c) {
  return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

std::optional<char32_t> next(std::string_view s, std::size_t& pos) {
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
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // Some bad forms pass the lead-byte test: E0 80 80 is below min, ED A0 80 is the surrogate D800,
  // and F4 90 80 80 is above 10FFFF.
  if (c < min || !is_scalar(c)) return std::nullopt;
  pos += len;
  return c;
}

Step step(std::string_view s, std::size_t pos) {
  std::size_t after = pos;
  if (const auto c = next(s, after)) return {*c, after - pos, true};
  return {kReplacement, 1, false};
}

std::u32string decode(std::string_view s, Malformed policy) {
  std::u32string out;
  // Enough room, since each code point uses at least one byte.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Step st = step(s, i);
    if (st.ok || policy == Malformed::Replace) out.push_back(st.c);
    i += st.size;
  }
  return out;
}

bool is_valid(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size())
    if (!next(s, pos)) return false;
  return true;
}

std::size_t count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += step(s, i).size;
  return n;
}

std::size_t cut_point(std::string_view s, std::size_t pos) {
  // Otherwise the cut moves back over continuation bytes to a character's start: for C3 A9,
  // position 1 gives 0.
  if (pos >= s.size()) return s.size();
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

std::size_t encoded_size(char32_t c) {
  // Makes the same replacement as append, so the size matches what append writes.
  if (!is_scalar(c)) c = kReplacement;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void append(std::string& out, char32_t c) {
  if (!is_scalar(c)) c = kReplacement;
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

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append(out, c);
  return out;
}

}  // namespace solvenby::utf8
