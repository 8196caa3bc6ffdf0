#include "consensus/crypto/signatures.h"

#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include "consensus/crypto/secp_context.h"

namespace solvenby::signatures {

bool is_valid_compressed_key(const PublicKey& key) {
  if (key[0] != 0x02 && key[0] != 0x03) return false;
  secp256k1_pubkey pk;
  return secp256k1_ec_pubkey_parse(secp::context(), &pk, key.data(), key.size()) == 1;
}

bool verify_schnorr_xonly(ByteView xonly_key32, ByteView message, ByteView signature64) {
  if (xonly_key32.size() != 32 || signature64.size() != 64) return false;
  secp256k1_xonly_pubkey xonly;
  if (!secp256k1_xonly_pubkey_parse(secp::context(), &xonly, xonly_key32.data())) return false;
  return secp256k1_schnorrsig_verify(secp::context(), signature64.data(), message.data(),
                                     message.size(), &xonly) == 1;
}

SchnorrCheck verify_schnorr(const PublicKey& key, const Hash256& message,
                            const SchnorrSignature& signature) {
  if (key[0] != 0x02 && key[0] != 0x03) return SchnorrCheck::BadKey;
  // BIP-340 keys are the x coordinate alone: dropping the parity byte means
  // both encodings of one x verify the same signatures. Parsing the x
  // directly accepts exactly the keys a compressed parse would (x below the
  // field size and on the curve) and lifts the point once instead of twice.
  secp256k1_xonly_pubkey xonly;
  if (!secp256k1_xonly_pubkey_parse(secp::context(), &xonly, key.data() + 1))
    return SchnorrCheck::BadKey;
  if (!secp256k1_schnorrsig_verify(secp::context(), signature.data(), message.data(), 32, &xonly))
    return SchnorrCheck::BadSignature;
  return SchnorrCheck::Ok;
}

bool verify_ecdsa_compact(const PublicKey& key, const Hash256& message,
                          const std::array<std::uint8_t, 64>& signature) {
  if (key[0] != 0x02 && key[0] != 0x03) return false;
  secp256k1_pubkey pk;
  if (!secp256k1_ec_pubkey_parse(secp::context(), &pk, key.data(), key.size())) return false;
  secp256k1_ecdsa_signature sig;
  if (!secp256k1_ecdsa_signature_parse_compact(secp::context(), &sig, signature.data()))
    return false;
  // secp256k1_ecdsa_verify itself refuses a high-S signature; no
  // normalisation is done, so a malleated signature stays invalid.
  return secp256k1_ecdsa_verify(secp::context(), &sig, message.data(), &pk) == 1;
}

}  // namespace solvenby::signatures
