// Owning handles over the RandomX library: a cache keyed by a seed, the full
// 2 GB dataset built from a cache, and machines (VMs) over either.
//
// Every handle releases its library object exactly once, when destroyed.
// Caches and datasets are shared through std::shared_ptr (RandomxCacheArc,
// RandomxDatasetArc); a machine keeps the cache or dataset it was made over
// alive. Flags are the library's bit set: the recommended flags of this CPU
// (JIT, hardware AES, optimised Argon2 where available) plus, for datasets,
// the full-memory flag and possibly large pages.
//
// Thread-safety: caches and datasets are read-only once built and may be
// shared by any number of machines on any threads. A machine is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "pow_algos/pow_error.h"

extern "C" {
struct randomx_cache;
struct randomx_dataset;
struct randomx_vm;
}

namespace solvenby::pow_algos {

inline constexpr int kRandomxFlagLargePages = 1;
inline constexpr int kRandomxFlagFullMem = 4;

// The library's recommended flags for this machine.
int randomx_recommended_flags();

class RandomxCache;
class RandomxDataset;
using RandomxCacheArc = std::shared_ptr<const RandomxCache>;
using RandomxDatasetArc = std::shared_ptr<const RandomxDataset>;

class RandomxCache {
 public:
  // A cache with the recommended flags, initialised with `seed` (any bytes).
  // Error: PowError::RandomX "the cache couldn't be allocated".
  static Result<RandomxCacheArc, PowError> create(ByteView seed);
  // The same with explicit flags.
  static Result<RandomxCacheArc, PowError> with_flags(ByteView seed, int flags);

  ~RandomxCache();
  RandomxCache(const RandomxCache&) = delete;
  RandomxCache& operator=(const RandomxCache&) = delete;

  int flags() const { return flags_; }
  randomx_cache* raw() const { return cache_; }

 private:
  RandomxCache(randomx_cache* c, int flags) : cache_(c), flags_(flags) {}
  randomx_cache* cache_;
  int flags_;
};

// One thread's share of the dataset items: [start, start + count).
struct DatasetRange {
  std::uint64_t start = 0;
  std::uint64_t count = 0;
  bool operator==(const DatasetRange&) const = default;
};

// How `items` dataset items are split over `threads` threads: 0 threads
// count as 1 and more than 64 as 64; every thread but the last takes
// items / n, the last takes the rest.
std::vector<DatasetRange> dataset_init_ranges(std::uint64_t items, unsigned threads);

class RandomxDataset {
 public:
  // Allocates the full dataset (with large pages first when `large_pages`
  // is wished, falling back to ordinary pages) and initialises it from
  // `cache` on up to 64 threads; returns after all of them finished.
  // Error: PowError::RandomX "the 2 GB dataset couldn't be allocated".
  static Result<RandomxDatasetArc, PowError> create(const RandomxCacheArc& cache, unsigned threads,
                                                    bool large_pages);

  ~RandomxDataset();
  RandomxDataset(const RandomxDataset&) = delete;
  RandomxDataset& operator=(const RandomxDataset&) = delete;

  int flags() const { return flags_; }  // the flags actually used
  randomx_dataset* raw() const { return dataset_; }

 private:
  RandomxDataset(randomx_dataset* d, int flags) : dataset_(d), flags_(flags) {}
  randomx_dataset* dataset_;
  int flags_;
};

class RandomxVm {
 public:
  // A machine over a full dataset with its flags, retried once without
  // large pages. Error: PowError::RandomX "the VM couldn't be created".
  static Result<RandomxVm, PowError> new_full(const RandomxDatasetArc& dataset);
  // A machine over a cache with its flags (no retry). Same error.
  static Result<RandomxVm, PowError> new_light(const RandomxCacheArc& cache);

  RandomxVm(RandomxVm&& o) noexcept;
  RandomxVm& operator=(RandomxVm&& o) noexcept;
  ~RandomxVm();

  // The 32-byte RandomX hash of `input`. hash_light is the same call, named
  // for machines over a cache. Must not be called on a moved-from machine.
  Hash256 hash(ByteView input);
  Hash256 hash_light(ByteView input) { return hash(input); }
  // The cache a light machine runs over (null for a full machine), so more
  // machines can share it.
  const RandomxCacheArc& cache() const { return cache_; }

 private:
  RandomxVm(randomx_vm* vm, RandomxCacheArc c, RandomxDatasetArc d)
      : vm_(vm), cache_(std::move(c)), dataset_(std::move(d)) {}
  randomx_vm* vm_ = nullptr;
  RandomxCacheArc cache_;      // kept alive for the machine
  RandomxDatasetArc dataset_;  // kept alive for the machine
};

// A light machine and the cache that it alone uses, for one seed.
class RandomxLight {
 public:
  // Errors: PowError::RandomX "the cache couldn't be allocated" or
  // "the VM couldn't be created" (the cache is released first).
  static Result<RandomxLight, PowError> create(ByteView seed);
  static Result<RandomxLight, PowError> with_flags(ByteView seed, int flags);

  RandomxVm& vm() { return vm_; }
  Hash256 hash_light(ByteView input) { return vm_.hash(input); }

 private:
  explicit RandomxLight(RandomxVm vm) : vm_(std::move(vm)) {}
  RandomxVm vm_;  // holds the cache; destroying the machine then releases it
};

}  // namespace solvenby::pow_algos
