// The text a message-signing dialog shows in place of the message: each
// line cleaned of control, invisible and direction-changing characters
// (link::clean_text), the line feeds kept, a final one too. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace solvenby::app {

std::string signing_shown_text(std::string_view message);

}  // namespace solvenby::app
