/*
 * Computes Keccak-256 with the original 0x01 padding, so its results differ from SHA3-256, which
 * pads with 0x06. keccak256 absorbs whole blocks, then one padded final block, and reads the
 * digest from the first four lanes. The permutation runs after each absorbed block, and the
 * 25-lane state is local to each call.
 */
#include "consensus/monero_keccak.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace solvenby::monero {
namespace {

constexpr std::array<std::uint64_t, 24> kRoundConstants{
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// Rotation offsets and lane permutation of the rho and pi steps, in the
// order pi visits the lanes starting from lane 1.
constexpr std::array<int, 24> kRho{1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                   27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr std::array<int, 24> kPi{10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                  15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

// n must be between 1 and 63, since 0 would shift by 64, which is undefined. kRho stays within 1
// to 62.
inline std::uint64_t rotl(std::uint64_t x, int n) {
  return (x << n) | (x >> (64 - n));
}

void keccak_f1600(std::array<std::uint64_t, 25>& a) {
  for (std::uint64_t rc : kRoundConstants) {
    std::uint64_t c[5];
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    std::uint64_t t = a[1];
    // Follows a single cycle through 24 lanes: lane 1 rotated by 1 goes to lane 10, the old lane
    // 10 rotated by 3 goes to lane 7, and so on back to lane 1. Lane 0 doesn't move.
    for (int i = 0; i < 24; ++i) {
      std::uint64_t next = a[kPi[i]];
      a[kPi[i]] = rotl(t, kRho[i]);
      t = next;
    }
    for (int y = 0; y < 25; y += 5) {
      std::uint64_t row[5];
      // The copy is needed because each output lane reads two neighbours that the loop may already
      // have overwritten.
      for (int x = 0; x < 5; ++x) row[x] = a[y + x];
      for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
    }
    a[0] ^= rc;
  }
}

constexpr std::size_t kRate = 136;

void absorb_block(std::array<std::uint64_t, 25>& state, const std::uint8_t* block) {
  for (std::size_t i = 0; i < kRate / 8; ++i) {
    std::uint64_t lane = 0;
    // Builds the lane in little-endian order on any host.
    for (int b = 0; b < 8; ++b) lane |= std::uint64_t{block[8 * i + b]} << (8 * b);
    state[i] ^= lane;
  }
  keccak_f1600(state);
}

}  // namespace

Hash256 keccak256(ByteView data) {
  std::array<std::uint64_t, 25> state{};
  std::size_t full = data.size() / kRate;
  for (std::size_t i = 0; i < full; ++i) absorb_block(state, data.data() + i * kRate);
  std::array<std::uint8_t, kRate> last{};
  // Between 0 and 135. An input of exactly 136 bytes leaves 0, so a block of padding alone
  // follows.
  std::size_t rest = data.size() - full * kRate;
  if (rest) std::memcpy(last.data(), data.data() + full * kRate, rest);
  last[rest] ^= 0x01;
  // With rest at 135 both marks fall on the same byte and give 0x81, which is why they are xored
  // in.
  last[kRate - 1] ^= 0x80;
  absorb_block(state, last.data());
  Hash256 out;
  for (std::size_t i = 0; i < 32; ++i)
    out.bytes[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
  return out;
}

Hash256 keccak256_pair(const Hash256& a, const Hash256& b) {
  std::array<std::uint8_t, 64> buf;
  std::memcpy(buf.data(), a.data(), 32);
  std::memcpy(buf.data() + 32, b.data(), 32);
  return keccak256(buf);
}

}  // namespace solvenby::monero
