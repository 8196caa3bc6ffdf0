// Reply: the one answer a request gets, and its texts.
//
// A success carries the JSON text of the command's reply (a record, a list,
// a plain value or null); a failure carries the sentence the page shows
// unchanged, which travels as one JSON string. The bridges send either as
// one text, {"ok":REPLY} or {"err":"sentence"}.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace solvenby::contract {

struct Reply {
  enum class Outcome : unsigned char { Success, Failure };
  Outcome outcome = Outcome::Success;
  // Success: the reply's JSON text. Failure: the sentence (not yet JSON).
  std::string text;

  static Reply success(std::string json) { return {Outcome::Success, std::move(json)}; }
  static Reply failure(std::string_view sentence) {
    return {Outcome::Failure, std::string(sentence)};
  }
  bool ok() const { return outcome == Outcome::Success; }
  // The reply as the page receives it: the JSON text, or the sentence as a
  // JSON string.
  std::string json() const;
  // {"ok":REPLY} or {"err":"sentence"}.
  std::string bridge_text() const;
  bool operator==(const Reply&) const = default;
};

}  // namespace solvenby::contract
