// The slashing-protection interchange file (format version 5): a JSON
// document listing the finality votes a key signed, carried between
// installations so that a moved or restored wallet never signs a vote that
// conflicts with one signed elsewhere.
//
// This file holds the pure part: reading a document into the votes of one
// finality key, with the checks and refusal reasons of an import, and the
// generic JSON value it is read into (json::Reader with its nesting budget,
// so memory and depth stay bounded by the input; a repeated key in an
// object is refused as invalid JSON, since two readers could take different
// copies). Reasons are the short texts shown after "signing history: ".
// Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace solvenby::ffg_interchange {

inline constexpr std::string_view kNotJson = "not valid JSON";
inline constexpr std::string_view kWrongVersion = "not interchange format version 5";
inline constexpr std::string_view kOtherNetwork = "from another network";
inline constexpr std::string_view kNoData = "no data";
inline constexpr std::string_view kNoAttestations = "no signed_attestations";
inline constexpr std::string_view kBadEpoch = "an epoch isn't a number";
inline constexpr std::string_view kSourceAfterTarget = "a vote's source is after its target";
inline constexpr std::string_view kFutureEpoch = "a vote is for an epoch the chain hasn't reached";
inline constexpr std::string_view kNothingForKey = "it has nothing for this wallet's staking key";

// A parsed JSON value. Numbers are kept only as "a number": nothing in the
// file is a JSON number.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;          // String
  std::vector<Value> items;  // Array
  // Object members in file order: keys[i] names items[i] (vectors of an
  // incomplete type are allowed; pairs are not).
  std::vector<std::string> keys;

  // The member `key` of an object; nullptr when absent or not an object.
  const Value* get(std::string_view key) const;
  bool is_string() const { return kind == Kind::String; }
};

// One JSON text, then only whitespace; kNotJson for anything else.
Result<Value, std::string> parse_json(std::string_view text);

// A non-empty string of ASCII digits that fits in 64 bits; kBadEpoch
// otherwise (JSON numbers, signs, spaces and overflow included).
Result<std::uint64_t, std::string> parse_epoch(const Value& v);

struct Entry {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::string signing_root;  // empty when absent or not a string
  bool operator==(const Entry&) const = default;
};

// The votes for `key_text` ("0x" + 96 hex digits) of a document whose
// genesis id must be `genesis_text` ("0x" + 64 hex digits), each compared
// exactly; a target above current_epoch + 1 is refused. Checks in order:
// kNotJson, kWrongVersion, kOtherNetwork, kNoData, then per element for the
// key kNoAttestations, kBadEpoch, kSourceAfterTarget, kFutureEpoch, and
// kNothingForKey when no element is for the key.
Result<std::vector<Entry>, std::string> read_votes(std::string_view text,
                                                   std::string_view genesis_text,
                                                   std::string_view key_text,
                                                   std::uint64_t current_epoch);

}  // namespace solvenby::ffg_interchange
