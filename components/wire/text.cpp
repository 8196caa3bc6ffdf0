/*
 * Steps through UTF-8 text and trims it, leaving decoding and the White_Space property to the
 * common helpers. Both trims return views into the caller's bytes, so the result lasts only as
 * long as that storage.
 */
#include "wire/text.h"

#include "common/unicode_props.h"
#include "common/utf8.h"

namespace solvenby::text {

std::optional<char32_t> next_scalar(std::string_view s, std::size_t& pos) {
  return utf8::next(s, pos);
}

bool valid_utf8(std::string_view s) {
  return utf8::is_valid(s);
}

bool is_white_space(char32_t c) {
  return unicode::is_white_space(c);
}

namespace {
// Start of the scalar that ends at `end` (exclusive), found by stepping back
// over continuation bytes and decoding forward; nothing when malformed.
std::optional<std::size_t> scalar_before(std::string_view s, std::size_t end, char32_t& out) {
  // For the three bytes E2 82 AC ending at 3, start steps back to 2, 1 and 0, where E2 is not a
  // continuation byte.
  std::size_t start = end;
  for (int back = 0; back < 4 && start > 0; ++back) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  // Decoding forward must land exactly on `end`: in "a\x80" the 'a' ends at 1, not 2, so the stray
  // byte is reported as malformed.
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
    // `c` is set only when `start` has a value, so `start` must be tested first.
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

std::string_view trim(std::string_view s) {
  return trim_start(trim_end(s));
}

}  // namespace solvenby::text
