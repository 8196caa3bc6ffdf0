// The chat's shared text helper: a text made safe to show or sign line by
// line. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace solvenby::app {

// The text split at every line feed, each piece cleaned of control and
// invisible characters (link::clean_text, so a carriage return and a tab go
// too) and the pieces joined again with single line feeds. Blank lines and a
// final line feed stay; an empty text stays empty. The same rule as the
// signing dialog's shown text, which it shares.
std::string normalize_newlines(std::string_view text);

}  // namespace solvenby::app
