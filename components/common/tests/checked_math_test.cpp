/*
 * Runs the 64-bit checked and saturating arithmetic over tables of operands chosen at the edges of
 * the range. Each row goes through both forms: the checked one gives nullopt when the result does
 * not fit, the saturating one gives the nearest value that does. The 128-bit saturating overloads
 * and the multiply-then-divide pair have tests of their own. The static_assert also holds two of
 * these functions to working in constant expressions, so losing constexpr breaks the build.
 */
#include "common/checked_math.h"

#include <gtest/gtest.h>

#include <optional>

namespace solvenby {
namespace {

using checked::kMax;
using std::nullopt;
using std::optional;

// Half the range: kTwo63 + kTwo63 is 2^64, one past kMax, while kTwo63 + (kTwo63 - 1) is kMax
// itself.
constexpr std::uint64_t kTwo63 = std::uint64_t{1} << 63;
// Its square is 2^64, just too large. One less on one side fits: 2^32 * (2^32 - 1) = 2^64 - 2^32,
// written in the table as kMax - (kTwo32 - 1).
constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;

// Usable where the chain rules need constants.
static_assert(checked::add(kMax, 1) == nullopt && checked::sat_mul_div(kMax, 2, 2) == kMax);

TEST(CheckedMath, AddSubMulAtTheBoundaries) {
  enum class Op { Add, Sub, Mul };
  struct Case {
    Op op;
    std::uint64_t a, b;
    optional<std::uint64_t> exact;
    // Sums and products that do not fit clamp to kMax, differences below zero clamp to 0.
    std::uint64_t saturated;
  } cases[] = {
      {Op::Add, 0, 0, 0, 0},
      {Op::Add, kMax, 0, kMax, kMax},
      {Op::Add, kMax - 1, 1, kMax, kMax},
      {Op::Add, kMax, 1, nullopt, kMax},
      {Op::Add, 1, kMax, nullopt, kMax},
      {Op::Add, kMax, kMax, nullopt, kMax},
      {Op::Add, kTwo63, kTwo63 - 1, kMax, kMax},
      {Op::Add, kTwo63, kTwo63, nullopt, kMax},
      {Op::Sub, 0, 0, 0, 0},
      {Op::Sub, 1, 1, 0, 0},
      {Op::Sub, kMax, kMax - 1, 1, 1},
      {Op::Sub, kMax - 1, kMax, nullopt, 0},
      {Op::Sub, 0, 1, nullopt, 0},
      {Op::Sub, 0, kMax, nullopt, 0},
      {Op::Sub, kMax, 0, kMax, kMax},
      {Op::Mul, 0, kMax, 0, 0},
      {Op::Mul, kMax, 0, 0, 0},
      {Op::Mul, 1, kMax, kMax, kMax},
      {Op::Mul, kMax, 1, kMax, kMax},
      {Op::Mul, kMax, 2, nullopt, kMax},
      {Op::Mul, kTwo32, kTwo32 - 1, kMax - (kTwo32 - 1), kMax - (kTwo32 - 1)},
      {Op::Mul, kTwo32, kTwo32, nullopt, kMax},
      {Op::Mul, kTwo63, 2, nullopt, kMax},
      {Op::Mul, kTwo63 - 1, 2, kMax - 1, kMax - 1},
      {Op::Mul, kMax, kMax, nullopt, kMax},
  };
  for (const Case& c : cases) {
    // A scoped enum has no stream output, so a failing row shows its operation as a number: 0 Add,
    // 1 Sub, 2 Mul.
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.op) << " " << c.a << " " << c.b);
    switch (c.op) {
      case Op::Add:
        EXPECT_EQ(checked::add(c.a, c.b), c.exact);
        EXPECT_EQ(checked::sat_add(c.a, c.b), c.saturated);
        break;
      case Op::Sub:
        EXPECT_EQ(checked::sub(c.a, c.b), c.exact);
        EXPECT_EQ(checked::sat_sub(c.a, c.b), c.saturated);
        break;
      case Op::Mul:
        EXPECT_EQ(checked::mul(c.a, c.b), c.exact);
        EXPECT_EQ(checked::sat_mul(c.a, c.b), c.saturated);
        break;
    }
  }
}

// The 128-bit forms stop at the same edges one width up; a 64-bit call
// still picks the 64-bit form and saturates at 2^64 - 1.
TEST(CheckedMath, SaturatingFormsOn128Bits) {
  using checked::U128;
  constexpr U128 kTop = checked::kMax128;
  constexpr U128 kTwo64 = U128{1} << 64;
  EXPECT_TRUE(checked::sat_add(kTop - 1, U128{1}) == kTop);
  EXPECT_TRUE(checked::sat_add(kTop, U128{1}) == kTop);
  // The carry out of the low 64 bits must reach the upper half here, where the 64-bit call at the
  // end stays at kMax.
  EXPECT_TRUE(checked::sat_add(U128{kMax}, U128{1}) == kTwo64);
  EXPECT_TRUE(checked::sat_sub(U128{1}, kTop) == 0);
  EXPECT_TRUE(checked::sat_sub(kTop, kTop - 5) == 5);
  // 2^64 * (2^64 - 1) = 2^128 - 2^64, the largest product here that still fits.
  EXPECT_TRUE(checked::sat_mul(kTwo64, kTwo64 - 1) == kTop - (kTwo64 - 1));
  EXPECT_TRUE(checked::sat_mul(kTwo64, kTwo64) == kTop);
  EXPECT_TRUE(checked::sat_mul(kTop, U128{0}) == 0);
  EXPECT_EQ(checked::sat_add(kMax, std::uint64_t{1}), kMax);
}

TEST(CheckedMath, MulDivUsesTheFullProduct) {
  struct Case {
    std::uint64_t a, b, d;
    optional<std::uint64_t> exact;
    // With a zero divisor this is the product over 1, so 5 * 7 / 0 gives 35 and kMax * 2 / 0
    // clamps to kMax.
    std::uint64_t saturated;
  } cases[] = {
      {0, 0, 1, 0, 0},
      {7, 3, 2, 10, 10},  // rounds down
      {1, 1, kMax, 0, 0},
      // The product overflows 64 bits but the quotient fits.
      {kMax, kMax, kMax, kMax, kMax},
      {kMax, 2, 2, kMax, kMax},
      {kTwo63, 4, 4, kTwo63, kTwo63},
      {kMax, kMax - 1, kMax, kMax - 1, kMax - 1},
      // Quotients of exactly 2^64 and just over it do not fit.
      {kTwo32, kTwo32, 1, nullopt, kMax},
      {kTwo63, 4, 2, nullopt, kMax},
      {kMax, kMax, kMax - 1, nullopt, kMax},
      {kMax, 3, 2, nullopt, kMax},
      {kTwo32 + 1, kTwo32 - 1, 1, kMax, kMax},
      // A zero divisor: nothing for the checked form, 1 for the saturating one.
      {5, 7, 0, nullopt, 35},
      {0, 0, 0, nullopt, 0},
      {kMax, 2, 0, nullopt, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " * " << c.b << " / " << c.d);
    EXPECT_EQ(checked::mul_div(c.a, c.b, c.d), c.exact);
    EXPECT_EQ(checked::sat_mul_div(c.a, c.b, c.d), c.saturated);
  }
}

}  // namespace
}  // namespace solvenby
