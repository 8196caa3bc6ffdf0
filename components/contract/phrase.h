// A phrase: a text of the reader's tables named by its key, with typed
// values by place, so each side (the shell's dialogs, the page) says it in
// its own language and nothing reads English back.
//
// On the wire: {"key": "...", "values": {"1": v1, "2": v2, ...}}, where a
// value is a JSON string (a plain text, shown as it is), a JSON integer (a
// count), another phrase, or one of the objects of phrase_shape.h:
// {"amount": "1.5", "coin": "BTC"}, {"address": "..."}, {"time": <Unix
// seconds>}, {"span": <seconds>}. "values" may be left out when there are
// none; the places must run 1, 2, ... without a gap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/json_document.h"
#include "contract/json_writer.h"
#include "common/result.h"

namespace solvenby {

struct Phrase;

struct PhraseValue {
  enum class Kind : std::uint8_t { text, count, phrase, amount, address, time, span };
  Kind kind = Kind::text;
  std::string text;            // text; amount: its decimal text; address
  std::string coin;            // amount: the ticker ("USD": dollars)
  std::uint64_t count = 0;     // count; span: seconds
  std::int64_t time = 0;       // time: Unix seconds
  std::vector<Phrase> nested;  // phrase: exactly one

  static PhraseValue of_text(std::string text);
  static PhraseValue of_count(std::uint64_t n);
  static PhraseValue of_phrase(Phrase phrase);
  static PhraseValue of_amount(std::string amount, std::string coin);
  static PhraseValue of_address(std::string address);
  static PhraseValue of_time(std::int64_t unix_seconds);
  static PhraseValue of_span(std::uint64_t seconds);

  bool operator==(const PhraseValue&) const;
};

struct Phrase {
  std::string key;
  std::vector<PhraseValue> values;  // "1" is values[0]

  Phrase() = default;
  explicit Phrase(std::string k, std::vector<PhraseValue> v = {}) : key(std::move(k)), values(std::move(v)) {}

  // Value `place` (1-based), or none.
  const PhraseValue* at(std::size_t place) const {
    return place >= 1 && place <= values.size() ? &values[place - 1] : nullptr;
  }

  void serialize(json::Writer& w) const;
  bool operator==(const Phrase&) const;
};


namespace contract {

// Reads a phrase as the contract writes it; the reason names what is wrong
// (a missing key, a wrong kind, a gap in the places, an object of no known
// kind). Nesting is bounded by the document's own depth limit.
Result<void, std::string> read_value(JsonValue v, Phrase& out);

}  // namespace contract

}  // namespace solvenby
