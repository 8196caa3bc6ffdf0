#include "common/ed25519_field.h"

namespace solvenby::ed25519_field {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
constexpr u64 kMask51 = (u64{1} << 51) - 1;

// Carries every limb into the next, the top one back into the first times
// 19 (2^255 = 19 mod p); afterwards each limb is below 2^51 + 2^13.
Fe carry(std::array<u128, 5> t) {
  Fe r;
  for (int i = 0; i < 4; ++i) {
    t[i + 1] += t[i] >> 51;
    t[i] &= kMask51;
  }
  t[0] += (t[4] >> 51) * 19;
  t[4] &= kMask51;
  t[1] += t[0] >> 51;
  t[0] &= kMask51;
  for (int i = 0; i < 5; ++i) r.limb[i] = static_cast<u64>(t[i]);
  return r;
}

Fe fe_from_le_hex(const char (&hex)[65]) {
  Bytes32 b{};
  auto nibble = [](char c) -> std::uint8_t {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  };
  for (int i = 0; i < 32; ++i)
    b[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return fe_from_bytes(b);
}

Fe sq_times(Fe a, int n) {
  for (int i = 0; i < n; ++i) a = fe_sq(a);
  return a;
}

// a^(2^250 - 1), the shared chain of the inversion and of pow22523; also
// gives a^11 through `eleven`.
Fe pow_2_250_minus_1(const Fe& a, Fe* eleven) {
  const Fe a2 = fe_sq(a);
  const Fe a9 = fe_mul(sq_times(a2, 2), a);
  const Fe a11 = fe_mul(a9, a2);
  const Fe e5 = fe_mul(fe_sq(a11), a9);                 // 2^5 - 1
  const Fe e10 = fe_mul(sq_times(e5, 5), e5);           // 2^10 - 1
  const Fe e20 = fe_mul(sq_times(e10, 10), e10);        // 2^20 - 1
  const Fe e40 = fe_mul(sq_times(e20, 20), e20);        // 2^40 - 1
  const Fe e50 = fe_mul(sq_times(e40, 10), e10);        // 2^50 - 1
  const Fe e100 = fe_mul(sq_times(e50, 50), e50);       // 2^100 - 1
  const Fe e200 = fe_mul(sq_times(e100, 100), e100);    // 2^200 - 1
  const Fe e250 = fe_mul(sq_times(e200, 50), e50);      // 2^250 - 1
  if (eleven) *eleven = a11;
  return e250;
}

// l, the order of the base point, little-endian.
constexpr Bytes32 kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

}  // namespace

Fe fe_from_bytes(const Bytes32& s) {
  auto load64 = [&](int at) {
    u64 v = 0;
    for (int i = 0; i < 8; ++i) v |= u64{s[at + i]} << (8 * i);
    return v;
  };
  Fe r;
  r.limb[0] = load64(0) & kMask51;
  r.limb[1] = (load64(6) >> 3) & kMask51;
  r.limb[2] = (load64(12) >> 6) & kMask51;
  r.limb[3] = (load64(19) >> 1) & kMask51;
  r.limb[4] = (load64(24) >> 12) & kMask51;
  return r;
}

Bytes32 fe_to_bytes(const Fe& f) {
  // Carry until every limb is below 2^51 (the value is then below 2^255).
  Fe h = f;
  for (;;) {
    for (int i = 0; i < 4; ++i) {
      h.limb[i + 1] += h.limb[i] >> 51;
      h.limb[i] &= kMask51;
    }
    const u64 top = h.limb[4] >> 51;
    h.limb[4] &= kMask51;
    if (top == 0) break;
    h.limb[0] += 19 * top;
  }
  // q = 1 exactly when the value is p or more.
  u64 q = (h.limb[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (h.limb[i] + q) >> 51;
  h.limb[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    h.limb[i + 1] += h.limb[i] >> 51;
    h.limb[i] &= kMask51;
  }
  h.limb[4] &= kMask51;  // drops 2^255, which the 19 added above stood for
  Bytes32 out{};
  u128 acc = 0;
  int bits = 0, at = 0;
  for (int i = 0; i < 5; ++i) {
    acc |= u128{h.limb[i]} << bits;
    bits += 51;
    while (bits >= 8 && at < 32) {
      out[at++] = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  if (at < 32) out[at] = static_cast<std::uint8_t>(acc);
  return out;
}

Fe fe_from_u64(std::uint64_t value) {
  std::array<u128, 5> t{};
  t[0] = value;
  return carry(t);
}

Fe fe_add(const Fe& a, const Fe& b) {
  std::array<u128, 5> t{};
  for (int i = 0; i < 5; ++i) t[i] = u128{a.limb[i]} + b.limb[i];
  return carry(t);
}

Fe fe_sub(const Fe& a, const Fe& b) {
  // a + 4p - b: 4p's limbs exceed any carried limb of b.
  constexpr u64 k4p0 = 0x1FFFFFFFFFFFB4ULL;    // 4 * (2^51 - 19)
  constexpr u64 k4pi = 0x1FFFFFFFFFFFFCULL;      // 4 * (2^51 - 1)
  std::array<u128, 5> t{};
  t[0] = u128{a.limb[0]} + k4p0 - b.limb[0];
  for (int i = 1; i < 5; ++i) t[i] = u128{a.limb[i]} + k4pi - b.limb[i];
  return carry(t);
}

Fe fe_neg(const Fe& a) { return fe_sub(Fe{}, a); }

Fe fe_mul(const Fe& a, const Fe& b) {
  const u64* x = a.limb.data();
  const u64* y = b.limb.data();
  const u64 y1 = y[1] * 19, y2 = y[2] * 19, y3 = y[3] * 19, y4 = y[4] * 19;
  std::array<u128, 5> t{};
  t[0] = u128{x[0]} * y[0] + u128{x[1]} * y4 + u128{x[2]} * y3 + u128{x[3]} * y2 + u128{x[4]} * y1;
  t[1] = u128{x[0]} * y[1] + u128{x[1]} * y[0] + u128{x[2]} * y4 + u128{x[3]} * y3 +
         u128{x[4]} * y2;
  t[2] = u128{x[0]} * y[2] + u128{x[1]} * y[1] + u128{x[2]} * y[0] + u128{x[3]} * y4 +
         u128{x[4]} * y3;
  t[3] = u128{x[0]} * y[3] + u128{x[1]} * y[2] + u128{x[2]} * y[1] + u128{x[3]} * y[0] +
         u128{x[4]} * y4;
  t[4] = u128{x[0]} * y[4] + u128{x[1]} * y[3] + u128{x[2]} * y[2] + u128{x[3]} * y[1] +
         u128{x[4]} * y[0];
  return carry(t);
}

Fe fe_sq(const Fe& a) { return fe_mul(a, a); }

Fe fe_invert(const Fe& a) {
  Fe a11;
  const Fe e250 = pow_2_250_minus_1(a, &a11);
  return fe_mul(sq_times(e250, 5), a11);  // a^(2^255 - 21) = a^(p - 2)
}

Fe fe_pow22523(const Fe& a) {
  const Fe e250 = pow_2_250_minus_1(a, nullptr);
  return fe_mul(sq_times(e250, 2), a);  // a^(2^252 - 3)
}

bool fe_is_zero(const Fe& a) {
  const Bytes32 b = fe_to_bytes(a);
  std::uint8_t any = 0;
  for (std::uint8_t v : b) any |= v;
  return any == 0;
}

bool fe_equal(const Fe& a, const Fe& b) { return fe_to_bytes(a) == fe_to_bytes(b); }

bool fe_is_negative(const Fe& a) { return (fe_to_bytes(a)[0] & 1) != 0; }

std::optional<Fe> fe_sqrt(const Fe& a) {
  // r = a^((p+3)/8); r^2 is a or -a when a is a square.
  Fe r = fe_mul(a, fe_pow22523(a));
  const Fe r2 = fe_sq(r);
  if (fe_equal(r2, a)) return r;
  if (fe_equal(r2, fe_neg(a))) return fe_mul(r, fe_sqrt_m1());
  return std::nullopt;
}

const Fe& fe_d() {
  static const Fe d =
      fe_from_le_hex("a3785913ca4deb75abd841414d0a700098e879777940c78c73fe6f2bee6c0352");
  return d;
}

const Fe& fe_sqrt_m1() {
  static const Fe s =
      fe_from_le_hex("b0a00e4a271beec478e42fad0618432fa7d7fb3d99004d2b0bdfc14f8024832b");
  return s;
}

bool is_canonical_field_encoding(const Bytes32& bytes) {
  Bytes32 low = bytes;
  low[31] &= 0x7f;
  return fe_to_bytes(fe_from_bytes(low)) == low;
}

Point identity() { return Point{Fe{}, fe_from_u64(1), fe_from_u64(1), Fe{}}; }

Point base_point() {
  // y = 4/5, x positive (even).
  Bytes32 enc{};
  enc.fill(0x66);
  enc[0] = 0x58;
  static const Point b = *decompress(enc);
  return b;
}

Result<Point, PointFault> decompress(const Bytes32& bytes) {
  if (!is_canonical_field_encoding(bytes)) return fail(PointFault::NonCanonical);
  const bool sign = (bytes[31] & 0x80) != 0;
  const Fe y = fe_from_bytes(bytes);
  const Fe one = fe_from_u64(1);
  const Fe yy = fe_sq(y);
  const Fe u = fe_sub(yy, one);               // y^2 - 1
  const Fe v = fe_add(fe_mul(fe_d(), yy), one);  // d y^2 + 1
  // x = u v^3 (u v^7)^((p-5)/8), a root of u/v when there is one.
  const Fe v3 = fe_mul(fe_sq(v), v);
  const Fe v7 = fe_mul(fe_sq(v3), v);
  Fe x = fe_mul(fe_mul(u, v3), fe_pow22523(fe_mul(u, v7)));
  const Fe vxx = fe_mul(v, fe_sq(x));
  if (!fe_equal(vxx, u)) {
    if (!fe_equal(vxx, fe_neg(u))) return fail(PointFault::NotOnCurve);
    x = fe_mul(x, fe_sqrt_m1());
  }
  if (fe_is_zero(x) && sign) return fail(PointFault::NonCanonical);
  if (fe_is_negative(x) != sign) x = fe_neg(x);
  return Point{x, y, one, fe_mul(x, y)};
}

Bytes32 compress(const Point& p) {
  const Fe zi = fe_invert(p.Z);
  const Fe x = fe_mul(p.X, zi);
  const Fe y = fe_mul(p.Y, zi);
  Bytes32 out = fe_to_bytes(y);
  if (fe_is_negative(x)) out[31] |= 0x80;
  return out;
}

Point add(const Point& p, const Point& q) {
  // The complete addition of extended coordinates for a = -1.
  static const Fe d2 = fe_add(fe_d(), fe_d());
  const Fe a = fe_mul(fe_sub(p.Y, p.X), fe_sub(q.Y, q.X));
  const Fe b = fe_mul(fe_add(p.Y, p.X), fe_add(q.Y, q.X));
  const Fe c = fe_mul(fe_mul(p.T, d2), q.T);
  const Fe zz = fe_mul(p.Z, q.Z);
  const Fe d = fe_add(zz, zz);
  const Fe e = fe_sub(b, a);
  const Fe f = fe_sub(d, c);
  const Fe g = fe_add(d, c);
  const Fe h = fe_add(b, a);
  return Point{fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

Point dbl(const Point& a) { return add(a, a); }

Point neg(const Point& a) { return Point{fe_neg(a.X), a.Y, a.Z, fe_neg(a.T)}; }

Point mul(const Bytes32& scalar, const Point& p) {
  Point r = identity();
  for (int bit = 255; bit >= 0; --bit) {
    r = dbl(r);
    if ((scalar[bit / 8] >> (bit % 8)) & 1) r = add(r, p);
  }
  return r;
}

Point mul_by_cofactor(const Point& p) { return dbl(dbl(dbl(p))); }

bool is_identity(const Point& p) { return fe_is_zero(p.X) && fe_equal(p.Y, p.Z); }

bool equal(const Point& a, const Point& b) {
  // X1/Z1 = X2/Z2 and Y1/Z1 = Y2/Z2, without inversions.
  return fe_equal(fe_mul(a.X, b.Z), fe_mul(b.X, a.Z)) &&
         fe_equal(fe_mul(a.Y, b.Z), fe_mul(b.Y, a.Z));
}

bool is_small_order(const Point& p) { return is_identity(mul_by_cofactor(p)); }

bool is_torsion_free(const Point& p) { return is_identity(mul(kOrder, p)); }

}  // namespace solvenby::ed25519_field
