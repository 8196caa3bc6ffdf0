/*
 * Checks a name in a fixed order: well-formed UTF-8 first, so that the decoded count means
 * characters, then length, hidden characters and content; a failing name is refused, never
 * repaired.
 */
#include "app_core/text/heir_name.h"

#include <algorithm>
#include <string>

#include "wallet_core/text/text_classes.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::inheritance {

bool heir_name_ok(std::string_view trimmed) {
  constexpr std::size_t kMaxChars = 40;
  if (!text::is_valid_utf8(trimmed)) return false;
  const std::u32string chars = text::decode_utf8(trimmed);
  if (chars.empty() || chars.size() > kMaxChars) return false;
  if (link::clean_text(trimmed) != trimmed) return false;
  return std::any_of(chars.begin(), chars.end(),
                     [](char32_t c) { return text::is_alphanumeric(c); });
}

}  // namespace solvenby::inheritance
