// Names the user gives to people, addresses and stakes, and the lock texts
// such names are looked up under.
//
// A name in normal form has no control or invisible characters, no
// whitespace but single spaces between words, no space at either end, and
// at most 40 characters (Unicode scalar values). An empty normal form means
// "no name". Texts are UTF-8; a byte that does not start a well-formed
// sequence reads as U+FFFD, so every result is well-formed UTF-8.
//
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace solvenby::labels {

inline constexpr std::size_t kMaxNameChars = 40;

// The refusal of a new name longer than 40 characters; message() is the
// sentence shown ("a name needs 1 to 40 characters").
struct NameLength {
  std::string message() const;
  bool operator==(const NameLength&) const = default;
};

// The text with every whitespace character (Unicode White_Space) replaced
// by one space.
std::string spaces_for_whitespace(std::string_view text);

// The normal form: whitespace made spaces, hidden and control characters
// dropped, runs of combining marks cut to two, the words joined by single
// spaces.
std::string normalize_name(std::string_view text);

// A typed name checked for storing: nothing when its normal form is empty,
// the normal form when it has at most 40 characters, NameLength otherwise.
Result<std::optional<std::string>, NameLength> check_name(std::string_view text);

// A stored name for display: the first 40 characters of its normal form.
std::string clip_name(std::string_view stored);

// The 64-digit lower-case hex lock text of a text: the part before its
// first ":", trimmed of whitespace, ASCII letters lower-cased, taken only
// when it is exactly 64 digits 0-9/a-f; nothing otherwise.
std::optional<std::string> parse_lock_text(std::string_view text);

}  // namespace solvenby::labels
