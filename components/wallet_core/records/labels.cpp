/*
 * Brings names to one normal form and picks lock texts out of longer texts. normalize32() does the
 * shared work on code points: normalize_name() returns its result at any length, check_name()
 * refuses one that is too long, and clip_name() shortens it instead. No state is kept, so the
 * functions can be called in any order.
 */
#include "wallet_core/records/labels.h"

#include <fmt/format.h>

#include "wallet_core/text/text_classes.h"
#include "wallet_core/text/text_safety.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby::labels {
namespace {

std::u32string spaces_for_whitespace32(std::u32string text) {
  for (char32_t& c : text)
    if (unicode::is_white_space(c)) c = U' ';
  return text;
}

// Normal form as code points. Whitespace becomes plain spaces before the
// cleaning of outside texts, which would otherwise drop tabs and line breaks
// as controls; so words split at spaces alone.
std::u32string normalize32(std::string_view text) {
  const std::u32string cleaned = text::decode_utf8(
      link::clean_text(text::encode_utf8(spaces_for_whitespace32(text::decode_utf8(text)))));
  std::u32string out;
  out.reserve(cleaned.size());
  // A space is held back until the next word begins, so a run gives one space and a trailing run
  // gives none: "  Ann   Lee " becomes "Ann Lee".
  bool pending_space = false;
  for (char32_t c : cleaned) {
    if (c == U' ') {
      // Before the first word `out` is empty, so leading spaces are forgotten.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string NameLength::message() const {
  return fmt::format("a name needs 1 to {} characters", kMaxNameChars);
}

std::string spaces_for_whitespace(std::string_view text) {
  return text::encode_utf8(spaces_for_whitespace32(text::decode_utf8(text)));
}

std::string normalize_name(std::string_view text) {
  return text::encode_utf8(normalize32(text));
}

Result<std::optional<std::string>, NameLength> check_name(std::string_view text) {
  // The limit applies to the normal form, so surplus spaces in the typed text do not count against
  // it.
  const std::u32string name = normalize32(text);
  if (name.size() > kMaxNameChars) return fail(NameLength{});
  if (name.empty()) return std::optional<std::string>();
  return std::optional<std::string>(text::encode_utf8(name));
}

std::string clip_name(std::string_view stored) {
  std::u32string name = normalize32(stored);
  if (name.size() > kMaxNameChars) name.resize(kMaxNameChars);
  return text::encode_utf8(name);
}

std::optional<std::string> parse_lock_text(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) text = text.substr(0, colon);
  text = unicode::trim_white_space(text);
  if (text.size() != 64) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    // Lower-casing first lets the next test name only a to f; "G" becomes "g" and is still
    // refused.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return out;
}

}  // namespace solvenby::labels
