/*
 * Runs the wallet's note check and gives its finding as a fixed sentence or as a phrase key. Each
 * function calls the check itself, so both follow the same finding for the same note.
 */
#include "app_core/text/note_warning.h"

#include "wallet_core/text/text_safety.h"

namespace solvenby::app {

std::optional<std::string> note_warning_text(std::string_view note) {
  const std::optional<scam::NoteWarning> w = scam::note_warning(note);
  if (!w) return std::nullopt;
  return std::string(scam::note_warning_sentence(*w));
}

std::optional<Phrase> note_warning_phrase(std::string_view note) {
  const std::optional<scam::NoteWarning> w = scam::note_warning(note);
  if (!w) return std::nullopt;
  // Without a default case, a compiler's switch warning can point out an enumerator added later;
  // until it gets a case, it yields no phrase.
  switch (*w) {
    case scam::NoteWarning::MentionsSecrets:
      return Phrase("main.send.noteMentionsSecrets");
    case scam::NoteWarning::HasLink:
      return Phrase("main.send.noteHasLink");
    case scam::NoteWarning::HasPhoneNumber:
      return Phrase("main.send.noteHasPhoneNumber");
    case scam::NoteWarning::UsesScamWords:
      return Phrase("main.send.noteUsesScamWords");
  }
  return std::nullopt;
}

}  // namespace solvenby::app
