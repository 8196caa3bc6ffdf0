// The ProgPoW 0.9.4 building blocks with KawPoW's parameters (a new random
// program every 3 blocks, 16 lanes of 32 registers, 11 cache and 18 math
// operations per loop, 64 loops of 256-byte dataset reads over a 16 KiB
// cache of the dataset's first items). Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace solvenby::pow_algos::progpow {

inline constexpr std::uint64_t kPeriod = 3;
inline constexpr int kLanes = 16;
inline constexpr int kRegs = 32;
inline constexpr int kDagLoads = 4;
inline constexpr int kCacheWords = 16 * 1024 / 4;
inline constexpr int kCntDag = 64;
inline constexpr int kCntCache = 11;
inline constexpr int kCntMath = 18;

inline constexpr std::uint32_t kFnvPrime = 0x01000193u;
inline constexpr std::uint32_t kFnvOffset = 0x811c9dc5u;

constexpr std::uint32_t fnv1a(std::uint32_t h, std::uint32_t d) {
  return (h ^ d) * kFnvPrime;
}

struct Kiss99 {
  std::uint32_t z, w, jsr, jcong;
  std::uint32_t next();
};

// The registers of one lane at the start, from the 64-bit hash seed.
std::array<std::uint32_t, kRegs> fill_mix(std::uint64_t seed, std::uint32_t lane);

std::uint32_t merge(std::uint32_t a, std::uint32_t b, std::uint32_t r);
std::uint32_t math(std::uint32_t a, std::uint32_t b, std::uint32_t r);

// The random program of a period: the shuffled destination and source
// register orders and the generator state that picks the operations.
struct ProgramInit {
  Kiss99 rnd;
  std::array<int, kRegs> dst;
  std::array<int, kRegs> src;
};
ProgramInit program_init(std::uint64_t prog_seed);

}  // namespace solvenby::pow_algos::progpow
