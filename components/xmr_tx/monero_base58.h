// Monero's base58: the Bitcoin alphabet applied to 8-byte blocks, each
// written as exactly 11 characters (leading "1"s for small values), the
// last partial block of n bytes as kEncodedBlockSizes[n] characters.
//
// Unlike Bitcoin's base58 there is no leading-zero rule and no checksum
// here: addresses add their own Keccak-256 checksum. decode refuses, before
// looking at any character, a text longer than kMaxDecodeInput, so a
// pasted megabyte costs nothing. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace solvenby::xmr_tx::base58 {

inline constexpr std::size_t kFullBlockSize = 8;
inline constexpr std::size_t kFullEncodedBlockSize = 11;
inline constexpr std::array<std::size_t, 9> kEncodedBlockSizes = {0, 2, 3, 5, 6, 7, 9, 10, 11};
// Longer than any Monero address (an integrated one is 106 characters).
inline constexpr std::size_t kMaxDecodeInput = 1024;

std::string encode(ByteView data);

// The bytes of a text; nothing for a text over kMaxDecodeInput characters,
// a character outside the alphabet, a last block of a length no block
// size gives, or a block whose value does not fit its bytes.
std::optional<Bytes> decode(std::string_view text);

}  // namespace solvenby::xmr_tx::base58
