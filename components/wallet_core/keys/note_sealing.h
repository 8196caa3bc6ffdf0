// The two small encrypted notes the wallet writes into its own transactions,
// so that a wallet restored from its recovery phrase finds its inheritance
// plans and swaps again.
//
// A plan note is the 51-byte record of a plan's terms, sealed with
// ChaCha20-Poly1305 (RFC 8439) under the plan-note key (hd::plan_note_key):
// a fresh 12-byte nonce, the 51-byte ciphertext and the 16-byte tag, 79
// bytes in all, so it fits a data output. Opening gives nothing for anything
// that is not a note of this key and version: the reader skips such outputs.
//
// A swap note is 80 bytes enciphered by XOR with the ChaCha20 keystream of
// its own key (swap_note::note_key), zero nonce, block counter 0.
//
// Plaintext buffers are wiped before returning. Pure functions (sealing
// reads the operating system's generator); safe on any thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "common/result.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby {

enum class PlanNoteKind : std::uint8_t { Ended = 0, SetUp = 1 };

// The plaintext of a plan note. The note that ends a plan repeats the
// plan's fields with kind Ended.
struct PlanNote {
  PlanNoteKind kind = PlanNoteKind::SetUp;
  std::uint32_t plan_number = 0;            // index of the owner's KeyKind::Claim key
  std::array<std::uint8_t, 33> heir_key{};  // compressed, from the heir code
  std::uint32_t heir_key_index = 0;         // from the heir code
  std::uint32_t wait = 0;                   // in blocks
  std::uint32_t start_height = 0;           // see plan_note::height_field
  bool operator==(const PlanNote&) const = default;
};

namespace plan_note {

inline constexpr std::size_t kPlainSize = 51;
inline constexpr std::size_t kSealedSize = 79;

// The start-height field of a chain height: the height itself, or
// 2^32 - 1 when it does not fit in 32 bits.
constexpr std::uint32_t height_field(std::uint64_t height) {
  return height > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(height);
}

// The 79-byte sealed note. RandomFailed when no nonce can be drawn; a
// failure of the cipher (also a key that is not 32 bytes) reads the same.
Result<std::array<std::uint8_t, kSealedSize>, KeyError> seal(const PlanNote& note, ByteView key);

// The note, or nothing when the bytes are not 79 bytes, fail the tag check
// under this key, or hold a version other than 1 or a kind above 1.
std::optional<PlanNote> open(ByteView key, ByteView sealed);

}  // namespace plan_note

namespace swap_note {

inline constexpr std::size_t kNoteSize = 80;

// XORs the first 80 bytes of the ChaCha20 keystream of `key` (zero nonce,
// counter 0) into `buffer`: enciphers and deciphers alike. False, leaving
// the buffer as it was, only when the key is not 32 bytes.
[[nodiscard]] bool keystream(ByteView key, std::span<std::uint8_t, kNoteSize> buffer);

}  // namespace swap_note

}  // namespace solvenby
