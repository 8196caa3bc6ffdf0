/*
 * Writes and reads the vote record and checks its signature. Encoding and decoding must keep the
 * same field order, and the signature is checked against a hash rebuilt from the current fields,
 * so changing a signed field afterwards makes the vote invalid.
 */
#include "consensus/stake/vote.h"

#include "common/hashes.h"
#include "consensus/crypto/signatures.h"

namespace solvenby {

void Vote::encode(codec::Writer& w) const {
  stake.encode(w);
  block_id.encode(w);
  codec::write_u8(w, approve ? 1 : 0);
  codec::write_u32(w, reserved);
  codec::write_raw(w, signature);
}

Decoded<Vote> Vote::decode(codec::Reader& r) {
  Vote v;
  v.stake = SOLVENBY_TRY(OutPoint::decode(r));
  v.block_id = SOLVENBY_TRY(Hash256::decode(r));
  v.approve = SOLVENBY_TRY(codec::read_flag(r, "vote must be 0 or 1"));
  v.reserved = SOLVENBY_TRY(codec::read_u32(r));
  v.signature = SOLVENBY_TRY(codec::read_array<64>(r));
  return v;
}

Hash256 Vote::sighash(std::uint32_t magic, const OutPoint& stake, const Hash256& block_id,
                      std::uint8_t flag, std::uint32_t reserved) {
  // Magic 4, outpoint 36, block id 32, flag 1 and reserved 4 make 77 bytes.
  codec::Writer w(77);
  codec::write_u32(w, magic);
  stake.encode(w);
  block_id.encode(w);
  codec::write_u8(w, flag);
  codec::write_u32(w, reserved);
  return hashes::tagged_hash("SLVB/vote/v2", w.view());
}

bool Vote::verify_signature(const PublicKey& voting_key, std::uint32_t magic) const {
  return signatures::verify_ecdsa_compact(voting_key, sighash(magic), signature);
}

}  // namespace solvenby
