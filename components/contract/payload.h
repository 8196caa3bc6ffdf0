// Payload: what one request carries for its command to read, and
// Arguments: the reading of a command's arguments from it by key.
//
// A payload is either a parsed JSON value (as a rule an object whose keys
// are the argument names) or the raw bytes of a picture with the request's
// header fields. Arguments reads one key at a time in the command's order;
// the first failure is the whole sentence of the command's reply:
//   raw bytes (required or optional)   bytes_payload reason
//   key absent, or not an object       optional: none; required: missing_key
//   key present with null              optional: none; required: the type reason
//   key present with a value           the reason of value_reader.h
// each wrapped as "invalid args `{key}` for command `{command}`: {reason}".
// Keys no argument asks for are never looked at. Strings read as
// std::string_view live in the payload's wiping arena until it is dropped.
// Not thread-safe; the payload moves with its request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "contract/json_document.h"
#include "contract/reasons.h"
#include "contract/value_reader.h"

namespace solvenby::contract {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

class Payload {
 public:
  // An empty JSON object: a request of a command without arguments.
  Payload();
  static Payload json(JsonDocument doc) { return Payload(std::move(doc)); }
  static Payload bytes(Bytes data, std::vector<Header> headers);

  bool is_bytes() const { return std::holds_alternative<Raw>(content_); }
  // The JSON, or none for raw bytes.
  std::optional<JsonValue> json_value() const;
  // The raw bytes (empty for JSON) and the value of header `name` (exact,
  // lower case as the page sends it), or none.
  ByteView raw_bytes() const;
  std::optional<std::string_view> header(std::string_view name) const;

 private:
  struct Raw {
    Bytes data;
    std::vector<Header> headers;
  };
  explicit Payload(JsonDocument doc) : content_(std::move(doc)) {}
  explicit Payload(Raw raw) : content_(std::move(raw)) {}
  std::variant<JsonDocument, Raw> content_;
};

class Arguments {
 public:
  Arguments(std::string_view command, const Payload& payload)
      : command_(command), payload_(payload) {}

  template <class T>
  Result<T, std::string> required(std::string_view key) const {
    if (payload_.is_bytes()) return fail(argument_error(key, command_, bytes_payload(command_, key)));
    const std::optional<JsonValue> v = lookup(key);
    if (!v) return fail(argument_error(key, command_, missing_key(command_, key)));
    T out{};
    if (auto r = read_value(*v, out); !r) return fail(argument_error(key, command_, r.error()));
    return out;
  }

  template <class T>
  Result<std::optional<T>, std::string> optional(std::string_view key) const {
    if (payload_.is_bytes()) return fail(argument_error(key, command_, bytes_payload(command_, key)));
    const std::optional<JsonValue> v = lookup(key);
    if (!v || v->is_null()) return std::optional<T>{};
    T out{};
    if (auto r = read_value(*v, out); !r) return fail(argument_error(key, command_, r.error()));
    return std::optional<T>(std::move(out));
  }

  std::string_view command() const { return command_; }

 private:
  std::optional<JsonValue> lookup(std::string_view key) const;

  std::string_view command_;
  const Payload& payload_;
};

}  // namespace solvenby::contract
