/*
 * Wraps RandomX caches, datasets and machines in handles that release them, and reports failed
 * creation as a PowError. A seed makes a cache; a cache serves a light machine directly or fills a
 * dataset for full machines. The flags travel along this chain, with the dataset adding the ones
 * it was really allocated with. Shared pointers inside a machine keep its memory alive until the
 * machine is destroyed.
 */
#include "pow_algos/randomx_engine.h"

#include <randomx.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace solvenby::pow_algos {

int randomx_recommended_flags() {
  return static_cast<int>(randomx_get_flags());
}

namespace {
// Flags are combined as plain ints, and C++ needs an explicit cast to turn them back into the
// library's enum.
randomx_flags as_flags(int f) {
  return static_cast<randomx_flags>(f);
}
}  // namespace

Result<RandomxCacheArc, PowError> RandomxCache::create(ByteView seed) {
  return with_flags(seed, randomx_recommended_flags());
}

Result<RandomxCacheArc, PowError> RandomxCache::with_flags(ByteView seed, int flags) {
  randomx_cache* c = randomx_alloc_cache(as_flags(flags));
  if (c == nullptr) return fail(PowError::randomx(kRandomxCacheAllocFailed));
  static constexpr std::uint8_t kNone = 0;
  // An empty view may carry a null pointer, so the library gets the address of a real byte
  // together with length 0.
  randomx_init_cache(c, seed.empty() ? &kNone : seed.data(), seed.size());
  // The handle owns `c` from here on, whatever happens next.
  std::unique_ptr<RandomxCache> owned(new (std::nothrow) RandomxCache(c, flags));
  // When the nothrow new yields null, no handle exists whose destructor could free `c`, so it is
  // released by hand.
  if (!owned) {
    randomx_release_cache(c);
    return fail(PowError::randomx(kRandomxCacheAllocFailed));
  }
  return RandomxCacheArc(std::move(owned));
}

RandomxCache::~RandomxCache() {
  randomx_release_cache(cache_);
}

std::vector<DatasetRange> dataset_init_ranges(std::uint64_t items, unsigned threads) {
  // With 10 items and 4 threads, per is 2 and the ranges are {0,2}, {2,2}, {4,2}, {6,4}. With 3
  // items and 4 threads, per is 0: three ranges are empty and the last is {0,3}. The ranges never
  // overlap, which lets the workers fill the dataset without locking.
  const std::uint64_t n = threads == 0 ? 1 : std::min<unsigned>(threads, 64);
  const std::uint64_t per = items / n;
  std::vector<DatasetRange> ranges;
  ranges.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t start = i * per;
    ranges.push_back({start, i + 1 == n ? items - start : per});
  }
  return ranges;
}

Result<RandomxDatasetArc, PowError> RandomxDataset::create(const RandomxCacheArc& cache,
                                                           unsigned threads, bool large_pages) {
  if (!cache) return fail(PowError::randomx(kRandomxDatasetAllocFailed));
  int flags = cache->flags();
  randomx_dataset* d = nullptr;
  if (large_pages) {
    d = randomx_alloc_dataset(as_flags(flags | kRandomxFlagLargePages | kRandomxFlagFullMem));
    // The flag is recorded only after the allocation succeeded, because flags() later decides how
    // new_full creates its machine and whether the huge-page hint below applies.
    if (d != nullptr) flags |= kRandomxFlagLargePages;
  }
  if (d == nullptr) d = randomx_alloc_dataset(as_flags(flags | kRandomxFlagFullMem));
  if (d == nullptr) return fail(PowError::randomx(kRandomxDatasetAllocFailed));
  flags |= kRandomxFlagFullMem;
  std::unique_ptr<RandomxDataset> owned(new (std::nothrow) RandomxDataset(d, flags));
  if (!owned) {
    randomx_release_dataset(d);
    return fail(PowError::randomx(kRandomxDatasetAllocFailed));
  }

  const unsigned long items = randomx_dataset_item_count();
  if ((flags & kRandomxFlagLargePages) == 0) {
    // Transparent huge pages make the hashing 1.3-1.6x faster on ordinary
    // pages; the hint is harmless where the kernel ignores it.
    auto* mem = static_cast<std::uint8_t*>(randomx_get_dataset_memory(d));
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start, so begin is rounded up and the length down. With
    // 4096-byte pages, memory at 0x1010 gives begin 0x2000.
    const auto begin = (reinterpret_cast<std::uintptr_t>(mem) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(mem) + items * RANDOMX_DATASET_ITEM_SIZE;
    if (end > begin)
      madvise(reinterpret_cast<void*>(begin), (end - begin) & ~(page - 1), MADV_HUGEPAGE);
  }

  const std::vector<DatasetRange> ranges = dataset_init_ranges(items, threads);
  std::vector<std::thread> workers;
  // Reserving up front means emplace_back has nothing to reallocate, so an exception in the loop
  // comes from starting a thread, and the workers already running stay in the vector.
  workers.reserve(ranges.size());
  std::vector<DatasetRange> leftover;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const DatasetRange r = ranges[i];
    try {
      // The captures are copies because `r` ends with the loop iteration, while the thread runs
      // on.
      workers.emplace_back(
          [d, c = cache->raw(), r] { randomx_init_dataset(d, c, r.start, r.count); });
    } catch (...) {
      // No thread could be started: this range is done on the calling thread.
      leftover.push_back(r);
    }
  }
  // Ranges without a thread wait until the loop is over, so that the started workers run alongside
  // them.
  for (const DatasetRange& r : leftover) randomx_init_dataset(d, cache->raw(), r.start, r.count);
  // Joining comes before the return for two reasons: the dataset must be complete when it is
  // handed out, and destroying a joinable std::thread terminates the program.
  for (std::thread& t : workers) t.join();
  return RandomxDatasetArc(std::move(owned));
}

RandomxDataset::~RandomxDataset() {
  randomx_release_dataset(dataset_);
}

Result<RandomxVm, PowError> RandomxVm::new_full(const RandomxDatasetArc& dataset) {
  if (!dataset) return fail(PowError::randomx(kRandomxVmFailed));
  int flags = dataset->flags();
  randomx_vm* vm = randomx_create_vm(as_flags(flags), nullptr, dataset->raw());
  // A machine allocates a scratchpad of its own, so large pages can run out here even when the
  // dataset got them. The retry drops the flag for the machine alone; the dataset stays as it is.
  if (vm == nullptr) {
    flags &= ~kRandomxFlagLargePages;
    vm = randomx_create_vm(as_flags(flags), nullptr, dataset->raw());
  }
  if (vm == nullptr) return fail(PowError::randomx(kRandomxVmFailed));
  return RandomxVm(vm, nullptr, dataset);
}

Result<RandomxVm, PowError> RandomxVm::new_light(const RandomxCacheArc& cache) {
  if (!cache) return fail(PowError::randomx(kRandomxVmFailed));
  // The full-memory flag promises the library a dataset, and a light machine passes none.
  const int flags = cache->flags() & ~kRandomxFlagFullMem;
  randomx_vm* vm = randomx_create_vm(as_flags(flags), cache->raw(), nullptr);
  if (vm == nullptr) return fail(PowError::randomx(kRandomxVmFailed));
  return RandomxVm(vm, cache, nullptr);
}

RandomxVm::RandomxVm(RandomxVm&& o) noexcept
    : vm_(std::exchange(o.vm_, nullptr)),
      cache_(std::move(o.cache_)),
      dataset_(std::move(o.dataset_)) {}

RandomxVm& RandomxVm::operator=(RandomxVm&& o) noexcept {
  if (this != &o) {
    // The old machine goes before its cache or dataset reference is replaced, since that reference
    // may be the last one. Without the self-check, a self-assignment would keep a pointer to a
    // destroyed machine.
    if (vm_ != nullptr) randomx_destroy_vm(vm_);
    vm_ = std::exchange(o.vm_, nullptr);
    cache_ = std::move(o.cache_);
    dataset_ = std::move(o.dataset_);
  }
  return *this;
}

RandomxVm::~RandomxVm() {
  // The machine goes first; the cache or dataset follows with its last holder.
  if (vm_ != nullptr) randomx_destroy_vm(vm_);
}

Hash256 RandomxVm::hash(ByteView input) {
  // Only a moved-from handle has no machine; no hash at all beats a made-up one.
  if (vm_ == nullptr) std::abort();
  Hash256 out;
  static constexpr std::uint8_t kNone = 0;
  randomx_calculate_hash(vm_, input.empty() ? &kNone : input.data(), input.size(),
                         out.bytes.data());
  return out;
}

Result<RandomxLight, PowError> RandomxLight::create(ByteView seed) {
  return with_flags(seed, randomx_recommended_flags());
}

Result<RandomxLight, PowError> RandomxLight::with_flags(ByteView seed, int flags) {
  auto cache = RandomxCache::with_flags(seed, flags);
  if (!cache) return fail(std::move(cache).error());
  // On failure `cache` is released here, before the error is returned.
  auto vm = RandomxVm::new_light(*cache);
  if (!vm) return fail(std::move(vm).error());
  // The machine took its own reference to the cache, so once the local `cache` goes out of scope
  // the machine is the sole holder.
  return RandomxLight(std::move(*vm));
}

}  // namespace solvenby::pow_algos
