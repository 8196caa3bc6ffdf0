#include "consensus/crypto/bls.h"

#include <blst.h>
#include <sodium.h>

#include <cstring>

namespace solvenby::bls {
namespace {

const byte* dst_bytes(std::string_view dst) {
  return reinterpret_cast<const byte*>(dst.data());
}

// A key decoded and checked as key_is_valid describes.
bool load_key(const FinalityKey& key, blst_p1_affine& out) {
  if (blst_p1_uncompress(&out, key.data()) != BLST_SUCCESS) return false;
  return !blst_p1_affine_is_inf(&out) && blst_p1_affine_in_g1(&out);
}

// A signature decoded and checked as signature_is_valid describes.
bool load_signature(const BlsSignature& sig, blst_p2_affine& out) {
  if (blst_p2_uncompress(&out, sig.data()) != BLST_SUCCESS) return false;
  return !blst_p2_affine_is_inf(&out) && blst_p2_affine_in_g2(&out);
}

// A signature decoded, on the curve and not the identity; its subgroup check
// is left to core_verify, which makes it anyway.
bool load_signature_unchecked(const BlsSignature& sig, blst_p2_affine& out) {
  if (blst_p2_uncompress(&out, sig.data()) != BLST_SUCCESS) return false;
  return !blst_p2_affine_is_inf(&out);
}

// The pairing check. blst checks here that the key and the signature lie in
// their subgroups and refuses an identity key; it would skip an identity
// signature, which the loaders above refuse.
bool core_verify(const blst_p1_affine& key, const blst_p2_affine& sig, ByteView message,
                 std::string_view dst) {
  return blst_core_verify_pk_in_g1(&key, &sig, /*hash_or_encode=*/1, message.data(), message.size(),
                                   dst_bytes(dst), dst.size(), nullptr, 0) == BLST_SUCCESS;
}

bool sum_keys(std::span<const FinalityKey> keys, blst_p1_affine& out) {
  if (keys.empty()) return false;
  blst_p1 acc;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    blst_p1_affine k;
    if (!load_key(keys[i], k)) return false;
    if (i == 0) {
      blst_p1_from_affine(&acc, &k);
    } else {
      blst_p1_add_or_double_affine(&acc, &acc, &k);
    }
  }
  blst_p1_to_affine(&out, &acc);
  return true;
}

}  // namespace

std::optional<SecretKey> SecretKey::from_bytes(ByteView bytes32) {
  if (bytes32.size() != 32) return std::nullopt;
  blst_scalar s;
  blst_scalar_from_bendian(&s, bytes32.data());
  SecretKey k;
  std::memcpy(k.scalar_.data(), s.b, 32);
  bool ok = blst_sk_check(&s);
  sodium_memzero(&s, sizeof s);
  if (!ok) return std::nullopt;
  return k;
}

std::optional<SecretKey> SecretKey::from_seed(ByteView ikm) {
  if (ikm.size() < 32) return std::nullopt;
  blst_scalar s;
  blst_keygen(&s, ikm.data(), ikm.size(), nullptr, 0);
  SecretKey k;
  std::memcpy(k.scalar_.data(), s.b, 32);
  sodium_memzero(&s, sizeof s);
  return k;
}

SecretKey::~SecretKey() {
  sodium_memzero(scalar_.data(), scalar_.size());
}

std::array<std::uint8_t, 32> SecretKey::to_bytes() const {
  blst_scalar s;
  std::memcpy(s.b, scalar_.data(), 32);
  std::array<std::uint8_t, 32> out;
  blst_bendian_from_scalar(out.data(), &s);
  sodium_memzero(&s, sizeof s);
  return out;
}

FinalityKey SecretKey::public_key() const {
  blst_scalar s;
  std::memcpy(s.b, scalar_.data(), 32);
  blst_p1 pk;
  blst_sk_to_pk_in_g1(&pk, &s);
  sodium_memzero(&s, sizeof s);
  FinalityKey out;
  blst_p1_compress(out.data(), &pk);
  return out;
}

BlsSignature SecretKey::sign(ByteView message, std::string_view dst) const {
  blst_p2 h;
  blst_hash_to_g2(&h, message.data(), message.size(), dst_bytes(dst), dst.size(), nullptr, 0);
  blst_scalar s;
  std::memcpy(s.b, scalar_.data(), 32);
  blst_p2 sig;
  blst_sign_pk_in_g1(&sig, &h, &s);
  sodium_memzero(&s, sizeof s);
  BlsSignature out;
  blst_p2_compress(out.data(), &sig);
  return out;
}

BlsSignature SecretKey::prove_possession() const {
  FinalityKey pk = public_key();
  return sign(pk, kPopDst);
}

bool key_is_valid(const FinalityKey& key) {
  blst_p1_affine k;
  return load_key(key, k);
}

bool signature_is_valid(const BlsSignature& signature) {
  blst_p2_affine s;
  return load_signature(signature, s);
}

bool verify(const FinalityKey& key, ByteView message, const BlsSignature& signature,
            std::string_view dst) {
  blst_p1_affine k;
  if (blst_p1_uncompress(&k, key.data()) != BLST_SUCCESS || blst_p1_affine_is_inf(&k)) {
    return false;
  }
  blst_p2_affine s;
  if (!load_signature_unchecked(signature, s)) return false;
  return core_verify(k, s, message, dst);
}

std::optional<BlsSignature> aggregate(std::span<const BlsSignature> signatures) {
  if (signatures.empty()) return std::nullopt;
  blst_p2 acc;
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    blst_p2_affine s;
    if (!load_signature(signatures[i], s)) return std::nullopt;
    if (i == 0) {
      blst_p2_from_affine(&acc, &s);
    } else {
      blst_p2_add_or_double_affine(&acc, &acc, &s);
    }
  }
  BlsSignature out;
  blst_p2_compress(out.data(), &acc);
  return out;
}

std::optional<FinalityKey> aggregate_keys(std::span<const FinalityKey> keys) {
  blst_p1_affine sum;
  if (!sum_keys(keys, sum)) return std::nullopt;
  FinalityKey out;
  blst_p1_affine_compress(out.data(), &sum);
  return out;
}

bool aggregate_verify(std::span<const FinalityKey> keys, ByteView message,
                      const BlsSignature& signature, std::string_view dst) {
  if (keys.empty()) return false;
  blst_p2_affine s;
  if (!load_signature_unchecked(signature, s)) return false;
  // Each key is checked on its own: a sum in the subgroup says nothing of
  // its parts.
  blst_p1_affine sum;
  if (!sum_keys(keys, sum)) return false;
  // A sum that cancels to the identity cannot be verified against; blst
  // refuses it, which is the answer wanted.
  return core_verify(sum, s, message, dst);
}

bool verify_possession(const FinalityKey& key, const BlsSignature& proof) {
  return verify(key, key, proof, kPopDst);
}

}  // namespace solvenby::bls
