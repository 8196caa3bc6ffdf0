/*
 * Writes, reads, measures and hashes a proof as one kind byte followed by that kind's payload: 0
 * for none, 1 for an AuxPow, 2 for a MoneroProof. The size must agree with what encode writes,
 * since the byte form is built with it. A header travels with its proof directly behind it, and
 * decoding reads them in that order.
 */
#include "consensus/pow/pow_proof.h"

#include "common/hashes.h"

namespace solvenby {

// ---- PowProof ----

void PowProof::encode(codec::Writer& w) const {
  codec::write_u8(w, tag());
  if (const AuxPow* a = aux_pow()) a->encode(w);
  if (const MoneroProof* m = monero()) m->encode(w);
}

Bytes PowProof::encode() const {
  return codec::encode_to_bytes(*this, encoded_size());
}

std::size_t PowProof::encoded_size() const {
  if (const AuxPow* a = aux_pow()) return 1 + a->encoded_size();
  // encoded_len already counts the kind byte, unlike AuxPow's encoded_size, so adding 1 here would
  // count it twice.
  if (const MoneroProof* m = monero()) return MoneroProof::encoded_len(*m);
  return 1;
}

Decoded<PowProof> PowProof::decode(codec::Reader& r) {
  // Taken before the kind byte is read, so that byte counts towards the cap below.
  const std::size_t start = r.position();
  std::uint8_t tag = SOLVENBY_TRY(codec::read_u8(r));
  PowProof p;
  switch (tag) {
    case 0:
      break;
    case 1:
      p.value = SOLVENBY_TRY(AuxPow::decode_codec(r));
      break;
    case 2:
      p.value = SOLVENBY_TRY(MoneroProof::decode(r));
      break;
    default:
      return fail(DecodeError::invalid("unsupported proof-of-work proof"));
  }
  // The payload decoders bound themselves; this is the container's own cap,
  // kept here so that it holds whatever a payload's limits become.
  const std::size_t consumed = r.position() - start;
  if (consumed > block_limits::kMaxProofBytes) {
    return fail(DecodeError::too_long(consumed, block_limits::kMaxProofBytes));
  }
  return p;
}

// ---- HeaderWithProof ----

void HeaderWithProof::encode(codec::Writer& w) const {
  header.encode(w);
  proof.encode(w);
}

Decoded<HeaderWithProof> HeaderWithProof::decode(codec::Reader& r) {
  HeaderWithProof h;
  h.header = SOLVENBY_TRY(BlockHeader::decode(r));
  h.proof = SOLVENBY_TRY(PowProof::decode(r));
  return h;
}

Hash256 PowProof::hash() const {
  if (is_none()) {
    // Having no proof still gives a fixed hash, that of the single kind byte 0.
    const std::uint8_t none = 0;
    return hashes::sha256(ByteView(&none, 1));
  }
  return hashes::sha256(encode());
}

}  // namespace solvenby
