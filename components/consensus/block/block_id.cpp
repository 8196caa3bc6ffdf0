// Header, proof and block ids.
#include "common/hashes.h"
#include "consensus/block/block.h"

namespace solvenby {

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
