// Records of the relay service: the ids under which a relay files envelopes,
// the signed open request that proves a mailbox owner's right to read or
// delete, the relay greeting, stored envelopes, post results, and the
// proof-of-work stamp every posted envelope carries.
//
// Ids and stamps use the plain prefixed form: SHA-256 over a tag text followed
// by the values, no length prefixes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "common/codec.h"
#include "common/hash256.h"

namespace solvenby {

inline constexpr std::uint32_t kMaxEnvelopeBytes = 21504;
inline constexpr std::uint32_t kMaxStampBits = 24;

using Ed25519Signature = std::array<std::uint8_t, 64>;

// The relay's answer to a relay hello: 77 bytes.
struct RelayGreeting {
  Hash256 relay_key;
  Hash256 binding;  // handshake hash of the connection it answers
  std::uint8_t difficulty = 0;
  std::uint32_t max_envelope = kMaxEnvelopeBytes;
  std::uint64_t retention_secs = 0;

  void encode(codec::Writer& w) const;
  static Decoded<RelayGreeting> decode(codec::Reader& r);
  bool operator==(const RelayGreeting&) const = default;
};

// A reference to a stored envelope set: an owner key with its signature over
// the open request, or a public room id with 64 zero bytes.
struct RelayRef {
  Hash256 key;
  Ed25519Signature signature{};

  bool is_public_room() const;
  void encode(codec::Writer& w) const;
  static Decoded<RelayRef> decode(codec::Reader& r);
  bool operator==(const RelayRef&) const = default;
};

struct RelayEnvelope {
  Hash256 relay_id;
  std::uint64_t sequence = 0;
  std::uint64_t received_at = 0;
  Bytes envelope;  // at most kMaxEnvelopeBytes

  void encode(codec::Writer& w) const;
  static Decoded<RelayEnvelope> decode(codec::Reader& r);
  bool operator==(const RelayEnvelope&) const = default;
};

enum class PostResult : std::uint8_t {
  Stored = 0,
  AlreadyHeld = 1,
  MailboxFull = 2,
  RelayFull = 3,
  BadStamp = 4,
  BadSize = 5,
  RateLimited = 6,
  NotRelay = 7,
  Failed = 8,
  Refused = 9,
};
// Invalid "post result" for a byte of 10 or more.
Decoded<PostResult> decode_post_result(codec::Reader& r);

namespace wire {
Hash256 sha256(ByteView data);
}

namespace chat_relay {

Hash256 prefixed_hash(std::string_view tag, std::initializer_list<const Hash256*> values);
Hash256 mailbox_address(const Hash256& owner_key);
Hash256 relay_id(const Hash256& relay_key, const Hash256& mailbox_address);

// The 119 bytes a mailbox owner signs to open its mailbox at one relay over
// one connection.
std::array<std::uint8_t, 119> open_request_bytes(const Hash256& relay_key, const Hash256& binding,
                                                 const Hash256& owner_key);

// Owner side: a reference signed with the owner's Ed25519 secret key (64
// bytes, libsodium layout: seed then public key).
RelayRef sign_ref(ByteView owner_secret_key, const Hash256& relay_key, const Hash256& binding);

// Relay side: the relay id a signed reference names on this connection, or
// nothing when the key or the signature does not verify. Public-room
// references (zero signature) are resolved by the relay store, not here.
std::optional<Hash256> check_signed_ref(const RelayRef& ref, const Hash256& relay_key,
                                        const Hash256& binding);

// Leading zero bits of a digest, 0-256.
unsigned leading_zero_bits(const Hash256& digest);
unsigned stamp_hash_zero_bits(const Hash256& relay_id, const Hash256& envelope_hash,
                              std::uint64_t nonce);
unsigned stamp_bits(const Hash256& relay_id, ByteView envelope, std::uint64_t nonce);
// The difficulty, plus 2 (saturating) for a first message to a contact
// (envelope starting 0x01 0x00); at most 24 either way.
std::uint32_t required_stamp_bits(std::uint32_t difficulty, ByteView envelope);
// The first nonce meeting `required` bits; nothing above 24 bits.
std::optional<std::uint64_t> mint_stamp(const Hash256& relay_id, ByteView envelope,
                                        std::uint32_t required);

}  // namespace chat_relay
}  // namespace solvenby
