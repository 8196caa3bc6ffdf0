// Cleaning and judging of texts that reach the wallet from outside: notes of
// payment links and requests, announcement texts, names typed by the user.
//
// Cleaning drops hidden and control characters, folds look-alike full stops
// and at-signs, removes whitespace or makes file-name text. Judging says why a
// text shown as the system's own information looks like it carries a link,
// an address or a key (suspicious_reason), and sorts a payment note into one
// of four scam warnings with a fixed sentence (note_warning).
//
// Input is UTF-8; a byte that does not start a well-formed sequence reads as
// U+FFFD. Pure functions without failure; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace solvenby {

namespace link {
// The text without the hidden and control set (controls, invisible format
// and filler characters, direction marks, variation selectors, tags), with
// runs of capped combining marks cut to two. Line breaks are dropped too.
std::string clean_text(std::string_view text);
// clean_text for what people write to each other: the zero-width
// non-joiner and joiner (U+200C, U+200D) and the text and emoji
// presentation selectors (U+FE0E, U+FE0F) stay, since Persian words and
// emoji sequences are written with them; every other character of the set
// goes as in clean_text.
std::string clean_writing_text(std::string_view text);
}  // namespace link

namespace scam {

// Look-alike full stops become ".", look-alike at-signs "@".
std::string normalize_for_checks(std::string_view text);

// Nothing when the text passes; otherwise the first reason that applies,
// a fixed text that callers append to their own words.
std::optional<std::string_view> suspicious_reason(std::string_view text);

enum class NoteWarning : std::uint8_t {
  MentionsSecrets = 0,
  HasLink = 1,
  HasPhoneNumber = 2,
  UsesScamWords = 3,
};
// The number a missing warning travels as in one byte.
inline constexpr std::uint8_t kNoWarning = 255;

// The sentence shown unchanged beside the note.
std::string_view note_warning_sentence(NoteWarning w);

// The warning for a payment note the caller has already cleaned, or nothing.
std::optional<NoteWarning> note_warning(std::string_view note);

// The ASCII letters at the start of the text, up to the first other byte.
std::string_view leading_letters(std::string_view text);

}  // namespace scam

namespace message {
// The text with every White_Space character removed.
std::string normalize_text(std::string_view text);
}  // namespace message

namespace family {
// Every character that is not alphanumeric, a space, "-" or "_" replaced by
// one "_". The caller trims the result.
std::string file_name_safe(std::string_view text);
}  // namespace family

}  // namespace solvenby
