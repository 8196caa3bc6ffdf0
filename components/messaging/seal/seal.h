// The chat's keys and the primitives every chat row is written with: the
// store and backup keys, sealing under a label (ChaCha20-Poly1305, a random
// nonce in front), blind indexes (HMAC-SHA-256 under the index key), the
// per-relay seeds, mailbox addresses and relay-open signatures, the bytes a
// hello signs and the safety code two contacts compare.
//
// Pure functions apart from the random source of sealing; working copies of
// keys and seeds are wiped before they return. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/random.h"
#include "common/result.h"
#include "common/secret.h"
#include "messaging/seal/error.h"
#include "wire/relay_records.h"

namespace solvenby::messaging {

inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSealOverhead = kNonceBytes + kTagBytes;

// The keys of one open store, wiped when released.
struct StoreKeys {
  Secret seal;   // ChaCha20-Poly1305 key of every sealed value
  Secret index;  // HMAC-SHA-256 key of every blind index
};

// The four keys of relay backups, wiped when released.
struct BackupKeys {
  Secret container;
  Secret identity;
  Secret chunk;
  Secret slot;
};

// A relay-open signature with the public key of the seed that made it; the
// key followed by the signature is the 96-byte mailbox reference.
struct RelayOpen {
  Ed25519Signature signature{};
  Hash256 public_key;
};

namespace seal {

// HKDF-SHA-256 with the salt "SLVB/chat" of the 32-byte chat key.
StoreKeys store_keys(ByteView chat_key);
// The same of the 64-byte backup secret.
BackupKeys backup_keys(ByteView backup_secret);
// HKDF-SHA-256 (salt "SLVB/chat") of a ‖ b under `info`: 32 bytes.
Secret derive_key(ByteView a, ByteView b, std::string_view info);

// HMAC-SHA-256 under the index key of "SLVB/chat-index/v1/" ‖ label ‖ "/" ‖
// data. Labels never hold "/", so no length prefix is needed.
Hash256 blind_index(const StoreKeys& keys, std::string_view label, ByteView data);

// nonce ‖ ciphertext ‖ tag, the label as associated data; Random when the
// source fails (nothing sealed).
Result<Bytes, ChatError> seal(ByteView key, ByteView label, ByteView plaintext,
                              const RandomSource& random = os_random_source());
inline Result<Bytes, ChatError> seal(ByteView key, std::string_view label, ByteView plaintext,
                                     const RandomSource& random = os_random_source()) {
  return seal(key, as_bytes(label), plaintext, random);
}
// The plaintext, or Decrypt for any value that does not open under exactly
// this key and label (too short, changed, another key or label).
Result<Secret, ChatError> open(ByteView key, ByteView label, ByteView sealed);
inline Result<Secret, ChatError> open(ByteView key, std::string_view label, ByteView sealed) {
  return open(key, as_bytes(label), sealed);
}

// The same into the caller's buffer, for readers of many rows: the length
// of the plaintext; Decrypt as above, and also when `out` is too small. The
// caller wipes what it used.
Result<std::size_t, ChatError> open_into(ByteView key, ByteView label, ByteView sealed, std::span<std::uint8_t> out);
// SHA-256("SLVB/chat-mailbox-address/v1" ‖ the seed's Ed25519 public key).
Hash256 seed_mailbox_address(ByteView seed);
// The seed's signature of the relay-open request for `relay_id` over the
// connection the relay sees as `client_key`.
RelayOpen sign_relay_open(ByteView seed, const Hash256& relay_id, const Hash256& client_key);
// The Ed25519 seed of a mailbox secret's mailbox on one relay.
Secret mailbox_seed_on_relay(ByteView mailbox_secret, const Hash256& relay_id);
// The backup slot on one relay: its relay-open signature and its address.
RelayOpen slot_sign(const BackupKeys& keys, const Hash256& relay_id, const Hash256& client_key);
Hash256 slot_mailbox_address(const BackupKeys& keys, const Hash256& relay_id);
// A group's inbox key for an epoch: the key itself for epoch 0, else the
// derivation over key ‖ epoch (u64 little-endian, 24 zero bytes).
Secret group_epoch_key(ByteView inbox_key, std::uint64_t epoch);

}  // namespace seal

// "SLVB/chat/" ‖ kind ‖ "/" ‖ a ‖ b written over `out` (reusing its room).
void row_label_into(Bytes& out, std::string_view kind, ByteView a, ByteView b = {});
// "SLVB/chat/" ‖ kind ‖ "/" ‖ bytes: the label of a row-bound sealed value.
Bytes aad(std::string_view kind, ByteView bytes);
// The same over a session's curve_tag ‖ mailbox_tag.
Bytes session_aad(std::string_view kind, const Hash256& curve_tag, const Hash256& mailbox_tag);
// The label of a stored message: kind "message" over curve_tag ‖ tag.
Bytes message_aad(const Hash256& curve_tag, ByteView tag);

// "SLVB/chat-hello/v1" ‖ Curve25519 key ‖ Ed25519 key: 82 bytes.
Bytes hello_signed_bytes(const Hash256& curve, const Hash256& ed25519);

// Twelve five-digit groups from SHA-256("SLVB/chat-safety/v1" ‖ smaller key
// ‖ larger key): 71 characters, the same for either order.
std::string safety_code(const Hash256& a, const Hash256& b);

}  // namespace solvenby::messaging
