// Names as the chat's notices show them: people and groups name themselves,
// so what reaches a notice is cleaned, trimmed and kept short.
#pragma once

#include <string>
#include <string_view>

namespace solvenby::app::chat {

// The name cleaned of control and invisible characters and trimmed;
// `fallback` when nothing is left; past 32 characters its first 31 and "…".
std::string display_name(std::string_view name, std::string_view fallback);

}  // namespace solvenby::app::chat
