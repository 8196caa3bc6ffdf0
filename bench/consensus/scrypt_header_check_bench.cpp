// The proof-of-work check of native scrypt headers on one thread and on
// every core, in the same run: one header at a time through the default
// hooks (OpenSSL's scrypt behind them), a batch of eight hashed ahead as the
// presync does, and the bare OpenSSL scrypt of the same 217 bytes, the
// floor of the one-at-a-time check. Items are headers checked; real time,
// so the all-core figures are totals.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "consensus/pow/pow_check.h"
#include "consensus/rules/branch_headers.h"

namespace solvenby {
namespace {

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
constexpr std::size_t kHeaders = 64;

// Hooks for headers that reach no RandomX or KawPoW engine.
class NoEngines final : public PowHooks {
 public:
  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(const Hash256&) override {
    return fail(BlockError::pow_engine("none here"));
  }
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(std::uint64_t) override {
    return fail(BlockError::pow_engine("none here"));
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t, const Hash256&, const Hash256&,
                                                    std::uint64_t) override {
    return fail(std::string("none here"));
  }
};

// Regtest scrypt-lane headers (about half meet the easy target; the check
// costs the same either way).
std::vector<BlockHeader> headers(int thread) {
  std::vector<BlockHeader> out;
  for (std::size_t i = 0; i < kHeaders; ++i) {
    BlockHeader h;
    h.version = 5;
    h.time = 1'700'000'000;
    h.bits = NetworkParams::of(Network::regtest).lane_limit_bits[1];
    h.algo = 1;
    h.nonce = (static_cast<std::uint64_t>(thread) << 32) + i;
    out.push_back(h);
  }
  return out;
}

void BM_ScryptHeaderCheckOneAtATime(benchmark::State& state) {
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  std::vector<BlockHeader> hs = headers(state.thread_index());
  NoEngines hooks;
  for (auto _ : state) {
    for (BlockHeader& h : hs) {
      h.nonce += kHeaders;
      benchmark::DoNotOptimize(pow::check_native_pow(h, 1, Hash256{}, hooks, p));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kHeaders));
}
BENCHMARK(BM_ScryptHeaderCheckOneAtATime)->Threads(1)->Threads(kCores)->UseRealTime();

void BM_ScryptHeaderCheckBatched(benchmark::State& state) {
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  std::vector<BlockHeader> hs = headers(state.thread_index());
  NoEngines engines;
  std::vector<DeferredRandomxCheck> checks;
  presync::ScryptAhead ahead;
  for (auto _ : state) {
    for (std::size_t i = 0; i < hs.size(); ++i) {
      hs[i].nonce += kHeaders;
      if (i % presync::ScryptAhead::kBatch == 0) {
        std::vector<Bytes> batch;
        for (std::size_t j = i; j < std::min(hs.size(), i + presync::ScryptAhead::kBatch); ++j) {
          BlockHeader next = hs[j];
          if (j != i) next.nonce += kHeaders;
          const auto enc = next.encode();
          batch.emplace_back(enc.begin(), enc.end());
        }
        ahead.hash(std::move(batch));
      }
      presync::DeferringHooks hooks(engines, checks);
      hooks.set_scrypt_ahead(&ahead);
      benchmark::DoNotOptimize(pow::check_native_pow(hs[i], 1, Hash256{}, hooks, p));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kHeaders));
}
BENCHMARK(BM_ScryptHeaderCheckBatched)->Threads(1)->Threads(kCores)->UseRealTime();

void BM_ScryptHeaderBareOpenssl(benchmark::State& state) {
  std::vector<BlockHeader> hs = headers(state.thread_index());
  std::uint8_t out[32];
  for (auto _ : state) {
    for (BlockHeader& h : hs) {
      h.nonce += kHeaders;
      const auto enc = h.encode();
      EVP_PBE_scrypt(reinterpret_cast<const char*>(enc.data()), enc.size(), enc.data(), enc.size(),
                     1024, 1, 1, 0, out, sizeof out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kHeaders));
}
BENCHMARK(BM_ScryptHeaderBareOpenssl)->Threads(1)->Threads(kCores)->UseRealTime();

}  // namespace
}  // namespace solvenby
