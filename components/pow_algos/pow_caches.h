// PowCaches: the bounded caches of RandomX light machines (by seed) and
// KawPoW epoch contexts (by epoch) through which a verifier answers the
// proof-of-work hooks.
//
// Each request of either kind takes the next value of one shared use
// counter and stamps the entry that serves it; when a part is full, the
// entry with the smallest stamp is evicted before a new one is created.
// Values are handed out as shared pointers, so an entry evicted while a
// caller still hashes with it stays alive until that caller lets go.
//
// Thread-safety: none of its own. The owner serialises all calls; a
// RandomX machine is used by one thread at a time, while a KawPoW context
// may be read by many.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/hash256.h"
#include "common/result.h"
#include "pow_algos/kawpow.h"
#include "pow_algos/randomx_engine.h"

namespace solvenby::pow_algos {

// An engine failure as the verifier reports it: the text that its
// BlockError::PowEngine carries (the PowError's message, or a note that an
// entry went missing).
struct PowEngineError {
  std::string text;
  const std::string& message() const { return text; }
  bool operator==(const PowEngineError&) const = default;
};

class PowCaches {
 public:
  static constexpr std::size_t kRandomxCapacity = 5;
  static constexpr std::size_t kKawpowCapacity = 2;

  PowCaches() : PowCaches(kRandomxCapacity, kKawpowCapacity) {}
  // A capacity of 0 is taken as 1.
  static PowCaches with_capacities(std::size_t randomx, std::size_t kawpow) {
    return PowCaches(randomx, kawpow);
  }

  // The light machine for `seed`, made (with the recommended flags) when it
  // is not cached.
  Result<std::shared_ptr<RandomxLight>, PowEngineError> randomx_vm(const Hash256& seed);
  // The context of `epoch`, built when it is not cached.
  Result<std::shared_ptr<const KawpowEpoch>, PowEngineError> kawpow_context(std::uint64_t epoch);

  std::size_t randomx_size() const { return randomx_.size(); }
  std::size_t kawpow_size() const { return kawpow_.size(); }
  bool holds_seed(const Hash256& seed) const { return randomx_.contains(seed); }
  bool holds_epoch(std::uint64_t epoch) const { return kawpow_.contains(epoch); }
  std::uint64_t machines_created() const { return machines_created_; }
  std::uint64_t use_counter() const { return uses_; }

 private:
  PowCaches(std::size_t randomx, std::size_t kawpow)
      : randomx_capacity_(randomx == 0 ? 1 : randomx), kawpow_capacity_(kawpow == 0 ? 1 : kawpow) {}

  template <class V>
  struct Entry {
    std::shared_ptr<V> value;
    std::uint64_t stamp = 0;
  };

  std::size_t randomx_capacity_;
  std::size_t kawpow_capacity_;
  std::map<Hash256, Entry<RandomxLight>> randomx_;
  std::map<std::uint64_t, Entry<const KawpowEpoch>> kawpow_;
  std::uint64_t uses_ = 0;
  std::uint64_t machines_created_ = 0;
};

}  // namespace solvenby::pow_algos
