/*
 * Produces the OpenCL C source of the two KawPow programs: one that computes dataset items and one
 * that searches nonces. The dataset program is fixed text, while the search program has random
 * math generated for a period spliced into its main loop. The generator draws from a seeded random
 * stream and turns each draw into a line of source through the merge and math helpers. The order
 * of those draws decides the program, so it has to match the CPU implementation exactly or the
 * hashes differ.
 */
#include "miner/gpu/kawpow_cl.h"

#include <fmt/format.h>

#include "pow_algos/progpow.h"

namespace solvenby::kawpow_cl {

namespace pp = pow_algos::progpow;

namespace {

// Shared by both programs: FNV, KISS99 and the Keccak permutations.
constexpr std::string_view kCommon = R"CL(
#define FNV_PRIME 0x01000193u
#define FNV_OFFSET 0x811c9dc5u

inline uint fnv1a(uint h, uint d) { return (h ^ d) * FNV_PRIME; }
inline uint fnv1(uint u, uint v) { return (u * FNV_PRIME) ^ v; }

__constant ulong keccak_rc[24] = {
    0x0000000000000001UL, 0x0000000000008082UL, 0x800000000000808aUL, 0x8000000080008000UL,
    0x000000000000808bUL, 0x0000000080000001UL, 0x8000000080008081UL, 0x8000000000008009UL,
    0x000000000000008aUL, 0x0000000000000088UL, 0x0000000080008009UL, 0x000000008000000aUL,
    0x000000008000808bUL, 0x800000000000008bUL, 0x8000000000008089UL, 0x8000000000008003UL,
    0x8000000000008002UL, 0x8000000000000080UL, 0x000000000000800aUL, 0x800000008000000aUL,
    0x8000000080008081UL, 0x8000000000008080UL, 0x0000000080000001UL, 0x8000000080008008UL};
__constant uint keccak_rotc[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                   27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
__constant uint keccak_piln[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                   15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};
)CL";

// Permutes 25 words of 32 bits in place, using the tables written for the 64-bit variant: an
// offset of 36 becomes a rotation by 4, and the cast keeps the low half of a round constant. The
// caller loads input and padding words first.
constexpr std::string_view kKeccak800 = R"CL(
// Keccak-f[800], 22 rounds: the 64-bit constants and offsets taken mod 32.
void keccak_f800(uint st[25]) {
  uint bc[5];
  for (int round = 0; round < 22; ++round) {
    for (int i = 0; i < 5; ++i) bc[i] = st[i] ^ st[i + 5] ^ st[i + 10] ^ st[i + 15] ^ st[i + 20];
    for (int i = 0; i < 5; ++i) {
      uint t = bc[(i + 4) % 5] ^ rotate(bc[(i + 1) % 5], 1u);
      for (int j = 0; j < 25; j += 5) st[j + i] ^= t;
    }
    uint t = st[1];
    for (int i = 0; i < 24; ++i) {
      uint j = keccak_piln[i];
      uint b = st[j];
      st[j] = rotate(t, keccak_rotc[i] % 32u);
      t = b;
    }
    for (int j = 0; j < 25; j += 5) {
      for (int i = 0; i < 5; ++i) bc[i] = st[j + i];
      for (int i = 0; i < 5; ++i) st[j + i] ^= (~bc[(i + 1) % 5]) & bc[(i + 2) % 5];
    }
    st[0] ^= (uint)keccak_rc[round];
  }
}
)CL";

// In keccak512_words the message fills words 0 to 7 and word 8 carries both the first and the last
// padding bit, as the rate is 72 bytes. In dag_items a work-item reads just the light cache and
// writes just its own 16 words, so items need no ordering among themselves and the dataset can be
// filled in separate launches.
constexpr std::string_view kKeccak1600 = R"CL(
void keccak_f1600(ulong st[25]) {
  ulong bc[5];
  for (int round = 0; round < 24; ++round) {
    for (int i = 0; i < 5; ++i) bc[i] = st[i] ^ st[i + 5] ^ st[i + 10] ^ st[i + 15] ^ st[i + 20];
    for (int i = 0; i < 5; ++i) {
      ulong t = bc[(i + 4) % 5] ^ rotate(bc[(i + 1) % 5], (ulong)1);
      for (int j = 0; j < 25; j += 5) st[j + i] ^= t;
    }
    ulong t = st[1];
    for (int i = 0; i < 24; ++i) {
      uint j = keccak_piln[i];
      ulong b = st[j];
      st[j] = rotate(t, (ulong)keccak_rotc[i]);
      t = b;
    }
    for (int j = 0; j < 25; j += 5) {
      for (int i = 0; i < 5; ++i) bc[i] = st[j + i];
      for (int i = 0; i < 5; ++i) st[j + i] ^= (~bc[(i + 1) % 5]) & bc[(i + 2) % 5];
    }
    st[0] ^= keccak_rc[round];
  }
}

// Keccak-512 of 64 bytes as ethash uses it (0x01 padding, not SHA3's).
void keccak512_words(uint m[16]) {
  ulong st[25];
  for (int i = 0; i < 25; ++i) st[i] = 0;
  for (int i = 0; i < 8; ++i) st[i] = (ulong)m[2 * i] | ((ulong)m[2 * i + 1] << 32);
  st[8] = 0x8000000000000001UL;
  keccak_f1600(st);
  for (int i = 0; i < 8; ++i) {
    m[2 * i] = (uint)st[i];
    m[2 * i + 1] = (uint)(st[i] >> 32);
  }
}

// Dataset item start + global id: the ethash item with 512 parents.
__kernel void dag_items(__global const uint* cache, uint cache_items, __global uint* dag,
                        uint start) {
  uint i = start + (uint)get_global_id(0);
  uint mix[16];
  ulong c = (ulong)(i % cache_items) * 16;
  for (int k = 0; k < 16; ++k) mix[k] = cache[c + k];
  mix[0] ^= i;
  keccak512_words(mix);
  for (uint j = 0; j < 512; ++j) {
    ulong p = (ulong)(fnv1(i ^ j, mix[j % 16]) % cache_items) * 16;
    for (int k = 0; k < 16; ++k) mix[k] = fnv1(mix[k], cache[p + k]);
  }
  keccak512_words(mix);
  ulong out = (ulong)i * 16;
  for (int k = 0; k < 16; ++k) dag[out + k] = mix[k];
}
)CL";

// A group of 256 work-items hashes 16 nonces in 16 lanes each: local id 37 is lane 5 of nonce 2.
// The group first copies the dataset's first 4096 words to local memory. In each round one lane
// publishes mix[0] to choose the item; the first barrier makes it visible to the other lanes, and
// the second keeps the next round from overwriting it before all have read it. At the end lane 0
// folds the 16 lane digests, hashes again and records a win; the counter may pass max_results, but
// no slot beyond it is written.
constexpr std::string_view kSearch = R"CL(
// "RAVENCOINKAWPOW", one letter per word.
__constant uint kawpow_seal[15] = {0x72, 0x41, 0x56, 0x45, 0x4E, 0x43, 0x4F, 0x49,
                                   0x4E, 0x4B, 0x41, 0x57, 0x50, 0x4F, 0x57};

inline uint kiss99(uint* z, uint* w, uint* jsr, uint* jcong) {
  *z = 36969u * (*z & 65535u) + (*z >> 16);
  *w = 18000u * (*w & 65535u) + (*w >> 16);
  uint mwc = (*z << 16) + *w;
  *jsr ^= *jsr << 17;
  *jsr ^= *jsr >> 13;
  *jsr ^= *jsr << 5;
  *jcong = 69069u * *jcong + 1234567u;
  return (mwc ^ *jcong) + *jsr;
}

inline uint bswap32(uint v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

__kernel __attribute__((reqd_work_group_size(256, 1, 1))) void search(
    __global const uint* dag, uint dag_items, __constant uint* header, ulong start_nonce,
    __constant uint* target, __global volatile uint* results, uint max_results) {
  __local uint c_dag[4096];
  __local uint share[16];
  __local uint digests[256];
  const uint lid = (uint)get_local_id(0);
  for (uint w = lid; w < 4096u; w += 256u) c_dag[w] = dag[w];
  barrier(CLK_LOCAL_MEM_FENCE);

  const uint h = lid / 16u;
  const uint l = lid % 16u;
  const ulong nonce = start_nonce + (ulong)get_group_id(0) * 16 + h;

  uint st[25];
  for (int i = 0; i < 8; ++i) st[i] = header[i];
  st[8] = (uint)nonce;
  st[9] = (uint)(nonce >> 32);
  for (int i = 10; i < 25; ++i) st[i] = kawpow_seal[i - 10];
  keccak_f800(st);
  uint seed[8];
  for (int i = 0; i < 8; ++i) seed[i] = st[i];

  uint z = fnv1a(FNV_OFFSET, seed[0]);
  uint w = fnv1a(z, seed[1]);
  uint jsr = fnv1a(w, l);
  uint jcong = fnv1a(jsr, l);
  uint mix[32];
  for (int i = 0; i < 32; ++i) mix[i] = kiss99(&z, &w, &jsr, &jcong);

  for (uint r = 0; r < 64u; ++r) {
    if (l == r % 16u) share[h] = mix[0];
    barrier(CLK_LOCAL_MEM_FENCE);
    const uint item = share[h] % dag_items;
    barrier(CLK_LOCAL_MEM_FENCE);
    const ulong at = (ulong)item * 64 + ((l ^ r) % 16u) * 4;
    const uint data0 = dag[at];
    const uint data1 = dag[at + 1];
    const uint data2 = dag[at + 2];
    const uint data3 = dag[at + 3];
/*PROGRAM*/
  }

  uint lane_digest = FNV_OFFSET;
  for (int i = 0; i < 32; ++i) lane_digest = fnv1a(lane_digest, mix[i]);
  digests[lid] = lane_digest;
  barrier(CLK_LOCAL_MEM_FENCE);
  if (l != 0) return;

  uint m[8];
  for (int i = 0; i < 8; ++i) m[i] = FNV_OFFSET;
  for (int k = 0; k < 16; ++k) m[k % 8] = fnv1a(m[k % 8], digests[h * 16 + k]);

  for (int i = 0; i < 8; ++i) st[i] = seed[i];
  for (int i = 0; i < 8; ++i) st[8 + i] = m[i];
  for (int i = 16; i < 25; ++i) st[i] = kawpow_seal[i - 16];
  keccak_f800(st);

  // The hash's bytes are its words little-endian, read as one big-endian number.
  bool win = true;
  for (int i = 0; i < 8; ++i) {
    const uint v = bswap32(st[i]);
    if (v != target[i]) {
      win = v < target[i];
      break;
    }
  }
  if (win) {
    const uint slot = atomic_inc(&results[0]);
    if (slot < max_results) {
      results[1 + 2 * slot] = (uint)nonce;
      results[2 + 2 * slot] = (uint)(nonce >> 32);
    }
  }
}
)CL";

std::string reg(int r) {
  return fmt::format("mix[{}]", r);
}

}  // namespace

// Emits the statement that mixes `s` into `d`. The low bits of `r` choose the form and the high
// half the rotation: r = 0x00050002 gives case 2 with n = 5 % 31 + 1 = 6. `d` is written out
// twice, so it must be a plain register.
std::string merge(std::string_view d, std::string_view s, std::uint32_t r) {
  // Between 1 and 31, so neither n nor 32 - n is ever a rotation by nothing.
  const std::uint32_t n = ((r >> 16) % 31) + 1;
  switch (r % 4) {
    case 0:
      return fmt::format("{0} = ({0} * 33u) + {1};", d, s);
    case 1:
      return fmt::format("{0} = ({0} ^ {1}) * 33u;", d, s);
    case 2:
      return fmt::format("{0} = rotate({0}, {2}u) ^ {1};", d, s, n);
    default:
      return fmt::format("{0} = rotate({0}, {2}u) ^ {1};", d, s, 32 - n);
  }
}

// Emits an expression without outer parentheses; generate_program stores it in a variable of its
// own before merging, so operator precedence can't change the result.
std::string math(std::string_view a, std::string_view b, std::uint32_t r) {
  switch (r % 11) {
    case 0:
      return fmt::format("{} + {}", a, b);
    case 1:
      return fmt::format("{} * {}", a, b);
    case 2:
      return fmt::format("mul_hi({}, {})", a, b);
    case 3:
      return fmt::format("min({}, {})", a, b);
    case 4:
      // OpenCL's rotate takes the count modulo 32, so a full 32-bit register can serve as the
      // count without a mask.
      return fmt::format("rotate({}, {})", a, b);
    case 5:
      // A right rotation written as a left one: for a count of 5, 0u - 5 is 27 modulo 32, and left
      // by 27 equals right by 5.
      return fmt::format("rotate({}, 0u - {})", a, b);
    case 6:
      return fmt::format("{} & {}", a, b);
    case 7:
      return fmt::format("{} | {}", a, b);
    case 8:
      return fmt::format("{} ^ {}", a, b);
    case 9:
      // OpenCL defines clz(0) as 32, so zero operands need no special case and the sum reaches at
      // most 64.
      return fmt::format("clz({}) + clz({})", a, b);
    default:
      return fmt::format("popcount({}) + popcount({})", a, b);
  }
}

// Writes the body of one main-loop round, which the kernel repeats 64 times per hash. Cache reads
// and math steps alternate until the reads run out, then the dataset words are merged in.
std::string generate_program(std::uint64_t period) {
  // A local copy, as drawing numbers advances the generator's state; the same period therefore
  // yields the same text each time.
  pp::ProgramInit init = pp::program_init(period);
  int dst_cnt = 0, src_cnt = 0;
  // Destinations and sources walk their own register sequences with separate counters, starting
  // over after kRegs entries.
  auto next_dst = [&] { return init.dst[dst_cnt++ % pp::kRegs]; };
  auto next_src = [&] { return init.src[src_cnt++ % pp::kRegs]; };
  std::string out;
  for (int i = 0; i < pp::kCntMath; ++i) {
    if (i < pp::kCntCache) {
      const int src = next_src();
      const int dst = next_dst();
      const std::uint32_t r = init.rnd.next();
      // The braces give `c` a scope of its own, so the name can be reused in each step; the
      // modulus matches the 4096 words of local cache.
      out += fmt::format("        {{ uint c = c_dag[mix[{}] % 4096u]; {} }}\n", src,
                         merge(reg(dst), "c", r));
    }
    // One draw picks an ordered pair of different registers. With 32 registers s is below 992; s =
    // 165 gives src1 = 5 and src2 = 5, which is raised to 6, while s = 69 gives 5 and 2.
    const std::uint32_t s = init.rnd.next() % (pp::kRegs * (pp::kRegs - 1));
    const int src1 = static_cast<int>(s % pp::kRegs);
    int src2 = static_cast<int>(s / pp::kRegs);
    // Skipping src1 keeps the two sources distinct, and src2 still ends at most at kRegs - 1.
    if (src2 >= src1) ++src2;
    // The operation is drawn before the merge. Drawing them the other way round would give a
    // different program.
    const std::uint32_t r1 = init.rnd.next();
    const int dst = next_dst();
    const std::uint32_t r2 = init.rnd.next();
    out += fmt::format("        {{ uint d = {}; {} }}\n", math(reg(src1), reg(src2), r1),
                       merge(reg(dst), "d", r2));
  }
  // The kernel declares data0 to data3, so kDagLoads can't exceed 4 without changing that text
  // too.
  for (int k = 0; k < pp::kDagLoads; ++k) {
    // The first word always goes into mix[0], the register that selects the dataset item of a
    // later round, so each load affects later addresses.
    const int dst = k == 0 ? 0 : next_dst();
    const std::uint32_t r = init.rnd.next();
    out += fmt::format("        {}\n", merge(reg(dst), fmt::format("data{}", k), r));
  }
  return out;
}

// The common part comes first because the Keccak code uses its tables, and the search kernel in
// turn calls both.
std::string build_source(std::uint64_t period) {
  std::string text;
  text += kCommon;
  text += kKeccak800;
  std::string search(kSearch);
  const std::string marker = "/*PROGRAM*/";
  // Replaces the first occurrence of the marker, so it has to stand in kSearch once; without it,
  // replace would throw std::out_of_range.
  search.replace(search.find(marker), marker.size(), generate_program(period));
  text += search;
  return text;
}

// The text doesn't depend on the epoch: cache size and start item reach the kernel as arguments,
// so one build serves all epochs.
std::string_view dag_source() {
  // Static, so the returned view stays valid after the call; the string is put together once, on
  // first use.
  static const std::string text = std::string(kCommon) + std::string(kKeccak1600);
  return text;
}

}  // namespace solvenby::kawpow_cl
