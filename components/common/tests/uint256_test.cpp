/*
 * Runs 256- and 512-bit unsigned arithmetic through reference rows and hand-worked edge values.
 * Row operands arrive as hex text, pass through the two parsing helpers, and results are compared
 * as full-width hex or as parsed numbers. The forms of one operation are held to each other:
 * wrapping operators, overflow flags, checked calls that answer empty, and the same division at a
 * wider width.
 */
#include "common/uint256.h"
#include "common/uint256_text.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby {
namespace {

// Reference results from Python's integers, with edge-pattern words and
// divisions picked so that the long division's rare add-back step runs.
#include "uint256_vectors.inc"

// A bad literal is recorded as a failure and becomes zero, so no empty optional is read.
// ASSERT_TRUE would not compile here, since it returns without a value.
U256 u256(const char* hex) {
  auto v = U256::from_hex(hex);
  EXPECT_TRUE(v) << hex;
  return v.value_or(U256{});
}

U512 u512(const char* hex) {
  auto v = U512::from_hex(hex);
  EXPECT_TRUE(v) << hex;
  return v.value_or(U512{});
}

TEST(U256, ByteOrdersAndHex) {
  std::array<std::uint8_t, 32> b{};
  for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(i + 1);
  U256 le = U256::from_le_bytes(b);
  U256 be = U256::from_be_bytes(b);
  EXPECT_EQ(le.hex(), "201f1e1d1c1b1a191817161514131211100f0e0d0c0b0a090807060504030201");
  EXPECT_EQ(be.hex(), "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
  // w[0] is the least significant word: little-endian bytes 01 to 08 land there, while the first
  // eight big-endian bytes go to w[3].
  EXPECT_EQ(le.w[0], 0x0807060504030201u);
  EXPECT_EQ(be.w[3], 0x0102030405060708u);
  EXPECT_EQ(le.to_le_bytes(), b);
  EXPECT_EQ(be.to_be_bytes(), b);
  // hex() keeps leading zeros, 64 digits here and 128 for U512; the text comparisons with the rows
  // depend on it.
  EXPECT_EQ(U256(0x1234).hex(), std::string(60, '0') + "1234");

  std::array<std::uint8_t, 64> b64{};
  // 0xc0 + 63 is 0xff, so the values still fit a byte, and each has its top bit set, which would
  // expose sign extension.
  for (int i = 0; i < 64; ++i) b64[i] = static_cast<std::uint8_t>(0xc0 + i);
  U512 le5 = U512::from_le_bytes(b64);
  EXPECT_EQ(le5.w[0], 0xc7c6c5c4c3c2c1c0u);
  EXPECT_EQ(le5.to_le_bytes(), b64);
  EXPECT_EQ(U512::from_be_bytes(b64).to_be_bytes(), b64);
  EXPECT_EQ(U512::from_be_bytes(b64).w[7], 0xc0c1c2c3c4c5c6c7u);
  EXPECT_EQ(U512(7).hex(), std::string(127, '0') + "7");
}

TEST(U256, HexParsing) {
  EXPECT_EQ(U256::from_hex("aBcD"), U256(0xabcd));
  EXPECT_EQ(U256::from_hex(std::string(64, 'f')), U256::max());
  EXPECT_EQ(U512::from_hex(std::string(128, 'F')), U512::max());
  // Length is judged by digits, not value: 65 zeros are refused although the number is zero.
  for (std::string bad : {std::string(), std::string(65, '0'), std::string("0x1"),
                          std::string("12 "), std::string("g")})
    EXPECT_FALSE(U256::from_hex(bad)) << bad;
  EXPECT_FALSE(U512::from_hex(std::string(129, '0')));
}

TEST(U256, DecimalText) {
  struct Case {
    U256 value;
    const char* text;
  };
  const Case cases[] = {
      {U256(0), "0"},
      {U256(7), "7"},
      {U256(UINT64_MAX), "18446744073709551615"},
      // 2^64: the first value past one word; 10^19 and 10^19 - 1 around the
      // chunk edge, where inner zeros must be kept.
      {u256("10000000000000000"), "18446744073709551616"},
      {u256("8ac7230489e80000"), "10000000000000000000"},
      {u256("8ac7230489e7ffff"), "9999999999999999999"},
      {u256("4b3b4ca85a86c47a098a224000000000"), "100000000000000000000000000000000000000"},
      {U256::max(),
       "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_text(c.value), c.text) << c.value.hex();
}

TEST(U256, ArithmeticMatchesReference) {
  for (const U256Row& row : kU256Rows) {
    SCOPED_TRACE(std::string(row.a) + " " + row.b);
    U256 a = u256(row.a), b = u256(row.b);
    EXPECT_EQ((a + b).hex(), row.sum);
    EXPECT_EQ((a - b).hex(), row.diff);
    // add_overflow has to write the same wrapped sum as operator+ whether or not it reports a
    // carry.
    U256 out;
    EXPECT_EQ(add_overflow(a, b, out), row.carry);
    EXPECT_EQ(out.hex(), row.sum);
    EXPECT_EQ(sub_overflow(a, b, out), row.borrow);
    EXPECT_EQ(checked_add(a, b).has_value(), !row.carry);
    EXPECT_EQ(checked_sub(a, b).has_value(), !row.borrow);
    U512 prod = mul_wide(a, b);
    EXPECT_EQ(prod.hex(), row.prod);
    // A product fits exactly when the wide one needs at most 256 bits: 2^255 * 2 is 2^256, needs
    // 257 and must come back empty.
    EXPECT_EQ(checked_mul(a, b).has_value(), prod.bit_length() <= 256);
    EXPECT_EQ(a <=> b, u512(row.a) <=> u512(row.b));
    EXPECT_EQ(a.bit_length(), row.bits);
    EXPECT_EQ((a << row.shift).hex(), row.shl);
    EXPECT_EQ((a >> row.shift).hex(), row.shr);
    auto qr = divmod(a, b);
    if (std::string(row.quot).empty()) {
      EXPECT_FALSE(qr);
      EXPECT_FALSE(checked_div(a, b));
      EXPECT_FALSE(checked_rem(a, b));
    } else {
      ASSERT_TRUE(qr);
      EXPECT_EQ(qr->quot, u256(row.quot));
      EXPECT_EQ(qr->rem, u256(row.rem));
      // The same division widened to 512 bits must agree.
      auto wide = divmod(U512(a), b);
      ASSERT_TRUE(wide);
      EXPECT_EQ(wide->quot, U512(qr->quot));
      EXPECT_EQ(wide->rem, qr->rem);
    }
  }
}

TEST(U512, ArithmeticMatchesReference) {
  for (const U512Row& row : kU512Rows) {
    SCOPED_TRACE(std::string(row.a) + " " + row.b);
    U512 a = u512(row.a), b = u512(row.b);
    EXPECT_EQ((a + b).hex(), row.sum);
    EXPECT_EQ((a - b).hex(), row.diff);
    EXPECT_EQ(checked_add(a, b).has_value(), !row.carry);
    EXPECT_EQ(checked_sub(a, b).has_value(), !row.borrow);
    auto prod = checked_mul(a, b);
    // No wider product exists to measure, as it does for the 256-bit rows, so the row itself says
    // when the result overflows.
    if (std::string(row.prod).empty()) {
      EXPECT_FALSE(prod);
    } else {
      ASSERT_TRUE(prod);
      EXPECT_EQ(prod->hex(), row.prod);
    }
    auto qr = divmod(a, b);
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->quot, u512(row.quot));
    EXPECT_EQ(qr->rem, u512(row.rem));
  }
}

// The quotient stays 512 bits wide because a divisor of 1 gives back the dividend, while the
// remainder is below the divisor and so fits 256.
TEST(U512, DivisionByU256MatchesReference) {
  for (const U512ByU256Row& row : kU512ByU256Rows) {
    SCOPED_TRACE(std::string(row.a) + " " + row.b);
    U512 a = u512(row.a);
    U256 b = u256(row.b);
    auto qr = divmod(a, b);
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->quot, u512(row.quot));
    EXPECT_EQ(qr->rem, u256(row.rem));
    EXPECT_EQ(checked_div(a, b), qr->quot);
    EXPECT_EQ(checked_rem(a, b), qr->rem);
  }
}

TEST(U256, DivisionByZeroIsReportedNotTrapped) {
  EXPECT_FALSE(divmod(U256(5), U256()));
  EXPECT_FALSE(divmod(U512(5), U512()));
  EXPECT_FALSE(divmod(U512(5), U256()));
  EXPECT_FALSE(checked_div(U512::max(), U256()));
  EXPECT_FALSE(checked_rem(U512::max(), U512()));
}

TEST(U256, MultiplyByWordAndNarrowing) {
  // (2^256 - 1) * (2^64 - 1) = 2^320 - 2^256 - 2^64 + 1
  U512 p = mul_wide(U256::max(), ~std::uint64_t{0});
  // From the top word down: three zero words, 2^64 - 2, three words of all ones, then 1.
  EXPECT_EQ(p.hex(), std::string(48, '0') + std::string(15, 'f') + "e" + std::string(48, 'f') +
                         std::string(15, '0') + "1");
  EXPECT_EQ(p, mul_wide(U256::max(), U256(~std::uint64_t{0})));
  EXPECT_FALSE(checked_mul(U256::max(), 2));
  EXPECT_EQ(checked_mul(U256::max(), 1), U256::max());
  EXPECT_EQ(checked_mul(U256(1) << 200, 1u << 20), U256(1) << 220);
  // Bit 500 times 2^12 would need bit 512, one past the top, while 2^11 lands on bit 511 and still
  // fits.
  EXPECT_FALSE(checked_mul(U512(1) << 500, 1u << 12));
  EXPECT_EQ(checked_mul(U512(1) << 500, 1u << 11), U512(1) << 511);
  EXPECT_EQ(saturating_mul(U512(1) << 500, 1u << 12), U512::max());
  EXPECT_EQ(saturating_mul(U512(1) << 500, 1u << 11), U512(1) << 511);
  EXPECT_EQ(saturating_add(U512::max(), U512(1)), U512::max());
  // 2^511 + (2^511 - 1) is exactly 2^512 - 1, so this reaches the maximum without overflowing,
  // unlike the line before.
  EXPECT_EQ(saturating_add(U512(1) << 511, (U512(1) << 511) - U512(1)), U512::max());

  EXPECT_EQ(U512(U256::max()).to_u256(), U256::max());
  EXPECT_FALSE((U512(1) << 256).to_u256());
  EXPECT_EQ(U256::max().bit_length(), 256);
  EXPECT_EQ(U512::max().bit_length(), 512);
  EXPECT_EQ(U256().bit_length(), 0);
  EXPECT_TRUE(U256(1).fits_u64());
  EXPECT_FALSE((U256(1) << 64).fits_u64());
}

TEST(U256, WorkOfLargestTargetIsOne) {
  // 2^256 / (target + 1): the work formula at its two extremes.
  U512 two256 = U512(1) << 256;
  // The target is widened before 1 is added; in 256 bits the sum would wrap to zero and the
  // division would have no result.
  auto w = checked_div(two256, U512(U256::max()) + U512(1));
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, U512(1));
  // Target 0 gives a divisor of 1 and a quotient of 2^256, which takes 257 bits and cannot narrow.
  auto w0 = checked_div(two256, U512(1));
  ASSERT_TRUE(w0);
  EXPECT_EQ(w0->bit_length(), 257);
  EXPECT_FALSE(w0->to_u256());
}

}  // namespace
}  // namespace solvenby
