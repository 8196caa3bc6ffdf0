/*
 * Pins down the shared layout of signed records with two made-up kinds. The caller's writer puts a
 * body between the version and network bytes and the signer's key; sign() covers all of these, and
 * write_record adds the signature. Reading goes in the same order, with the caller reading its own
 * body between read_header and read_seal.
 */
#include "wire/signed_record.h"

#include <gtest/gtest.h>

#include "common/hashes.h"

namespace solvenby {
namespace {

// The kinds differ in both tags and in the label, which is the text that read_header gives in its
// version error.
constexpr signed_record::Kind kA{"test/a/v1", "test/a-id/v1", "a version"};
constexpr signed_record::Kind kB{"test/b/v1", "test/b-id/v1", "b version"};

ed25519::SigningKey key_of(std::uint8_t fill) {
  const Bytes seed(32, fill);
  return *ed25519::SigningKey::from_seed(seed);
}

Bytes signed_bytes_of(const Hash256& signer) {
  return signed_record::signed_bytes(Network::testnet, signer, 0,
                                     [](codec::Writer& w) { codec::write_u64(w, 42); });
}

TEST(SignedRecord, LayoutAndRoundTrip) {
  const auto key = key_of(3);
  const Bytes sb = signed_bytes_of(key.public_key());
  ASSERT_EQ(sb.size(), 2u + 8 + 32);
  EXPECT_EQ(sb[0], 1);  // version
  EXPECT_EQ(sb[1], 2);  // testnet
  EXPECT_TRUE(std::equal(sb.end() - 32, sb.end(), key.public_key().bytes.begin()));

  const Ed25519Signature sig = signed_record::sign(kA, key, sb);
  codec::Writer w;
  signed_record::write_record(w, sb, sig);
  ASSERT_EQ(w.size(), sb.size() + 64);

  codec::Reader r(w.view());
  ASSERT_EQ(signed_record::read_header(r, kA), Network::testnet);
  // Reading the body is the caller's job: without this step read_seal would start 8 bytes too
  // early.
  ASSERT_TRUE(codec::read_u64(r));
  auto seal = signed_record::read_seal(r);
  ASSERT_TRUE(seal);
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(seal->signer, key.public_key());
  EXPECT_EQ(seal->signature, sig);
  // The id is a hash of the kind's id tag and the signed bytes, without the signature.
  EXPECT_EQ(signed_record::id(kA, sb), hashes::Sha256().update(kA.id_tag).update(sb).finish());
}

TEST(SignedRecord, SignatureHoldsOnlyForItsKindSignerAndBytes) {
  const auto key = key_of(3);
  const Bytes sb = signed_bytes_of(key.public_key());
  const Ed25519Signature sig = signed_record::sign(kA, key, sb);
  EXPECT_TRUE(signed_record::verify(kA, key.public_key(), sig, sb));
  // The tags keep one kind's signature and id from standing for another's.
  EXPECT_FALSE(signed_record::verify(kB, key.public_key(), sig, sb));
  EXPECT_NE(signed_record::id(kA, sb), signed_record::id(kB, sb));
  EXPECT_FALSE(signed_record::verify(kA, key_of(4).public_key(), sig, sb));
  // Goes through all 42 bytes, so version, network, body and signer are each shown to be covered
  // by the signature.
  for (std::size_t i = 0; i < sb.size(); ++i) {
    Bytes changed = sb;
    changed[i] ^= 0x01;
    EXPECT_FALSE(signed_record::verify(kA, key.public_key(), sig, changed)) << i;
  }
}

TEST(SignedRecord, HeaderAndSealErrors) {
  // In the row {1} the version is good and the network byte is missing, so the end of input is
  // reported.
  struct Case {
    Bytes bytes;
    DecodeError error;
  } cases[] = {
      {{}, DecodeError::unexpected_end()},         {{1}, DecodeError::unexpected_end()},
      {{0, 1}, DecodeError::invalid("b version")}, {{2, 1}, DecodeError::invalid("b version")},
      {{1, 0}, DecodeError::invalid("network")},   {{1, 4}, DecodeError::invalid("network")},
  };
  for (const Case& c : cases) {
    codec::Reader r(c.bytes);
    auto got = signed_record::read_header(r, kB);
    ASSERT_FALSE(got) << c.bytes.size();
    EXPECT_EQ(got.error(), c.error);
  }
  // A whole signer key, then one byte too few for the signature.
  const Bytes short_seal(32 + 63, 0);
  codec::Reader r(short_seal);
  auto seal = signed_record::read_seal(r);
  ASSERT_FALSE(seal);
  EXPECT_EQ(seal.error(), DecodeError::unexpected_end());
}

}  // namespace
}  // namespace solvenby
