/*
 * Derives an epoch's light cache from its seed and computes dataset items from it on demand.
 * light_cache_items() and epoch_seed() give the size and seed that build_light_cache() needs;
 * dataset_item() and dataset_items4() then read the finished cache without changing it. They must
 * be given the item count the cache was built with, since cache addresses are taken modulo it.
 */
#include "pow_algos/ethash_dataset.h"

#include <bit>
#include <cstring>

#include "common/keccak.h"

namespace solvenby::pow_algos::ethash {

static_assert(std::endian::native == std::endian::little,
              "items are kept as native words and read as little-endian");

namespace {
constexpr std::uint64_t kCacheInit = 1ULL << 24, kCacheGrowth = 1ULL << 17;
constexpr std::uint64_t kDatasetInit = 1ULL << 30, kDatasetGrowth = 1ULL << 23;
constexpr int kCacheRounds = 3;

constexpr std::uint32_t fnv1(std::uint32_t u, std::uint32_t v) {
  return (u * 0x01000193u) ^ v;
}

// Searches down from n - 1, so n itself is left out; n must be even and at least 4. For 262,144,
// the light-cache quotient at epoch 0, it passes over 262,143 (3 * 87,381) and 262,141 (11 *
// 23,831) and returns 262,139.
std::uint64_t largest_prime_below(std::uint64_t n) {
  // n - 1 is odd for the even starting sizes here; step by two.
  std::uint64_t c = n - 1;
  while (!is_prime(c)) c -= 2;
  return c;
}
}  // namespace

bool is_prime(std::uint64_t n) {
  if (n < 2) return false;
  if (n % 2 == 0) return n == 2;
  for (std::uint64_t d = 3; d * d <= n; d += 2) {
    if (n % d == 0) return false;
  }
  return true;
}

std::uint64_t light_cache_items(std::uint64_t epoch) {
  return largest_prime_below((kCacheInit + kCacheGrowth * epoch) / 64);
}

std::uint64_t full_dataset_items(std::uint64_t epoch) {
  return largest_prime_below((kDatasetInit + kDatasetGrowth * epoch) / 128);
}

std::array<std::uint8_t, 32> epoch_seed(std::uint64_t epoch) {
  std::array<std::uint8_t, 32> s{};
  for (std::uint64_t i = 0; i < epoch; ++i) s = keccak::keccak256(s);
  return s;
}

void keccak512_node(Node& n) {
  // 64 bytes fit in one 72-byte block: the padding lands in lane 8.
  std::array<std::uint64_t, 25> st{};
  std::memcpy(st.data(), n.w, 64);
  // The padding's first byte, 0x01 at offset 64, and its last, 0x80 at offset 71, share this lane.
  // The 0x01 is the original Keccak padding; SHA-3 would start with 0x06.
  st[8] = 0x8000000000000001ULL;
  keccak::keccak_f1600(st);
  std::memcpy(n.w, st.data(), 64);
}

void build_light_cache(Node* cache, std::uint64_t items, const std::array<std::uint8_t, 32>& seed) {
  if (items == 0) return;
  const auto first = keccak::keccak512(seed);
  std::memcpy(cache[0].w, first.data(), 64);
  for (std::uint64_t i = 1; i < items; ++i) {
    cache[i] = cache[i - 1];
    keccak512_node(cache[i]);
  }
  for (int round = 0; round < kCacheRounds; ++round) {
    // Works in place and in order: item i mixes in item i - 1 as this round already rewrote it,
    // while item 0 takes the last item of the round before. The items can't be computed in
    // parallel.
    for (std::uint64_t i = 0; i < items; ++i) {
      const std::uint64_t v = cache[i].w[0] % items;
      const Node& prev = cache[(i + items - 1) % items];
      Node t;
      for (int k = 0; k < 16; ++k) t.w[k] = prev.w[k] ^ cache[v].w[k];
      keccak512_node(t);
      cache[i] = t;
    }
  }
}

Node dataset_item(const Node* cache, std::uint64_t items, std::uint32_t index, unsigned parents) {
  Node mix = cache[index % items];
  mix.w[0] ^= index;
  keccak512_node(mix);
  for (std::uint32_t j = 0; j < parents; ++j) {
    const std::uint32_t t = fnv1(index ^ j, mix.w[j % 16]);
    const Node& p = cache[t % items];
    for (int k = 0; k < 16; ++k) mix.w[k] = fnv1(mix.w[k], p.w[k]);
  }
  keccak512_node(mix);
  return mix;
}

void dataset_items4(const Node* cache, std::uint64_t items, std::uint32_t first_index,
                    unsigned parents, Node out[4]) {
  // The parent chain of one item is a string of dependent reads; four chains
  // in lockstep let the memory system serve them in parallel.
  for (std::uint32_t k = 0; k < 4; ++k) {
    out[k] = cache[(first_index + k) % items];
    out[k].w[0] ^= first_index + k;
    keccak512_node(out[k]);
  }
  // Finds all four parents before mixing any of them in; each must be the one dataset_item() would
  // pick for first_index + k.
  for (std::uint32_t j = 0; j < parents; ++j) {
    const Node* p[4];
    for (std::uint32_t k = 0; k < 4; ++k) {
      p[k] = &cache[fnv1((first_index + k) ^ j, out[k].w[j % 16]) % items];
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
      for (int i = 0; i < 16; ++i) out[k].w[i] = fnv1(out[k].w[i], p[k]->w[i]);
    }
  }
  for (std::uint32_t k = 0; k < 4; ++k) keccak512_node(out[k]);
}

}  // namespace solvenby::pow_algos::ethash
