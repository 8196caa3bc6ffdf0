#include "app_core/text/said.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/utc_calendar.h"
#include "contract/catalog.h"

namespace solvenby::app {

namespace {

// The places a catalog text names reach six; a phrase given more keeps
// them all, its English filled from the first eight.
template <std::size_t... I>
contract::Message message_of_parts(std::string key, const std::vector<contract::MessagePart>& parts,
                                   std::index_sequence<I...>) {
  return contract::Message::of(std::move(key), {parts[I]...});
}

contract::Message message_of(std::string key, const std::vector<contract::MessagePart>& parts) {
  switch (parts.size()) {
    case 0: return contract::Message::of(std::move(key));
    case 1: return message_of_parts(std::move(key), parts, std::make_index_sequence<1>());
    case 2: return message_of_parts(std::move(key), parts, std::make_index_sequence<2>());
    case 3: return message_of_parts(std::move(key), parts, std::make_index_sequence<3>());
    case 4: return message_of_parts(std::move(key), parts, std::make_index_sequence<4>());
    case 5: return message_of_parts(std::move(key), parts, std::make_index_sequence<5>());
    case 6: return message_of_parts(std::move(key), parts, std::make_index_sequence<6>());
    case 7: return message_of_parts(std::move(key), parts, std::make_index_sequence<7>());
    default: return message_of_parts(std::move(key), parts, std::make_index_sequence<8>());
  }
}

// The highest place "{n}" any form of `text` names.
std::size_t places_named(const contract::CatalogEntry& text) {
  std::size_t most = text.plural ? text.count_place : 0;
  for (const std::string_view form : text.forms) {
    for (std::size_t at = form.find('{'); at != std::string_view::npos; at = form.find('{', at + 1)) {
      std::size_t n = 0;
      std::size_t i = at + 1;
      while (i < form.size() && form[i] >= '0' && form[i] <= '9') n = n * 10 + static_cast<std::size_t>(form[i++] - '0');
      if (i > at + 1 && i < form.size() && (form[i] == '}' || form[i] == ':')) most = std::max(most, n);
    }
  }
  return most;
}

// Whether the catalog has every key of `phrase` and of the phrases within
// it, each given a value for every place its English names.
bool all_known(const Phrase& phrase) {
  const contract::CatalogText* text = contract::catalog_text(phrase.key);
  if (text == nullptr) return false;
  const contract::CatalogEntry& english = text->by_language[static_cast<std::size_t>(Language::en)];
  if (!english.present() || phrase.values.size() < places_named(english)) return false;
  return std::all_of(phrase.values.begin(), phrase.values.end(), [](const PhraseValue& v) {
    return std::all_of(v.nested.begin(), v.nested.end(), all_known);
  });
}

}  // namespace

std::string value_english(const PhraseValue& v) {
  using K = PhraseValue::Kind;
  switch (v.kind) {
    case K::time: {
      // The page says a moment on the user's clock, which the core has not.
      const UtcDateTime t = utc_date_time(static_cast<std::uint64_t>(std::max<std::int64_t>(v.time, 0)));
      return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", t.year, t.month, t.day, t.hour, t.minute);
    }
    // A nested phrase the page can't say (one with a moment, a key another
    // release kept) still has its English.
    case K::phrase: return v.nested.empty() ? std::string() : phrase_message(v.nested.front()).english();
    default: return contract::value_words(v, Language::en, {}).value_or(v.text);
  }
}

contract::Message phrase_message(const Phrase& phrase) {
  std::vector<contract::MessagePart> parts;
  parts.reserve(phrase.values.size());
  for (const PhraseValue& v : phrase.values) parts.emplace_back(v, value_english(v));
  contract::Message said = message_of(phrase.key, parts);
  if (said.phrase() == phrase) return said;
  // More values than the English names: the page still gets them all.
  return contract::Message(phrase, said.english());
}

PhraseValue message_value(const contract::Message& message) {
  const std::optional<Phrase>& phrase = message.phrase();
  if (phrase && !phrase->key.empty() && all_known(*phrase)) return PhraseValue::of_phrase(*phrase);
  return PhraseValue::of_text(message.english());
}

contract::Message worded_message(const std::optional<Phrase>& phrase, std::string english) {
  if (!phrase) return contract::Message(std::move(english));
  if (all_known(*phrase)) return phrase_message(*phrase);
  // Kept by a release with other keys: its words as they were kept, the
  // phrase passed on for a reader that knows it.
  return contract::Message(*phrase, std::move(english));
}

}  // namespace solvenby::app
