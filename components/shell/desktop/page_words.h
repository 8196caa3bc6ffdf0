// The page's words on the desktop are said by the catalog's one renderer
// (contract/catalog.h), from its table of every language.
#pragma once

#include "contract/catalog.h"
#include "shell/desktop/phrase_words.h"

namespace solvenby::shell {

using contract::fill_places;
using contract::option_words;
using contract::PlaceWords;

// `phrase` in `language` as the page says it, or none.
inline std::optional<std::string> page_words(const Phrase& phrase, Language language, const UserClock& clock = {}) {
  return contract::words(phrase, language, clock);
}

}  // namespace solvenby::shell
