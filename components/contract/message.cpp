#include "contract/message.h"

#include <ostream>
#include <vector>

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

Message Message::of(std::string key, std::string_view pattern, std::initializer_list<MessagePart> parts) {
  std::string english;
  english.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size();) {
    // "{n}" with n a place of `parts`; anything else is written as it is.
    if (pattern[i] == '{') {
      std::size_t end = i + 1;
      std::size_t place = 0;
      while (end < pattern.size() && end - i <= 3 && pattern[end] >= '0' && pattern[end] <= '9')
        place = place * 10 + static_cast<std::size_t>(pattern[end++] - '0');
      if (end > i + 1 && end < pattern.size() && pattern[end] == '}' && place >= 1 && place <= parts.size()) {
        english += (parts.begin() + (place - 1))->english;
        i = end + 1;
        continue;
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
