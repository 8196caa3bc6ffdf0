// KawPoW: ProgPoW 0.9.4 over ethash data with 7,500-block epochs and
// 512-parent dataset items, sealed with the "RAVENCOINKAWPOW" words.
//
// KawpowEpoch holds one epoch's light cache (and the 16 KiB of the first
// dataset items the ProgPoW loop reads), built on creation; hashing derives
// the dataset items it needs from the light cache, so no full dataset is
// ever built. A KawpowEpoch is immutable after creation: hash() may run on
// any number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/hash256.h"
#include "common/result.h"
#include "pow_algos/ethash_dataset.h"
#include "pow_algos/pow_error.h"

namespace solvenby::pow_algos {

inline constexpr std::uint64_t kKawpowEpochLength = 7500;
// Heights from here on are beyond what the reference's block numbers hold.
inline constexpr std::uint64_t kKawpowHeightLimit = 1ULL << 31;

struct KawpowHash {
  Hash256 mix;
  Hash256 final_hash;
  bool operator==(const KawpowHash&) const = default;
};

// Returns a block taken with std::malloc to the C allocator.
void free_buffer(void* block);

class KawpowEpoch {
 public:
  // Builds the epoch's context (about half a second for early epochs).
  // Errors: PowError::EpochTooHigh for epochs past 32,639;
  // PowError::EpochAllocFailed when its memory cannot be had.
  static Result<KawpowEpoch, PowError> create(std::uint64_t epoch);

  std::uint64_t epoch() const { return epoch_; }

  // The mix and final hash of `header_hash` and `nonce` at `height`.
  // Errors: PowError::WrongEpoch when height / 7,500 is not this epoch;
  // PowError::HeightTooHigh for heights from 2^31 on.
  Result<KawpowHash, PowError> hash(std::uint64_t height, const Hash256& header_hash,
                                    std::uint64_t nonce) const;

  // The light cache (64-byte items of 16 little-endian words), for GPU mining.
  std::span<const std::uint8_t> light_cache() const;
  // Number of 128-byte full-dataset items of the epoch.
  std::uint64_t item_count() const { return full_items_; }

  // The 64-byte dataset item `index`, computed from the light cache.
  ethash::Node dataset_item(std::uint32_t index) const;
  // The first 4,096 dataset words, which the ProgPoW loop reads as its cache.
  std::span<const std::uint32_t> l1_cache() const;

 private:
  struct Free {
    void operator()(void* p) const { free_buffer(p); }
  };
  KawpowEpoch() = default;
  std::uint64_t epoch_ = 0;
  std::uint64_t cache_items_ = 0;
  std::uint64_t full_items_ = 0;
  // One block: the light cache, then the 16 KiB L1 cache.
  std::unique_ptr<ethash::Node[], Free> block_;
};

// The final hash from a claimed mix, without any epoch data: the cheap
// first check of a header. Error: PowError::HeightTooHigh from 2^31 on.
Result<Hash256, PowError> kawpow_hash_from_mix(std::uint64_t height, const Hash256& header_hash,
                                               const Hash256& mix, std::uint64_t nonce);

}  // namespace solvenby::pow_algos
