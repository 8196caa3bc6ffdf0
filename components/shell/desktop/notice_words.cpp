#include "shell/desktop/notice_words.h"

#include <vector>

#include "contract/catalog.h"

namespace solvenby::shell {

std::optional<std::string> notice_words(const Phrase& phrase, Language language) {
  return contract::words(phrase, language);
}

Notice notice_in(const Notice& notice, Language language) {
  // One window, one language: both from their phrases in `language`, else
  // both in the catalog's English, else both as the core wrote them.
  if (!notice.title_phrase || !notice.body_phrase) return notice;
  const Phrase both[] = {*notice.title_phrase, *notice.body_phrase};
  std::optional<std::vector<std::string>> said = contract::window_words(both, language);
  if (!said) return notice;
  Notice out = notice;
  out.title = std::move((*said)[0]);
  out.body = std::move((*said)[1]);
  return out;
}

}  // namespace solvenby::shell
