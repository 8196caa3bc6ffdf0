#include "contract/message.h"

#include <charconv>
#include <ostream>
#include <vector>

#include "contract/catalog.h"

namespace solvenby::contract {

MessagePart::MessagePart(std::string text) : value(PhraseValue::of_text(text)), english(std::move(text)) {}

MessagePart::MessagePart(const Message& reason)
    : value(reason.phrase() ? PhraseValue::of_phrase(*reason.phrase()) : PhraseValue::of_text(reason.english())),
      english(reason.english()) {}

MessagePart count_part(std::uint64_t n) { return {PhraseValue::of_count(n), std::to_string(n)}; }

MessagePart amount_part(std::string amount, std::string coin, std::string english) {
  return {PhraseValue::of_amount(std::move(amount), std::move(coin)), std::move(english)};
}

MessagePart address_part(std::string address) {
  std::string english = address;
  return {PhraseValue::of_address(std::move(address)), std::move(english)};
}

MessagePart time_part(std::int64_t unix_seconds, std::string english) {
  return {PhraseValue::of_time(unix_seconds), std::move(english)};
}

MessagePart span_part(std::uint64_t seconds, std::string english) {
  return {PhraseValue::of_span(seconds), std::move(english)};
}

namespace {

// The number a plural family is chosen by: its counted part as a count, or
// a text of digits; none for anything else.
std::optional<std::uint64_t> counted(std::initializer_list<MessagePart> parts, std::size_t place) {
  if (place < 1 || place > parts.size()) return std::nullopt;
  const PhraseValue& v = (parts.begin() + (place - 1))->value;
  if (v.kind == PhraseValue::Kind::count) return v.count;
  if (v.kind != PhraseValue::Kind::text || v.text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  if (ec != std::errc{} || end != v.text.data() + v.text.size()) return std::nullopt;
  return n;
}

}  // namespace

Message Message::of(std::string key, std::initializer_list<MessagePart> parts) {
  const CatalogText* text = english_text(key);
  const std::string_view pattern = text ? english_pattern(*text, counted(parts, text->count_place)) : key;
  std::string english;
  english.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size();) {
    // "{n}" or "{n:option}" with n a place of `parts`; anything else (a
    // name the page fills, "{address}") is written as it is.
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      std::size_t place = 0;
      if (close != std::string_view::npos) {
        const char* const last = pattern.data() + close;
        const auto [end, ec] = std::from_chars(pattern.data() + i + 1, last, place);
        if (ec == std::errc{} && (end == last || *end == ':') && place >= 1 && place <= parts.size()) {
          english += (parts.begin() + (place - 1))->english;
          i = close + 1;
          continue;
        }
      }
    }
    english += pattern[i++];
  }
  std::vector<PhraseValue> values;
  values.reserve(parts.size());
  for (const MessagePart& p : parts) values.push_back(p.value);
  return Message(Phrase(std::move(key), std::move(values)), std::move(english));
}

Message operator+(const Message& first, const Message& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  std::string english = first.english() + " " + second.english();
  if (!first.phrase() && !second.phrase()) return Message(std::move(english));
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
