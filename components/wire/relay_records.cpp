/*
 * Encodes and decodes the relay's wire records, derives ids by tagged SHA-256, signs and checks
 * open requests, and mints and measures proof-of-work stamps. An owner key is hashed into a
 * mailbox address, which is hashed with a relay's key into the id used at that relay. A relay id
 * also goes into the stamp hash, so a stamp counts for one id and one envelope. sign_ref and
 * check_signed_ref both build their message with open_request_bytes and agree only when relay key
 * and binding are the same on both sides. An encode and its decode must keep the same field order.
 */
#include "wire/relay_records.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/hashes.h"
#include "common/sodium_init.h"
#include "wire/ed25519.h"

namespace solvenby {

namespace {
constexpr std::string_view kMailboxTag = "SLVB/chat-mailbox-address/v1";
constexpr std::string_view kRelayTag = "SLVB/chat-relay/v1";
constexpr std::string_view kOpenTag = "SLVB/chat-relay-open/v1";
constexpr std::string_view kStampTag = "SLVB/chat-stamp/v1";
// The offsets in open_request_bytes and the 64-byte split in StampHasher are written as plain
// numbers, so a tag of another length has to stop the build.
static_assert(kMailboxTag.size() == 28 && kRelayTag.size() == 18 && kOpenTag.size() == 23 &&
              kStampTag.size() == 18);
}  // namespace

void RelayGreeting::encode(codec::Writer& w) const {
  relay_key.encode(w);
  binding.encode(w);
  codec::write_u8(w, difficulty);
  codec::write_u32(w, max_envelope);
  codec::write_u64(w, retention_secs);
}

Decoded<RelayGreeting> RelayGreeting::decode(codec::Reader& r) {
  RelayGreeting g;
  g.relay_key = SOLVENBY_TRY(Hash256::decode(r));
  g.binding = SOLVENBY_TRY(Hash256::decode(r));
  g.difficulty = SOLVENBY_TRY(codec::read_u8(r));
  g.max_envelope = SOLVENBY_TRY(codec::read_u32(r));
  g.retention_secs = SOLVENBY_TRY(codec::read_u64(r));
  return g;
}

bool RelayRef::is_public_room() const {
  return std::all_of(signature.begin(), signature.end(), [](std::uint8_t b) { return b == 0; });
}

void RelayRef::encode(codec::Writer& w) const {
  key.encode(w);
  codec::write_raw(w, signature);
}

Decoded<RelayRef> RelayRef::decode(codec::Reader& r) {
  RelayRef ref;
  ref.key = SOLVENBY_TRY(Hash256::decode(r));
  ref.signature = SOLVENBY_TRY(codec::read_array<64>(r));
  return ref;
}

void RelayEnvelope::encode(codec::Writer& w) const {
  relay_id.encode(w);
  codec::write_u64(w, sequence);
  codec::write_u64(w, received_at);
  codec::write_bytes(w, envelope);
}

Decoded<RelayEnvelope> RelayEnvelope::decode(codec::Reader& r) {
  RelayEnvelope e;
  e.relay_id = SOLVENBY_TRY(Hash256::decode(r));
  e.sequence = SOLVENBY_TRY(codec::read_u64(r));
  e.received_at = SOLVENBY_TRY(codec::read_u64(r));
  e.envelope = SOLVENBY_TRY(codec::read_vec(r, kMaxEnvelopeBytes));
  return e;
}

Decoded<PostResult> decode_post_result(codec::Reader& r) {
  std::uint8_t b = SOLVENBY_TRY(codec::read_u8(r));
  // Refused, 9, is the highest result, so this bound has to move when one is added.
  if (b >= 10) return fail(DecodeError::invalid("post result"));
  return static_cast<PostResult>(b);
}

namespace wire {
Hash256 sha256(ByteView data) {
  return hashes::sha256(data);
}
}  // namespace wire

namespace chat_relay {

Hash256 prefixed_hash(std::string_view tag, std::initializer_list<const Hash256*> values) {
  hashes::Sha256 h;
  h.update(tag);
  // The values are 32 bytes each, so for a given tag and number of values the input splits in one
  // way only, even without length prefixes.
  for (const Hash256* v : values) h.update(v->bytes);
  return h.finish();
}

Hash256 mailbox_address(const Hash256& owner_key) {
  return prefixed_hash(kMailboxTag, {&owner_key});
}

Hash256 relay_id(const Hash256& relay_key, const Hash256& mailbox) {
  return prefixed_hash(kRelayTag, {&relay_key, &mailbox});
}

std::array<std::uint8_t, 119> open_request_bytes(const Hash256& relay_key, const Hash256& binding,
                                                 const Hash256& owner_key) {
  // Needs no initial value because the four copies fill it: 23 + 32 + 32 + 32 = 119.
  std::array<std::uint8_t, 119> out;
  std::memcpy(out.data(), kOpenTag.data(), kOpenTag.size());
  std::copy(relay_key.bytes.begin(), relay_key.bytes.end(), out.begin() + 23);
  std::copy(binding.bytes.begin(), binding.bytes.end(), out.begin() + 55);
  std::copy(owner_key.bytes.begin(), owner_key.bytes.end(), out.begin() + 87);
  return out;
}

RelayRef sign_ref(ByteView owner_secret_key, const Hash256& relay_key, const Hash256& binding) {
  RelayRef ref;
  // The size check comes before the copy that reads bytes 32 to 63. On this path the signature
  // stays all zero, which check_signed_ref turns down.
  if (!sodium_ready() || owner_secret_key.size() != crypto_sign_SECRETKEYBYTES)
    return ref;  // names nothing
  // The key must be in place before the message is built, since the message includes it.
  std::copy_n(owner_secret_key.begin() + 32, 32, ref.key.bytes.begin());
  auto msg = open_request_bytes(relay_key, binding, ref.key);
  crypto_sign_detached(ref.signature.data(), nullptr, msg.data(), msg.size(),
                       owner_secret_key.data());
  return ref;
}

std::optional<Hash256> check_signed_ref(const RelayRef& ref, const Hash256& relay_key,
                                        const Hash256& binding) {
  if (ref.is_public_room()) return std::nullopt;
  // The relay puts in its own key and this connection's binding, so a reference signed for another
  // relay or connection yields different bytes and does not verify.
  auto msg = open_request_bytes(relay_key, binding, ref.key);
  if (!ed25519::verify_strict(ref.key, ref.signature, "", msg)) return std::nullopt;
  return relay_id(relay_key, mailbox_address(ref.key));
}

// Counts whole zero bytes as 8 each and stops inside the first other byte: 00 00 1F gives 8 + 8 +
// 3 = 19.
unsigned leading_zero_bits(const Hash256& digest) {
  unsigned bits = 0;
  for (std::uint8_t b : digest.bytes) {
    if (b == 0) {
      bits += 8;
      continue;
    }
    return bits + static_cast<unsigned>(std::countl_zero(b));
  }
  return bits;
}

namespace {
// The first 64 of the 90 stamp bytes fill one SHA-256 block; it is hashed
// once, and each try feeds only the other 26 bytes (the last 18 bytes of the
// envelope hash, then the nonce) in one call.
struct StampHasher {
  hashes::Sha256 prefix;
  std::array<std::uint8_t, 26> tail{};

  StampHasher(const Hash256& relay_id, const Hash256& envelope_hash) {
    // 18 tag bytes, 32 id bytes and 14 hash bytes make exactly 64.
    prefix.update(kStampTag).update(relay_id.bytes).update(ByteView(envelope_hash.bytes).first(14));
    std::copy(envelope_hash.bytes.begin() + 14, envelope_hash.bytes.end(), tail.begin());
  }
  unsigned bits(std::uint64_t nonce) {
    // The nonce goes in low byte first: 258 becomes 02 01 and six zeros.
    for (std::size_t i = 0; i < 8; ++i)
      tail[18 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    // Works on a copy, so prefix stays at the 64-byte point and bits can be called again with
    // another nonce.
    hashes::Sha256 h = prefix;
    h.update(tail);
    return leading_zero_bits(h.finish());
  }
};
}  // namespace

unsigned stamp_hash_zero_bits(const Hash256& relay_id, const Hash256& envelope_hash,
                              std::uint64_t nonce) {
  return StampHasher(relay_id, envelope_hash).bits(nonce);
}

unsigned stamp_bits(const Hash256& relay_id, ByteView envelope, std::uint64_t nonce) {
  return stamp_hash_zero_bits(relay_id, wire::sha256(envelope), nonce);
}

std::uint32_t required_stamp_bits(std::uint32_t difficulty, ByteView envelope) {
  std::uint32_t need = difficulty;
  // A difficulty of 10 becomes 12 here, while 23 becomes 25 and is then cut to 24.
  if (envelope.size() >= 2 && envelope[0] == 0x01 && envelope[1] == 0x00)
    need = need > UINT32_MAX - 2 ? UINT32_MAX : need + 2;
  return std::min(need, kMaxStampBits);
}

std::optional<std::uint64_t> mint_stamp(const Hash256& relay_id, ByteView envelope,
                                        std::uint32_t required) {
  if (required > kMaxStampBits) return std::nullopt;
  StampHasher h(relay_id, wire::sha256(envelope));
  // Counts up from 0, so equal input gives the equal nonce and a requirement of 0 is met at once.
  // Each further bit doubles the expected work, up to about 16.8 million tries on average at 24
  // bits.
  for (std::uint64_t nonce = 0;; ++nonce)
    if (h.bits(nonce) >= required) return nonce;
}

}  // namespace chat_relay
}  // namespace solvenby
