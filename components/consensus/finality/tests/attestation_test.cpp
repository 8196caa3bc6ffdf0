/*
 * Pins the byte layout of the finality records, the digests that votes sign, and the results of
 * the BLS and bitfield helpers. The encoding tests share sample builders whose values are mirrored
 * in hand-written hex, so encoder and decoder are held to fixed bytes and not only to one another.
 * decode_all and encode are the common way in and out of the codec, and the truncation and cap
 * tests feed damaged input through decode_all. The message and verification tests reuse
 * sample_data as the vote, the latter with keys made from fixed seeds so that runs repeat.
 */
#include "consensus/finality/attestation.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "consensus/finality/evidence.h"
#include "consensus/testing/alloc_probe.h"

namespace solvenby {
namespace {

Bytes H(std::string_view s) {
  // The input must be valid hex, as the result is dereferenced without a check.
  return *hex::decode(s);
}
Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}
template <std::size_t N>
std::array<std::uint8_t, N> filled(std::uint8_t b) {
  std::array<std::uint8_t, N> a;
  a.fill(b);
  return a;
}

// The records below and their bytes were laid out independently with
// Python's struct and hashlib.
AttestationData sample_data() {
  // The eight slot bytes all differ, so a wrong byte order shows up in the hex; distinct epochs
  // and fill bytes do the same for a swapped source and target.
  return AttestationData{0x0102030405060708, 3, fill(0x11), 4, fill(0x22)};
}
// Integers are little-endian, so slot 0x0102030405060708 starts with 08. The whole record is 8 + 8
// + 32 + 8 + 32 = 88 bytes.
constexpr const char* kDataHex =
    "0807060504030201"
    "0300000000000000"
    "1111111111111111111111111111111111111111111111111111111111111111"
    "0400000000000000"
    "2222222222222222222222222222222222222222222222222222222222222222";

Attestation sample_attestation() {
  return Attestation{5, sample_data(), H("0101"), filled<96>(0x33)};
}

// The votes carry one and two keys, so the two key counts can't be mixed up unnoticed. The fill
// bytes only exercise the layout; no test here verifies them.
Evidence sample_evidence() {
  Evidence e;
  e.vote1 = IndexedVote{{filled<48>(0xa1)}, sample_data(), filled<96>(0x44)};
  AttestationData d2 = sample_data();
  d2.slot += 1;
  e.vote2 = IndexedVote{{filled<48>(0xa1), filled<48>(0xa2)}, d2, filled<96>(0x45)};
  e.proofs = {InlineProof{filled<48>(0xa1), filled<96>(0x55)}};
  return e;
}

std::string rep(std::string_view two, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += two;
  return s;
}

// Has to change together with sample_evidence. Counts are little-endian u32 values, so two keys
// read 02000000, and d2[1] is the low hex digit of the first slot byte, which turns 08 into 09.
std::string evidence_hex() {
  std::string d2 = kDataHex;
  d2[1] = '9';  // slot 0x...09
  return "01000000" + rep("a1", 48) + kDataHex + rep("44", 96) + "02000000" + rep("a1", 48) +
         rep("a2", 48) + d2 + rep("45", 96) + "01000000" + rep("a1", 48) + rep("55", 96);
}

// Succeeds only when T::decode consumes the whole input; leftover bytes come back as
// trailing_bytes.
template <class T>
Decoded<T> decode_all(ByteView b) {
  return codec::decode_whole(b, [](codec::Reader& r) { return T::decode(r); });
}

template <class T>
Bytes encode(const T& v) {
  codec::Writer w;
  v.encode(w);
  return w.take();
}

TEST(FinalityEncoding, RecordsMatchTheirLayoutAndRoundTrip) {
  EXPECT_EQ(hex::encode(sample_data().encode()), kDataHex);
  EXPECT_EQ(sample_data().encode().size(), AttestationData::kSize);
  // Committee index, vote data, bitfield length in bytes, bits, signature: 4 + 88 + 4 + 2 + 96 =
  // 194 bytes.
  std::string att = std::string("05000000") + kDataHex + "02000000" + "0101" + rep("33", 96);
  EXPECT_EQ(hex::encode(sample_attestation().encode()), att);
  EXPECT_EQ(hex::encode(sample_evidence().encode()), evidence_hex());

  EXPECT_EQ(decode_all<AttestationData>(H(kDataHex)), sample_data());
  EXPECT_EQ(decode_all<Attestation>(H(att)), sample_attestation());
  EXPECT_EQ(decode_all<Evidence>(H(evidence_hex())), sample_evidence());
  // And back to the same bytes.
  EXPECT_EQ(hex::encode(decode_all<Attestation>(H(att))->encode()), att);
  EXPECT_EQ(hex::encode(decode_all<Evidence>(H(evidence_hex()))->encode()), evidence_hex());

  InlineProof p{filled<48>(1), filled<96>(2)};
  EXPECT_EQ(encode(p).size(), InlineProof::kSize);
  EXPECT_EQ(decode_all<InlineProof>(encode(p)), p);
  // A vote without keys still decodes: the lower limit of one key belongs to check_attestations,
  // not to the codec.
  IndexedVote empty_vote{{}, sample_data(), filled<96>(3)};
  EXPECT_EQ(decode_all<IndexedVote>(encode(empty_vote)), empty_vote);
}

TEST(FinalityEncoding, EveryTruncationEndsEarlyAndExtraBytesAreRefused) {
  Bytes att = sample_attestation().encode();
  Bytes ev = sample_evidence().encode();
  // Stops one short of the full size, which would decode. A cut inside a count, a list or a fixed
  // field must give the same error, and so must empty input.
  for (std::size_t n = 0; n < att.size(); ++n) {
    auto d = decode_all<Attestation>(ByteView(att).first(n));
    ASSERT_FALSE(d) << n;
    EXPECT_EQ(d.error(), DecodeError::unexpected_end()) << n;
  }
  for (std::size_t n = 0; n < ev.size(); ++n) {
    auto d = decode_all<Evidence>(ByteView(ev).first(n));
    ASSERT_FALSE(d) << n;
    EXPECT_EQ(d.error(), DecodeError::unexpected_end()) << n;
  }
  // Appended only now, because the loop above needs the exact encoding.
  att.push_back(0);
  EXPECT_EQ(decode_all<Attestation>(att).error(), DecodeError::trailing_bytes());
}

// Each case declares a count or length at or above its cap over an input
// that holds almost nothing: the cap must be refused before anything is
// read, and no allocation may grow with the declared size.
TEST(FinalityEncoding, CapsAreRefusedBeforeAllocating) {
  auto att_with_bits_len = [](std::uint32_t n) {
    codec::Writer w;
    codec::write_u32(w, 0);
    sample_data().encode(w);
    codec::write_u32(w, n);
    return w.take();
  };
  auto vote_with_keys = [](std::uint32_t n) {
    codec::Writer w;
    codec::write_u32(w, n);
    return w.take();
  };
  // With no proofs the encoding ends in a four-byte zero count; replacing that count with n leaves
  // a well-formed evidence whose last list is announced but absent.
  auto evidence_with_proofs = [](std::uint32_t n) {
    Evidence e = sample_evidence();
    e.proofs.clear();
    Bytes b = e.encode();
    b.resize(b.size() - 4);
    codec::Writer w;
    w.put(b);
    codec::write_u32(w, n);
    return w.take();
  };

  // The two flags pick the decoder: is_evidence is tested first, and with both false the input
  // goes to Attestation.
  struct Case {
    const char* name;
    Bytes input;
    DecodeError want;
    bool is_evidence;
    bool is_vote;
  };
  // The caps are inclusive: 64 keys get past the length check and then run out of input, while 65
  // are refused as too_long, which carries the declared count and the cap.
  const Case cases[] = {
      {"bits over cap", att_with_bits_len(1000001), DecodeError::too_long(1000001, 1000000), false,
       false},
      {"bits at cap, input short", att_with_bits_len(1000000), DecodeError::unexpected_end(), false,
       false},
      {"keys over cap", vote_with_keys(65), DecodeError::too_long(65, 64), false, true},
      {"keys at cap, input short", vote_with_keys(64), DecodeError::unexpected_end(), false, true},
      {"huge key count", vote_with_keys(0xffffffff), DecodeError::too_long(0xffffffff, 64), false,
       true},
      {"proofs over cap", evidence_with_proofs(129), DecodeError::too_long(129, 128), true, false},
      {"proofs at cap, input short", evidence_with_proofs(128), DecodeError::unexpected_end(), true,
       false},
  };
  for (const Case& c : cases) {
    // Opened per case, after the inputs were built, so that building them isn't measured.
    alloc_probe::Scope probe;
    DecodeError got;
    if (c.is_evidence) {
      got = decode_all<Evidence>(c.input).error();
    } else if (c.is_vote) {
      got = decode_all<IndexedVote>(c.input).error();
    } else {
      got = decode_all<Attestation>(c.input).error();
    }
    EXPECT_EQ(got, c.want) << c.name;
    // Reserving the declared million bytes of bits, or 128 proofs of 144 bytes (18432), would
    // break this bound.
    EXPECT_LT(probe.max(), 4096u) << c.name;
  }
}

TEST(FinalityMessage, HashesTheDomainAndTheMessage) {
  const NetworkParams& p = NetworkParams::of(Network::testnet);
  Hash256 genesis = fill(0x99);
  // Fixed digests notice a change of tag or field order that signing and verifying with the same
  // code would not.
  EXPECT_EQ(ffg::vote_message(p, genesis, sample_data()).hex(),
            "3cea3047c27a9d852c73290eaa4669533b07f353ca0e1619188d4f073acdd486");
  EXPECT_EQ(ffg::message_hash(p, genesis, "deposit", as_bytes("abc")).hex(),
            "961a1f4915852c6f0ffd78e2c15dfbab091ccefa4e5d10344c74944acb00d07a");
  // Another network or another genesis signs a different message.
  EXPECT_NE(ffg::vote_message(NetworkParams::of(Network::mainnet), genesis, sample_data()),
            ffg::vote_message(p, genesis, sample_data()));
  EXPECT_NE(ffg::vote_message(p, fill(0x98), sample_data()),
            ffg::vote_message(p, genesis, sample_data()));
}

TEST(FinalityVerify, SingleAndAggregateOverTheVoteMessage) {
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  Hash256 msg = ffg::vote_message(p, fill(0x01), sample_data());
  std::vector<bls::SecretKey> sks;
  std::vector<FinalityKey> keys;
  std::vector<BlsSignature> sigs;
  // All four sign the same message, since verify_aggregate takes one message for the whole key
  // list.
  for (std::uint8_t i = 1; i <= 4; ++i) {
    sks.push_back(*bls::SecretKey::from_seed(Bytes(32, i)));
    keys.push_back(sks.back().public_key());
    sigs.push_back(sks.back().sign(msg.view()));
  }
  EXPECT_TRUE(ffg::verify_single(keys[0], msg, sigs[0]));
  Hash256 other = msg;
  other.bytes[31] ^= 1;
  EXPECT_FALSE(ffg::verify_single(keys[0], other, sigs[0]));
  EXPECT_FALSE(ffg::verify_single(keys[1], msg, sigs[0]));
  // The POP ciphersuite is not the signing one.
  EXPECT_FALSE(ffg::verify_single(keys[0], msg, sks[0].sign(msg.view(), bls::kPopDst)));

  auto agg = ffg::aggregate_signatures(sigs);
  ASSERT_TRUE(agg);
  EXPECT_TRUE(ffg::verify_aggregate(keys, msg, *agg));
  EXPECT_FALSE(ffg::verify_aggregate(keys, other, *agg));
  // An empty key list must fail even next to a signature that is valid for some key.
  EXPECT_FALSE(ffg::verify_aggregate({}, msg, *agg));
  EXPECT_FALSE(ffg::verify_aggregate({}, msg, sigs[0]));
  BlsSignature tampered = *agg;
  tampered[50] ^= 0x10;
  EXPECT_FALSE(ffg::verify_aggregate(keys, msg, tampered));
  // Key 0 listed twice isn't covered by its single signature. Below, one bad key spoils a list
  // whose first key would verify alone.
  std::vector<FinalityKey> dup{keys[0], keys[0]};
  EXPECT_FALSE(ffg::verify_aggregate(dup, msg, sigs[0]));
  FinalityKey bad_key{};
  std::vector<FinalityKey> with_bad{keys[0], bad_key};
  EXPECT_FALSE(ffg::verify_aggregate(with_bad, msg, sigs[0]));
}

TEST(FinalityBits, BitsFromIndices) {
  // Index i sets bit i % 8 of byte i / 8, lowest bit first: 0 gives 01 in the first byte and 8
  // gives 01 in the second. Nine members need two bytes.
  std::uint32_t pos[] = {0, 8};
  EXPECT_EQ(ffg::bits_from_indices(9, pos), H("0101"));
  // Order and repeats don't matter: 7 and 3 give 0x80 | 0x08 = 0x88, and 16 sets the lowest bit of
  // the third byte.
  std::uint32_t mixed[] = {7, 3, 3, 16};
  EXPECT_EQ(ffg::bits_from_indices(17, mixed), H("880001"));
  EXPECT_EQ(ffg::bits_from_indices(0, {}), Bytes{});
  EXPECT_EQ(ffg::bits_from_indices(8, {}), H("00"));
  // Indices run from 0 to count - 1, so index 9 of nine members yields no result.
  std::uint32_t over[] = {9};
  EXPECT_FALSE(ffg::bits_from_indices(9, over));
}

}  // namespace
}  // namespace solvenby
