/*
 * Classifies code points with an ASCII test and then a binary search in range tables, and passes
 * the UTF-8 work on to the shared utf8 code.
 */
#include <algorithm>

#include "common/utf8.h"
#include "wallet_core/text_classes.h"

namespace solvenby::text {
namespace {

// The table must be sorted and free of overlaps, so that the last range starting at or below c is
// the sole candidate; below the first range there is none.
bool in_table(char32_t c, const detail::Range* table, std::size_t count) {
  const detail::Range* end = table + count;
  const detail::Range* it = std::upper_bound(
      table, end, c, [](char32_t v, const detail::Range& r) { return v < r.first; });
  if (it == table) return false;
  --it;
  return c <= it->last;
}

}  // namespace

bool is_letter(char32_t c) {
  return is_ascii_letter(c) || in_table(c, detail::kAlphabetic, detail::kAlphabeticCount);
}

bool is_alphanumeric(char32_t c) {
  return is_letter(c) || is_ascii_digit(c) || in_table(c, detail::kNumeric, detail::kNumericCount);
}

std::u32string decode_utf8(std::string_view text) {
  return utf8::decode(text, utf8::Malformed::Replace);
}

std::string encode_utf8(std::u32string_view text) {
  return utf8::encode(text);
}

bool is_valid_utf8(std::string_view bytes) {
  return utf8::is_valid(bytes);
}

std::size_t char_count(std::string_view text) {
  return utf8::count(text);
}

}  // namespace solvenby::text
