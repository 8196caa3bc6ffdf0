/*
 * Computes SipHash by mixing the key into four 64-bit words, absorbing the input in 8-byte words
 * and folding the state into one result after the closing rounds.
 */
#include "common/siphash.h"

#include <bit>

namespace solvenby::siphash {
namespace {

// Little-endian on any host: bytes 01 02 give 0x0201. n must not exceed 8, and n = 0 gives 0.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(unsigned n) {
    for (unsigned i = 0; i < n; ++i) round();
  }
  void absorb(std::uint64_t m, unsigned c) {
    v3 ^= m;
    rounds(c);
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t hash(unsigned c, unsigned d, const Key& key, ByteView data) {
  const std::uint64_t k0 = load_le(key.data(), 8);
  const std::uint64_t k1 = load_le(key.data() + 8, 8);
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  // For 19 bytes, whole is 16: two words are absorbed here, and the last word holds 3 remaining
  // bytes with 0x13 in its top byte. Empty input still absorbs that last word.
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(data.data() + i, 8), c);
  // The last word carries the remaining bytes and the length's low byte on top.
  const std::uint64_t last = load_le(data.data() + whole, data.size() - whole) |
                             (static_cast<std::uint64_t>(data.size() & 0xff) << 56);
  s.absorb(last, c);
  s.v2 ^= 0xff;
  s.rounds(d);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace solvenby::siphash
