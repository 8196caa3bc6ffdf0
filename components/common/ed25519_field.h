// Arithmetic in the field of integers modulo p = 2^255 - 19 and on the
// Ed25519 curve -x^2 + y^2 = 1 + d x^2 y^2 over it: field elements, point
// decompression with its canonical-encoding check, point sums and
// multiples, and the two order checks (small order; prime-order subgroup).
//
// The one home of this arithmetic: Monero's hash to point and key checks
// and Solana's on-curve test build on it. Nothing here is constant-time:
// it serves public values (keys read from addresses, hashes mapped to
// points), never secret scalars, which stay with libsodium. Pure values and
// functions, safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/result.h"

namespace solvenby::ed25519_field {

using Bytes32 = std::array<std::uint8_t, 32>;

// A field element in five limbs of 51 bits (each limb may carry a few bits
// more between operations); the value is taken modulo p.
struct Fe {
  std::array<std::uint64_t, 5> limb{};
};

// The low 255 bits of 32 little-endian bytes (bit 255 ignored), as they
// are; a value of p or more stands for itself modulo p.
Fe fe_from_bytes(const Bytes32& bytes);
// The canonical 32-byte little-endian encoding (value below p).
Bytes32 fe_to_bytes(const Fe& f);
Fe fe_from_u64(std::uint64_t value);

Fe fe_add(const Fe& a, const Fe& b);
Fe fe_sub(const Fe& a, const Fe& b);
Fe fe_neg(const Fe& a);
Fe fe_mul(const Fe& a, const Fe& b);
Fe fe_sq(const Fe& a);
Fe fe_invert(const Fe& a);  // a^(p-2); 0 for 0
// a^((p-5)/8), the step of square roots and of ratios' roots.
Fe fe_pow22523(const Fe& a);
bool fe_is_zero(const Fe& a);
bool fe_equal(const Fe& a, const Fe& b);
// The low bit of the canonical encoding ("negative" in RFC 8032's sense).
bool fe_is_negative(const Fe& a);
// A square root of a, when a is a square (either root; callers fix the sign).
std::optional<Fe> fe_sqrt(const Fe& a);

// The curve constant d = -121665/121666 and sqrt(-1) = 2^((p-1)/4).
const Fe& fe_d();
const Fe& fe_sqrt_m1();

// Whether the low 255 bits of `bytes` are below p (bit 255 ignored).
bool is_canonical_field_encoding(const Bytes32& bytes);

// A curve point in extended coordinates (x = X/Z, y = Y/Z, x*y = T/Z).
struct Point {
  Fe X, Y, Z, T;
};

Point identity();
Point base_point();

// Why 32 bytes are not a point.
enum class PointFault : std::uint8_t {
  NonCanonical = 0,  // y is p or more, or x is 0 with the sign bit set
  NotOnCurve = 1,    // no x for that y
};

// RFC 8032's decoding: y from the low 255 bits (must be below p), x from
// the curve equation, its sign from bit 255.
Result<Point, PointFault> decompress(const Bytes32& bytes);
// The canonical encoding of a point.
Bytes32 compress(const Point& p);

Point add(const Point& a, const Point& b);
Point dbl(const Point& a);
Point neg(const Point& a);
// scalar (32 bytes little-endian, all 256 bits used) times p; variable time.
Point mul(const Bytes32& scalar, const Point& p);
Point mul_by_cofactor(const Point& p);  // 8 * p
bool is_identity(const Point& p);
bool equal(const Point& a, const Point& b);

// 8 * p is the identity (p is one of the eight points of small order).
bool is_small_order(const Point& p);
// l * p is the identity (p lies in the prime-order subgroup), l the order
// of the base point.
bool is_torsion_free(const Point& p);

}  // namespace solvenby::ed25519_field
