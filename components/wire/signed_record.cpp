/*
 * Holds what signed records have in common: a header of version and network, a tagged signature, a
 * tagged id, and a closing seal of signer and signature. A Kind supplies the tags and the version
 * field's name, so sign and verify must be given the same one.
 */
#include "wire/signed_record.h"

#include "common/hashes.h"

namespace solvenby::signed_record {

std::uint8_t network_byte(Network n) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(n) + 1);
}

void write_header(codec::Writer& w, Network n) {
  codec::write_u8(w, kVersion);
  codec::write_u8(w, network_byte(n));
}

Decoded<Network> read_header(codec::Reader& r, const Kind& kind) {
  if (SOLVENBY_TRY(codec::read_u8(r)) != kVersion)
    return fail(DecodeError::invalid(kind.version_field));
  const std::uint8_t net = SOLVENBY_TRY(codec::read_u8(r));
  // Undoes the plus one of network_byte; 0 and anything above 3 name no network.
  if (net < 1 || net > 3) return fail(DecodeError::invalid("network"));
  return static_cast<Network>(net - 1);
}

Ed25519Signature sign(const Kind& kind, const ed25519::SigningKey& key, ByteView signed_bytes) {
  return key.sign(kind.sign_tag, signed_bytes);
}

bool verify(const Kind& kind, const Hash256& signer, const Ed25519Signature& signature,
            ByteView signed_bytes) {
  return ed25519::verify_strict(signer, signature, kind.sign_tag, signed_bytes);
}

Hash256 id(const Kind& kind, ByteView signed_bytes) {
  hashes::Sha256 h;
  // Leaves the signature out, so the id is known before signing.
  h.update(kind.id_tag).update(signed_bytes);
  return h.finish();
}

void write_record(codec::Writer& w, ByteView signed_bytes, const Ed25519Signature& signature) {
  w.put(signed_bytes);
  codec::write_raw(w, signature);
}

Decoded<Seal> read_seal(codec::Reader& r) {
  Seal s;
  // The signer is read first because it ends the signed bytes, which write_record puts before the
  // signature.
  s.signer = SOLVENBY_TRY(Hash256::decode(r));
  s.signature = SOLVENBY_TRY(codec::read_array<64>(r));
  return s;
}

}  // namespace solvenby::signed_record
