#include "app_core/text/note_warning.h"

#include "wallet_core/text/text_safety.h"

namespace solvenby::app {

std::optional<std::string> note_warning_text(std::string_view note) {
  const std::optional<scam::NoteWarning> w = scam::note_warning(note);
  if (!w) return std::nullopt;
  return std::string(scam::note_warning_sentence(*w));
}

}  // namespace solvenby::app
