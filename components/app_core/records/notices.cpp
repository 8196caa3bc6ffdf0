/*
 * Turns a notice's title and body into the form that is recorded: English text in every case,
 * phrases only as a pair. Phrases become messages in the NewNotice constructor, and
 * recorded_notice splits them again into English and phrase.
 */
#include "app_core/records/notices.h"

#include "app_core/text/said.h"

namespace solvenby {

NewNotice::NewNotice(const Phrase& t, NoticeKind k, const Phrase& b)
    : title(app::phrase_message(t)), kind(k), body(app::phrase_message(b)) {}

std::string_view notice_kind_name(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::received:
      return "received";
    case NoticeKind::reward:
      return "reward";
    case NoticeKind::security:
      return "security";
    case NoticeKind::chat:
      return "chat";
    case NoticeKind::swap:
      return "swap";
    case NoticeKind::update:
      return "update";
  }
  // Reached only by a value outside the enumerators, such as 9 cast to NoticeKind.
  return "security";
}

Notice recorded_notice(NewNotice fresh, std::uint64_t id, std::uint64_t time) {
  Notice out;
  out.id = id;
  out.time = time;
  out.kind = fresh.kind;
  out.title = fresh.title.english();
  out.body = fresh.body.english();
  const std::optional<Phrase>& title = fresh.title.phrase();
  const std::optional<Phrase>& body = fresh.body.phrase();
  // A phrase with an empty key would name no table text, so it also makes both sides English only.
  if (title && body && !title->key.empty() && !body->key.empty()) {
    out.title_phrase = *title;
    out.body_phrase = *body;
  }
  return out;
}

Phrase notice_said(std::string_view name, std::vector<PhraseValue> values) {
  return Phrase(std::string("tools.notices.said.") + std::string(name), std::move(values));
}

}  // namespace solvenby
