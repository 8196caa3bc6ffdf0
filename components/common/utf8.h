// The program's one UTF-8 codec.
//
// Decoding is strict: overlong forms, surrogates (U+D800..U+DFFF), values
// above U+10FFFF, stray continuation bytes, the lead bytes C0, C1 and
// F5..FF, and sequences cut short are malformed. A malformed sequence is
// always taken one byte at a time, so a decoder resynchronises on the next
// byte and every bad byte is reported (or replaced, or dropped) once.
// Encoding writes U+FFFD for a value that is not a Unicode scalar value, so
// its output is always well-formed. Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace solvenby::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// The scalar value starting at `pos`, advancing `pos` past it; nothing (and
// `pos` unchanged) when the bytes there are malformed or `pos` is at the end.
std::optional<char32_t> next(std::string_view s, std::size_t& pos);

// One decoding step at `pos` (which must be below s.size()): the scalar value
// and its length, or U+FFFD, length 1 and ok false for a malformed byte.
struct Step {
  char32_t c;
  std::size_t size;
  bool ok;
};
Step step(std::string_view s, std::size_t pos);

// What decoding a whole text does with each malformed byte.
enum class Malformed : std::uint8_t {
  Replace,  // reads as U+FFFD
  Drop,     // is left out
};

// The code points of the text.
std::u32string decode(std::string_view s, Malformed policy);

// Whether the text is well-formed UTF-8 throughout.
bool is_valid(std::string_view s);

// The number of code points, a malformed byte counted as one.
std::size_t count(std::string_view s);

// Where a text may be cut at or before `pos` without splitting a character:
// `pos` stepped back over continuation bytes (10xxxxxx), stopping at 0; a
// `pos` at or past the end gives s.size(). Looks at bytes only, so malformed
// text is cut before its stray continuation bytes.
std::size_t cut_point(std::string_view s, std::size_t pos);

// The length of c's encoding (that of U+FFFD for a non-scalar value).
std::size_t encoded_size(char32_t c);

// Appends c's encoding (U+FFFD for a non-scalar value).
void append(std::string& out, char32_t c);

// The encoding of every code point in turn.
std::string encode(std::u32string_view text);

}  // namespace solvenby::utf8
