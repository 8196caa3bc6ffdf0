/*
 * Checks the BLS wrapper against fixed vectors, curve constants and blst's own decoder. Secret
 * keys come from scalars or seeds; their public keys, signatures and possession proofs are then
 * fed back to the verifiers, first intact and then with one thing changed. Inputs that must be
 * refused include encodings with wrong flags, the point at infinity and points on the curve but
 * outside the prime-order subgroup. The aggregate tests rely on signers of one message summing to
 * one signature under one summed key.
 */
#include "consensus/crypto/bls.h"

#include <blst.h>
#include <gtest/gtest.h>

#include <vector>

#include "common/hex.h"

namespace solvenby {
namespace {

// Turns a hex literal into a fixed array. The caller passes valid hex of N bytes, since the
// decoded value is used directly.
template <std::size_t N>
std::array<std::uint8_t, N> A(std::string_view h) {
  std::array<std::uint8_t, N> out{};
  Bytes b = *hex::decode(h);
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

// A distinct, repeatable secret key for each n. The scalar is big-endian and its top byte 0x1f is
// below the order's 0x73, so from_bytes accepts it for every n, 0 included.
bls::SecretKey key(std::uint8_t n) {
  std::array<std::uint8_t, 32> b{};
  b[0] = 0x1f;
  b[31] = n;
  return *bls::SecretKey::from_bytes(b);
}

// x = 4 on y^2 = x^3 + 4: a curve point outside the r-subgroup.
const FinalityKey kG1OffSubgroup = A<48>(
    "8000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "04");
// x = u on the twist, likewise on the curve and outside the subgroup.
const BlsSignature kG2OffSubgroup = A<96>(
    "a000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0100"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0");

TEST(BlsKeys, SecretKeyBytesMustBeANonZeroScalarBelowTheOrder) {
  // Zero is refused because its public key would be the point at infinity.
  std::array<std::uint8_t, 32> zero{};
  EXPECT_FALSE(bls::SecretKey::from_bytes(zero));
  // r itself and all-ones are out of range.
  auto r = A<32>("73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001");
  EXPECT_FALSE(bls::SecretKey::from_bytes(r));
  std::array<std::uint8_t, 32> ones;
  ones.fill(0xff);
  EXPECT_FALSE(bls::SecretKey::from_bytes(ones));
  // The largest scalar in range. Getting the same bytes back shows that the value is kept as
  // given, not reduced or altered.
  auto r_minus_1 = A<32>("73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000000");
  auto k = bls::SecretKey::from_bytes(r_minus_1);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->to_bytes(), r_minus_1);
  // Length is checked apart from value: 31 bytes are refused both as a scalar and as a seed, while
  // 32 bytes of the same seed pattern are enough.
  EXPECT_FALSE(bls::SecretKey::from_bytes(Bytes(31, 1)));
  EXPECT_FALSE(bls::SecretKey::from_seed(Bytes(31, 7)));
  EXPECT_TRUE(bls::SecretKey::from_seed(Bytes(32, 7)));
}

// A public key is the scalar times the generator, so scalar 1 must give the generator itself. This
// pins the byte order too: read as little-endian, a 1 in the last byte would be 2^248 and give
// another point.
TEST(BlsKeys, TheGeneratorIsTheKeyOfOne) {
  std::array<std::uint8_t, 32> one{};
  one[31] = 1;
  EXPECT_EQ(hex::encode(bls::SecretKey::from_bytes(one)->public_key()),
            "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af0"
            "0adb22c6bb");
}

// Published sign vectors of the same ciphersuite (the Ethereum consensus
// test suite's BLS cases).
TEST(BlsSign, PublishedVectors) {
  // A null pk means that the public key is not compared for that case; its signature still is.
  struct Case {
    const char* sk;
    const char* msg;
    const char* pk;
    const char* sig;
  };
  const Case cases[] = {
      {"263dbd792f5b1be47ed85f8938c0f29586af0d3ac7b977f21c278fe1462040e3",
       "0000000000000000000000000000000000000000000000000000000000000000",
       "a491d1b0ecd9bb917989f0e74f0dea0422eac4a873e5e2644f368dffb9a6e20fd6e10c1b77654d067c0618f6e5a"
       "7f79a",
       "b6ed936746e01f8ecf281f020953fbf1f01debd5657c4a383940b020b26507f6076334f91e2366c96e9ab279fb5"
       "158090352ea1c5b0c9274504f4f0e7053af24802e51e4568d164fe986834f41e55c8e850ce1f98458c0cfc9ab38"
       "0b55285a55"},
      {"47b8192d77bf871b62e87859d653922725724a5c031afeabc60bcef5ff665138",
       "5656565656565656565656565656565656565656565656565656565656565656", nullptr,
       "af1390c3c47acdb37131a51216da683c509fce0e954328a59f93aebda7e4ff974ba208d9a4a2a2389f892a9d418"
       "d618418dd7f7a6bc7aa0da999a9d3a5b815bc085e14fd001f6a1948768a3f4afefc8b8240dda329f984cb345c63"
       "63272ba4fe"},
  };
  for (const Case& c : cases) {
    auto sk = bls::SecretKey::from_bytes(*hex::decode(c.sk));
    ASSERT_TRUE(sk);
    Bytes msg = *hex::decode(c.msg);
    if (c.pk) {
      EXPECT_EQ(hex::encode(sk->public_key()), c.pk);
    }
    EXPECT_EQ(hex::encode(sk->sign(msg)), c.sig);
    // Verifies under the derived key, so this also covers the case that lists no public key.
    EXPECT_TRUE(bls::verify(sk->public_key(), msg, A<96>(c.sig)));
  }
}

TEST(BlsKeys, KeyValidationRefusesEveryBadEncoding) {
  FinalityKey good = key(1).public_key();
  EXPECT_TRUE(bls::key_is_valid(good));

  FinalityKey infinity{};
  // The top three bits of a compressed point are flags: 0x80 compressed, 0x40 infinity, 0x20 the
  // sign of y. So 0xc0 followed by zeros is a well-formed infinity, which must be refused as a key
  // even though it decodes.
  infinity[0] = 0xc0;
  FinalityKey uncompressed_flag = good;
  // Clears only the compressed flag and leaves x as it was, so the refusal is due to the flag.
  uncompressed_flag[0] &= 0x7f;
  FinalityKey x_above_p{};
  x_above_p.fill(0xff);
  // Keeps the compressed flag and clears the infinity and sign flags. The remaining 381 bits are
  // all ones, so x is 2^381 - 1, above the field prime.
  x_above_p[0] = 0x9f;
  FinalityKey flipped = good;
  flipped[47] ^= 1;  // almost surely x with no point, else a different key

  EXPECT_FALSE(bls::key_is_valid(infinity));
  EXPECT_FALSE(bls::key_is_valid(uncompressed_flag));
  EXPECT_FALSE(bls::key_is_valid(x_above_p));
  EXPECT_FALSE(bls::key_is_valid(FinalityKey{}));

  // The off-subgroup point decodes as a curve point: only the subgroup check
  // refuses it.
  blst_p1_affine p;
  ASSERT_EQ(blst_p1_uncompress(&p, kG1OffSubgroup.data()), BLST_SUCCESS);
  EXPECT_FALSE(bls::key_is_valid(kG1OffSubgroup));

  blst_p2_affine q;
  // The same two steps in the signature group: blst's decode checks the curve equation, and the
  // wrapper has to add the subgroup check.
  ASSERT_EQ(blst_p2_uncompress(&q, kG2OffSubgroup.data()), BLST_SUCCESS);
  EXPECT_FALSE(bls::signature_is_valid(kG2OffSubgroup));
  BlsSignature sig_infinity{};
  sig_infinity[0] = 0xc0;
  EXPECT_FALSE(bls::signature_is_valid(sig_infinity));
  EXPECT_TRUE(bls::signature_is_valid(key(1).sign(as_bytes("m"))));
}

TEST(BlsSign, SignatureVerifiesOnlyForItsKeyMessageAndCiphersuite) {
  auto sk = key(2);
  FinalityKey pk = sk.public_key();
  Bytes msg(32, 0xab);
  BlsSignature sig = sk.sign(msg);
  EXPECT_TRUE(bls::verify(pk, msg, sig));
  EXPECT_EQ(sig, sk.sign(msg));  // deterministic

  Bytes other = msg;
  other[0] ^= 1;
  EXPECT_FALSE(bls::verify(pk, other, sig));
  EXPECT_FALSE(bls::verify(key(3).public_key(), msg, sig));
  // The ciphersuite is tried from both sides: a default signature checked under the possession
  // tag, then a signature made under that tag checked under the default.
  EXPECT_FALSE(bls::verify(pk, msg, sig, bls::kPopDst));
  EXPECT_FALSE(bls::verify(pk, msg, sk.sign(msg, bls::kPopDst)));

  BlsSignature tampered = sig;
  // Byte 95 holds the lowest bits of x, far from the flags in byte 0, so the encoding keeps its
  // form and only the point changes.
  tampered[95] ^= 1;
  EXPECT_FALSE(bls::verify(pk, msg, tampered));
  BlsSignature sig_infinity{};
  sig_infinity[0] = 0xc0;
  EXPECT_FALSE(bls::verify(pk, msg, sig_infinity));
  // verify has to refuse bad points by itself, whether they arrive as the signature or, in the
  // next check, as the key.
  EXPECT_FALSE(bls::verify(pk, msg, kG2OffSubgroup));
  EXPECT_FALSE(bls::verify(kG1OffSubgroup, msg, sig));
}

TEST(BlsAggregate, ThreeKeysOneMessage) {
  Bytes msg = to_bytes("finality");
  std::vector<FinalityKey> keys;
  std::vector<BlsSignature> sigs;
  // Signers 10, 11 and 12; key 13 is used below as the one that did not sign.
  for (std::uint8_t i = 10; i < 13; ++i) {
    keys.push_back(key(i).public_key());
    sigs.push_back(key(i).sign(msg));
  }
  auto agg = bls::aggregate(sigs);
  ASSERT_TRUE(agg);
  EXPECT_TRUE(bls::aggregate_verify(keys, msg, *agg));

  // Order of the keys does not matter; a missing or extra key does.
  std::vector<FinalityKey> reversed(keys.rbegin(), keys.rend());
  EXPECT_TRUE(bls::aggregate_verify(reversed, msg, *agg));
  EXPECT_FALSE(bls::aggregate_verify(std::span(keys).first(2), msg, *agg));
  std::vector<FinalityKey> extra = keys;
  extra.push_back(key(13).public_key());
  EXPECT_FALSE(bls::aggregate_verify(extra, msg, *agg));
  // No keys at all gives a plain false; an empty list never counts as agreement.
  EXPECT_FALSE(bls::aggregate_verify({}, msg, *agg));
  EXPECT_FALSE(bls::aggregate_verify(keys, to_bytes("other"), *agg));

  // One bad key spoils the list even when the others would verify.
  std::vector<FinalityKey> with_bad = keys;
  with_bad.push_back(kG1OffSubgroup);
  EXPECT_FALSE(bls::aggregate_verify(with_bad, msg, *agg));

  // Since all three signed the same message, the sum of their keys acts as one key, and the
  // ordinary single-key check accepts the aggregate under it.
  auto agg_key = bls::aggregate_keys(keys);
  ASSERT_TRUE(agg_key);
  EXPECT_TRUE(bls::verify(*agg_key, msg, *agg));
}

TEST(BlsAggregate, RefusesEmptyListsAndBadEntries) {
  EXPECT_FALSE(bls::aggregate({}));
  EXPECT_FALSE(bls::aggregate_keys({}));
  BlsSignature good = key(1).sign(as_bytes("x"));
  BlsSignature infinity{};
  infinity[0] = 0xc0;
  // Each bad entry stands beside a good one, so a refusal shows that one entry spoils the list.
  // Infinity matters most here: adding it would leave the sum unchanged, so only an explicit check
  // can notice it.
  for (const BlsSignature& bad : {infinity, kG2OffSubgroup, BlsSignature{}}) {
    std::vector<BlsSignature> list{good, bad};
    EXPECT_FALSE(bls::aggregate(list));
  }
  std::vector<BlsSignature> single{good};
  // The sum of one point is that point, and its compressed form is unique, so the bytes must
  // match.
  EXPECT_EQ(bls::aggregate(single), good);
}

TEST(BlsPossession, ProofBindsTheKeyAndItsCiphersuite) {
  auto sk = key(5);
  FinalityKey pk = sk.public_key();
  BlsSignature pop = sk.prove_possession();
  EXPECT_TRUE(bls::verify_possession(pk, pop));
  EXPECT_FALSE(bls::verify_possession(key(6).public_key(), pop));
  EXPECT_FALSE(bls::verify_possession(pk, key(6).prove_possession()));
  // A plain signature over the key bytes is not a proof.
  EXPECT_FALSE(bls::verify_possession(pk, sk.sign(pk)));
  BlsSignature tampered = pop;
  // Alters x only; the flags sit in byte 0 and stay as they were.
  tampered[10] ^= 0x40;
  EXPECT_FALSE(bls::verify_possession(pk, tampered));
}

}  // namespace
}  // namespace solvenby
