/*
 * Tests the arithmetic modulo p = 2^255 - 19 and the curve points built on it. The first tests
 * settle constants, encodings and field identities; the later ones decompress points, add them and
 * sort them by order, so a fault in the field shows up there too. Expected values come from fixed
 * encodings, from a square test that does not use fe_sqrt, and from libsodium. Inputs are fixed or
 * hashed from counters, so a failing index can be run again.
 */
#include "common/ed25519_field.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "common/hex.h"

namespace solvenby::ed25519_field {
namespace {

// Uses EXPECT_ because the ASSERT_ macros return no value and cannot stand in a function that has
// a result. A bad text therefore marks the test as failed, but the caller still runs on with
// whatever out holds.
Bytes32 b32(std::string_view text) {
  Bytes32 out{};
  EXPECT_TRUE(hex::decode_into(text, out)) << text;
  return out;
}

Bytes32 small(std::uint64_t v) { return fe_to_bytes(fe_from_u64(v)); }

// Bytes from a counter, for deterministic "random" field elements.
Bytes32 pattern(std::uint32_t seed) {
  Bytes32 out{};
  // Hashes the four bytes of seed as they lie in memory, without a key. The same seed gives the
  // same 32 bytes in each run on machines of one byte order.
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const std::uint8_t*>(&seed),
                     sizeof seed, nullptr, 0);
  return out;
}

// Euler's criterion, computed apart from fe_sqrt: a^((p-1)/2) is 1 for a
// nonzero square (a^((p-5)/8 * 4 + 2)).
bool is_square(const Fe& a) {
  // fe_pow22523 raises to (p-5)/8 = 2^252 - 3. Two squarings make that 2^254 - 12, and the factor
  // a^2 below makes it 2^254 - 10, which is (p-1)/2. Zero stays zero, so is_square is false for
  // it.
  const Fe t = fe_sq(fe_sq(fe_pow22523(a)));
  return fe_equal(fe_mul(t, fe_sq(a)), fe_from_u64(1));
}

TEST(Ed25519Field, Constants) {
  // d * 121666 = -121665, sqrt(-1)^2 = -1.
  EXPECT_TRUE(fe_equal(fe_mul(fe_d(), fe_from_u64(121666)), fe_neg(fe_from_u64(121665))));
  EXPECT_TRUE(fe_equal(fe_sq(fe_sqrt_m1()), fe_neg(fe_from_u64(1))));
  // The base point has y = 4/5, which gives this run of 66 bytes. Its x is even, so the sign bit
  // in the last byte is clear.
  EXPECT_EQ(hex::encode(compress(base_point())),
            "5866666666666666666666666666666666666666666666666666666666666666");
}

TEST(Ed25519Field, EncodingIsCanonical) {
  struct Case {
    const char* in;   // 32 bytes, little-endian
    const char* out;  // fe_to_bytes(fe_from_bytes(in))
    bool canonical;
  };
  const Case cases[] = {
      // p - 1, p, p + 1, 2^255 - 1 (= p + 18), and bit 255 ignored.
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "0000000000000000000000000000000000000000000000000000000000000000", false},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "0100000000000000000000000000000000000000000000000000000000000000", false},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "1200000000000000000000000000000000000000000000000000000000000000", false},
      {"0500000000000000000000000000000000000000000000000000000000000080",
       "0500000000000000000000000000000000000000000000000000000000000000", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex::encode(fe_to_bytes(fe_from_bytes(b32(c.in)))), c.out) << c.in;
    // Bit 255 is not part of the number, so 5 with that bit set still counts as canonical. In a
    // point's encoding the same bit carries the sign of x.
    EXPECT_EQ(is_canonical_field_encoding(b32(c.in)), c.canonical) << c.in;
  }
}

TEST(Ed25519Field, ArithmeticIdentities) {
  const Fe one = fe_from_u64(1);
  for (std::uint32_t i = 0; i < 64; ++i) {
    const Fe a = fe_from_bytes(pattern(i));
    // i stays below 64, so the seeds from 1000 up never meet those of a, and the two operands come
    // from different hashes.
    const Fe b = fe_from_bytes(pattern(i + 1000));
    EXPECT_TRUE(fe_equal(fe_mul(a, fe_invert(a)), one)) << i;
    EXPECT_TRUE(fe_equal(fe_sub(fe_add(a, b), b), a)) << i;
    EXPECT_TRUE(fe_is_zero(fe_add(a, fe_neg(a)))) << i;
    // (a + b)^2 = a^2 + 2ab + b^2
    const Fe ab = fe_mul(a, b);
    EXPECT_TRUE(fe_equal(fe_sq(fe_add(a, b)), fe_add(fe_add(fe_sq(a), fe_add(ab, ab)), fe_sq(b))));
    // A nonzero square has two roots, r and -r. The check squares what comes back instead of
    // naming one of them, and compares the refusals with Euler's criterion.
    const std::optional<Fe> r = fe_sqrt(a);
    EXPECT_EQ(r.has_value(), is_square(a)) << i;
    if (r) {
      EXPECT_TRUE(fe_equal(fe_sq(*r), a)) << i;
    }
  }
  // Zero has no inverse; the function is held to giving zero for it, so callers that may divide by
  // zero must test for that themselves.
  EXPECT_TRUE(fe_is_zero(fe_invert(Fe{})));
  // 2 is not a square modulo p (p = 5 mod 8); -1 is.
  EXPECT_FALSE(fe_sqrt(fe_from_u64(2)).has_value());
  EXPECT_TRUE(fe_sqrt(fe_neg(fe_from_u64(1))).has_value());
}

TEST(Ed25519Field, RfcPointsRoundTripAndAreValid) {
  // Public keys of RFC 8032's test vectors 1, 2, 3 and SHA(abc).
  const char* keys[] = {
      "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
      "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
      "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
      "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
  };
  for (const char* k : keys) {
    auto p = decompress(b32(k));
    ASSERT_TRUE(p.has_value()) << k;
    // Compressing again must give the same text, which covers both y and the sign bit of x that
    // decompress had to recover.
    EXPECT_EQ(hex::encode(compress(*p)), k);
    EXPECT_FALSE(is_small_order(*p)) << k;
    EXPECT_TRUE(is_torsion_free(*p)) << k;
  }
}

TEST(Ed25519Field, RefusedAndSmallOrderEncodings) {
  // The outcome expected of decompress. SmallOrder encodings are accepted as points and must then
  // be recognised by is_small_order; the other two are refused, each with its own PointFault.
  enum Want { SmallOrder, NonCanonical, NotOnCurve };
  struct Case {
    const char* bytes;
    Want want;
  };
  const Case cases[] = {
      // The eight points of small order in their canonical encodings.
      {"0100000000000000000000000000000000000000000000000000000000000000", SmallOrder},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", SmallOrder},
      {"0000000000000000000000000000000000000000000000000000000000000000", SmallOrder},
      {"0000000000000000000000000000000000000000000000000000000000000080", SmallOrder},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", SmallOrder},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", SmallOrder},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", SmallOrder},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", SmallOrder},
      // y = 1 and y = -1 with the sign bit set: x is 0 and cannot be negative.
      {"0100000000000000000000000000000000000000000000000000000000000080", NonCanonical},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", NonCanonical},
      // y = p, p + 1 (the identity's y plus p), 2^255 - 1, with and without sign.
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", NonCanonical},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", NonCanonical},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", NonCanonical},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", NonCanonical},
      // y = 2: (y^2 - 1)/(d y^2 + 1) is no square.
      {"0200000000000000000000000000000000000000000000000000000000000000", NotOnCurve},
  };
  for (const Case& c : cases) {
    auto p = decompress(b32(c.bytes));
    switch (c.want) {
      case SmallOrder:
        ASSERT_TRUE(p.has_value()) << c.bytes;
        EXPECT_TRUE(is_small_order(*p)) << c.bytes;
        // Only the identity among them lies in the prime-order subgroup.
        EXPECT_EQ(is_torsion_free(*p), is_identity(*p)) << c.bytes;
        // The round trip also tells apart the pairs that share y and differ in the sign bit, such
        // as the two encodings with y = 0.
        EXPECT_EQ(hex::encode(compress(*p)), c.bytes);
        break;
      case NonCanonical:
        EXPECT_EQ(p, fail(PointFault::NonCanonical)) << c.bytes;
        break;
      case NotOnCurve:
        EXPECT_EQ(p, fail(PointFault::NotOnCurve)) << c.bytes;
        break;
    }
  }
}

TEST(Ed25519Field, NotOnCurveExactlyWhenNoRootExists) {
  const Fe one = fe_from_u64(1);
  // Starts at 2 because y = 1 makes the ratio 0: is_square is false for zero, yet decompress
  // accepts that y as the identity.
  for (std::uint64_t y = 2; y < 200; ++y) {
    const Fe fy = fe_from_u64(y);
    // This is x^2 solved from the curve equation. The divisor cannot be 0: d * y^2 = -1 would make
    // d a square, as -1 is one, and d is not.
    const Fe ratio = fe_mul(fe_sub(fe_sq(fy), one), fe_invert(fe_add(fe_mul(fe_d(), fe_sq(fy)), one)));
    EXPECT_EQ(decompress(small(y)).has_value(), is_square(ratio)) << y;
  }
}

TEST(Ed25519Field, MixedTorsionIsNeitherSmallNorTorsionFree) {
  const Point t8 = *decompress(b32("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"));
  // The sum of a point of prime order L and one of order 8 has order 8L. Multiplying by 8 leaves 8
  // times the base point, and multiplying by L, which is odd, leaves a multiple of t8 that is not
  // the identity, so both checks must say no.
  const Point mixed = add(base_point(), t8);
  EXPECT_FALSE(is_small_order(mixed));
  EXPECT_FALSE(is_torsion_free(mixed));
  EXPECT_TRUE(equal(add(mixed, neg(t8)), base_point()));
}

// libsodium, independently: base multiples, sums and its validity check
// (canonical, on the curve, not of small order, in the subgroup).
TEST(Ed25519Field, AgreesWithLibsodium) {
  // sodium_init gives 0 the first time and 1 when the library is already set up; only a negative
  // result is a failure.
  ASSERT_GE(sodium_init(), 0);
  // y = 0 gives x^2 = -1, a point of order 4. Added to a point of the subgroup below, it takes the
  // sum out of the subgroup while leaving it on the curve.
  const Point t4 = *decompress(b32("0000000000000000000000000000000000000000000000000000000000000000"));
  for (std::uint32_t i = 0; i < 24; ++i) {
    Bytes32 s{}, s2{};
    // The reduction reads 64 bytes and writes the scalar modulo L. The temporary Bytes lives until
    // the end of the statement, so its pointer holds for the call.
    crypto_core_ed25519_scalar_reduce(s.data(), Bytes(64, static_cast<std::uint8_t>(i + 1)).data());
    Bytes32 wide = pattern(i);
    std::uint8_t wide64[64] = {};
    // Fills the low half of the little-endian number; the upper 32 bytes stay zero.
    std::copy(wide.begin(), wide.end(), wide64);
    crypto_core_ed25519_scalar_reduce(s2.data(), wide64);
    Bytes32 a{}, b{}, sum{};
    // The noclamp form uses s as it stands. The clamping form would change bits of the scalar, and
    // the comparison with mul(s, base_point()) would fail.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(a.data(), s.data()), 0);
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(b.data(), s2.data()), 0);
    EXPECT_EQ(compress(mul(s, base_point())), a) << i;
    ASSERT_EQ(crypto_core_ed25519_add(sum.data(), a.data(), b.data()), 0);
    const Point pa = *decompress(a);
    const Point pb = *decompress(b);
    EXPECT_EQ(compress(add(pa, pb)), sum) << i;
    EXPECT_EQ(compress(dbl(pa)), compress(add(pa, pa)));
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(a.data()), 1);
    const Bytes32 twisted = compress(add(pa, t4));
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(twisted.data()), 0) << i;
    const Point pt = *decompress(twisted);
    EXPECT_FALSE(is_torsion_free(pt));
    EXPECT_TRUE(is_torsion_free(mul_by_cofactor(pa)));
  }
}

}  // namespace
}  // namespace solvenby::ed25519_field
