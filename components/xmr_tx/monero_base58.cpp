/*
 * Converts bytes to Monero's base58 text and back, block by block, each block being one big-endian
 * number independent of its neighbours. One size table serves both directions: encoding looks up
 * the width for a byte count, and decoding searches it for the byte count of a width.
 */
#include "xmr_tx/monero_base58.h"

#include <algorithm>
#include <cstdint>

#include "common/base58.h"

namespace solvenby::xmr_tx::base58 {
namespace {

using solvenby::base58::digit_of;
using solvenby::base58::kAlphabet;

// The number of bytes a block of `chars` characters decodes to, or -1.
int block_bytes_of(std::size_t chars) {
  // Five characters give 3 bytes; widths 1, 4 and 8 are not in the table and give -1.
  for (std::size_t n = 0; n < kEncodedBlockSizes.size(); ++n)
    if (kEncodedBlockSizes[n] == chars) return static_cast<int>(n);
  return -1;
}

void encode_block(ByteView block, std::string& out) {
  std::uint64_t value = 0;
  for (std::uint8_t b : block) value = value << 8 | b;
  const std::size_t width = kEncodedBlockSizes[block.size()];
  std::string chars(width, kAlphabet[0]);
  // Digits fill from the right and unused places keep the zero digit. The byte 255 is 4 * 58 + 23,
  // so its two characters are digits 4 and 23.
  for (std::size_t i = width; i-- > 0 && value != 0;) {
    chars[i] = kAlphabet[value % 58];
    value /= 58;
  }
  out += chars;
}

bool decode_block(std::string_view chars, std::size_t bytes, Bytes& out) {
  // Eleven digits stay below 2^65, so 128 bits hold them, and the shift by 64 for a full block is
  // well defined.
  unsigned __int128 value = 0;
  for (char c : chars) {
    const int d = digit_of(c);
    if (d < 0) return false;
    value = value * 58 + static_cast<unsigned>(d);
  }
  // 11 characters reach 58^11 > 2^64; a partial block must fit its bytes.
  if (value >> (8 * bytes) != 0) return false;
  for (std::size_t i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return true;
}

}  // namespace

std::string encode(ByteView data) {
  std::string out;
  out.reserve((data.size() / kFullBlockSize + 1) * kFullEncodedBlockSize);
  for (std::size_t at = 0; at < data.size(); at += kFullBlockSize) {
    const std::size_t n = std::min(kFullBlockSize, data.size() - at);
    encode_block(data.subspan(at, n), out);
  }
  return out;
}

std::optional<Bytes> decode(std::string_view text) {
  if (text.size() > kMaxDecodeInput) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / kFullEncodedBlockSize * kFullBlockSize + kFullBlockSize);
  for (std::size_t at = 0; at < text.size(); at += kFullEncodedBlockSize) {
    const std::size_t chars = std::min(kFullEncodedBlockSize, text.size() - at);
    const int bytes = block_bytes_of(chars);
    // Only the last block can be short, so a bad width is found after the earlier blocks have been
    // decoded; their bytes are dropped with the result.
    if (bytes <= 0) return std::nullopt;
    if (!decode_block(text.substr(at, chars), static_cast<std::size_t>(bytes), out))
      return std::nullopt;
  }
  return out;
}

}  // namespace solvenby::xmr_tx::base58
