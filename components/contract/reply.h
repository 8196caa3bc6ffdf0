// Reply: the one answer a request gets, and its texts.
//
// A success carries the JSON text of the command's reply (a record, a list,
// a plain value or null); a failure carries the program's message: its
// English, which travels as one JSON string, and beside it its phrase when
// it has one (contract/message.h), which the page words in its own
// language; a failure given as a bare sentence (another program's words)
// has none. The bridges send either as one text, {"ok":REPLY} or
// {"err":"sentence"} or {"err":"sentence","phrase":{...}}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::contract {

struct Reply {
  enum class Outcome : unsigned char { Success, Failure };
  Outcome outcome = Outcome::Success;
  // Success: the reply's JSON text. Failure: the sentence (not yet JSON).
  std::string text;
  // Failure: the sentence's phrase, when it has one.
  std::optional<Phrase> phrase;

  static Reply success(std::string json) { return {Outcome::Success, std::move(json), std::nullopt}; }
  static Reply failure(std::string_view sentence) { return {Outcome::Failure, std::string(sentence), std::nullopt}; }
  static Reply failure(const std::string& sentence) { return failure(std::string_view(sentence)); }
  static Reply failure(const char* sentence) { return failure(std::string_view(sentence)); }
  // A message: its English, and its phrase when it has one.
  static Reply failure(const Message& message) { return {Outcome::Failure, message.english(), message.phrase()}; }
  static Reply failure(std::string_view sentence, Phrase phrase) {
    return {Outcome::Failure, std::string(sentence), std::move(phrase)};
  }
  // A failure's phrase, when it has one; none for a success.
  std::optional<Phrase> failure_phrase() const;
  bool ok() const { return outcome == Outcome::Success; }
  // The reply as the page receives it: the JSON text, or the sentence as a
  // JSON string.
  std::string json() const;
  // {"ok":REPLY}, or {"err":"sentence"} with "phrase" after it when there
  // is one.
  std::string bridge_text() const;
  bool operator==(const Reply&) const = default;
};

}  // namespace solvenby::contract
