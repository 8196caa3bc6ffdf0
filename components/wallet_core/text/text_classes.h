// Character classes and UTF-8 conversion shared by the text-safety checks,
// payment links, announcements and the helper key file.
//
// Letters are the ASCII letters and the Alphabetic code points; alphanumeric
// adds the numeric categories Nd, Nl and No, as common/unicode_props.h has
// them from the Unicode database. The UTF-8 functions are common/utf8.h's:
// decoding reads a byte that does not start a well-formed sequence as
// U+FFFD, so encoding its result always gives well-formed UTF-8. Pure
// functions; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace solvenby::text {

bool is_letter(char32_t c);
bool is_alphanumeric(char32_t c);
inline bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
inline bool is_ascii_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);
// The number of code points (U+FFFD counted once per bad byte).
std::size_t char_count(std::string_view text);

}  // namespace solvenby::text
