// Segwit address texts (BIP-173 and BIP-350) under any human-readable part
// (the Bitcoin and Litecoin wallets' addresses, and the other coins'
// refusals of them):
// witness version 0 with the bech32 checksum, versions 1 to 16 with
// bech32m, at most 90 characters, not of mixed case. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace solvenby::segwit {

inline constexpr std::size_t kMaxLength = 90;

struct Decoded {
  std::string hrp;  // lower-cased
  std::uint8_t version = 0;
  Bytes program;
};

// Whether a program length fits its version (0: 20 or 32; 1..16: 2..40).
bool valid_program(std::uint8_t version, std::size_t size);

// A text of a human-readable part, a witness version (any 5-bit value) and
// a program, whose checksum fits the version (bech32 for 0, bech32m for the
// rest) and whose padding is fewer than five zero bits; the program is not
// judged. Nothing otherwise.
std::optional<Decoded> decode_string(std::string_view text);

// A text whose checksum fits its witness version (bech32 for 0, bech32m for
// 1 to 16), with a version of at most 16, a program of 2 to 40 bytes (20 or
// 32 for version 0) and zero padding bits of fewer than five. Nothing
// otherwise.
std::optional<Decoded> decode(std::string_view text);

// The lower-case text; nothing for an invalid part or program.
std::optional<std::string> encode(std::string_view hrp, std::uint8_t version, ByteView program);

}  // namespace solvenby::segwit
