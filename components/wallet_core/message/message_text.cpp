// The text rules' normal form, kept apart from the consensus headers, whose
// message() function shares the text module's namespace name.
#include <string>
#include <string_view>

#include "wallet_core/text/text_safety.h"

namespace solvenby::signed_message {

std::string without_white_space(std::string_view text) {
  return message::normalize_text(text);
}

}  // namespace solvenby::signed_message
