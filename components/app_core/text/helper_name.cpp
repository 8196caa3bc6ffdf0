/*
 * Repairs the bytes into valid UTF-8, cleans and shortens the characters, and only then judges and
 * trims the result.
 */
#include "app_core/text/helper_name.h"

#include "common/unicode_props.h"
#include "common/utf8.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::app::helpers {

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string lower(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    // An empty mapping means the character has no lower-case form of its own and stays as it is.
    const std::u32string_view m = unicode::lower_mapping(c);
    if (m.empty())
      out.push_back(c);
    else
      out.append(m);
  }
  return utf8::encode(out);
}

}  // namespace

std::string clean_helper_name(std::string_view raw) {
  const std::string replaced = utf8::encode(utf8::decode(raw, utf8::Malformed::Replace));
  std::u32string kept;
  for (char32_t c : utf8::decode(link::clean_text(replaced), utf8::Malformed::Replace)) {
    if (is_control(c)) continue;
    if (kept.size() == 64) break;
    kept.push_back(c);
  }
  // Searched in the kept characters, after hidden ones are gone, so that none of those can split
  // the word and keep it from being found.
  if (lower(kept).find("solvenby") != std::string::npos) return {};
  return std::string(unicode::trim_white_space(utf8::encode(kept)));
}

}  // namespace solvenby::app::helpers
