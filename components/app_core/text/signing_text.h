// The text a message-signing dialog shows in place of the message: each
// line cleaned of control, invisible and direction-changing characters
// (link::clean_text), the line feeds kept, a final one too. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace solvenby::app {

// The text split at every line feed, each piece passed through `clean` and
// the pieces joined again with single line feeds (blank lines and a final
// line feed stay).
std::string clean_lines(std::string_view text, std::string (*clean)(std::string_view));

std::string signing_shown_text(std::string_view message);

}  // namespace solvenby::app
