// Header, proof and block ids.
#include "common/hashes.h"
#include "consensus/primitives/block.h"

namespace solvenby {

Hash256 BlockHeader::hash() const {
  auto bytes = encode();
  return hashes::sha256d(bytes);
}

Hash256 PowProof::hash() const {
  if (is_none()) {
    const std::uint8_t none = 0;
    return hashes::sha256(ByteView(&none, 1));
  }
  return hashes::sha256(encode());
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

Hash256 Block::id() const {
  // Below version 5 the proof is not part of the id; skip hashing it.
  if ((header.version & 0xFF) <= 4) return header.hash();
  return header.id_from_proof_hash(proof.hash());
}

Hash256 Block::id_from_parts(const HeaderWithProof& h) {
  if ((h.header.version & 0xFF) <= 4) return h.header.hash();
  return h.header.id_from_proof_hash(h.proof.hash());
}

}  // namespace solvenby
