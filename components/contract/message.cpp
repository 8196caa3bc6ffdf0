/*
 * Builds messages whose phrase and English come from the same values. The small part functions
 * each pair a typed value with its English. Message::of looks up the key's English pattern in the
 * catalog, fills its places from the parts and puts the same values into the phrase, and operator+
 * joins two finished messages by nesting both halves as parts of one phrase.
 */
#include "contract/message.h"

#include <optional>
#include <ostream>
#include <vector>

#include "contract/catalog.h"

namespace solvenby::contract {

// The members are initialized in declaration order, value before english, so value copies the text
// before english moves it away. Swapping the two declarations in the struct would leave value
// empty.
MessagePart::MessagePart(std::string text) : value(PhraseValue::of_text(text)), english(std::move(text)) {}

MessagePart::MessagePart(const Message& reason)
    : value(reason.phrase() ? PhraseValue::of_phrase(*reason.phrase()) : PhraseValue::of_text(reason.english())),
      english(reason.english()) {}

MessagePart count_part(std::uint64_t n) { return {PhraseValue::of_count(n), std::to_string(n)}; }

namespace {

// `v` with the English the catalog's renderer says it in, else `fallback`.
MessagePart said_in_english(PhraseValue v, std::string fallback) {
  std::optional<std::string> said = value_words(v, Language::en, {});
  return {std::move(v), said ? std::move(*said) : std::move(fallback)};
}

}  // namespace

MessagePart amount_part(std::string amount, std::string coin) {
  // Built first because the next line moves both strings away, and the arguments of one call have
  // no fixed order of evaluation. An amount of "0.5" in "BTC" falls back to "0.5 BTC".
  std::string fallback = amount + " " + coin;
  return said_in_english(PhraseValue::of_amount(std::move(amount), std::move(coin)), std::move(fallback));
}

MessagePart address_part(std::string address) {
  std::string english = address;
  return {PhraseValue::of_address(std::move(address)), std::move(english)};
}

MessagePart time_part(std::int64_t unix_seconds) {
  // No user's clock here: the moment as the catalog says it on UTC's.
  return {PhraseValue::of_time(unix_seconds), time_words(unix_seconds, UserClock{}, Language::en) + " UTC"};
}

MessagePart span_part(std::uint64_t seconds) {
  return said_in_english(PhraseValue::of_span(seconds), std::to_string(seconds) + " seconds");
}

Message Message::of(std::string key, std::initializer_list<MessagePart> parts) {
  // The catalog's renderer in English, each value its part's English; a
  // span asked for by an option ("{1:in}") said as every window says it.
  const CatalogText* text = catalog_text(key);
  // Null for a key the catalog lacks; the English then stays the key itself.
  const CatalogEntry* entry = text ? &text->by_language[static_cast<std::size_t>(Language::en)] : nullptr;
  std::string english = key;
  if (entry && entry->present()) {
    // count_place is 1-based. Zero, or a place beyond the parts, gives no counted value, and the
    // pattern is then chosen without a number.
    const PhraseValue* counted =
        entry->count_place >= 1 && entry->count_place <= parts.size() ? &(parts.begin() + (entry->count_place - 1))->value
                                                                       : nullptr;
    const std::string_view pattern = catalog_pattern(*entry, counted ? counted_value(*counted) : std::nullopt, Language::en);
    english = fill_places(pattern, [&](std::size_t place, std::string_view option) -> std::optional<std::string> {
                // A place the message lacks is written as it is.
                if (place < 1 || place > parts.size())
                  return "{" + std::to_string(place) + (option.empty() ? "" : ":" + std::string(option)) + "}";
                const MessagePart& part = *(parts.begin() + (place - 1));
                // Only a span heeds the option; for another kind, or when option_words has no
                // words, the part's own English is used.
                if (!option.empty() && part.value.kind == PhraseValue::Kind::span)
                  if (std::optional<std::string> said = option_words(part.value, option, Language::en, {})) return said;
                return part.english;
              }).value_or(std::string(pattern));
  }
  std::vector<PhraseValue> values;
  values.reserve(parts.size());
  for (const MessagePart& p : parts) values.push_back(p.value);
  return Message(Phrase(std::move(key), std::move(values)), std::move(english));
}

Message operator+(const Message& first, const Message& second) {
  // Returning the other side unchanged keeps a stray blank out of the English and a needless
  // nesting out of the phrase, so a loop may start from an empty message and use +=.
  if (first.empty()) return second;
  if (second.empty()) return first;
  std::string english = first.english() + " " + second.english();
  if (!first.phrase() && !second.phrase()) return Message(std::move(english));
  // A half without a phrase goes in as plain text. Joining a, b and c from the left makes value 1
  // itself the joined phrase of a and b.
  return Message(Phrase(std::string(kSentencesKey), {MessagePart(first).value, MessagePart(second).value}),
                 std::move(english));
}

std::ostream& operator<<(std::ostream& os, const Message& m) {
  os << '"' << m.english() << '"';
  if (m.phrase()) os << " [" << m.phrase()->key << ']';
  return os;
}

void PrintTo(const Message& m, std::ostream* os) { *os << m; }

}  // namespace solvenby::contract
