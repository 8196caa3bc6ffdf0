// The small records of the chat store and their readers, each with the
// Damaged text it gives: the relay list record, the relay pin list, the
// contact record, fixed-size keys and the plain u64 values of meta.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "contract/json_document.h"
#include "messaging/formats/payload.h"
#include "messaging/seal/error.h"

namespace solvenby::messaging {

// A pinned relay: its name and the 32-byte key it showed.
struct RelayPin {
  std::string name;
  Hash256 key;
  bool operator==(const RelayPin&) const = default;
};
using RelayPins = std::vector<RelayPin>;

// The contact record: 73 bytes.
struct ContactRecord {
  Hash256 curve25519;
  Hash256 ed25519;
  std::uint64_t added = 0;
  bool confirmed = false;
  bool operator==(const ContactRecord&) const = default;
};

// u64 version ‖ the relay list.
Bytes encode_relays(std::uint64_t version, const RelayList& relays);
// Damaged "relays" for anything but a version and a valid list.
Result<std::pair<std::uint64_t, RelayList>, ChatError> decode_relays(ByteView record);

// A count of at most 3, then per pin a name (u32 length, at most 100 bytes
// of UTF-8) and 32 key bytes; nothing after. Damaged "relay pins" otherwise.
Result<RelayPins, ChatError> read_relay_pins(ByteView record);
Bytes encode_relay_pins(const RelayPins& pins);
// The four zero bytes of an empty pin list.
Bytes empty_pin_list();
// Every name has a pin of an equal name (true for no names).
bool all_relays_pinned(const RelayList& names, const RelayPins& pins);

Result<ContactRecord, ChatError> read_contact_record(ByteView record);  // Damaged "contact"
Bytes encode_contact_record(const ContactRecord& record);
Result<Hash256, ChatError> key32(ByteView bytes);                        // Damaged "bad key length"
// The u64 little-endian at `offset`; Damaged "short record" past the end.
Result<std::uint64_t, ChatError> read_u64_at(ByteView record, std::size_t offset);
Bytes u64_bytes(std::uint64_t v);

// Readers of backup content, each Damaged "backup" for a value of the wrong
// kind: a JSON string; a string of hex digits for 32 bytes ("bad key length"
// for another length); the same from a named field of an object; a name of
// at most 64 characters.
Result<std::string_view, ChatError> json_string(const contract::JsonValue& value);
Result<Hash256, ChatError> json_key(const contract::JsonValue& value);
Result<Hash256, ChatError> json_key_field(const contract::JsonValue& object, std::string_view field);
Result<std::string, ChatError> short_name(std::string_view name);

// A pickle as the JSON string the store keeps, built in a buffer of 64 KiB
// whose unused part stays zero and which is wiped when released; Damaged
// with `what` for an empty pickle (the library refused to write one).
Result<Secret, ChatError> pickle_to_json(const Secret& pickle, std::string_view what);
// The pickle inside such a JSON string; Damaged with `what` otherwise.
Result<Secret, ChatError> pickle_from_json(ByteView json, std::string_view what);

}  // namespace solvenby::messaging
