#include "shell/desktop/notice_words.h"

#include "shell/desktop/page_words.h"

namespace solvenby::shell {

std::optional<std::string> notice_words(const Phrase& phrase, Language language) {
  return page_words(phrase, language);
}

Notice notice_in(const Notice& notice, Language language) {
  // One window, one language: both from their phrases, else both as the
  // core wrote them in English.
  if (!notice.title_phrase || !notice.body_phrase) return notice;
  std::optional<std::string> title = notice_words(*notice.title_phrase, language);
  std::optional<std::string> body = notice_words(*notice.body_phrase, language);
  if (!title || !body) return notice;
  Notice out = notice;
  out.title = std::move(*title);
  out.body = std::move(*body);
  return out;
}

}  // namespace solvenby::shell
