/*
 * Words a group of phrases in a single call to the catalog's renderer, so that the parts of one
 * window share a language, then takes the texts back out by their position. A notice falls back to
 * keys; a request gives none and leaves the fallback to its caller.
 */
#include "shell/desktop/dialog_words.h"

#include <vector>

namespace solvenby::shell {

WordedNotice worded_notice(const Phrase& title, const Phrase& body, Language language, const UserClock& clock) {
  const Phrase both[] = {title, body};
  if (std::optional<std::vector<std::string>> said = contract::window_words(both, language, clock))
    return {std::move((*said)[0]), std::move((*said)[1])};
  // Not even English can: each in English where it can, else its key.
  return {contract::words(title, Language::en, clock).value_or(title.key),
          contract::words(body, Language::en, clock).value_or(body.key)};
}

std::optional<ApprovalRequest> worded_request(const ApprovalRequest& request, Language language,
                                              const UserClock& clock) {
  if (request.title_phrase.key.empty()) return std::nullopt;
  // The order here fixes the indices below: title 0, button 1, paragraphs from 2. Two paragraphs
  // give four texts, and the message becomes texts 2 and 3 with a blank line between.
  std::vector<Phrase> phrases{request.title_phrase, request.button_phrase};
  phrases.insert(phrases.end(), request.paragraphs.begin(), request.paragraphs.end());
  std::optional<std::vector<std::string>> said = contract::window_words(phrases, language, clock);
  if (!said) return std::nullopt;
  ApprovalRequest out;
  out.title = std::move((*said)[0]);
  out.button = std::move((*said)[1]);
  for (std::size_t i = 2; i < said->size(); ++i) {
    if (!out.message.empty()) out.message += "\n\n";
    out.message += (*said)[i];
  }
  return out;
}

}  // namespace solvenby::shell
