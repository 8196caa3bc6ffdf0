#include "consensus/primitives/block_header.h"

#include <cstring>

#include "common/hashes.h"

namespace solvenby {

// ---- BlockHeader ----

void BlockHeader::encode(codec::Writer& w) const {
  w.put(encode());
}

// Hashing a header is a hot path (every header of a sync, every nonce of a
// verifier), so the 217 bytes are laid out in place rather than through a
// growing Writer.
std::array<std::uint8_t, BlockHeader::kSize> BlockHeader::encode() const {
  std::array<std::uint8_t, kSize> out;
  std::uint8_t* p = out.data();
  codec::store_u32(p, version);
  p += 4;
  for (const Hash256* h : {&prev_id, &merkle_root, &filter_root, &stake_root, &reserved_root}) {
    std::memcpy(p, h->bytes.data(), 32);
    p += 32;
  }
  codec::store_u64(p, time);
  p += 8;
  codec::store_u32(p, bits);
  p += 4;
  *p++ = algo;
  codec::store_u64(p, nonce);
  p += 8;
  std::memcpy(p, extra.data(), extra.size());
  static_assert(4 + 5 * 32 + 8 + 4 + 1 + 8 + sizeof(extra) == kSize);
  return out;
}

Decoded<BlockHeader> BlockHeader::decode(codec::Reader& r) {
  if (r.remaining() < kSize) return fail(DecodeError::unexpected_end());
  BlockHeader h;
  h.version = SOLVENBY_TRY(codec::read_u32(r));
  h.prev_id = SOLVENBY_TRY(Hash256::decode(r));
  h.merkle_root = SOLVENBY_TRY(Hash256::decode(r));
  h.filter_root = SOLVENBY_TRY(Hash256::decode(r));
  h.stake_root = SOLVENBY_TRY(Hash256::decode(r));
  h.reserved_root = SOLVENBY_TRY(Hash256::decode(r));
  h.time = SOLVENBY_TRY(codec::read_u64(r));
  h.bits = SOLVENBY_TRY(codec::read_u32(r));
  h.algo = SOLVENBY_TRY(codec::read_u8(r));
  h.nonce = SOLVENBY_TRY(codec::read_u64(r));
  h.extra = SOLVENBY_TRY(codec::read_array<32>(r));
  return h;
}

// ---- HeaderWithProofHash ----

void HeaderWithProofHash::encode(codec::Writer& w) const {
  header.encode(w);
  proof_hash.encode(w);
}

Decoded<HeaderWithProofHash> HeaderWithProofHash::decode(codec::Reader& r) {
  HeaderWithProofHash h;
  h.header = SOLVENBY_TRY(BlockHeader::decode(r));
  h.proof_hash = SOLVENBY_TRY(Hash256::decode(r));
  return h;
}

// ---- ids ----

Hash256 BlockHeader::hash() const {
  auto bytes = encode();
  return hashes::sha256d(bytes);
}

Hash256 BlockHeader::id_from_proof_hash(const Hash256& proof_hash) const {
  Hash256 h = hash();
  // Only the low byte names the header format: 260 is a version 4, 261 a 5.
  if ((version & 0xFF) <= 4) return h;
  return hashes::tagged_hasher("SLVB/block-id/v1")
      .update(h.bytes)
      .update(proof_hash.bytes)
      .finish();
}

Hash256 BlockHeader::id_with_proof_hash(const HeaderWithProofHash& h) {
  return h.header.id_from_proof_hash(h.proof_hash);
}

}  // namespace solvenby
