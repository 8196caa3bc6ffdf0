/*
 * Turns the small records of the chat store into bytes and back, and reads keys, names and pickles
 * out of JSON. The binary readers accept a record only when its whole length is accounted for, and
 * replace the decoder's own error with one Damaged text for that record. The JSON key readers
 * build on each other: a field is found, checked to be a string, decoded from hex and measured by
 * key32. Nothing here seals, opens or stores anything; callers pass in plain bytes and seal what
 * they get back.
 */
#include "messaging/store/records.h"

#include <algorithm>

#include "common/codec.h"
#include "common/hex.h"
#include "common/utf8.h"

namespace solvenby::messaging {

Bytes encode_relays(std::uint64_t version, const RelayList& relays) {
  codec::Writer w(64);
  codec::write_u64(w, version);
  payload::write_relays(w, relays);
  return w.take();
}

Result<std::pair<std::uint64_t, RelayList>, ChatError> decode_relays(ByteView record) {
  auto r = codec::decode_whole(record, [](codec::Reader& rd) -> Decoded<std::pair<std::uint64_t, RelayList>> {
    const auto version = SOLVENBY_TRY(codec::read_u64(rd));
    auto relays = SOLVENBY_TRY(payload::read_relays(rd));
    return std::pair{version, std::move(relays)};
  });
  if (!r) return fail(ChatError::damage("relays"));
  return std::move(*r);
}

Result<RelayPins, ChatError> read_relay_pins(ByteView record) {
  auto r = codec::decode_whole(record, [](codec::Reader& rd) -> Decoded<RelayPins> {
    const auto count = SOLVENBY_TRY(codec::read_count(rd, kMaxRelays));
    RelayPins pins;
    // The count comes from the record itself, so the bytes left also bound the reservation: a
    // count of 3 with 40 bytes left reserves one pin, and the loop then fails when the bytes run
    // out.
    pins.reserve(std::min<std::size_t>(count, rd.remaining() / 36));  // a pin takes at least 36 bytes
    for (std::uint32_t i = 0; i < count; ++i) {
      const Bytes name = SOLVENBY_TRY(codec::read_vec(rd, kMaxRelayNameChars));
      std::string text(name.begin(), name.end());
      if (!utf8::is_valid(text)) return fail(DecodeError::invalid("relay pins"));
      const Hash256 key = SOLVENBY_TRY(Hash256::decode(rd));
      pins.push_back(RelayPin{std::move(text), key});
    }
    return pins;
  });
  if (!r) return fail(ChatError::damage("relay pins"));
  return std::move(*r);
}

Bytes encode_relay_pins(const RelayPins& pins) {
  // A pin takes at most 4 + 100 + 32 = 136 bytes, so 140 each covers the longest names.
  codec::Writer w(4 + pins.size() * 140);
  codec::write_len(w, pins.size());
  for (const RelayPin& p : pins) {
    codec::write_bytes(w, as_bytes(p.name));
    p.key.encode(w);
  }
  return w.take();
}

Bytes empty_pin_list() {
  return Bytes(4, 0);
}

// Names are compared, keys are not, and pins for other relays do no harm. Callers also pass a
// single name to test one relay.
bool all_relays_pinned(const RelayList& names, const RelayPins& pins) {
  return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
    return std::any_of(pins.begin(), pins.end(), [&](const RelayPin& p) { return p.name == n; });
  });
}

Result<ContactRecord, ChatError> read_contact_record(ByteView record) {
  if (record.size() != 73) return fail(ChatError::damage("contact"));
  ContactRecord c;
  c.curve25519 = Hash256::from(record.first(32));
  c.ed25519 = Hash256::from(record.subspan(32, 32));
  codec::Reader r(record.subspan(64, 8));
  // The dereference relies on the size check above: the reader holds exactly the eight bytes it
  // needs.
  c.added = *codec::read_u64(r);
  // Any non-zero byte reads as confirmed, while the encoder writes 1.
  c.confirmed = record[72] != 0;
  return c;
}

Bytes encode_contact_record(const ContactRecord& record) {
  codec::Writer w(73);
  record.curve25519.encode(w);
  record.ed25519.encode(w);
  codec::write_u64(w, record.added);
  codec::write_u8(w, record.confirmed ? 1 : 0);
  return w.take();
}

Result<Hash256, ChatError> key32(ByteView bytes) {
  if (bytes.size() != 32) return fail(ChatError::damage("bad key length"));
  return Hash256::from(bytes);
}

Result<std::uint64_t, ChatError> read_u64_at(ByteView record, std::size_t offset) {
  // The offset is compared first because the unsigned subtraction would wrap for an offset past
  // the end. In a record of 72 bytes offset 64 passes and 65 fails.
  if (offset > record.size() || record.size() - offset < 8) return fail(ChatError::damage("short record"));
  std::uint64_t v = 0;
  // Going from the last byte down puts the first one lowest: 01 02 followed by six zeros gives
  // 513.
  for (int i = 7; i >= 0; --i) v = v << 8 | record[offset + static_cast<std::size_t>(i)];
  return v;
}

Bytes u64_bytes(std::uint64_t v) {
  Bytes out(8);
  codec::store_u64(out.data(), v);
  return out;
}

// The view owns no text, so it must not be kept longer than the document behind `value`.
Result<std::string_view, ChatError> json_string(const contract::JsonValue& value) {
  if (value.kind() != contract::JsonKind::String) return fail(ChatError::damage("backup"));
  return value.text();
}

Result<Hash256, ChatError> json_key(const contract::JsonValue& value) {
  const std::string_view text = SOLVENBY_TRY(json_string(value));
  const auto bytes = hex::decode(text);
  if (!bytes) return fail(ChatError::damage("backup"));
  return key32(*bytes);
}

Result<Hash256, ChatError> json_key_field(const contract::JsonValue& object, std::string_view field) {
  if (object.kind() != contract::JsonKind::Object) return fail(ChatError::damage("backup"));
  const auto value = object.find(field);
  if (!value) return fail(ChatError::damage("backup"));
  return json_key(*value);
}

// Length is counted in characters, not bytes, so the text has to be valid UTF-8 first. Sixty-four
// two-byte letters pass although they take 128 bytes.
Result<std::string, ChatError> short_name(std::string_view name) {
  if (!utf8::is_valid(name) || utf8::count(name) > kMaxNameChars) return fail(ChatError::damage("backup"));
  return std::string(name);
}

Result<Secret, ChatError> pickle_to_json(const Secret& pickle, std::string_view what) {
  if (pickle.empty()) return fail(ChatError::damage(what));
  // A pickle is base64, which a JSON string holds as it is: the quoted
  // text, written straight into the one buffer handed back.
  Secret json(pickle.size() + 2);
  json.data()[0] = '"';
  std::copy(pickle.view().begin(), pickle.view().end(), json.data() + 1);
  // A pickle of 10 bytes makes 12, with the quotes at 0 and 11.
  json.data()[pickle.size() + 1] = '"';
  return json;
}

Result<Secret, ChatError> pickle_from_json(ByteView json, std::string_view what) {
  auto doc = contract::JsonDocument::parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
  if (!doc || doc->root().kind() != contract::JsonKind::String) return fail(ChatError::damage(what));
  return Secret(as_bytes(doc->root().text()));
}

}  // namespace solvenby::messaging
