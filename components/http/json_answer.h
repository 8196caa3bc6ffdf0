// The bounded JSON reader of Ethereum and Solana servers' answers: the one
// way those clients turn an answer's bytes (already cut at their cap) into
// a JSON value. Stricter than plain JSON in two ways: nesting stops at 64
// levels, and every whole number must be an unsigned 64-bit integer, so no
// negative count, and no integer too long for 64 bits that would otherwise
// come back silently rounded as a floating-point number. The one exception:
// the "code" of an "error" object (a JSON-RPC error, whose codes are
// negative) may be a negative integer that fits 64 signed bits. Fractions
// ("0.5", "1.5e-3") stay floating-point numbers. The text is read with the
// strict JSON reader (common/json_reader.h) into nlohmann values; a key
// given twice keeps its last value. A pure function, safe on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::http {

// Containers may nest this deep: [[1]] is 2 levels.
inline constexpr int kMaxJsonDepth = 64;

struct JsonAnswerError {
  enum class Kind : std::uint8_t {
    not_json = 0,    // not one JSON value (syntax, invalid UTF-8, a NUL, trailing bytes, empty)
    too_deep = 1,    // containers nested past kMaxJsonDepth
    bad_number = 2,  // a negative whole number (outside an error's code), or one of 2^64 or more
  };
  Kind kind = Kind::not_json;
  std::string_view message() const;
  bool operator==(const JsonAnswerError&) const = default;
};

// The one JSON value `answer` holds (white space around it allowed), or why
// it is refused. Non-negative integers come back as unsigned numbers
// (is_number_unsigned()).
Result<nlohmann::json, JsonAnswerError> read_json_answer(ByteView answer);
Result<nlohmann::json, JsonAnswerError> read_json_answer(std::string_view answer);

// Where an answer's format may hold negative whole numbers anywhere (a
// ticker's daily change), they can be let through; they come back as signed
// numbers (is_number_integer() and not is_number_unsigned()). The nesting
// limit and the rule against integers beyond 64 bits stay.
struct JsonAnswerRules {
  bool negative_integers = false;
};
Result<nlohmann::json, JsonAnswerError> read_json_answer(ByteView answer, JsonAnswerRules rules);
Result<nlohmann::json, JsonAnswerError> read_json_answer(std::string_view answer,
                                                         JsonAnswerRules rules);

}  // namespace solvenby::http
