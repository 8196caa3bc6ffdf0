// The few Unicode text operations the recovery words need: splitting on
// White_Space and full lower-casing (including the context-dependent final
// sigma). The character facts, and trimming on White_Space, come from
// common/unicode_props.h, included here for the callers.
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

#include "common/unicode_props.h"

namespace solvenby::unicode {

// The text cut at every run of white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full Unicode lower-casing of a text (one character may become several).
std::string to_lower(std::string_view text);

// The same, written into `out` (emptied first) sized exactly once, so a
// caller that wipes `out` afterwards leaves no copy behind: not in a grown
// buffer, nor in a moved-from temporary.
void to_lower_into(std::string_view text, std::string& out);

}  // namespace solvenby::unicode
