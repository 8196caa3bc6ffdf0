/*
 * Converts a block header between its fields and its 80-byte form, and hashes that form. serialize
 * and from_bytes use the same offsets (previous hash at 4, merkle root at 36, then time, bits and
 * nonce from 68), so the two must change together. hash serializes again on each call; nothing is
 * cached.
 */
#include "btc_sync/headers/block_header.h"

#include <algorithm>

#include "common/hashes.h"

namespace solvenby {

std::array<std::uint8_t, BtcBlockHeader::kSize> BtcBlockHeader::serialize() const {
  std::array<std::uint8_t, kSize> b;
  codec::store_u32(b.data(), static_cast<std::uint32_t>(version));
  std::copy(prev_hash.bytes.begin(), prev_hash.bytes.end(), b.begin() + 4);
  std::copy(merkle_root.bytes.begin(), merkle_root.bytes.end(), b.begin() + 36);
  codec::store_u32(b.data() + 68, time);
  codec::store_u32(b.data() + 72, bits);
  codec::store_u32(b.data() + 76, nonce);
  return b;
}

namespace {
// Widening each byte before its shift keeps the top byte out of a signed int's sign bit; 01 02 00
// 00 reads as 513.
std::uint32_t load_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
}  // namespace

BtcBlockHeader BtcBlockHeader::from_bytes(const std::array<std::uint8_t, kSize>& b) {
  BtcBlockHeader h;
  h.version = static_cast<std::int32_t>(load_u32(b.data()));
  std::copy_n(b.begin() + 4, 32, h.prev_hash.bytes.begin());
  std::copy_n(b.begin() + 36, 32, h.merkle_root.bytes.begin());
  h.time = load_u32(b.data() + 68);
  h.bits = load_u32(b.data() + 72);
  h.nonce = load_u32(b.data() + 76);
  return h;
}

Decoded<BtcBlockHeader> BtcBlockHeader::read(codec::Reader& r) {
  const auto raw = SOLVENBY_TRY(codec::read_array<kSize>(r));
  return from_bytes(raw);
}

Hash256 BtcBlockHeader::hash() const {
  const auto b = serialize();
  return hashes::sha256d(b);
}

}  // namespace solvenby
