// Text helpers for user-written messages: strict UTF-8 stepping and the
// Unicode White_Space property, with trimming built on it.
//
// All functions are pure and thread-safe. Texts are UTF-8 byte strings;
// bytes that do not form a well-formed scalar value (overlong forms,
// surrogates, values above U+10FFFF, truncated sequences) are never taken
// for white space, so trimming stops at them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace solvenby::text {

// The scalar value starting at `pos`, advancing `pos` past it; nothing (and
// `pos` unchanged) when the bytes there are not well-formed UTF-8 or `pos`
// is at the end.
std::optional<char32_t> next_scalar(std::string_view s, std::size_t& pos);

// Whether the text is well-formed UTF-8 throughout.
bool valid_utf8(std::string_view s);

// The Unicode White_Space property (unicode::is_white_space): U+0009-U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_white_space(char32_t c);

// The text without its trailing white space.
std::string_view trim_end(std::string_view s);
// The text without its leading white space.
std::string_view trim_start(std::string_view s);
// The text without white space at either end.
std::string_view trim(std::string_view s);

}  // namespace solvenby::text
