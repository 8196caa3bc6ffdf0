/*
 * Derives the pseudo-random parts of ProgPoW: the starting registers of a lane, the register
 * orders of a program, and the operations merge and math, picked by a random word. The Kiss99
 * generator ties them together, seeded through chained fnv1a calls. Its draws are consumed in a
 * fixed order, so moving one changes the values after it.
 */
#include "pow_algos/progpow.h"

#include <bit>
#include <utility>

namespace solvenby::pow_algos::progpow {

// Two multiply-with-carry words, a xorshift and a linear congruential step are advanced together,
// then combined. The unsigned arithmetic wraps modulo 2^32 and relies on it.
std::uint32_t Kiss99::next() {
  z = 36969 * (z & 65535) + (z >> 16);
  w = 18000 * (w & 65535) + (w >> 16);
  const std::uint32_t mwc = (z << 16) + w;
  jsr ^= jsr << 17;
  jsr ^= jsr >> 13;
  jsr ^= jsr << 5;
  jcong = 69069 * jcong + 1234567;
  return (mwc ^ jcong) + jsr;
}

std::array<std::uint32_t, kRegs> fill_mix(std::uint64_t seed, std::uint32_t lane) {
  // FNV spreads the per-hash seed over the lanes; KISS99 fills the registers.
  std::uint32_t h = kFnvOffset;
  Kiss99 st;
  // Each word continues the hash of the one before. The lane enters with jsr, so z and w are equal
  // in all lanes of a seed.
  st.z = h = fnv1a(h, static_cast<std::uint32_t>(seed));
  st.w = h = fnv1a(h, static_cast<std::uint32_t>(seed >> 32));
  st.jsr = h = fnv1a(h, lane);
  st.jcong = h = fnv1a(h, lane);
  std::array<std::uint32_t, kRegs> mix;
  for (auto& r : mix) r = st.next();
  return mix;
}

std::uint32_t merge(std::uint32_t a, std::uint32_t b, std::uint32_t r) {
  // Rotations are by 1..31, never 0, so that a merge always changes a.
  const int shift = static_cast<int>((r >> 16) % 31) + 1;
  // The low bits pick the operation and the upper half the rotation: r = 0x00050002 gives case 2
  // with a shift of 5 + 1 = 6.
  switch (r % 4) {
    case 0:
      return a * 33 + b;
    case 1:
      return (a ^ b) * 33;
    case 2:
      return std::rotl(a, shift) ^ b;
    default:
      return std::rotr(a, shift) ^ b;
  }
}

std::uint32_t math(std::uint32_t a, std::uint32_t b, std::uint32_t r) {
  switch (r % 11) {
    case 0:
      return a + b;
    case 1:
      return a * b;
    case 2:
      // Widening before the multiplication keeps the high half: 0x80000000 * 4 is 2^33, which
      // yields 2.
      return static_cast<std::uint32_t>((static_cast<std::uint64_t>(a) * b) >> 32);
    case 3:
      return a < b ? a : b;
    case 4:
      return std::rotl(a, static_cast<int>(b % 32));
    case 5:
      return std::rotr(a, static_cast<int>(b % 32));
    case 6:
      return a & b;
    case 7:
      return a | b;
    case 8:
      return a ^ b;
    case 9:
      // countl_zero is 32 for a zero word, so the sum runs from 0 to 64.
      return static_cast<std::uint32_t>(std::countl_zero(a) + std::countl_zero(b));
    default:
      return static_cast<std::uint32_t>(std::popcount(a) + std::popcount(b));
  }
}

ProgramInit program_init(std::uint64_t prog_seed) {
  ProgramInit p;
  const auto lo = static_cast<std::uint32_t>(prog_seed);
  const auto hi = static_cast<std::uint32_t>(prog_seed >> 32);
  p.rnd.z = fnv1a(kFnvOffset, lo);
  p.rnd.w = fnv1a(p.rnd.z, hi);
  p.rnd.jsr = fnv1a(p.rnd.w, lo);
  p.rnd.jcong = fnv1a(p.rnd.jsr, hi);
  for (int i = 0; i < kRegs; ++i) p.dst[i] = p.src[i] = i;
  // Fisher-Yates: every register is merged into once and read once per loop.
  for (int i = kRegs - 1; i > 0; --i) {
    const auto m = static_cast<std::uint32_t>(i + 1);
    // The two shuffles draw alternately, 62 draws in all; p.rnd is returned in the state after
    // them.
    std::swap(p.dst[i], p.dst[p.rnd.next() % m]);
    std::swap(p.src[i], p.src[p.rnd.next() % m]);
  }
  return p;
}

}  // namespace solvenby::pow_algos::progpow
