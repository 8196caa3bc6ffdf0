// CLSAG signatures and Bulletproofs+ range proofs: what is signed or proved
// checks, and one changed byte anywhere, a wrong secret or a foreign key
// image is refused. The chain's own acceptance of both is the payment
// interop test's; these catch faults in the algebra without a daemon.
#include <gtest/gtest.h>

#include <cstring>

#include "xmr_tx/bulletproof_plus.h"
#include "xmr_tx/clsag.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_scan.h"
#include "xmr_tx/testing/seeded_random.h"

namespace solvenby::xmr_tx {
namespace {

using testing::SeededRandom;
using namespace group;

// Copies the 32 key bytes through a view into a Secret, the form in which clsag_sign and key_image
// take private scalars here.
Secret secret_of(const Key32& k) { return Secret(ByteView(k)); }

// A ring of n members whose member `real` is ours: key p*G and commitment
// (z + pseudo_mask)*G + amount*H against a pseudo-output of pseudo_mask*G
// + amount*H.
struct RingFixture {
  std::vector<RingMember> ring;
  // z is the blinding difference between the real commitment and the pseudo-output: the amount*H
  // parts cancel, so commitment - pseudo = z*G.
  Key32 p{}, z{}, pseudo{}, image{}, message{};
  std::size_t real = 0;

  // Fills all n places with random points first, then overwrites the place real_at, so real_at
  // must be below n. The draws come in a fixed order (two per member, then p, z and the pseudo
  // mask), so one seed gives one fixture; reordering them changes all the values after that point.
  RingFixture(std::size_t n, std::size_t real_at, std::uint64_t seed) : real(real_at) {
    SeededRandom rng(seed);
    Ops ops;
    for (std::size_t i = 0; i < n; ++i) {
      ring.push_back({ops.mul_base(*random_scalar(rng)), ops.mul_base(*random_scalar(rng))});
    }
    p = *random_scalar(rng);
    z = *random_scalar(rng);
    const Key32 pseudo_mask = *random_scalar(rng);
    const Key32 amount_h = ops.mul(sc_of(123456789), commitment_base());
    pseudo = ops.add(ops.mul_base(pseudo_mask), amount_h);
    ring[real].key = ops.mul_base(p);
    ring[real].commitment = ops.add(ops.mul_base(sc_add(z, pseudo_mask)), amount_h);
    // Must follow the assignment of ring[real].key, since the image is computed from that public
    // key as well as from p.
    image = *key_image(secret_of(p), ring[real].key);
    // Hashing the pseudo-output gives a message that differs from fixture to fixture without
    // another draw.
    message = hash_to_scalar(ByteView(pseudo));
  }
  Result<Clsag, std::string> sign(const RandomSource& rng) const {
    return clsag_sign(message, ring, pseudo, real, secret_of(p), secret_of(z), rng);
  }
};

TEST(Clsag, SignaturesCheckAtEveryPlaceOfTheRealMember) {
  struct Case {
    std::size_t n, real;
  };
  // The ring of one has no decoys; the others put the real member first, in the middle and last,
  // where the walk round the ring wraps differently.
  for (const Case c : {Case{1, 0}, Case{2, 0}, Case{2, 1}, Case{16, 0}, Case{16, 7}, Case{16, 15}}) {
    SCOPED_TRACE(::testing::Message() << "ring " << c.n << " real " << c.real);
    RingFixture f(c.n, c.real, 10 + c.n + c.real);
    SeededRandom rng(1);
    auto sig = f.sign(rng);
    // Stops the whole test on a failure, before sig is dereferenced below.
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->s.size(), c.n);
    EXPECT_TRUE(clsag_verify(f.message, f.ring, f.pseudo, f.image, *sig));
  }
}

TEST(Clsag, AChangedByteOrAnotherStatementIsRefused) {
  RingFixture f(16, 5, 3);
  SeededRandom rng(2);
  const Clsag sig = *f.sign(rng);
  // Every byte of every response, of c1 and of D.
  for (std::size_t k = 0; k < sig.s.size() + 2; ++k) {
    // The step of 31 makes b take just 0 and 31, the first and last byte of each field.
    for (std::size_t b = 0; b < 32; b += 31) {
      Clsag bad = sig;
      // With 16 responses, k = 0 to 15 picks a response, 16 picks c1 and 17 picks D.
      Key32& field = k < sig.s.size() ? bad.s[k] : k == sig.s.size() ? bad.c1 : bad.d;
      field[b] ^= 0x01;
      EXPECT_FALSE(clsag_verify(f.message, f.ring, f.pseudo, f.image, bad)) << "field " << k << " byte " << b;
    }
  }
  Key32 other_message = f.message;
  other_message[0] ^= 1;
  EXPECT_FALSE(clsag_verify(other_message, f.ring, f.pseudo, f.image, sig));
  // Same shape under another seed, so its image and pseudo-output are well-formed points that
  // merely belong to other secrets.
  RingFixture g(16, 5, 4);
  EXPECT_FALSE(clsag_verify(f.message, f.ring, f.pseudo, g.image, sig)) << "another key image";
  EXPECT_FALSE(clsag_verify(f.message, f.ring, g.pseudo, f.image, sig)) << "another pseudo-output";
  auto swapped = f.ring;
  // Places 0 and 1 are both decoys, as the real member sits at 5, so this shows that the order of
  // the ring is itself bound by the signature.
  std::swap(swapped[0], swapped[1]);
  EXPECT_FALSE(clsag_verify(f.message, swapped, f.pseudo, f.image, sig)) << "members reordered";
  EXPECT_FALSE(clsag_verify(f.message, f.ring, f.pseudo, identity(), sig)) << "identity key image";
}

TEST(Clsag, WrongSecretsGiveNoSignature) {
  RingFixture f(4, 2, 5);
  SeededRandom rng(6);
  // Adding one keeps the value a proper scalar, so the refusal must come from its not matching the
  // ring, not from its encoding.
  Key32 wrong = sc_add(f.p, sc_one());
  EXPECT_FALSE(clsag_sign(f.message, f.ring, f.pseudo, f.real, secret_of(wrong), secret_of(f.z), rng));
  wrong = sc_add(f.z, sc_one());
  EXPECT_FALSE(clsag_sign(f.message, f.ring, f.pseudo, f.real, secret_of(f.p), secret_of(wrong), rng));
  // Index 4 is one past the end of a ring of four.
  EXPECT_FALSE(clsag_sign(f.message, f.ring, f.pseudo, 4, secret_of(f.p), secret_of(f.z), rng));
  EXPECT_FALSE(clsag_sign(f.message, f.ring, f.pseudo, 1, secret_of(f.p), secret_of(f.z), rng))
      << "the secret of another member";
  Key32 not_scalar{};
  // 32 bytes of 0xff lie far above the group order, which is just over 2^252, so this is no
  // reduced scalar.
  not_scalar.fill(0xff);
  EXPECT_FALSE(clsag_sign(f.message, f.ring, f.pseudo, f.real, secret_of(not_scalar), secret_of(f.z), rng));
  SeededRandom broken(7, 0);
  auto r = f.sign(broken);
  ASSERT_FALSE(r);
  // Compares the exact text, so rewording the error in the signer breaks this test.
  EXPECT_EQ(r.error(), "the random source failed");
}

TEST(Clsag, AFixedRandomSourceGivesTheSameSignature) {
  RingFixture f(16, 9, 8);
  // a and b share a seed and c does not: equal output from a and b requires that the signer draw
  // no randomness from elsewhere.
  SeededRandom a(42), b(42), c(43);
  const Clsag x = *f.sign(a), y = *f.sign(b), z = *f.sign(c);
  EXPECT_EQ(x, y);
  EXPECT_NE(x, z);
}

// Packs n random scalars end to end, mask j at byte 32*j, the layout bulletproof_plus_prove takes.
Secret masks_of(std::size_t n, std::uint64_t seed) {
  SeededRandom rng(seed);
  Secret m(32 * n);
  for (std::size_t j = 0; j < n; ++j) {
    const Key32 k = *random_scalar(rng);
    std::memcpy(m.data() + 32 * j, k.data(), 32);
  }
  return m;
}

TEST(BulletproofPlus, ProofsOfOneToSixteenAmountsCheck) {
  // Zero and 2^64 - 1 are the two ends of the provable range, and sixteen is the largest count.
  const std::vector<std::vector<std::uint64_t>> cases = {
      {0},
      {1'000'000'000'000ull, 42},
      {~std::uint64_t{0}, 0, 1},  // padded to four
      std::vector<std::uint64_t>(16, 7),
  };
  for (const auto& amounts : cases) {
    SCOPED_TRACE(amounts.size());
    const Secret masks = masks_of(amounts.size(), amounts.size());
    SeededRandom rng(9);
    auto proof = bulletproof_plus_prove(amounts, masks, rng);
    ASSERT_TRUE(proof) << proof.error();
    // Each round halves a vector of 64*m entries, so one amount needs 6 rounds. Three amounts pad
    // to m = 4 and need 8; sixteen need 10.
    std::size_t m = 1, rounds = 6;
    while (m < amounts.size()) m *= 2, ++rounds;
    EXPECT_EQ(proof->l.size(), rounds);
    EXPECT_EQ(proof->r.size(), rounds);
    EXPECT_TRUE(bulletproof_plus_verify(*proof));
    // Each V is the commitment to its amount, divided by 8.
    Ops ops;
    for (std::size_t j = 0; j < amounts.size(); ++j) {
      Key32 g;
      std::memcpy(g.data(), masks.data() + 32 * j, 32);
      const Key32 c = ops.add(ops.mul_base(g), ops.mul(sc_of(amounts[j]), commitment_base()));
      EXPECT_EQ(ops.mul(sc_of(8), proof->v[j]), c) << j;
    }
  }
}

TEST(BulletproofPlus, AChangedFieldIsRefused) {
  const Secret masks = masks_of(2, 11);
  SeededRandom rng(12);
  const BulletproofPlus proof = *bulletproof_plus_prove({5, 6}, masks, rng);
  // Member pointers let one loop alter each single-valued field; L, R and V are vectors and are
  // handled below.
  std::vector<Key32 BulletproofPlus::*> fields = {&BulletproofPlus::a,  &BulletproofPlus::a1, &BulletproofPlus::b,
                                                   &BulletproofPlus::r1, &BulletproofPlus::s1, &BulletproofPlus::d1};
  for (std::size_t k = 0; k < fields.size(); ++k) {
    BulletproofPlus bad = proof;
    (bad.*fields[k])[3] ^= 0x10;
    EXPECT_FALSE(bulletproof_plus_verify(bad)) << "field " << k;
  }
  for (std::size_t i = 0; i < proof.l.size(); ++i) {
    BulletproofPlus bad = proof;
    bad.l[i][0] ^= 1;
    EXPECT_FALSE(bulletproof_plus_verify(bad)) << "L " << i;
    // Restores L, so that only R is altered in the second check.
    bad = proof;
    bad.r[i][0] ^= 1;
    EXPECT_FALSE(bulletproof_plus_verify(bad)) << "R " << i;
  }
  BulletproofPlus other = proof;
  // Puts a valid commitment, to 5, where the one to 6 belongs, so the refusal rests on the proof
  // and not on a malformed point.
  other.v[1] = proof.v[0];
  EXPECT_FALSE(bulletproof_plus_verify(other)) << "another commitment";
  other = proof;
  // Two amounts give 7 rounds; this leaves 6 entries in L against 7 in R.
  other.l.pop_back();
  EXPECT_FALSE(bulletproof_plus_verify(other)) << "a round missing";
}

TEST(BulletproofPlus, RefusesWhatItCannotProve) {
  SeededRandom rng(13);
  EXPECT_FALSE(bulletproof_plus_prove({}, Secret(), rng));
  // Seventeen masks go with the seventeen amounts, so the count above sixteen is the only thing
  // wrong.
  EXPECT_FALSE(bulletproof_plus_prove(std::vector<std::uint64_t>(17, 1), masks_of(17, 1), rng));
  EXPECT_FALSE(bulletproof_plus_prove({1, 2}, masks_of(1, 1), rng)) << "a mask missing";
  Secret bad(32);
  std::memset(bad.data(), 0xff, 32);
  EXPECT_FALSE(bulletproof_plus_prove({1}, bad, rng)) << "a mask that is no scalar";
  SeededRandom broken(14, 0);
  EXPECT_FALSE(bulletproof_plus_prove({1}, masks_of(1, 2), broken));
}

TEST(BulletproofPlus, AFixedRandomSourceGivesTheSameProof) {
  const Secret masks = masks_of(2, 15);
  SeededRandom a(1), b(1);
  // Holds only while every random value in the proof comes from the source passed in.
  EXPECT_EQ(*bulletproof_plus_prove({10, 20}, masks, a), *bulletproof_plus_prove({10, 20}, masks, b));
}

}  // namespace
}  // namespace solvenby::xmr_tx
