/*
 * Reads one request message, a JSON object, into a command name and a payload. The number of
 * members decides its shape: two for a command with JSON arguments, three for one with raw bytes
 * and headers. Failures give one fixed text, except that arguments which don't parse can pass on
 * the parser's own reason.
 */
#include "contract/envelope.h"

#include <optional>

namespace solvenby::contract {
namespace {

std::unexpected<std::string> unreadable() { return std::unexpected(std::string(kRequestUnreadable)); }

}  // namespace

Result<Payload, std::string> read_arguments(std::string_view text) {
  // Tested before parsing, so an oversized text costs no parsing work.
  if (text.size() > kMaxMessageBytes) return unreadable();
  auto doc = JsonDocument::parse(text);
  if (!doc) {
    if (doc.error().too_deep) return unreadable();
    return fail(std::move(doc).error().reason);
  }
  return Payload::json(std::move(*doc));
}

Result<Payload, std::string> read_picture(Bytes bytes, std::vector<Header> headers) {
  if (bytes.size() > kMaxPictureBytes) return unreadable();
  return Payload::bytes(std::move(bytes), std::move(headers));
}

Result<Envelope, std::string> read_envelope(std::string_view message) {
  if (message.size() > kMaxMessageBytes) return unreadable();
  auto outer = JsonDocument::parse(message);
  if (!outer) return unreadable();
  const JsonValue root = outer->root();
  if (root.kind() != JsonKind::Object) return unreadable();
  const std::optional<JsonValue> cmd = root.find("cmd");
  if (!cmd || cmd->kind() != JsonKind::String || cmd->text().size() > kMaxNameBytes)
    return unreadable();
  std::string name(cmd->text());

  // With two members and both names found, there is no room for an unknown extra one.
  if (root.size() == 2) {
    const std::optional<JsonValue> args = root.find("args");
    if (!args || args->kind() != JsonKind::String) return unreadable();
    // The arguments are JSON inside a JSON string, as in {"cmd":"x","args":"{}"}, so they are
    // parsed a second time.
    Payload payload = SOLVENBY_TRY(read_arguments(args->text()));
    return Envelope{std::move(name), std::move(payload)};
  }
  if (root.size() != 3) return unreadable();
  const std::optional<JsonValue> bytes = root.find("bytes");
  const std::optional<JsonValue> headers = root.find("headers");
  if (!bytes || !headers || bytes->kind() != JsonKind::Array ||
      headers->kind() != JsonKind::Object || bytes->size() > kMaxPictureBytes)
    return unreadable();
  Bytes data;
  // The array's size was checked against kMaxPictureBytes above, which bounds this allocation.
  data.reserve(bytes->size());
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    std::uint8_t b = 0;
    // One element that can't be read as a byte rejects the whole message.
    if (!read_value(bytes->element(i), b)) return unreadable();
    data.push_back(b);
  }
  std::vector<Header> fields;
  for (std::size_t i = 0; i < headers->size(); ++i) {
    const JsonValue v = headers->member(i);
    if (v.kind() != JsonKind::String) return unreadable();
    fields.push_back({std::string(headers->key(i)), std::string(v.text())});
  }
  Payload payload = SOLVENBY_TRY(read_picture(std::move(data), std::move(fields)));
  return Envelope{std::move(name), std::move(payload)};
}

}  // namespace solvenby::contract
