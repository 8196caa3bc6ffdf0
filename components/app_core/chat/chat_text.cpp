/*
 * Cleans chat text line by line, so that its line feeds survive the cleaning.
 */
#include "app_core/chat/chat_text.h"

#include "app_core/text/signing_text.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::app {

std::string normalize_newlines(std::string_view text) {
  return clean_lines(text, link::clean_writing_text);
}

}  // namespace solvenby::app
