// The 80-byte block header of Bitcoin and Litecoin: version, previous block
// hash, merkle root, time, bits and nonce, integers little-endian and hashes
// as their 32 stored bytes. The block hash is the double SHA-256 of those
// bytes, kept in digest order (links compare byte for byte). Plain values.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"

namespace solvenby {

struct BtcBlockHeader {
  static constexpr std::size_t kSize = 80;

  std::int32_t version = 0;
  Hash256 prev_hash;
  Hash256 merkle_root;
  std::uint32_t time = 0;
  std::uint32_t bits = 0;
  std::uint32_t nonce = 0;

  std::array<std::uint8_t, kSize> serialize() const;
  // Every 80 bytes are a header; nothing when fewer remain.
  static Decoded<BtcBlockHeader> read(codec::Reader& r);
  static BtcBlockHeader from_bytes(const std::array<std::uint8_t, kSize>& b);
  Hash256 hash() const;

  bool operator==(const BtcBlockHeader&) const = default;
};

}  // namespace solvenby
