// A BIP-340 test signer: the secret is SHA-256 of a one-byte label and a
// seed byte, so each test file gets its own fixed keys.
#pragma once

#include <gtest/gtest.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <array>

#include "common/hashes.h"
#include "consensus/crypto/signatures.h"

namespace solvenby::testing {

struct SchnorrSigner {
  std::array<std::uint8_t, 32> secret{};
  PublicKey pub{};

  static const secp256k1_context* ctx() {
    static secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    return c;
  }
  SchnorrSigner(std::uint8_t label, std::uint8_t seed) {
    const std::uint8_t s[2] = {label, seed};
    secret = hashes::sha256(ByteView(s, 2)).bytes;
    secp256k1_pubkey pk;
    EXPECT_TRUE(secp256k1_ec_pubkey_create(ctx(), &pk, secret.data()));
    std::size_t len = 33;
    secp256k1_ec_pubkey_serialize(ctx(), pub.data(), &len, &pk, SECP256K1_EC_COMPRESSED);
  }
  SchnorrSignature sign(const Hash256& msg) const {
    secp256k1_keypair kp;
    EXPECT_TRUE(secp256k1_keypair_create(ctx(), &kp, secret.data()));
    SchnorrSignature sig;
    EXPECT_TRUE(secp256k1_schnorrsig_sign32(ctx(), sig.data(), msg.data(), &kp, nullptr));
    return sig;
  }
};

}  // namespace solvenby::testing
