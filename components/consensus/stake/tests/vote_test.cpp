/*
 * Checks the 137-byte form of a Vote, the hash its signature covers, and what verify_signature
 * refuses. A fixed test key signs a sample vote with libsecp256k1; each check then alters one
 * thing about the vote, the key or the network magic and expects a refusal. The signature cases
 * start from a copy of the valid vote, so they do not affect each other.
 */
#include "consensus/stake/vote.h"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/base/network_params.h"

namespace solvenby {
namespace {

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

const secp256k1_context* signing_ctx() {
  // Created on the first call and kept for the whole run, so all keys share it.
  static secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return c;
}

struct Key {
  // Derived from a fixed text, so each run uses the same key.
  std::array<std::uint8_t, 32> secret = hashes::sha256(as_bytes("vote key")).bytes;
  PublicKey pub() const {
    secp256k1_pubkey pk;
    EXPECT_TRUE(secp256k1_ec_pubkey_create(signing_ctx(), &pk, secret.data()));
    PublicKey out;
    std::size_t len = 33;
    secp256k1_ec_pubkey_serialize(signing_ctx(), out.data(), &len, &pk, SECP256K1_EC_COMPRESSED);
    return out;
  }
  std::array<std::uint8_t, 64> sign(const Hash256& h) const {
    secp256k1_ecdsa_signature sig;
    EXPECT_TRUE(
        secp256k1_ecdsa_sign(signing_ctx(), &sig, h.data(), secret.data(), nullptr, nullptr));
    std::array<std::uint8_t, 64> out;
    secp256k1_ecdsa_signature_serialize_compact(signing_ctx(), out.data(), &sig);
    return out;
  }
};

// n - s for the big-endian s in the second half of a compact signature.
std::array<std::uint8_t, 64> negate_s(std::array<std::uint8_t, 64> sig) {
  static const Bytes n =
      *hex::decode("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  int borrow = 0;
  // Subtracts byte by byte from the last, least significant one. If n has 0x41 there and s has
  // 0x42, d is -1, so 255 is stored and 1 is borrowed from the next byte. With s between 0 and n
  // no borrow is left over, and a second call gives s back.
  for (int i = 31; i >= 0; --i) {
    int d = n[i] - sig[32 + i] - borrow;
    borrow = d < 0;
    sig[32 + i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
  return sig;
}

Vote sample() {
  Vote v;
  v.stake = OutPoint{fill(0xab), 3};
  v.block_id = fill(0xcd);
  v.approve = true;
  return v;
}

TEST(VoteRecord, EncodingIs137BytesInFieldOrder) {
  Vote v = sample();
  v.reserved = 0x01020304;
  v.signature.fill(0x77);
  codec::Writer w;
  v.encode(w);
  // 32 + 4 bytes of outpoint, 32 of block id, 1 of vote, 4 of reserved and 64 of signature. The
  // vote byte is therefore at offset 68, and the integers are little-endian.
  ASSERT_EQ(w.size(), Vote::kEncodedSize);
  EXPECT_EQ(hex::encode(w.view()), fill(0xab).hex() + "03000000" + fill(0xcd).hex() + "01" +
                                       "04030201" + std::string(128, '7'));
  EXPECT_EQ(codec::decode_whole(w.view(), Vote::decode), v);

  Bytes b = w.take();
  b[68] = 2;
  auto bad = codec::decode_whole(b, Vote::decode);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid value: vote must be 0 or 1");
  // A valid 0 again, so that the shortened input below fails for its length and not for this byte.
  b[68] = 0;
  EXPECT_FALSE(codec::decode_whole(b, Vote::decode)->approve);
  b.pop_back();
  EXPECT_EQ(codec::decode_whole(b, Vote::decode).error().message(), "unexpected end of input");
}

TEST(VoteRecord, SighashMatchesIndependentComputation) {
  const std::uint32_t magic = NetworkParams::of(Network::mainnet).magic;
  EXPECT_EQ(magic, 0x4d564c53u);  // "SLVM"
  EXPECT_EQ(sample().sighash(magic).hex(),
            "7d583597387f8e4c59b6ad5f19a0ef066df44ee95e26cea2a433642cb4cf4388");
}

TEST(VoteRecord, SignatureChecks) {
  const Key key;
  const std::uint32_t magic = NetworkParams::of(Network::testnet).magic;
  Vote v = sample();
  v.signature = key.sign(v.sighash(magic));
  EXPECT_TRUE(v.verify_signature(key.pub(), magic));

  // High-S: the complement of a valid s does not verify; complementing it
  // back restores the signature.
  Vote high = v;
  high.signature = negate_s(v.signature);
  EXPECT_FALSE(high.verify_signature(key.pub(), magic));
  high.signature = negate_s(high.signature);
  EXPECT_TRUE(high.verify_signature(key.pub(), magic));

  // The magic goes into the signed hash, so a vote signed for one network does not count on
  // another.
  EXPECT_FALSE(v.verify_signature(key.pub(), NetworkParams::of(Network::mainnet).magic));
  Vote reject = v;
  reject.approve = false;
  EXPECT_FALSE(reject.verify_signature(key.pub(), magic));
  Vote reserved = v;
  // The reserved field is covered by the signature as well and cannot be altered afterwards.
  reserved.reserved = 1;
  EXPECT_FALSE(reserved.verify_signature(key.pub(), magic));

  PublicKey off_curve = key.pub();
  // The prefix and length are right, but no curve point has this x, so the key itself cannot be
  // parsed.
  ASSERT_TRUE(hex::decode_into("02eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34",
                               off_curve));
  EXPECT_FALSE(v.verify_signature(off_curve, magic));
  PublicKey bad_prefix = key.pub();
  // 0x04 marks an uncompressed key, which would take 65 bytes and not 33.
  bad_prefix[0] = 0x04;
  EXPECT_FALSE(v.verify_signature(bad_prefix, magic));

  Vote r_overflow = v;  // r = n is not below the order
  auto n = *hex::decode("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  // Only the first half, r, is replaced; s stays valid.
  std::copy(n.begin(), n.end(), r_overflow.signature.begin());
  EXPECT_FALSE(r_overflow.verify_signature(key.pub(), magic));
  Vote zero = v;
  zero.signature.fill(0);
  EXPECT_FALSE(zero.verify_signature(key.pub(), magic));
}

}  // namespace
}  // namespace solvenby
