// The Litecoin source's start from its snapshot beside its floor: loading a
// stored window of 2,016 headers (the prefix and record read, every header
// checked by the chain's rules with the scrypt hashes on a worker pool of
// all cores) beside 2,016 bare scrypt hashes spread over the same cores:
// OpenSSL's EVP_PBE_scrypt, one header a call, and the vectorised kernel
// the chain uses. The smoke run loads a window of 64.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "btc_sync/headers/header_chain.h"
#include "btc_sync/headers/retarget.h"
#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/litecoin/snapshot.h"
#include "common/worker_pool.h"
#include "pow_algos/scrypt_hash.h"

namespace {

using namespace solvenby;

const std::size_t kCores = std::max(1u, std::thread::hardware_concurrency());
const std::uint32_t kWindow = bench::sized<std::uint32_t>(2016, 64);
constexpr std::uint64_t kNow = 2'000'000'000;

WorkerPool& pool() {
  static WorkerPool p(kCores, "bench-pow");
  return p;
}

struct Window {
  LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  LtcCheckpoint builtin = ltc_chain::checkpoints(LtcNetwork::Regtest);
  std::vector<BtcBlockHeader> headers;
  Bytes bytes;

  Window() {
    HeaderChain chain = HeaderChain::from_checkpoint(params, builtin);
    BtcBlockHeader h = chain.tip().header;
    Hash256 prev = chain.tip().hash;
    for (std::uint32_t i = 0; i < kWindow; ++i) {
      h.prev_hash = prev;
      h.time += 150;
      h.version = 0x20000000;
      for (h.nonce = 0; !ltc_rules::check_proof_of_work(params, h); ++h.nonce) {
      }
      headers.push_back(h);
      prev = h.hash();
    }
    for (std::size_t at = 0; at < headers.size(); at += HeaderChain::kMaxBatch) {
      const std::size_t len = std::min(HeaderChain::kMaxBatch, headers.size() - at);
      (void)chain.connect_headers(std::span(headers).subspan(at, len), kNow, &pool());
    }
    const FilterHeaderList list(builtin.height, builtin.filter_header);
    bytes = ltc_store::write_header_window(chain, list, builtin).value_or(Bytes{});
  }
};

const Window& window() {
  static const Window w;
  return w;
}

void BM_LoadHeaderWindow(benchmark::State& state) {
  const Window& w = window();
  for (auto _ : state) {
    auto chain = ltc_store::apply_header_window(w.bytes, w.params, w.builtin, kNow, &pool());
    if (!chain || chain->tip_height() != kWindow) state.SkipWithError("the window did not load");
    benchmark::DoNotOptimize(chain);
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
}
BENCHMARK(BM_LoadHeaderWindow)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same load on the calling thread alone, as it ran before the source
// gave it a pool.
void BM_LoadHeaderWindowOneThread(benchmark::State& state) {
  const Window& w = window();
  for (auto _ : state) {
    auto chain = ltc_store::apply_header_window(w.bytes, w.params, w.builtin, kNow);
    if (!chain || chain->tip_height() != kWindow) state.SkipWithError("the window did not load");
    benchmark::DoNotOptimize(chain);
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
}
BENCHMARK(BM_LoadHeaderWindowOneThread)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor: the same vectorised kernel the chain uses, on the same cores
// in the same chunks of 16, with nothing else done.
void BM_BareScryptAllCores(benchmark::State& state) {
  std::vector<std::array<std::uint8_t, 80>> bytes;
  for (const auto& h : window().headers) bytes.push_back(h.serialize());
  std::vector<ByteView> views(bytes.begin(), bytes.end());
  std::vector<Hash256> out(bytes.size());
  constexpr std::size_t kChunk = 16;
  const std::size_t chunks = (views.size() + kChunk - 1) / kChunk;
  for (auto _ : state) {
    pool().parallel_for(chunks, [&](std::size_t c) {
      const std::size_t from = c * kChunk;
      const std::size_t n = std::min(kChunk, views.size() - from);
      pow_algos::scrypt_hashes(std::span<const ByteView>(views).subspan(from, n),
                               std::span<Hash256>(out).subspan(from, n));
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
}
BENCHMARK(BM_BareScryptAllCores)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare library: OpenSSL's scrypt of each header, on the same cores in
// the same chunks.
void BM_BareOpensslScryptAllCores(benchmark::State& state) {
  std::vector<std::array<std::uint8_t, 80>> bytes;
  for (const auto& h : window().headers) bytes.push_back(h.serialize());
  std::vector<std::array<std::uint8_t, 32>> out(bytes.size());
  constexpr std::size_t kChunk = 16;
  const std::size_t chunks = (bytes.size() + kChunk - 1) / kChunk;
  for (auto _ : state) {
    pool().parallel_for(chunks, [&](std::size_t c) {
      const std::size_t end = std::min(bytes.size(), (c + 1) * kChunk);
      for (std::size_t i = c * kChunk; i < end; ++i) {
        const auto* in = bytes[i].data();
        EVP_PBE_scrypt(reinterpret_cast<const char*>(in), bytes[i].size(), in, bytes[i].size(),
                       1024, 1, 1, 0, out[i].data(), out[i].size());
      }
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
}
BENCHMARK(BM_BareOpensslScryptAllCores)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
