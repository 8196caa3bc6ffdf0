#include "light/headers/pow_engines.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include "common/mutex.h"
#include "common/worker_pool.h"
#include "pow_algos/kawpow.h"
#include "pow_algos/pow_caches.h"
#include "pow_algos/randomx_engine.h"

namespace solvenby {

namespace {

struct CachedLight final : RandomxMachine {
  std::shared_ptr<pow_algos::RandomxLight> light;
  Hash256 hash(ByteView input) override { return light->hash_light(input); }
};

struct EpochAdapter final : KawpowContext {
  std::shared_ptr<const pow_algos::KawpowEpoch> epoch;
  Result<KawpowHashes, std::string> hash(std::uint64_t height, const Hash256& header_hash,
                                         std::uint64_t nonce) const override {
    auto r = epoch->hash(height, header_hash, nonce);
    if (!r) return fail(r.error().message());
    return KawpowHashes{r->mix, r->final_hash};
  }
};

class CacheHooks final : public PowHooks {
 public:
  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) override {
    auto vm = caches_.randomx_vm(seed);
    if (!vm) return fail(BlockError::pow_engine(vm.error().text));
    auto m = std::make_shared<CachedLight>();
    m->light = std::move(*vm);
    return std::shared_ptr<RandomxMachine>(std::move(m));
  }
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override {
    auto e = caches_.kawpow_context(epoch);
    if (!e) return fail(BlockError::pow_engine(e.error().text));
    auto c = std::make_shared<EpochAdapter>();
    c->epoch = std::move(*e);
    return std::shared_ptr<const KawpowContext>(std::move(c));
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height,
                                                    const Hash256& header_hash, const Hash256& mix,
                                                    std::uint64_t nonce) override {
    auto r = pow_algos::kawpow_hash_from_mix(height, header_hash, mix, nonce);
    if (!r) return fail(r.error().message());
    return *r;
  }

 private:
  pow_algos::PowCaches caches_;
};

class NativeEngines final : public LightPowEngines {
 public:
  explicit NativeEngines(unsigned threads) : pool_(threads, "rx-light") {}

  PowHooks& hooks() override { return hooks_; }
  std::size_t batch_width() const override { return pool_.size() * 2; }

  void prepare(const Hash256& seed) override {
    if (cache_ && seed_ == seed) return;
    if (previous_ && previous_seed_ == seed) return;
    if (ahead_) {
      // One set-up at a time: a finished one of another seed (never asked
      // for) gives way; one still running is left to finish.
      if (ahead_->seed == seed || !ahead_->done.load(std::memory_order_acquire)) return;
      ahead_.reset();
    }
    // At most two caches at once: the one in use and the one set up.
    previous_.reset();
    ahead_.emplace(seed);
    Ahead& a = *ahead_;
    a.thread = std::jthread([&a] {
      auto c = pow_algos::RandomxCache::create(ByteView(a.seed.bytes));
      if (c) a.cache = std::move(*c);
      a.done.store(true, std::memory_order_release);
    });
  }

  Result<std::vector<Hash256>, BlockError> randomx_hashes(
      const Hash256& seed, std::span<const ByteView> inputs) override {
    std::vector<Hash256> out(inputs.size());
    if (inputs.empty()) return out;
    if (seed_ != seed || !cache_) {
      // One seed's machines at a time: the new cache replaces the old one
      // once its machines are gone.
      {
        MutexLock lock(machines_mutex_);
        machines_.clear();
      }
      pow_algos::RandomxCacheArc made;
      if (previous_ && previous_seed_ == seed) {
        // Back to the seed used before the current one (a batch spanning
        // two seeds hashes them one after the other).
        made = std::exchange(previous_, std::move(cache_));
        previous_seed_ = seed_;
      } else if (ahead_ && ahead_->seed == seed) {
        ahead_->thread.join();
        made = std::move(ahead_->cache);
        ahead_.reset();
        if (made) {
          previous_ = std::move(cache_);
          previous_seed_ = seed_;
        }
      }
      cache_.reset();
      if (!made) {
        previous_.reset();
        auto c = pow_algos::RandomxCache::create(ByteView(seed.bytes));
        if (!c) return fail(BlockError::pow_engine(c.error().message()));
        made = std::move(*c);
      }
      cache_ = std::move(made);
      seed_ = seed;
    }
    {
      MutexLock lock(machines_mutex_);
      batch_failure_.clear();
    }
    pool_.parallel_for(inputs.size(), [&](std::size_t i) {
      std::optional<pow_algos::RandomxVm> vm;
      {
        MutexLock lock(machines_mutex_);
        if (!batch_failure_.empty()) return;
        if (!machines_.empty()) {
          vm.emplace(std::move(machines_.back()));
          machines_.pop_back();
        }
      }
      if (!vm) {
        auto made = pow_algos::RandomxVm::new_light(cache_);
        if (!made) {
          MutexLock lock(machines_mutex_);
          batch_failure_ = made.error().message();
          return;
        }
        vm.emplace(std::move(*made));
      }
      out[i] = vm->hash_light(inputs[i]);
      MutexLock lock(machines_mutex_);
      machines_.push_back(std::move(*vm));
    });
    MutexLock lock(machines_mutex_);
    if (!batch_failure_.empty()) return fail(BlockError::pow_engine(batch_failure_));
    return out;
  }

 private:
  // A cache being set up ahead for `seed`: `cache` is written by `thread`
  // only, and read after it is joined (empty when the set-up failed).
  struct Ahead {
    explicit Ahead(const Hash256& s) : seed(s) {}
    Hash256 seed;
    pow_algos::RandomxCacheArc cache;
    std::atomic<bool> done{false};  // set by `thread` when it has finished
    std::jthread thread;
  };

  CacheHooks hooks_;
  WorkerPool pool_;
  Hash256 seed_{};
  pow_algos::RandomxCacheArc cache_;
  // The batch's workers share the idle machines and the first failure.
  Mutex machines_mutex_;
  std::vector<pow_algos::RandomxVm> machines_ GUARDED_BY(machines_mutex_);  // idle, over cache_
  std::string batch_failure_ GUARDED_BY(machines_mutex_);  // empty while the batch goes well
  // The cache in use before the one set up ahead replaced it, kept until
  // another set-up starts.
  Hash256 previous_seed_{};
  pow_algos::RandomxCacheArc previous_;
  // Declared last, so it is joined first when the engines go.
  std::optional<Ahead> ahead_;
};

unsigned thread_count(unsigned wanted) {
  if (wanted != 0) return wanted;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(cores, 16u);
}

}  // namespace

std::unique_ptr<LightPowEngines> native_pow_engines(unsigned threads) {
  return std::make_unique<NativeEngines>(thread_count(threads));
}

}  // namespace solvenby
