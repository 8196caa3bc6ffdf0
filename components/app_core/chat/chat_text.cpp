#include "app_core/chat/chat_text.h"

#include "app_core/text/signing_text.h"

namespace solvenby::app {

std::string normalize_newlines(std::string_view text) {
  return signing_shown_text(text);
}

}  // namespace solvenby::app
