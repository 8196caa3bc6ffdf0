/*
 * Holds a request's content as either JSON or raw bytes with headers, and each accessor answers
 * none or empty for the other form.
 */
#include "contract/payload.h"

namespace solvenby::contract {

Payload::Payload() : content_(*JsonDocument::parse("{}")) {}

Payload Payload::bytes(Bytes data, std::vector<Header> headers) {
  return Payload(Raw{std::move(data), std::move(headers)});
}

std::optional<JsonValue> Payload::json_value() const {
  if (const auto* doc = std::get_if<JsonDocument>(&content_)) return doc->root();
  return std::nullopt;
}

ByteView Payload::raw_bytes() const {
  if (const auto* raw = std::get_if<Raw>(&content_)) return raw->data;
  return {};
}

// Of several headers with one name the first wins; the returned view points into this payload and
// must not outlive it.
std::optional<std::string_view> Payload::header(std::string_view name) const {
  if (const auto* raw = std::get_if<Raw>(&content_))
    for (const Header& h : raw->headers)
      if (h.name == name) return std::string_view(h.value);
  return std::nullopt;
}

std::optional<JsonValue> Arguments::lookup(std::string_view key) const {
  const std::optional<JsonValue> root = payload_.json_value();
  if (!root) return std::nullopt;
  return root->find(key);
}

}  // namespace solvenby::contract
