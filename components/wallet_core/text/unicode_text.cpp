#include "wallet_core/text/unicode_text.h"

#include <sodium.h>

#include "common/utf8.h"

namespace solvenby::unicode {
namespace {

// Final_Sigma of Unicode's SpecialCasing: a capital sigma preceded by a
// cased letter and not followed by one (case-ignorable characters skipped).
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t at) {
  bool before = false;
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

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Step d = utf8::step(text, i);
    const bool space = is_white_space(d.c);
    if (space && in_word) {
      out.push_back(text.substr(start, i - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = i;
      in_word = true;
    }
    i += d.size;
  }
  if (in_word) out.push_back(text.substr(start));
  return out;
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
  cps.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Step d = utf8::step(text, i);
    cps.push_back(d.c);
    i += d.size;
  }
  auto each_lower = [&](auto&& sink) {
    for (std::size_t k = 0; k < cps.size(); ++k) {
      const char32_t c = cps[k];
      if (c == 0x03A3) {
        sink(is_final_sigma(cps, k) ? char32_t{0x03C2} : char32_t{0x03C3});
      } else if (const std::u32string_view low = lower_mapping(c); !low.empty()) {
        for (char32_t t : low) sink(t);
      } else {
        sink(c);
      }
    }
  };
  std::size_t size = 0;
  each_lower([&](char32_t c) { size += utf8::encoded_size(c); });
  out.clear();
  out.reserve(size);
  each_lower([&](char32_t c) { utf8::append(out, c); });
  sodium_memzero(cps.data(), cps.size() * sizeof(char32_t));
}

}  // namespace solvenby::unicode
