// The chat's shared text helper: a text made safe to show line by line.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace solvenby::app {

// The text split at every line feed, each piece cleaned of control and
// invisible characters (link::clean_writing_text, so a carriage return and a
// tab go too, while the joiners that Persian words and emoji sequences are
// written with stay) and the pieces joined again with single line feeds.
// Blank lines and a final line feed stay; an empty text stays empty. The
// signing dialog splits its lines the same way but keeps no joiner.
std::string normalize_newlines(std::string_view text);

}  // namespace solvenby::app
