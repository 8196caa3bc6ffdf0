/*
 * Splits, trims and lower-cases UTF-8 text. decode_at feeds all three, and stepping by the length
 * it returns keeps the cuts between code points. Splitting and trimming give views into the
 * caller's text, valid only as long as that text is. Lower-casing decodes everything first, since
 * a capital sigma depends on its neighbours, then walks the code points twice: once to measure,
 * once to write.
 */
#include "wallet_core/unicode_text.h"

#include <sodium.h>

#include <algorithm>

namespace solvenby::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t c;
  std::size_t len;
};

// One code point at text[i]; ill-formed sequences (overlong, surrogates,
// above U+10FFFF, truncated) read as U+FFFD one byte long.
Decoded decode_at(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t c;
  // The smallest value that needs len bytes; anything below it was encoded overlong. C0 80 gives c
  // = 0, which is under 0x80, and is refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  if (text.size() - i < len) return {kReplacement, 1};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {kReplacement, 1};
    // For E2 82 AC, c goes from 2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kReplacement, 1};
  return {c, len};
}

// Must agree with put_utf8 on each boundary, because to_lower_into reserves by this sum and then
// writes with that function.
std::size_t utf8_length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void put_utf8(std::string& out, char32_t c) {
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

// Needs a table sorted by first, without overlaps. With ranges 5-9 and 20-30, c = 12 lands on the
// second, and the one before it ends at 9, so the answer is false.
bool in_ranges(const detail::Range* table, std::size_t count, char32_t c) {
  const detail::Range* end = table + count;
  const detail::Range* it = std::upper_bound(
      table, end, c, [](char32_t v, const detail::Range& r) { return v < r.first; });
  return it != table && (it - 1)->last >= c;
}

bool is_cased(char32_t c) {
  return in_ranges(detail::kCased, detail::kCasedCount, c);
}
bool is_case_ignorable(char32_t c) {
  return in_ranges(detail::kCaseIgnorable, detail::kCaseIgnorableCount, c);
}

// Binary search, so kLower must be sorted by from. Null means the character has no mapping and is
// kept as it is.
const detail::LowerEntry* find_lower(char32_t c) {
  const detail::LowerEntry* end = detail::kLower + detail::kLowerCount;
  const detail::LowerEntry* it = std::lower_bound(
      detail::kLower, end, c, [](const detail::LowerEntry& e, char32_t v) { return e.from < v; });
  return it != end && it->from == c ? it : nullptr;
}

// Final_Sigma of Unicode's SpecialCasing: a capital sigma preceded by a
// cased letter and not followed by one (case-ignorable characters skipped).
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t at) {
  bool before = false;
  // Runs from at - 1 down to 0. The test comes before the decrement, so the body sees no wrapped
  // index and at = 0 skips the loop.
  for (std::size_t k = at; k-- > 0;) {
    if (is_case_ignorable(cps[k])) continue;
    before = is_cased(cps[k]);
    break;
  }
  if (!before) return false;
  for (std::size_t k = at + 1; k < cps.size(); ++k) {
    if (is_case_ignorable(cps[k])) continue;
    return !is_cased(cps[k]);
  }
  return true;
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    const bool space = is_white_space(d.c);
    if (space && in_word) {
      out.push_back(text.substr(start, i - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = i;
      in_word = true;
    }
    i += d.len;
  }
  if (in_word) out.push_back(text.substr(start));
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  // text.size() stands for "nothing found yet"; no index inside the loop can equal it.
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (!is_white_space(d.c)) {
      if (first == text.size()) first = i;
      // Moves only on a non-space, so inner spaces stay: " a b " gives first = 1, end = 4 and the
      // view "a b".
      end = i + d.len;
    }
    i += d.len;
  }
  return first == text.size() ? std::string_view() : text.substr(first, end - first);
}

std::string to_lower(std::string_view text) {
  std::string out;
  to_lower_into(text, out);
  return out;
}

void to_lower_into(std::string_view text, std::string& out) {
  // The output is sized exactly before it is written, so it is never
  // reallocated: callers wipe lower-cased secrets, and a reallocation would
  // leave a copy behind in freed memory.
  std::vector<char32_t> cps;
  // A code point takes at least one byte, so cps does not grow past this, and the wipe at the end
  // covers the sole buffer it had.
  cps.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    cps.push_back(d.c);
    i += d.len;
  }
  auto each_lower = [&](auto&& sink) {
    for (std::size_t k = 0; k < cps.size(); ++k) {
      const char32_t c = cps[k];
      // Handled ahead of the table, which knows no context. In ΣΟΣ the first sigma has nothing
      // before it and becomes U+03C3; the last follows a letter and ends the text, so it becomes
      // U+03C2.
      if (c == 0x03A3) {
        sink(is_final_sigma(cps, k) ? char32_t{0x03C2} : char32_t{0x03C3});
      } else if (const detail::LowerEntry* e = find_lower(c)) {
        for (char32_t t : e->to)
          if (t) sink(t);
      } else {
        sink(c);
      }
    }
  };
  std::size_t size = 0;
  each_lower([&](char32_t c) { size += utf8_length(c); });
  out.clear();
  out.reserve(size);
  each_lower([&](char32_t c) { put_utf8(out, c); });
  sodium_memzero(cps.data(), cps.size() * sizeof(char32_t));
}

}  // namespace solvenby::unicode
