// The few Unicode text operations the recovery words need: White_Space,
// splitting and trimming on it, and full lower-casing (including the
// context-dependent final sigma).
//
// Input is UTF-8; a byte that does not start a well-formed sequence is read
// as U+FFFD, so the output is always well-formed UTF-8. Pure functions; safe
// on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace solvenby::unicode {

// True for the code points whose White_Space property is set.
bool is_white_space(char32_t c);

// The text cut at every run of white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// The text without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing of a text (one character may become several).
std::string to_lower(std::string_view text);

// The same, written into `out` (emptied first) sized exactly once, so a
// caller that wipes `out` afterwards leaves no copy behind: not in a grown
// buffer, nor in a moved-from temporary.
void to_lower_into(std::string_view text, std::string& out);

namespace detail {
struct LowerEntry {
  char32_t from;
  char32_t to[3];  // unused slots are 0
};
struct Range {
  char32_t first;
  char32_t last;
};
extern const LowerEntry kLower[];
extern const std::size_t kLowerCount;
extern const Range kCased[];
extern const std::size_t kCasedCount;
extern const Range kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
}  // namespace detail

}  // namespace solvenby::unicode
