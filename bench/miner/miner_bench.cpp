// The miner's hashing threads against the bare library loops they stand
// for, in one run so that the ratios are comparable:
//   SHA-256d  one HashingThread batch per iteration against the bare
//             128-byte-midstate loop over OpenSSL's low-level SHA256;
//   RandomX   the same over a light cache against the bare librandomx loop.
// Each pair runs on 1 thread and on every processor.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <randomx.h>

#include <cstring>
#include <thread>

#include "miner/engine/hashing_loop.h"
#include "miner/engine/work_loop.h"
#include "miner/guards/machine_monitor.h"

#include "bench_smoke.h"

namespace {

using namespace solvenby;

// A fixed header for one lane, equal on each call, so the miner and the bare loop of a pair start
// from the same bytes. The nonce isn't set here, since the bare loops write their own into the
// encoded form.
BlockHeader bench_header(std::uint8_t lane) {
  BlockHeader h;
  h.version = 5;
  h.time = 1'700'000'000;
  h.bits = 0x1d00ffff;
  h.algo = lane;
  h.prev_id.bytes.fill(0x21);
  h.extra.fill(lane == 2 ? 0x5e : 0);
  return h;
}

// A node-like source: nonces from 0, nothing is ever submitted here.
class NullSource : public WorkSource {
 public:
  Result<Hash256, std::string> tip_id() override { return Hash256{}; }
  Result<std::optional<std::uint64_t>, std::string> tip_height() override {
    return std::optional<std::uint64_t>{};
  }
  Result<Block, MineError> block_template(const Hash256&, PowAlgo) override {
    return fail(MineError::other("none"));
  }
  Result<void, MineError> submit_block(const Block&) override { return {}; }
  std::optional<Hash256> seed_hash(const Block&) override { return std::nullopt; }
  std::uint64_t work_generation() override { return 0; }
};

struct Rig {
  Rig() : shared(steady_clock(), nullptr) {}
  engine::EngineShared shared;
  NullSource source;
};

// Built once by whichever benchmark thread arrives first, while the others wait on the static's
// initialisation. The job is therefore published before a HashingThread is made on the rig. The
// rig is never deleted, so no thread can outlive it.
Rig& sha_rig() {
  static Rig* rig = [] {
    auto* r = new Rig;
    auto job = std::make_shared<engine::MinerJob>();
    job->id = 1;
    job->block.header = bench_header(0);
    auto lane = *engine::hasher::create(job->block.header);
    lane.target_be.fill(0);  // never met: every batch is a full one
    job->lane = lane;
    r->shared.publish(job);
    return r;
  }();
  return *rig;
}

void BM_MinerSha256d(benchmark::State& state) {
  Rig& rig = sha_rig();
  // The thread's index is the first nonce and the thread count the stride, as in the bare loop: of
  // 4 threads, thread 1 there tries 1, 5, 9 and so on, and no two threads share a nonce.
  engine::HashingThread t(rig.shared, rig.source, static_cast<std::uint64_t>(state.thread_index()),
                          static_cast<std::uint64_t>(state.threads()));
  for (auto _ : state) t.pass();
  // Each thread reports its own hashes and the library sums them. The figure holds only if a pass
  // hashes a whole batch, hence the target that is never met.
  state.SetItemsProcessed(state.iterations() * engine::kSha256dBatch);
}

void BM_BareSha256dMidstate(benchmark::State& state) {
  const auto enc = bench_header(0).encode();
  // 128 bytes are exactly two SHA-256 blocks, so the saved context holds no partly filled block
  // and depends on nothing that changes with the nonce.
  SHA256_CTX mid;
  SHA256_Init(&mid);
  SHA256_Update(&mid, enc.data(), 128);
  std::uint8_t tail[89];
  std::memcpy(tail, enc.data() + 128, 89);
  std::uint8_t target[32] = {};
  std::uint64_t nonce = static_cast<std::uint64_t>(state.thread_index());
  std::uint64_t wins = 0;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < engine::kSha256dBatch; ++i) {
      // Byte 49 of the tail is byte 128 + 49 = 177 of the encoded header, the offset the RandomX
      // loop below writes to.
      std::memcpy(tail + 49, &nonce, 8);
      // Resuming from a copy leaves 89 bytes, two compressions with padding, plus one for the
      // second hash: three per nonce instead of five. The copy keeps the midstate intact for the
      // next nonce.
      SHA256_CTX c = mid;
      std::uint8_t first[32], second[32];
      SHA256_Update(&c, tail, 89);
      SHA256_Final(first, &c);
      SHA256_Init(&c);
      SHA256_Update(&c, first, 32);
      SHA256_Final(second, &c);
      wins += std::memcmp(second, target, 32) <= 0;
      nonce += static_cast<std::uint64_t>(state.threads());
    }
  }
  // Using the count keeps the compiler from dropping the hashing as dead work.
  benchmark::DoNotOptimize(wins);
  state.SetItemsProcessed(state.iterations() * engine::kSha256dBatch);
}

Rig& randomx_rig() {
  static Rig* rig = [] {
    auto* r = new Rig;
    guards::NullMonitor monitor;
    Hash256 seed;
    // The same 32 seed bytes as in bare_cache, so both sides of the pair hash over equal cache
    // contents.
    seed.bytes.fill(0x5e);
    (void)engine::prepare_randomx(r->shared, monitor, /*full_dataset=*/false, false, 1, seed);
    auto job = std::make_shared<engine::MinerJob>();
    job->id = 1;
    job->block.header = bench_header(2);
    engine::RandomxLane lane;
    lane.header = job->block.header.encode();
    lane.target = U256(0);
    lane.seed = seed;
    job->lane = lane;
    r->shared.publish(job);
    return r;
  }();
  return *rig;
}

void BM_MinerRandomxLight(benchmark::State& state) {
  Rig& rig = randomx_rig();
  engine::HashingThread t(rig.shared, rig.source, static_cast<std::uint64_t>(state.thread_index()),
                          static_cast<std::uint64_t>(state.threads()));
  t.pass();  // makes the machine
  for (auto _ : state) t.pass();
  state.SetItemsProcessed(state.iterations() * engine::kRandomxBatch);
}

// One cache serves all the threads, which only read it once it is initialised; each thread creates
// a machine of its own, since a RandomX machine can't be shared between concurrent hashes.
randomx_cache* bare_cache() {
  static randomx_cache* cache = [] {
    const randomx_flags flags = randomx_get_flags();
    randomx_cache* c = randomx_alloc_cache(flags);
    std::uint8_t seed[32];
    std::memset(seed, 0x5e, sizeof seed);
    randomx_init_cache(c, seed, sizeof seed);
    return c;
  }();
  return cache;
}

void BM_BareRandomxLight(benchmark::State& state) {
  randomx_cache* cache = bare_cache();
  // The null dataset goes with flags that leave out full-memory mode, so dataset items are
  // computed from the cache as they are needed.
  randomx_vm* vm = randomx_create_vm(randomx_get_flags(), cache, nullptr);
  auto header = bench_header(2).encode();
  std::uint64_t nonce = static_cast<std::uint64_t>(state.thread_index());
  std::uint8_t out[32];
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < engine::kRandomxBatch; ++i) {
      std::memcpy(header.data() + 177, &nonce, 8);
      randomx_calculate_hash(vm, header.data(), header.size(), out);
      benchmark::DoNotOptimize(out);
      nonce += static_cast<std::uint64_t>(state.threads());
    }
  }
  randomx_destroy_vm(vm);
  state.SetItemsProcessed(state.iterations() * engine::kRandomxBatch);
}

// hardware_concurrency may return 0 when the count is unknown, and the floor of 1 keeps the thread
// count valid. It must stay above the registrations, which read it during static initialisation in
// order of definition.
const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_MinerSha256d)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_BareSha256dMidstate)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_MinerRandomxLight)->Threads(1)->Threads(kCores)->UseRealTime()->MinTime(bench::sized(3.0, 0.01));
BENCHMARK(BM_BareRandomxLight)->Threads(1)->Threads(kCores)->UseRealTime()->MinTime(bench::sized(3.0, 0.01));

}  // namespace
