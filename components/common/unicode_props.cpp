/*
 * Answers property questions by binary search in sorted tables of code points. Trimming decodes
 * the text one step at a time and asks the white-space query about each decoded character.
 */
#include "common/unicode_props.h"

#include <algorithm>

#include "common/unicode_tables.h"
#include "common/utf8.h"

namespace solvenby::unicode {
namespace {

using detail::Range;

bool in_ranges(const Range* table, std::size_t count, char32_t c) {
  const Range* end = table + count;
  // Finds the first range that starts after c, so the one before it is the only range that can
  // hold c. When it equals table, c lies below them all.
  const Range* it =
      std::upper_bound(table, end, c, [](char32_t v, const Range& r) { return v < r.first; });
  return it != table && (it - 1)->last >= c;
}

}  // namespace

std::string_view database_version() {
  return detail::kVersion;
}

bool is_white_space(char32_t c) {
  return in_ranges(detail::kWhiteSpace, detail::kWhiteSpaceCount, c);
}

bool is_alphabetic(char32_t c) {
  return in_ranges(detail::kAlphabetic, detail::kAlphabeticCount, c);
}

bool is_cased(char32_t c) {
  return in_ranges(detail::kCased, detail::kCasedCount, c);
}

bool is_case_ignorable(char32_t c) {
  return in_ranges(detail::kCaseIgnorable, detail::kCaseIgnorableCount, c);
}

bool is_number(char32_t c) {
  return in_ranges(detail::kNumber, detail::kNumberCount, c);
}

std::u32string_view lower_mapping(char32_t c) {
  const detail::LowerEntry* end = detail::kLower + detail::kLowerCount;
  const detail::LowerEntry* it = std::lower_bound(
      detail::kLower, end, c, [](const detail::LowerEntry& e, char32_t v) { return e.from < v; });
  if (it == end || it->from != c) return {};
  std::size_t n = 0;
  while (n < 3 && it->to[n] != 0) ++n;
  return {it->to, n};
}

std::string_view trim_white_space(std::string_view text) {
  // text.size() means that nothing to keep has been seen yet. For " a b ", first becomes 1 and end
  // finishes at 4, so the inner space survives.
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Step s = utf8::step(text, i);
    if (!s.ok || !is_white_space(s.c)) {
      if (first == text.size()) first = i;
      end = i + s.size;
    }
    i += s.size;
  }
  return first == text.size() ? std::string_view() : text.substr(first, end - first);
}

}  // namespace solvenby::unicode
