// Message: one thing the program says (a refusal, a problem, a reason), as
// its phrase and its English together, made by one call so the two never
// part on the way. Whoever passes a message on (a caller adding its own
// sentence around it, two sentences joined) keeps both halves; the reply
// writes the phrase for the page and the English for everyone else.
//
// Another program's words (the system's reason for a file, a node's answer)
// become a message as they are: a message from a std::string has no phrase,
// and as a value of another phrase it is plain text, shown unchanged.
//
// Our sentence is its key and its values: its English is the catalog's
// English text of the key (contract/catalog.h), each place "{1}", "{2}", ...
// filled with the value's English, so no sentence is written a second time
// beside its key; the phrase gets the same values. MessageOr<T> is the
// result of an operation that fails with one.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "contract/phrase.h"

namespace solvenby::contract {

class Message;

// One value of a message: what its phrase holds and what its English says.
struct MessagePart {
  PhraseValue value;
  std::string english;

  // A plain text: its English is itself.
  MessagePart(std::string text);  // NOLINT(google-explicit-constructor)
  MessagePart(std::string_view text) : MessagePart(std::string(text)) {}  // NOLINT
  MessagePart(const char* text) : MessagePart(std::string(text)) {}       // NOLINT
  // Another message: its phrase nested when it has one, else its English
  // as text.
  MessagePart(const Message& reason);  // NOLINT(google-explicit-constructor)
  MessagePart(PhraseValue v, std::string e) : value(std::move(v)), english(std::move(e)) {}
};

// A count, written in figures.
MessagePart count_part(std::uint64_t n);
// An amount of `coin` ("USD": dollars), its English as every window says it
// ("0.5 BTC", "$1,012.50").
MessagePart amount_part(std::string amount, std::string coin);
// An address, written as it is.
MessagePart address_part(std::string address);
// A moment, its English on UTC's clock ("2:05 PM on January 3, 2027 UTC"):
// a window says it on the user's own.
MessagePart time_part(std::int64_t unix_seconds);
// A span, its English as every window says it ("about 3 hours").
MessagePart span_part(std::uint64_t seconds);

class Message {
 public:
  Message() = default;
  // Another program's words, as they are: no phrase.
  Message(std::string english) : english_(std::move(english)) {}  // NOLINT(google-explicit-constructor)
  Message(const char* english) : english_(english) {}             // NOLINT(google-explicit-constructor)
  // A sentence whose phrase and English were made apart (a phrase table of
  // its own kept beside its sentences): both as given.
  Message(Phrase phrase, std::string english) : english_(std::move(english)), phrase_(std::move(phrase)) {}

  // Our sentence: the phrase `key` with `parts` as its values 1, 2, ...,
  // its English the catalog's text of `key` with each place replaced by
  // part n's English (the key itself for a key the catalog lacks, which the
  // generator's check keeps out of the sources).
  static Message of(std::string key, std::initializer_list<MessagePart> parts = {});
  // The older form with an English pattern beside the key: the pattern is
  // not read, the catalog's English is said. generate.py --check names each
  // one left in the sources.
  template <class Pattern>
    requires std::convertible_to<const Pattern&, std::string_view>
  static Message of(std::string key, const Pattern&, std::initializer_list<MessagePart> parts = {}) {
    return of(std::move(key), parts);
  }

  const std::string& english() const { return english_; }
  const std::optional<Phrase>& phrase() const { return phrase_; }

  // A message is not a sentence: whoever wants the words alone (a log
  // line, a file of another program) asks for english().
  operator std::string() const = delete;
  bool empty() const { return english_.empty(); }

  // Two sentences as one paragraph: the English joined by a blank, the
  // phrase of both halves (each as MessagePart takes it); none when
  // neither half has one.
  friend Message operator+(const Message& first, const Message& second);
  Message& operator+=(const Message& second) { return *this = *this + second; }
  // A sentence glued to a text is not two sentences: make the whole one a
  // message of its own (Message::of) instead.
  friend Message operator+(const Message&, const char*) = delete;
  friend Message operator+(const char*, const Message&) = delete;
  friend Message operator+(const Message&, const std::string&) = delete;
  friend Message operator+(const std::string&, const Message&) = delete;
  Message& operator+=(const char*) = delete;
  Message& operator+=(const std::string&) = delete;

  bool operator==(const Message&) const = default;

 private:
  std::string english_;
  std::optional<Phrase> phrase_;
};

// The English an older FixedMessage wrote beside its key: taken and
// dropped, so nothing reads it in place of the catalog's
// (generate.py --check names each one left in the sources).
struct DroppedEnglish {
  constexpr DroppedEnglish() = default;
  template <class Text>
    requires std::convertible_to<const Text&, std::string_view>
  constexpr DroppedEnglish(const Text&) {}  // NOLINT(google-explicit-constructor)
};

// A message that is always the same sentence, without values: its phrase's
// key, as a constant; it is the message wherever one is wanted, its English
// the catalog's.
struct FixedMessage {
  std::string_view key;
  [[no_unique_address]] DroppedEnglish english = {};
  operator Message() const {  // NOLINT(google-explicit-constructor)
    return Message::of(std::string(key));
  }
};

// For test output: the English, then the phrase's key when there is one.
void PrintTo(const Message& m, std::ostream* os);
std::ostream& operator<<(std::ostream& os, const Message& m);

// The phrase that joins two sentences, "{1} {2}".
inline constexpr std::string_view kSentencesKey = "coins.line.sentences";

}  // namespace solvenby::contract

namespace solvenby {

// The result of an operation that fails with a message.
template <class T>
using MessageOr = Result<T, contract::Message>;

}  // namespace solvenby
