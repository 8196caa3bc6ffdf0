/*
 * Derives the chat's keys, seals and opens its data, and builds the labels and codes bound to
 * them. Long-lived secrets pass through HKDF with a distinct info string for each purpose, and the
 * results serve as sealing keys, index keys or Ed25519 seeds. Sealing uses ChaCha20-Poly1305 with
 * a label that is authenticated but not stored, so a reader must rebuild exactly the label the
 * writer used.
 */
#include "messaging/seal/seal.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/hashes.h"
#include "common/sodium_init.h"

namespace solvenby::messaging {

namespace {

// These strings are part of the data format. Changing one changes every key, index, code or signed
// message built from it, and what was made before no longer matches.
constexpr std::string_view kSalt = "SLVB/chat";
constexpr std::string_view kIndexPrefix = "SLVB/chat-index/v1/";
constexpr std::string_view kSafetyPrefix = "SLVB/chat-safety/v1";
constexpr std::string_view kHelloPrefix = "SLVB/chat-hello/v1";

// The salt is shared by all derivations here, so the info string alone separates two keys drawn
// from the same secret.
Secret hkdf32(ByteView ikm, std::string_view info) {
  Secret out(32);
  hashes::hkdf_sha256(as_bytes(kSalt), ikm, as_bytes(info), out.span());
  return out;
}

// The 64-byte libsodium secret key (seed then public key) of a 32-byte seed.
Secret expand_seed(ByteView seed, Hash256& public_key) {
  // libsodium takes the seed as a bare pointer and reads 32 bytes, so a shorter one would be read
  // past its end.
  if (seed.size() != crypto_sign_SEEDBYTES) std::abort();  // every caller passes 32 bytes
  Secret sk(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(public_key.bytes.data(), sk.data(), seed.data());
  return sk;
}

}  // namespace

namespace seal {

StoreKeys store_keys(ByteView chat_key) {
  return StoreKeys{hkdf32(chat_key, "SLVB/chat-store/v1/seal"),
                   hkdf32(chat_key, "SLVB/chat-store/v1/index")};
}

BackupKeys backup_keys(ByteView backup_secret) {
  return BackupKeys{hkdf32(backup_secret, "SLVB/chat-backup/v1/container"),
                    hkdf32(backup_secret, "SLVB/chat-backup/v1/identity"),
                    hkdf32(backup_secret, "SLVB/chat-backup/v1/chunk"),
                    hkdf32(backup_secret, "SLVB/chat-backup/v1/slot")};
}

// Joins a and b with no length between them. Callers here pass a 32-byte b, which keeps the
// boundary fixed; a new caller with two variable parts would need to mark it.
Secret derive_key(ByteView a, ByteView b, std::string_view info) {
  Secret ikm(a.size() + b.size());
  std::copy(a.begin(), a.end(), ikm.data());
  std::copy(b.begin(), b.end(), ikm.data() + a.size());
  return hkdf32(ikm.view(), info);
}

// A keyed hash, so equal data under one label gives the same index and can be looked up without
// storing the data itself. Only a slash parts label from data, so labels must not contain one:
// "a/b" with "c" would hash the same bytes as "a" with "b/c".
Hash256 blind_index(const StoreKeys& keys, std::string_view label, ByteView data) {
  static constexpr std::uint8_t kSlash = '/';
  return hashes::hmac_sha256(keys.index.view(),
                             {as_bytes(kIndexPrefix), as_bytes(label), ByteView(&kSlash, 1), data});
}

Result<Bytes, ChatError> seal(ByteView key, ByteView label, ByteView plaintext,
                              const RandomSource& random) {
  if (key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES || !sodium_ready())
    return fail(ChatError::of(ChatError::Kind::Decrypt));
  // The layout is nonce, ciphertext, tag. A 5-byte plaintext takes 12 + 5 + 16 = 33 bytes.
  Bytes out(kNonceBytes + plaintext.size() + kTagBytes);
  // The nonce must be fresh for every call under a key, since a repeat would expose the relation
  // between two plaintexts. A failing source therefore stops here, before anything is encrypted.
  if (!random.fill(std::span(out).first(kNonceBytes)))
    return fail(ChatError::of(ChatError::Kind::Random));
  unsigned long long len = 0;
  if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + kNonceBytes, &len, plaintext.data(),
                                                plaintext.size(), label.data(), label.size(),
                                                nullptr, out.data(), key.data()) != 0)
    return fail(ChatError::of(ChatError::Kind::Decrypt));
  return out;
}

// Reverses seal. A wrong key, a different label and damaged bytes all give the same Decrypt error,
// so callers cannot tell them apart.
Result<Secret, ChatError> open(ByteView key, ByteView label, ByteView sealed) {
  if (key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES || sealed.size() < kSealOverhead ||
      !sodium_ready())
    return fail(ChatError::of(ChatError::Kind::Decrypt));
  // The size check above keeps this subtraction from wrapping. An input of exactly the overhead is
  // valid and opens to an empty secret.
  Secret out(sealed.size() - kSealOverhead);
  unsigned long long len = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &len, nullptr,
                                                sealed.data() + kNonceBytes,
                                                sealed.size() - kNonceBytes, label.data(),
                                                label.size(), sealed.data(), key.data()) != 0)
    return fail(ChatError::of(ChatError::Kind::Decrypt));
  return out;
}

Result<std::size_t, ChatError> open_into(ByteView key, ByteView label, ByteView sealed, std::span<std::uint8_t> out) {
  // The order of the tests matters: the minimum size is checked before the subtraction, and the
  // room in out before libsodium writes, as it is given no capacity. The returned length may be
  // smaller than out.
  if (key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES || sealed.size() < kSealOverhead ||
      sealed.size() - kSealOverhead > out.size() || !sodium_ready())
    return fail(ChatError::of(ChatError::Kind::Decrypt));
  unsigned long long len = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &len, nullptr, sealed.data() + kNonceBytes,
                                                sealed.size() - kNonceBytes, label.data(), label.size(),
                                                sealed.data(), key.data()) != 0)
    return fail(ChatError::of(ChatError::Kind::Decrypt));
  return static_cast<std::size_t>(len);
}

Hash256 seed_mailbox_address(ByteView seed) {
  Hash256 pk;
  expand_seed(seed, pk);
  return chat_relay::mailbox_address(pk);
}

// Uses the key pair that seed_mailbox_address derives from the same seed, so the signature belongs
// to that mailbox address.
RelayOpen sign_relay_open(ByteView seed, const Hash256& relay_id, const Hash256& client_key) {
  Hash256 pk;
  const Secret sk = expand_seed(seed, pk);
  const RelayRef ref = chat_relay::sign_ref(sk.view(), relay_id, client_key);
  return RelayOpen{ref.signature, ref.key};
}

// Mixing in the relay id gives each relay its own seed, so one mailbox has unrelated addresses on
// different relays.
Secret mailbox_seed_on_relay(ByteView mailbox_secret, const Hash256& relay_id) {
  return derive_key(mailbox_secret, relay_id.view(), "SLVB/chat-mailbox/v1/on-relay");
}

RelayOpen slot_sign(const BackupKeys& keys, const Hash256& relay_id, const Hash256& client_key) {
  const Secret seed = derive_key(keys.slot.view(), relay_id.view(), "SLVB/chat-backup/v1/slot-on-relay");
  return sign_relay_open(seed.view(), relay_id, client_key);
}

// The info string must stay the same as in slot_sign, or the address would no longer belong to the
// key that signs for the slot.
Hash256 slot_mailbox_address(const BackupKeys& keys, const Hash256& relay_id) {
  const Secret seed = derive_key(keys.slot.view(), relay_id.view(), "SLVB/chat-backup/v1/slot-on-relay");
  return seed_mailbox_address(seed.view());
}

Secret group_epoch_key(ByteView inbox_key, std::uint64_t epoch) {
  // Epoch 0 uses the inbox key unchanged; later epochs derive a new key from it.
  if (epoch == 0) return Secret(inbox_key);
  // The epoch fills the first 8 bytes and the rest stay zero, keeping the second part at the 32
  // bytes other callers use.
  std::array<std::uint8_t, 32> block{};
  codec::store_u64(block.data(), epoch);
  return derive_key(inbox_key, block, "SLVB/chat-group-mailbox/v1/epoch");
}

}  // namespace seal

void row_label_into(Bytes& out, std::string_view kind, ByteView a, ByteView b) {
  constexpr std::string_view kPrefix = "SLVB/chat/";
  // Clearing keeps the capacity, so a caller that reuses one buffer avoids allocating for each
  // row. For the same reason a and b must not point into out.
  out.clear();
  out.reserve(kPrefix.size() + kind.size() + 1 + a.size() + b.size());
  append(out, as_bytes(kPrefix));
  append(out, as_bytes(kind));
  out.push_back('/');
  append(out, a);
  append(out, b);
}

namespace {

// One allocation: labels are built for every row read.
Bytes row_label(std::string_view kind, ByteView a, ByteView b) {
  Bytes out;
  row_label_into(out, kind, a, b);
  return out;
}

}  // namespace

Bytes aad(std::string_view kind, ByteView bytes) {
  return row_label(kind, bytes, {});
}

Bytes session_aad(std::string_view kind, const Hash256& curve_tag, const Hash256& mailbox_tag) {
  // Both tags are 32 bytes, so they need no separator, but their order matters: swapped tags make
  // a different label.
  return row_label(kind, curve_tag.view(), mailbox_tag.view());
}

Bytes message_aad(const Hash256& curve_tag, ByteView tag) {
  // The fixed-size curve tag comes first, so a tag of any length after it cannot shift the
  // boundary.
  return row_label("message", curve_tag.view(), tag);
}

// The bytes an identity signs: an 18-byte prefix and two 32-byte keys, 82 in all. Signer and
// verifier must pass the keys in the same order.
Bytes hello_signed_bytes(const Hash256& curve, const Hash256& ed25519) {
  Bytes out = to_bytes(kHelloPrefix);
  append(out, curve.view());
  append(out, ed25519.view());
  return out;
}

std::string safety_code(const Hash256& a, const Hash256& b) {
  // Sorting the two keys first gives both people the same code, whichever of them is a.
  const bool swap = b < a;
  const Hash256& first = swap ? b : a;
  const Hash256& second = swap ? a : b;
  const Hash256 h = hashes::Sha256().update(kSafetyPrefix).update(first.view()).update(second.view()).finish();
  std::string out;
  out.reserve(71);
  for (int i = 0; i < 12; ++i) {
    // Each group is two hash bytes read high byte first: 01 02 gives 258, printed as "00258". The
    // largest value, 65535, still fits five digits, so twelve groups and eleven spaces make the 71
    // characters reserved. Only the first 24 hash bytes are used.
    const unsigned n = unsigned(h.bytes[2 * i]) << 8 | h.bytes[2 * i + 1];
    if (i) out += ' ';
    out += fmt::format("{:05}", n);
  }
  return out;
}

}  // namespace solvenby::messaging
