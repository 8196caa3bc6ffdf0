#include "shell/desktop/notice_words.h"

#include "shell/desktop/page_words.h"

namespace solvenby::shell {

std::optional<std::string> notice_words(const Phrase& phrase, Language language) {
  return page_words(phrase, language);
}

Notice notice_in(const Notice& notice, Language language) {
  Notice out = notice;
  if (notice.title_phrase)
    if (std::optional<std::string> t = notice_words(*notice.title_phrase, language)) out.title = std::move(*t);
  if (notice.body_phrase)
    if (std::optional<std::string> b = notice_words(*notice.body_phrase, language)) out.body = std::move(*b);
  return out;
}

}  // namespace solvenby::shell
