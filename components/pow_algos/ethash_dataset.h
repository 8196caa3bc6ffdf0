// The ethash data that KawPoW runs over: the epoch seed, the light cache and
// the full-dataset items computed from it on demand.
//
// Sizes follow ethash (16 MiB light cache and 1 GiB dataset at epoch 0,
// growing by 128 KiB and 8 MiB per epoch, item counts rounded down to a
// prime). KawPoW differs only in its 7,500-block epochs and in deriving
// each item from 512 parents instead of 256; the parent count is a
// parameter so that the plain ethash items can be checked too.
//
// All functions are pure; the light cache is read-only once built and may be
// read from any number of threads.
#pragma once

#include <array>
#include <cstdint>

namespace solvenby::pow_algos::ethash {

inline constexpr unsigned kEthashParents = 256;
inline constexpr unsigned kKawpowParents = 512;

// A 64-byte light-cache or dataset item as sixteen little-endian words.
struct Node {
  std::uint32_t w[16];
};
static_assert(sizeof(Node) == 64);

bool is_prime(std::uint64_t n);

// Number of 64-byte light-cache items of an epoch.
std::uint64_t light_cache_items(std::uint64_t epoch);
// Number of 128-byte (1,024-bit) full-dataset items of an epoch.
std::uint64_t full_dataset_items(std::uint64_t epoch);
// Keccak-256 applied `epoch` times to 32 zero bytes.
std::array<std::uint8_t, 32> epoch_seed(std::uint64_t epoch);

// Fills `cache[0..items)` from the seed (three rounds of the RandMemoHash).
void build_light_cache(Node* cache, std::uint64_t items, const std::array<std::uint8_t, 32>& seed);

// The 64-byte dataset item `index`, mixing `parents` light-cache items.
Node dataset_item(const Node* cache, std::uint64_t items, std::uint32_t index, unsigned parents);

// The four consecutive items first_index .. first_index + 3 (one 256-byte
// ProgPoW entry), computed side by side so that their cache reads overlap.
void dataset_items4(const Node* cache, std::uint64_t items, std::uint32_t first_index,
                    unsigned parents, Node out[4]);

// Keccak-512 of one 64-byte node, in place.
void keccak512_node(Node& n);

}  // namespace solvenby::pow_algos::ethash
