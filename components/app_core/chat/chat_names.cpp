/*
 * Cleans and trims a name before measuring it, so removed characters never use up the length
 * limit.
 */
#include "app_core/chat/chat_names.h"

#include "common/unicode_props.h"
#include "common/utf8.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::app::chat {
namespace {

constexpr std::size_t kNameChars = 32;

}  // namespace

std::string display_name(std::string_view name, std::string_view fallback) {
  const std::string cleaned = link::clean_writing_text(name);
  const std::string_view trimmed = unicode::trim_white_space(cleaned);
  // The fallback goes out as given, neither cleaned nor cut.
  if (trimmed.empty()) return std::string(fallback);
  std::u32string chars = utf8::decode(trimmed, utf8::Malformed::Replace);
  if (chars.size() <= kNameChars) return std::string(trimmed);
  // Leaves room for the ellipsis: 33 code points become 31 plus it, 32 in all.
  chars.resize(kNameChars - 1);
  return utf8::encode(chars) + "\u2026";
}

}  // namespace solvenby::app::chat
