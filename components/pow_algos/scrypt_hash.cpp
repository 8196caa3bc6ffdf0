/*
 * Computes scrypt with r = 1 and p = 1, either for batches in vector lanes or for one input
 * through OpenSSL. A batch is cut into groups of at most one vector width, and hash_group takes
 * each through PBKDF2, the romix of the chosen kernel, and PBKDF2 again. The lane code is included
 * twice, in namespaces that give the same helper names different vector types. The group's working
 * table belongs to the thread, so concurrent callers don't share it.
 */
#include "pow_algos/scrypt_hash.h"

#include <immintrin.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/hashes.h"

namespace solvenby::pow_algos {

namespace {

// This is also the N that scratch() is sized for, so scrypt_r1 refuses a larger n.
constexpr std::size_t kN = 1024;
constexpr std::size_t kBlockWords = 32;  // 128 r bytes with r = 1
constexpr std::size_t kMaxLanes = 8;

// HMAC-SHA256 keyed once, for PBKDF2 with one iteration.
class Hmac {
 public:
  explicit Hmac(ByteView key) {
    // HMAC wants a 64-byte key block: an 80-byte key becomes its 32-byte SHA-256 followed by 32
    // zeros, while a key of up to 64 bytes is copied and zero-padded.
    std::uint8_t k[64] = {};
    if (key.size() > 64) {
      const Hash256 h = hashes::sha256(key);
      std::memcpy(k, h.bytes.data(), h.bytes.size());
    } else if (!key.empty()) {
      std::memcpy(k, key.data(), key.size());
    }
    std::uint8_t pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
    // Each pad fills exactly one SHA-256 block, so the state kept here already includes the key
    // and can be copied for every later use.
    inner_.update(ByteView(pad, 64));
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5c;
    outer_.update(ByteView(pad, 64));
  }

  // PBKDF2-HMAC-SHA256(key, salt, 1 iteration) into out (a multiple of 32
  // bytes long).
  void pbkdf2(ByteView salt, std::uint8_t* out, std::size_t len) const {
    // Working on copies leaves the keyed states unchanged, which lets pbkdf2 be const and run
    // twice on one object. The salt is absorbed once and that state is copied for each output
    // block.
    hashes::Sha256 salted = inner_;
    salted.update(salt);
    // Block numbers start at 1 and are hashed big-endian. A len of 128 gives blocks 1 to 4; a
    // remainder below 32 bytes would stay unwritten, hence the rule on len.
    for (std::uint32_t block = 1; block * 32 <= len; ++block) {
      const std::uint8_t index[4] = {static_cast<std::uint8_t>(block >> 24),
                                     static_cast<std::uint8_t>(block >> 16),
                                     static_cast<std::uint8_t>(block >> 8),
                                     static_cast<std::uint8_t>(block)};
      hashes::Sha256 in = salted;
      const Hash256 inner = in.update(ByteView(index, 4)).finish();
      hashes::Sha256 outer = outer_;
      const Hash256 h = outer.update(inner.bytes).finish();
      std::memcpy(out + (block - 1) * 32, h.bytes.data(), 32);
    }
  }

 private:
  hashes::Sha256 inner_;
  hashes::Sha256 outer_;
};

namespace sse2 {
// The attribute lets these functions use the instruction set whatever the file's general compiler
// flags are. Whether the processor has it must be settled before a call.
#define SCRYPT_TARGET __attribute__((target("sse2")))
using Vec = __m128i;
constexpr int kLanes = 4;
SCRYPT_TARGET inline Vec vload(const std::uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
SCRYPT_TARGET inline void vstore(std::uint32_t* p, Vec x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}
SCRYPT_TARGET inline Vec vadd(Vec a, Vec b) { return _mm_add_epi32(a, b); }
SCRYPT_TARGET inline Vec vxor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
SCRYPT_TARGET inline Vec vshl(Vec a, int s) { return _mm_slli_epi32(a, s); }
SCRYPT_TARGET inline Vec vshr(Vec a, int s) { return _mm_srli_epi32(a, s); }
// Turns four rows of four words into columns: with rows a, b, c, d, t[0] becomes a0 b0 c0 d0.
// Applying it twice restores the input.
SCRYPT_TARGET inline void transpose(Vec* t) {
  const Vec a = _mm_unpacklo_epi32(t[0], t[1]), b = _mm_unpackhi_epi32(t[0], t[1]);
  const Vec c = _mm_unpacklo_epi32(t[2], t[3]), d = _mm_unpackhi_epi32(t[2], t[3]);
  t[0] = _mm_unpacklo_epi64(a, c);
  t[1] = _mm_unpackhi_epi64(a, c);
  t[2] = _mm_unpacklo_epi64(b, d);
  t[3] = _mm_unpackhi_epi64(b, d);
}
#include "pow_algos/scrypt_lanes.inc"
#undef SCRYPT_TARGET
}  // namespace sse2

namespace avx2 {
#define SCRYPT_TARGET __attribute__((target("avx2")))
using Vec = __m256i;
constexpr int kLanes = 8;
SCRYPT_TARGET inline Vec vload(const std::uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
SCRYPT_TARGET inline void vstore(std::uint32_t* p, Vec x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
}
SCRYPT_TARGET inline Vec vadd(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
SCRYPT_TARGET inline Vec vxor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
SCRYPT_TARGET inline Vec vshl(Vec a, int s) { return _mm256_slli_epi32(a, s); }
SCRYPT_TARGET inline Vec vshr(Vec a, int s) { return _mm256_srli_epi32(a, s); }
SCRYPT_TARGET inline void transpose(Vec* t) {
  // Rows of 8 words: pairs of words, then quads, then the 128-bit halves.
  Vec a[8], b[8];
  // The AVX2 unpack instructions work inside each 128-bit half. After both unpack loops b[0]
  // therefore holds word 0 of rows 0 to 3 in its low half and word 4 of the same rows in its high
  // half.
  for (int i = 0; i < 8; i += 2) {
    a[i] = _mm256_unpacklo_epi32(t[i], t[i + 1]);
    a[i + 1] = _mm256_unpackhi_epi32(t[i], t[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    b[i] = _mm256_unpacklo_epi64(a[i], a[i + 2]);
    b[i + 1] = _mm256_unpackhi_epi64(a[i], a[i + 2]);
    b[i + 2] = _mm256_unpacklo_epi64(a[i + 1], a[i + 3]);
    b[i + 3] = _mm256_unpackhi_epi64(a[i + 1], a[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    // Selector 0x20 joins the two low halves and 0x31 the two high ones, so t[0] gets word 0 of
    // all eight rows and t[4] gets word 4.
    t[i] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x20);
    t[i + 4] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x31);
  }
}
#include "pow_algos/scrypt_lanes.inc"
#undef SCRYPT_TARGET
}  // namespace avx2

// The thread's table V, sized for the widest kernel.
std::uint32_t* scratch() {
  struct Free {
    // Memory from the aligned operator new[] has to go back through the delete[] with the same
    // alignment, which the default deleter would not call.
    void operator()(std::uint32_t* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };
  // The size is 8 * 1024 * 32 * 4 bytes, or 1 MiB. It is allocated at the thread's first call and
  // freed when the thread ends.
  thread_local std::unique_ptr<std::uint32_t[], Free> v(static_cast<std::uint32_t*>(
      ::operator new[](kMaxLanes * kN * kBlockWords * 4, std::align_val_t{64})));
  return v.get();
}

bool have_avx2() {
  // The static is initialised once, even when several threads arrive together.
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// scrypt with r = 1, p = 1 and N = n of `count` (1 to lanes) inputs, in one
// pass of the kernel, each into dk_len bytes at out + i dk_len; the lanes
// past `count` repeat the first input's block and are dropped.
void hash_group(ScryptKernel kernel, std::size_t lanes, std::size_t n, const ByteView* inputs,
                std::size_t count, std::size_t dk_len, std::uint8_t* out) {
  alignas(32) std::uint32_t b[kMaxLanes * kBlockWords];
  // Raw storage, because Hmac has no default constructor and only the first `count` slots are
  // filled.
  alignas(Hmac) unsigned char mac_space[kMaxLanes * sizeof(Hmac)];
  Hmac* macs = reinterpret_cast<Hmac*>(mac_space);
  for (std::size_t l = 0; l < count; ++l) {
    // The input is both key and salt. The keyed object is kept for the second PBKDF2 after the
    // mixing.
    const Hmac& mac = *new (macs + l) Hmac(inputs[l]);
    std::uint8_t block[kBlockWords * 4];
    mac.pbkdf2(inputs[l], block, sizeof block);
    std::memcpy(b + l * kBlockWords, block, sizeof block);
  }
  // The kernel works on all lanes at once, so unused ones need initialised words. This copies lane
  // 0, which requires a count of at least 1.
  for (std::size_t l = count; l < lanes; ++l) {
    std::memcpy(b + l * kBlockWords, b, kBlockWords * 4);
  }
  if (kernel == ScryptKernel::avx2) {
    avx2::romix(b, scratch(), n);
  } else {
    sse2::romix(b, scratch(), n);
  }
  for (std::size_t l = 0; l < count; ++l) {
    std::uint8_t block[kBlockWords * 4];
    std::memcpy(block, b + l * kBlockWords, sizeof block);
    // The mixed block now serves as the salt, under the same key as before.
    macs[l].pbkdf2(ByteView(block, sizeof block), out + l * dk_len, dk_len);
    // Objects made by placement new need an explicit destructor call, for exactly the slots
    // constructed above.
    macs[l].~Hmac();
  }
}

// These numbers must agree with kLanes in the two namespaces, since hash_group lays out its blocks
// by them.
std::size_t lanes_of(ScryptKernel kernel) {
  return kernel == ScryptKernel::avx2 ? 8 : 4;
}

}  // namespace

bool scrypt_kernel_available(ScryptKernel kernel) {
  return kernel == ScryptKernel::sse2 || have_avx2();
}

void scrypt_hashes_with(ScryptKernel kernel, std::span<const ByteView> inputs,
                        std::span<Hash256> out) {
  // A shorter `out` would be written past its end, and an unavailable kernel would execute
  // instructions the processor lacks.
  if (out.size() != inputs.size() || !scrypt_kernel_available(kernel)) std::abort();
  static_assert(sizeof(Hash256) == 32);
  const std::size_t lanes = lanes_of(kernel);
  for (std::size_t i = 0; i < inputs.size(); i += lanes) {
    // Ten inputs with AVX2 make a group of 8 and one of 2, the latter with six padded lanes.
    const std::size_t count = std::min(lanes, inputs.size() - i);
    std::uint8_t hashes[kMaxLanes * 32];
    hash_group(kernel, lanes, kN, inputs.data() + i, count, 32, hashes);
    for (std::size_t l = 0; l < count; ++l) {
      std::memcpy(out[i + l].bytes.data(), hashes + l * 32, 32);
    }
  }
}

void scrypt_hashes(std::span<const ByteView> inputs, std::span<Hash256> out) {
  scrypt_hashes_with(have_avx2() ? ScryptKernel::avx2 : ScryptKernel::sse2, inputs, out);
}

Hash256 scrypt_hash(ByteView input) {
  // One input alone would leave all lanes of the vector core but one idle,
  // and OpenSSL's scalar core is faster than that; it also scales across
  // threads without shared state.
  static constexpr unsigned char kEmpty = 0;
  // As with the salt below, empty input is passed as a valid pointer with length 0.
  const char* pass = input.empty() ? reinterpret_cast<const char*>(&kEmpty)
                                   : reinterpret_cast<const char*>(input.data());
  const unsigned char* salt = input.empty() ? &kEmpty : input.data();
  Hash256 out;
  // The arguments after the salt are N = 1024, r = 1, p = 1 and a memory limit of 0, which selects
  // OpenSSL's default limit.
  if (EVP_PBE_scrypt(pass, input.size(), salt, input.size(), kN, 1, 1, 0, out.bytes.data(),
                     out.bytes.size()) != 1) {
    // Only an allocation failure of 128 KiB can get here; a hash that is
    // silently wrong would be worse than stopping.
    std::abort();
  }
  return out;
}

void scrypt_r1(ScryptKernel kernel, std::size_t n, std::span<const ByteView> inputs,
               std::size_t dk_len, std::span<std::uint8_t> out) {
  // n & (n - 1) clears the lowest set bit, so it is 0 just for powers of two: 1024 passes, while
  // 12 leaves 8 and is refused.
  if (!scrypt_kernel_available(kernel) || n < 2 || n > kN || (n & (n - 1)) != 0 ||
      dk_len == 0 || dk_len % 32 != 0 || dk_len > 128 || out.size() != inputs.size() * dk_len) {
    std::abort();
  }
  const std::size_t lanes = lanes_of(kernel);
  for (std::size_t i = 0; i < inputs.size(); i += lanes) {
    // Outputs are packed by input index, so the group starting at input i writes from byte i *
    // dk_len.
    hash_group(kernel, lanes, n, inputs.data() + i, std::min(lanes, inputs.size() - i), dk_len,
               out.data() + i * dk_len);
  }
}

}  // namespace solvenby::pow_algos
