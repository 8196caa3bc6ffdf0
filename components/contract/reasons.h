// The reasons of the argument reader and the sentences they end up in.
//
// A reason names what was met and what was wanted, in the reader's fixed
// words and without any position:
//   found(v)   `boolean `true``, `integer `5``, `floating point `2.5``,
//              `string "text"`, `unit value` (null), `sequence`, `map`
// The argument error wraps one reason with the key as sent and the command:
//   "invalid args `{key}` for command `{command}`: {reason}"
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "contract/json_document.h"

namespace solvenby::contract {

// The sentence of a failed blocking worker or of work that ended by an
// exception.
inline constexpr std::string_view kSomethingWentWrong = "Something went wrong. Please try again.";
// The answer to a message that is not a well-formed request.
inline constexpr std::string_view kRequestUnreadable = "The request could not be read.";

std::string found(JsonValue v);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(JsonValue v, std::string_view expected);
// "invalid value: integer `{digits}`, expected {type}"
std::string invalid_integer(std::string_view digits, std::string_view type);
// "unknown variant `{text}`, expected `a`" / "expected `a` or `b`" /
// "expected one of `a`, `b`, `c`"
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);
// "missing field `{field}`"
std::string missing_field(std::string_view field);
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);

// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a
// bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);
// "invalid args `{key}` for command `{command}`: {reason}"
std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view reason);

}  // namespace solvenby::contract
