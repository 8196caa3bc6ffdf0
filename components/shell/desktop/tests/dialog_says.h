// A dialog's words for one phrase, taken the way the shell's dialogs take
// them: the phrase as the one paragraph of an approval request, said whole
// by worded_request (in English where the language can't say all of it).
#pragma once

#include <optional>
#include <string>

#include "shell/desktop/dialog_words.h"

namespace solvenby::shell {

inline std::optional<std::string> dialog_says(const Phrase& phrase, Language language, const UserClock& clock = {}) {
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.payment.title.text");
  request.button_phrase = Phrase("desktop.file.save");
  request.paragraphs = {phrase};
  std::optional<ApprovalRequest> said = worded_request(request, language, clock);
  if (!said) return std::nullopt;
  return said->message;
}

}  // namespace solvenby::shell
