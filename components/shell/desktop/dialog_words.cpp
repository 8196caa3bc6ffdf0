#include "shell/desktop/dialog_words.h"


#include "shell/desktop/page_words.h"

namespace solvenby::shell {

namespace {

// The value at `place` as `option` asks (empty: as its kind is said); none
// for a missing value or an option its kind doesn't take.
std::optional<std::string> value_words(const Phrase& phrase, std::size_t place, std::string_view option,
                                       Language language, const UserClock& clock) {
  const PhraseValue* v = phrase.at(place);
  if (v == nullptr) return std::nullopt;
  if (!option.empty()) return option_words(*v, option, language, clock);
  using K = PhraseValue::Kind;
  switch (v->kind) {
    case K::text:
    case K::address:
      return v->text;
    case K::count:
      return number_words(std::to_string(v->count), language);
    case K::amount:
      return amount_words(v->text, v->coin, language);
    case K::phrase:
      if (v->nested.empty()) return std::nullopt;
      return worded(v->nested.front(), language, clock);
    case K::span:
      return span_words(v->count, language);
    case K::time:
      return time_words(v->time, clock, language);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> words_of(std::string_view key, Language language) {
  const PageText* text = page_text("desktop." + std::string(key));
  if (!text) return std::nullopt;
  return text->by_language[static_cast<std::size_t>(language)].forms[5];
}

std::optional<std::string> worded(const Phrase& phrase, Language language, const UserClock& clock) {
  // A plural family is said in the form its count picks, as the page picks
  // it; a dialog says nothing rather than "24 weeks hours": the value a
  // family counts is a count.
  const PageText* page = page_text("desktop." + phrase.key);
  if (!page) return std::nullopt;
  const PageEntry& entry = page->by_language[static_cast<std::size_t>(language)];
  if (const PhraseValue* counted = entry.plural ? phrase.at(entry.count_place) : nullptr;
      counted && counted->kind != PhraseValue::Kind::count)
    return std::nullopt;
  return fill_places(page_pattern(entry, phrase, language), [&](std::size_t place, std::string_view option) {
    return value_words(phrase, place, option, language, clock);
  });
}

WordedNotice worded_notice(const Phrase& title, const Phrase& body, Language language, const UserClock& clock) {
  std::optional<std::string> t = worded(title, language, clock), b = worded(body, language, clock);
  if (t && b) return {std::move(*t), std::move(*b)};
  return {worded(title, Language::en, clock).value_or(title.key), worded(body, Language::en, clock).value_or(body.key)};
}

std::optional<ApprovalRequest> worded_request(const ApprovalRequest& request, Language language,
                                              const UserClock& clock) {
  if (request.title_phrase.key.empty()) return std::nullopt;
  ApprovalRequest out;
  std::optional<std::string> title = worded(request.title_phrase, language, clock);
  std::optional<std::string> button = worded(request.button_phrase, language, clock);
  if (!title || !button) return std::nullopt;
  out.title = std::move(*title);
  out.button = std::move(*button);
  for (const Phrase& paragraph : request.paragraphs) {
    std::optional<std::string> said = worded(paragraph, language, clock);
    if (!said) return std::nullopt;
    if (!out.message.empty()) out.message += "\n\n";
    out.message += *said;
  }
  return out;
}

}  // namespace solvenby::shell
