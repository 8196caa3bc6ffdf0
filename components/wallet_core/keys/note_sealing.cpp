/*
 * Encrypts and decrypts the wallet's two kinds of on-chain note. Plan notes are authenticated:
 * seal and open must agree on the byte layout, the version byte and the associated text, or older
 * notes stop opening. Swap notes are just XORed with a keystream, so a wrong key gives garbage
 * rather than an error. Both need libsodium initialised, which is checked on entry.
 */
#include "wallet_core/keys/note_sealing.h"

#include <sodium.h>

#include <cstring>
#include <string_view>

#include "common/random.h"
#include "common/sodium_init.h"

namespace solvenby {
namespace {

constexpr std::string_view kPlanNoteAad = "solvenby/plan-note/v1";
constexpr std::size_t kNonceSize = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;  // 12
constexpr std::size_t kTagSize = crypto_aead_chacha20poly1305_ietf_ABYTES;       // 16
// 12 + 51 + 16 = 79; a new field in the record breaks the build here until the sizes agree.
static_assert(kNonceSize + plan_note::kPlainSize + kTagSize == plan_note::kSealedSize);

// Little-endian whatever the host: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t get_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Wipes a fixed buffer when its scope ends, on every return path.
template <std::size_t N>
struct WipedArray {
  std::array<std::uint8_t, N> bytes{};
  ~WipedArray() { sodium_memzero(bytes.data(), N); }
};

}  // namespace

namespace plan_note {

Result<std::array<std::uint8_t, kSealedSize>, KeyError> seal(const PlanNote& note, ByteView key) {
  const KeyError failed = KeyError::of(KeyError::Kind::RandomFailed);
  if (!sodium_ready() || key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES)
    return fail(failed);

  std::array<std::uint8_t, kSealedSize> out{};
  // The nonce is drawn straight into the output's first 12 bytes, where the cipher call reads it
  // and open later finds it. It must be new per note, as a repeat under one key breaks
  // ChaCha20-Poly1305.
  if (!os_random(std::span(out).first(kNonceSize))) return fail(failed);

  WipedArray<kPlainSize> plain;
  std::uint8_t* p = plain.bytes.data();
  // Layout: version at 0, kind at 1, plan number at 2, heir key at 6 to 38, its index at 39, wait
  // at 43, start height at 47, ending at 51.
  p[0] = 1;
  p[1] = static_cast<std::uint8_t>(note.kind);
  put_u32(p + 2, note.plan_number);
  std::memcpy(p + 6, note.heir_key.data(), note.heir_key.size());
  put_u32(p + 39, note.heir_key_index);
  put_u32(p + 43, note.wait);
  put_u32(p + 47, note.start_height);

  unsigned long long written = 0;
  const ByteView aad = as_bytes(kPlanNoteAad);
  if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + kNonceSize, &written, p, kPlainSize,
                                                aad.data(), aad.size(), nullptr, out.data(),
                                                key.data()) != 0 ||
      written != kPlainSize + kTagSize)
    return fail(failed);
  return out;
}

std::optional<PlanNote> open(ByteView key, ByteView sealed) {
  if (!sodium_ready() || key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES ||
      sealed.size() != kSealedSize)
    return std::nullopt;

  WipedArray<kPlainSize> plain;
  unsigned long long written = 0;
  const ByteView aad = as_bytes(kPlanNoteAad);
  if (crypto_aead_chacha20poly1305_ietf_decrypt(
          plain.bytes.data(), &written, nullptr, sealed.data() + kNonceSize,
          kSealedSize - kNonceSize, aad.data(), aad.size(), sealed.data(), key.data()) != 0 ||
      written != kPlainSize)
    return std::nullopt;

  const std::uint8_t* p = plain.bytes.data();
  // Passing the tag check proves the key, not the format. The kind is bounded before the cast so
  // that it is one of the two enumerators.
  if (p[0] != 1 || p[1] > 1) return std::nullopt;
  PlanNote note;
  note.kind = static_cast<PlanNoteKind>(p[1]);
  note.plan_number = get_u32(p + 2);
  std::memcpy(note.heir_key.data(), p + 6, note.heir_key.size());
  note.heir_key_index = get_u32(p + 39);
  note.wait = get_u32(p + 43);
  note.start_height = get_u32(p + 47);
  return note;
}

}  // namespace plan_note

namespace swap_note {

bool keystream(ByteView key, std::span<std::uint8_t, kNoteSize> buffer) {
  if (!sodium_ready() || key.size() != crypto_stream_chacha20_ietf_KEYBYTES) return false;
  // libsodium's IETF ChaCha20 is RFC 8439's block function: a 32-bit block
  // counter starting at 0 and a 96-bit nonce, all zero here. Two whole
  // blocks are drawn into a buffer of ours so that the keystream is wiped
  // here; only the first 80 bytes are used.
  static constexpr std::uint8_t kZeroNonce[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
  WipedArray<128> stream;
  crypto_stream_chacha20_ietf(stream.bytes.data(), stream.bytes.size(), kZeroNonce, key.data());
  // XOR undoes itself, so a second call with the same key restores the buffer.
  for (std::size_t i = 0; i < kNoteSize; ++i) buffer[i] ^= stream.bytes[i];
  return true;
}

}  // namespace swap_note

}  // namespace solvenby
