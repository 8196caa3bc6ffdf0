/*
 * Looks up a machine or context by its key and, on a miss, makes room, builds it and stores it. A
 * hit restamps the entry, so the smallest stamp marks the one unused longest. Builder errors come
 * back as their message text, and nothing is stored for them.
 */
#include "pow_algos/pow_caches.h"

#include <algorithm>

namespace solvenby::pow_algos {

namespace {

// Scans the whole map, which is cheap at a handful of entries. If epochs 5, 6 and 5 again took
// stamps 1, 2 and 3, a request for epoch 7 at capacity 2 evicts epoch 6.
template <class Map>
void evict_least_recent(Map& map) {
  auto oldest = std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
    return a.second.stamp < b.second.stamp;
  });
  if (oldest != map.end()) map.erase(oldest);
}

}  // namespace

Result<std::shared_ptr<RandomxLight>, PowEngineError> PowCaches::randomx_vm(const Hash256& seed) {
  const std::uint64_t stamp = ++uses_;
  if (auto it = randomx_.find(seed); it != randomx_.end()) {
    it->second.stamp = stamp;
    return it->second.value;
  }
  // If create() then fails, the evicted machine is not put back.
  if (randomx_.size() >= randomx_capacity_) evict_least_recent(randomx_);
  auto light = RandomxLight::create(seed.view());
  if (!light) return fail(PowEngineError{light.error().message()});
  auto value = std::make_shared<RandomxLight>(std::move(*light));
  randomx_[seed] = {value, stamp};
  ++machines_created_;
  auto it = randomx_.find(seed);
  if (it == randomx_.end()) return fail(PowEngineError{"a RandomX VM went missing"});
  return it->second.value;
}

Result<std::shared_ptr<const KawpowEpoch>, PowEngineError> PowCaches::kawpow_context(
    std::uint64_t epoch) {
  const std::uint64_t stamp = ++uses_;
  if (auto it = kawpow_.find(epoch); it != kawpow_.end()) {
    it->second.stamp = stamp;
    return it->second.value;
  }
  // An epoch that can never be built must not cost a cached context its place.
  if (epoch > kKawpowLastEpoch)
    return fail(PowEngineError{PowError::epoch_too_high(epoch).message()});
  // Evicting first keeps at most `capacity` contexts (tens of MiB each) in memory.
  if (kawpow_.size() >= kawpow_capacity_) evict_least_recent(kawpow_);
  auto ctx = KawpowEpoch::create(epoch);
  if (!ctx) return fail(PowEngineError{ctx.error().message()});
  kawpow_[epoch] = {std::make_shared<const KawpowEpoch>(std::move(*ctx)), stamp};
  auto it = kawpow_.find(epoch);
  if (it == kawpow_.end()) return fail(PowEngineError{"a KawPow context went missing"});
  return it->second.value;
}

}  // namespace solvenby::pow_algos
