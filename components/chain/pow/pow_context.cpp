#include "chain/pow/pow_context.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <system_error>
#include <thread>

#include "common/hashes.h"
#include "consensus/pow/pow.h"

namespace solvenby {

PreparedWork PreparedWork::of(const Hash256& seed, ByteView input, const U256& target,
                              const Hash256& hash) {
  PreparedWork w;
  w.seed = seed;
  w.input_digest = hashes::sha256(input);
  w.target.bytes = target.to_le_bytes();
  w.hash = hash;
  return w;
}

void MergedProofRing::push(const PreparedWork& w) {
  entries_.push_back(w);
  while (entries_.size() > kCapacity) entries_.pop_front();
}

std::optional<Hash256> MergedProofRing::take(const PreparedWork& key) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const PreparedWork& e) { return e.same_key(key); });
  if (it == entries_.end()) return std::nullopt;
  const Hash256 hash = it->hash;
  entries_.erase(it);
  return hash;
}

void VerifiedProofCache::insert(const Hash256& key) {
  if (!set_.insert(key).second) return;
  order_.push_back(key);
  while (order_.size() > kCapacity) {
    set_.erase(order_.front());
    order_.pop_front();
  }
}

// ---- ChainPowEngine ----

namespace {

struct LightMachine final : RandomxMachine {
  std::shared_ptr<pow_algos::RandomxLight> light;
  Hash256 hash(ByteView input) override { return light->hash_light(input); }
};

struct EpochContext final : KawpowContext {
  std::shared_ptr<const pow_algos::KawpowEpoch> epoch;
  Result<KawpowHashes, std::string> hash(std::uint64_t height, const Hash256& header_hash,
                                         std::uint64_t nonce) const override {
    auto r = epoch->hash(height, header_hash, nonce);
    if (!r) return fail(r.error().message());
    return KawpowHashes{r->mix, r->final_hash};
  }
};

}  // namespace

Result<Hash256, BlockError> ChainPowEngine::check_work(const Hash256& seed, ByteView input,
                                                       const U256& target) {
  // A queued entry was only pushed after its hash met this very target.
  if (auto hash = prepared_.take(PreparedWork::of(seed, input, target, Hash256{}))) return *hash;
  auto vm = engine_.randomx_vm(seed);
  if (!vm) return fail(BlockError::pow_engine(vm.error().text));
  if (hashed_) ++*hashed_;
  const Hash256 hash = (*vm)->hash_light(input);
  if (!pow::meets_target(hash, true, target)) return fail(BlockError::insufficient_work());
  return hash;
}

Result<std::shared_ptr<RandomxMachine>, BlockError> ChainPowEngine::randomx_machine(
    const Hash256& seed) {
  auto vm = engine_.randomx_vm(seed);
  if (!vm) return fail(BlockError::pow_engine(vm.error().text));
  auto m = std::make_shared<LightMachine>();
  m->light = std::move(*vm);
  return std::shared_ptr<RandomxMachine>(std::move(m));
}

Result<PowResult, BlockError> ChainPowEngine::randomx_check(const Hash256& seed, ByteView input,
                                                            const U256& target) {
  auto hash = check_work(seed, input, target);
  if (!hash) return fail(std::move(hash.error()));
  return PowResult(*hash);
}

Result<std::shared_ptr<const KawpowContext>, BlockError> ChainPowEngine::kawpow_context(
    std::uint64_t epoch) {
  auto e = engine_.kawpow_context(epoch);
  if (!e) return fail(BlockError::pow_engine(e.error().text));
  auto c = std::make_shared<EpochContext>();
  c->epoch = std::move(*e);
  return std::shared_ptr<const KawpowContext>(std::move(c));
}

Result<Hash256, std::string> ChainPowEngine::kawpow_hash_from_mix(std::uint64_t height,
                                                                  const Hash256& header_hash,
                                                                  const Hash256& mix,
                                                                  std::uint64_t nonce) {
  auto r = pow_algos::kawpow_hash_from_mix(height, header_hash, mix, nonce);
  if (!r) return fail(r.error().message());
  return *r;
}

// ---- Batches ----

namespace {

enum class Slot : std::uint8_t { Waiting, Met, Missed };

// The hashing of one seed's checks, shared by its workers and the thread
// that gives the verdicts. Workers take checks in order and keep each hash
// in its slot, never waiting for the verdicts, so a slow hash holds up only
// the verdicts behind it. A worker's hash that met its target is the
// verdict's answer as it is, without the context's lock, so the context's
// ring, which connection threads fill for blocks about to be stored, loses
// nothing to a batch.
class SeedRun {
 public:
  SeedRun(PowContext& ctx, std::span<const DeferredRandomxCheck> checks,
          const std::vector<std::size_t>& order, pow_algos::RandomxCacheArc cache)
      : ctx_(ctx),
        checks_(checks),
        order_(order),
        cache_(std::move(cache)),
        slots_(order.size(), Slot::Waiting),
        results_(order.size()) {}

  Result<void, BatchFailure> run(unsigned threads, std::vector<Hash256>& hashes,
                                 const BatchThreadStarter& start) {
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
      {
        MutexLock lock(mu_);
        ++live_;
      }
      try {
        workers.push_back(start ? start([this] { work(); }) : std::thread([this] { work(); }));
      } catch (const std::system_error& e) {
        // The workers already running are told to stop and joined; the
        // batch fails as an engine that cannot run.
        stop_and_join(workers);
        return fail(BatchFailure{order_.front(),
                                 BlockError::pow_engine(
                                     std::string("the RandomX batch couldn't start a thread: ") +
                                     e.what())});
      }
    }
    auto verdicts = judge(hashes);
    stop_and_join(workers);
    return verdicts;
  }

 private:
  void stop_and_join(std::vector<std::thread>& workers) {
    {
      MutexLock lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers) t.join();
  }

  void work() {
    pthread_setname_np(pthread_self(), "rx-batch");
    // Each worker's light machine reads the seed's one cache; nothing of
    // the cache is copied.
    auto vm = pow_algos::RandomxVm::new_light(cache_);
    if (vm) {
      for (;;) {
        std::size_t k = 0;
        {
          MutexLock lock(mu_);
          if (stop_ || next_ >= slots_.size()) break;
          k = next_++;
        }
        const DeferredRandomxCheck& c = checks_[order_[k]];
        const Hash256 hash = vm->hash_light(c.input);
        const bool met = pow::meets_target(hash, true, c.target);
        bool wanted = false;
        {
          MutexLock lock(mu_);
          results_[k] = hash;
          slots_[k] = met ? Slot::Met : Slot::Missed;
          wanted = k == judging_;
        }
        // Only the verdict thread waits, and only for the slot it judges.
        if (wanted) cv_.notify_all();
      }
    }
    {
      MutexLock lock(mu_);
      --live_;
    }
    cv_.notify_all();
  }

  Result<void, BatchFailure> judge(std::vector<Hash256>& hashes) {
    for (std::size_t k = 0; k < order_.size(); ++k) {
      const std::size_t index = order_[k];
      Slot slot;
      Hash256 worker_hash;
      {
        MutexLock lock(mu_);
        judging_ = k;
        // Without live workers (none could make a machine) the verdict
        // hashes by itself.
        while (slots_[k] == Slot::Waiting && live_ != 0) cv_.wait(lock);
        slot = slots_[k];
        worker_hash = results_[k];
      }
      if (slot == Slot::Missed) return fail(BatchFailure{index, BlockError::insufficient_work()});
      const DeferredRandomxCheck& c = checks_[index];
      Result<Hash256, BlockError> hash = [&]() -> Result<Hash256, BlockError> {
        // The worker checked its hash against this very target.
        if (slot == Slot::Met) return worker_hash;
        MutexLock ctx_lock(ctx_.mu);
        return ChainPowEngine(ctx_.engine, ctx_.prepared).check_work(c.seed, c.input, c.target);
      }();
      if (!hash) return fail(BatchFailure{index, std::move(hash.error())});
      hashes[index] = *hash;
    }
    return {};
  }

  PowContext& ctx_;
  std::span<const DeferredRandomxCheck> checks_;
  const std::vector<std::size_t>& order_;  // batch indexes of this seed's checks
  const pow_algos::RandomxCacheArc cache_;

  Mutex mu_;  // never held with ctx_.mu
  CondVar cv_;
  std::vector<Slot> slots_ GUARDED_BY(mu_);
  std::vector<Hash256> results_ GUARDED_BY(mu_);  // the workers' hashes, by slot
  std::size_t next_ GUARDED_BY(mu_) = 0;          // next check to hash
  std::size_t judging_ GUARDED_BY(mu_) = 0;       // the slot the verdict thread waits for
  unsigned live_ GUARDED_BY(mu_) = 0;
  bool stop_ GUARDED_BY(mu_) = false;
};

}  // namespace

Result<std::vector<Hash256>, BatchFailure> check_randomx_batch(
    PowContext& ctx, std::span<const DeferredRandomxCheck> checks, unsigned threads,
    const BatchThreadStarter& start) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min<unsigned>(threads, MergedProofRing::kCapacity);

  std::vector<Hash256> seeds;  // in order of first occurrence
  std::map<Hash256, std::vector<std::size_t>> by_seed;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    auto& list = by_seed[checks[i].seed];
    if (list.empty()) seeds.push_back(checks[i].seed);
    list.push_back(i);
  }

  std::vector<Hash256> hashes(checks.size());
  for (const Hash256& seed : seeds) {
    const std::vector<std::size_t>& order = by_seed[seed];
    pow_algos::RandomxCacheArc cache;
    {
      MutexLock lock(ctx.mu);
      auto vm = ctx.engine.randomx_vm(seed);
      if (!vm) return fail(BatchFailure{order.front(), BlockError::pow_engine(vm.error().text)});
      cache = (*vm)->vm().cache();
    }
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(threads, order.size()));
    SeedRun run(ctx, checks, order, std::move(cache));
    if (auto r = run.run(n, hashes, start); !r) return fail(std::move(r.error()));
  }
  return hashes;
}

}  // namespace solvenby
