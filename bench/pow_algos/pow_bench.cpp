// Proof-of-work engines against the bare libraries they wrap, in one run so
// that the ratios are comparable.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <randomx.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/hashes.h"
#include "pow_algos/kawpow.h"
#include "pow_algos/randomx_engine.h"
#include "pow_algos/scrypt_hash.h"

namespace {

using namespace solvenby;

// Makes a repeatable 217-byte input. Each byte is i * 7 + salt cut to eight bits, so with salt 1
// byte 40 is 281 - 256 = 25, and salts 256 apart give the same header.
Bytes header217(std::uint64_t salt) {
  Bytes h(217);
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i * 7 + salt);
  return h;
}

// scrypt: ours one header at a time and a batch at a time (each kernel),
// beside OpenSSL's one-shot EVP_PBE_scrypt, on one thread and on every core.
// Items are headers hashed; real time, so the all-core figures are totals.
const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

// Each thread owns its header, salted with its index, so nothing is shared between threads.
// Bumping the first byte changes the input on every pass, with a repeat after 256.
void BM_ScryptHash(benchmark::State& state) {
  Bytes h = header217(static_cast<std::uint64_t>(state.thread_index()));
  for (auto _ : state) {
    h[0]++;
    benchmark::DoNotOptimize(pow_algos::scrypt_hash(h));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScryptHash)->Threads(1)->Threads(kCores)->UseRealTime();

// 64 headers a call, as a header check of one message's headers would pass.
void scrypt_batch(benchmark::State& state, pow_algos::ScryptKernel kernel) {
  // A kernel the processor lacks is reported as skipped before anything runs, so the other results
  // of the run still come out.
  if (!pow_algos::scrypt_kernel_available(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  constexpr std::size_t kBatch = 64;
  std::vector<Bytes> headers;
  for (std::size_t i = 0; i < kBatch; ++i) {
    headers.push_back(header217(static_cast<std::uint64_t>(state.thread_index()) * kBatch + i));
  }
  // The views point into the buffers of `headers`, so the increments in the loop reach the hasher
  // without rebuilding them. This holds only while no header is resized or replaced after this
  // line.
  const std::vector<ByteView> views(headers.begin(), headers.end());
  std::vector<Hash256> out(kBatch);
  for (auto _ : state) {
    for (Bytes& h : headers) h[0]++;
    pow_algos::scrypt_hashes_with(kernel, views, out);
    benchmark::DoNotOptimize(out.data());
  }
  // One iteration hashes 64 headers, so counting them singly keeps the rate comparable with the
  // one-at-a-time benchmarks.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
}
void BM_ScryptHashesSse2(benchmark::State& state) {
  scrypt_batch(state, pow_algos::ScryptKernel::sse2);
}
void BM_ScryptHashesAvx2(benchmark::State& state) {
  scrypt_batch(state, pow_algos::ScryptKernel::avx2);
}
BENCHMARK(BM_ScryptHashesSse2)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_ScryptHashesAvx2)->Threads(1)->Threads(kCores)->UseRealTime();

// The header serves as both password and salt, with N = 1024, r = 1, p = 1 and a 32-byte result.
// That needs about 128 KiB of scratch memory a hash (128 * N * r); the 0 leaves OpenSSL's default
// memory limit in place.
void BM_ScryptBareOpenssl(benchmark::State& state) {
  Bytes h = header217(static_cast<std::uint64_t>(state.thread_index()));
  std::uint8_t out[32];
  for (auto _ : state) {
    h[0]++;
    EVP_PBE_scrypt(reinterpret_cast<const char*>(h.data()), h.size(), h.data(), h.size(), 1024, 1,
                   1, 0, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScryptBareOpenssl)->Threads(1)->Threads(kCores)->UseRealTime();

void BM_Sha256dHeader(benchmark::State& state) {
  Bytes h = header217(1);
  for (auto _ : state) {
    // Byte 177 lies in the third 64-byte SHA-256 block. With padding the header takes four blocks
    // and the second hash one more, five compressions in all. The bare version below changes the
    // same byte, so both do equal work.
    h[177]++;
    benchmark::DoNotOptimize(hashes::sha256d(h));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sha256dHeader);

void BM_Sha256dBareOpenssl(benchmark::State& state) {
  Bytes h = header217(1);
  std::uint8_t a[32], b[32];
  for (auto _ : state) {
    h[177]++;
    SHA256_CTX c;
    SHA256_Init(&c);
    SHA256_Update(&c, h.data(), h.size());
    SHA256_Final(a, &c);
    // The context is finished after the first digest and must be initialised again before it
    // hashes the 32 bytes of `a`.
    SHA256_Init(&c);
    SHA256_Update(&c, a, 32);
    SHA256_Final(b, &c);
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sha256dBareOpenssl);

constexpr const char* kSeed = "bench seed";

// The engine is created before the loop, so building its cache from the seed stays out of the time
// per hash.
void BM_RandomxLight(benchmark::State& state) {
  auto light = pow_algos::RandomxLight::create(as_bytes(kSeed));
  if (!light) {
    state.SkipWithError(light.error().message().c_str());
    return;
  }
  Bytes h = header217(2);
  for (auto _ : state) {
    h[0]++;
    benchmark::DoNotOptimize(light->hash_light(h));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomxLight)->Unit(benchmark::kMillisecond);

void BM_RandomxLightBareLibrary(benchmark::State& state) {
  // The recommended flags don't include full-memory mode, and the VM gets a cache with a null
  // dataset, so it computes dataset items as it hashes. The header salt and the changing byte
  // match BM_RandomxLight.
  const randomx_flags flags = randomx_get_flags();
  randomx_cache* cache = randomx_alloc_cache(flags);
  randomx_init_cache(cache, kSeed, std::strlen(kSeed));
  randomx_vm* vm = randomx_create_vm(flags, cache, nullptr);
  Bytes h = header217(2);
  std::uint8_t out[32];
  for (auto _ : state) {
    h[0]++;
    randomx_calculate_hash(vm, h.data(), h.size(), out);
    benchmark::DoNotOptimize(out);
  }
  // The VM refers to the cache, so it has to go first.
  randomx_destroy_vm(vm);
  randomx_release_cache(cache);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomxLightBareLibrary)->Unit(benchmark::kMillisecond);

// Builds epoch 0 on first use and keeps it for the rest of the process. The caller fetches it
// ahead of its timed loop, so the building cost shows only in BM_KawpowEpochCreate.
const pow_algos::KawpowEpoch& epoch0() {
  static const auto ctx =
      std::make_unique<pow_algos::KawpowEpoch>(*pow_algos::KawpowEpoch::create(0));
  return *ctx;
}

// The full light verification of one header: the epoch's dataset items are
// derived from the light cache as the loop needs them.
void BM_KawpowLightVerify(benchmark::State& state) {
  const auto& ctx = epoch0();
  Hash256 header;
  std::uint64_t nonce = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ctx.hash(1, header, nonce++));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KawpowLightVerify)->Unit(benchmark::kMillisecond);

// The mix is handed in rather than computed, so no epoch context is needed and the dataset work of
// the light verification drops out.
void BM_KawpowFromMix(benchmark::State& state) {
  Hash256 header, mix;
  std::uint64_t nonce = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pow_algos::kawpow_hash_from_mix(1, header, mix, nonce++));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KawpowFromMix);

void BM_KawpowEpochCreate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pow_algos::KawpowEpoch::create(0));
}
// Pinned to two iterations, since each one builds a whole epoch and throws it away; the library
// would otherwise pick the count itself.
BENCHMARK(BM_KawpowEpochCreate)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
