/*
 * Checks relay identifiers, signed references, proof-of-work stamps and the relay record codecs
 * against fixed expected values. The constants form a chain: the owner key gives the mailbox
 * address, and that address with the relay key gives the relay ID, which the reference and stamp
 * tests use in turn. A mistake early in the chain can therefore fail several tests at once, and
 * RelayIds is the one that shows which link broke.
 */
#include "wire/relay_records.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "common/hex.h"

namespace solvenby {
namespace {

Hash256 h(const char* hex) {
  return *hashes::parse_hash_hex(hex);
}
Hash256 filled(std::uint8_t b) {
  Hash256 x;
  x.bytes.fill(b);
  return x;
}

// Expected values computed independently with Python's hashlib and PyNaCl:
// owner seed 00..1f, relay key 11..11, binding 22..22, envelope "hello relay".
const Hash256 kOwner = h("03a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc8664125531b8");
const Hash256 kMailbox = h("8298e48b51305c4abfcfbcd288d1b778739397443defb167e89d46a9c494f45f");
const Hash256 kRelayId = h("a57fe22c79c4f4d645183751301f9c3caa60a9e82e5e1e54a3b123c6b293760a");
const char* kSig =
    "8cd3d2749cd1b8adc4e086da96411d8cc32da644d5bd0e7c17f7d7145b5c7e12f0dba72878b495b19fb87fe3d4e635"
    "8d60996fa6df7648e85f1ed71866980803";

TEST(RelayIds, MatchIndependentComputation) {
  EXPECT_EQ(chat_relay::mailbox_address(kOwner), kMailbox);
  EXPECT_EQ(chat_relay::relay_id(filled(0x11), kMailbox), kRelayId);
  EXPECT_EQ(chat_relay::open_request_bytes(filled(0x11), filled(0x22), kOwner).size(), 119u);
}

TEST(RelayRefs, SignedReferenceIsGoodOnItsConnectionOnly) {
  // sodium_init returns 0 on first use, 1 if the library is already set up and -1 on failure, so
  // both non-negative results are accepted.
  ASSERT_EQ(sodium_init() >= 0, true);
  Bytes seed(32);
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(i);
  // libsodium's 64-byte Ed25519 secret key is the seed followed by the public key, so sign_ref can
  // fill in ref.key without being given pk.
  std::uint8_t pk[32], sk[64];
  crypto_sign_seed_keypair(pk, sk, seed.data());
  RelayRef ref = chat_relay::sign_ref(ByteView(sk, 64), filled(0x11), filled(0x22));
  EXPECT_EQ(ref.key, kOwner);
  EXPECT_EQ(hex::encode(ref.signature), kSig);  // Ed25519 is deterministic

  // Success yields the relay ID and not just a yes. It equals relay_id over the mailbox address of
  // the signing key, as computed in the test above.
  EXPECT_EQ(chat_relay::check_signed_ref(ref, filled(0x11), filled(0x22)), kRelayId);
  EXPECT_FALSE(chat_relay::check_signed_ref(ref, filled(0x11), filled(0x23)));  // other connection
  EXPECT_FALSE(chat_relay::check_signed_ref(ref, filled(0x12), filled(0x22)));  // other relay
  RelayRef tampered = ref;
  tampered.signature[5] ^= 1;
  EXPECT_FALSE(chat_relay::check_signed_ref(tampered, filled(0x11), filled(0x22)));
  // A public room reference carries an empty signature and is refused by the signature check, so
  // callers have to tell the two kinds apart with is_public_room.
  RelayRef room{filled(0x44), {}};
  EXPECT_TRUE(room.is_public_room());
  EXPECT_FALSE(chat_relay::check_signed_ref(room, filled(0x11), filled(0x22)));
}

TEST(RelayStamps, ZeroBitsAndMinting) {
  Bytes env = to_bytes("hello relay");
  struct Case {
    std::uint64_t nonce;
    unsigned bits;
  } cases[] = {{0, 0}, {1, 1}, {3, 4}};
  for (auto c : cases) EXPECT_EQ(chat_relay::stamp_bits(kRelayId, env, c.nonce), c.bits) << c.nonce;
  EXPECT_EQ(chat_relay::mint_stamp(kRelayId, env, 12), 4689u);
  // Nonce 0 is a real stamp when no bits are needed and must stay distinct from the empty result
  // for 25 bits.
  EXPECT_EQ(chat_relay::mint_stamp(kRelayId, env, 0), 0u);
  EXPECT_FALSE(chat_relay::mint_stamp(kRelayId, env, 25));

  Hash256 d{};
  // Two zero bytes give 16 bits and 0x1f = 00011111 adds 3, which makes 19.
  d.bytes[2] = 0x1f;
  EXPECT_EQ(chat_relay::leading_zero_bits(d), 19u);
  EXPECT_EQ(chat_relay::leading_zero_bits(Hash256{}), 256u);
}

// In these cases an envelope starting 01 00 needs two bits more than the difficulty, and the
// result stops at 24: 10 + 2 = 12, while 23 + 2 = 25 becomes 24. With UINT32_MAX the addition must
// not wrap round to a tiny requirement.
TEST(RelayStamps, RequiredBits) {
  struct Case {
    std::uint32_t difficulty;
    Bytes env;
    std::uint32_t need;
  } cases[] = {
      {10, {0x01}, 10},
      {10, {0x01, 0x01}, 10},
      {10, {0x01, 0x00}, 12},
      {23, {0x01, 0x00}, 24},
      {24, {0x01, 0x00}, 24},
      {30, {0x02}, 24},
      {UINT32_MAX, {0x01, 0x00, 0x05}, 24},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chat_relay::required_stamp_bits(c.difficulty, c.env), c.need) << c.difficulty;
}

TEST(RelayRecords, RoundTripsAndRefusals) {
  RelayGreeting g{filled(1), filled(2), 18, kMaxEnvelopeBytes, 604800};
  codec::Writer w;
  g.encode(w);
  EXPECT_EQ(w.size(), 77u);
  EXPECT_EQ(codec::decode_whole(w.view(), RelayGreeting::decode), g);
  Bytes short_g(w.bytes().begin(), w.bytes().end() - 1);
  EXPECT_EQ(codec::decode_whole(short_g, RelayGreeting::decode).error(),
            DecodeError::unexpected_end());

  RelayEnvelope e{filled(3), 7, 1700000000, Bytes(100, 0xaa)};
  codec::Writer we;
  e.encode(we);
  EXPECT_EQ(codec::decode_whole(we.view(), RelayEnvelope::decode), e);
  // Encoding accepts an envelope one byte over the maximum; the decoder is what refuses it.
  RelayEnvelope big{filled(3), 7, 1, Bytes(kMaxEnvelopeBytes + 1, 0)};
  codec::Writer wb;
  big.encode(wb);
  EXPECT_EQ(codec::decode_whole(wb.view(), RelayEnvelope::decode).error(),
            DecodeError::too_long(kMaxEnvelopeBytes + 1, kMaxEnvelopeBytes));

  RelayRef ref{filled(4), {}};
  ref.signature[0] = 9;
  codec::Writer wr;
  ref.encode(wr);
  // 32 bytes of key and 64 of signature, with no length prefix.
  EXPECT_EQ(wr.size(), 96u);
  EXPECT_EQ(codec::decode_whole(wr.view(), RelayRef::decode), ref);

  // 9 decodes to Refused, while the next value, 10, is an error and never becomes an unnamed
  // PostResult.
  Bytes nine{9}, ten{10};
  codec::Reader r9(nine), r10(ten);
  EXPECT_EQ(decode_post_result(r9), PostResult::Refused);
  EXPECT_EQ(decode_post_result(r10).error().message(), "invalid value: post result");
}

}  // namespace
}  // namespace solvenby
