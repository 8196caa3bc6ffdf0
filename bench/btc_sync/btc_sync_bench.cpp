// The light clients' two hot loops beside their floors, in one program so
// the ratios compare: connecting a batch of 2,000 headers (every rule, the
// scrypt hashes on a worker pool of all cores, verdicts in order) beside
// 2,000 bare scrypt_hash calls spread over the same cores; and matching one
// block's 2,000-item filter against a wallet's 2,256 scripts beside hashing
// those scripts with common's SipHash-2-4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "btc_sync/filters/basic_filter.h"
#include "btc_sync/headers/header_chain.h"
#include "btc_sync/headers/retarget.h"
#include "btc_sync/litecoin/checkpoints.h"
#include "common/siphash.h"
#include "common/worker_pool.h"
#include "pow_algos/scrypt_hash.h"

namespace {

using namespace solvenby;

const std::size_t kCores = std::max(1u, std::thread::hardware_concurrency());

WorkerPool& pool() {
  static WorkerPool p(kCores, "bench-pow");
  return p;
}

HeaderChain genesis_chain() {
  return HeaderChain::from_checkpoint(ltc_chain::pow_params(LtcNetwork::Regtest),
                                      ltc_chain::checkpoints(LtcNetwork::Regtest));
}

// 2,000 valid regtest headers on genesis, mined once.
const std::vector<BtcBlockHeader>& batch() {
  static const std::vector<BtcBlockHeader> headers = [] {
    const LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
    const HeaderChain c = genesis_chain();
    std::vector<BtcBlockHeader> out;
    BtcBlockHeader h = c.tip().header;
    Hash256 prev = c.tip().hash;
    for (int i = 0; i < 2000; ++i) {
      h.prev_hash = prev;
      h.time += 150;
      h.version = 0x20000000;
      for (h.nonce = 0; !ltc_rules::check_proof_of_work(params, h); ++h.nonce) {
      }
      out.push_back(h);
      prev = h.hash();
    }
    return out;
  }();
  return headers;
}

void BM_Connect2000Headers(benchmark::State& state) {
  const auto& headers = batch();
  const HeaderChain start = genesis_chain();
  for (auto _ : state) {
    HeaderChain c = start;
    auto got = c.connect_headers(headers, 2'000'000'000, &pool());
    if (!got || c.tip_height() != 2000) state.SkipWithError("the batch was refused");
    benchmark::DoNotOptimize(c.tip());
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_Connect2000Headers)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Bare2000ScryptAllCores(benchmark::State& state) {
  std::vector<std::array<std::uint8_t, 80>> bytes;
  for (const auto& h : batch()) bytes.push_back(h.serialize());
  std::vector<Hash256> out(bytes.size());
  for (auto _ : state) {
    pool().parallel_for(bytes.size(),
                        [&](std::size_t i) { out[i] = pow_algos::scrypt_hash(bytes[i]); });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_Bare2000ScryptAllCores)->UseRealTime()->Unit(benchmark::kMillisecond);

Bytes script(std::uint32_t i) {
  Bytes s = {0x00, 0x14};
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<std::uint8_t>(i >> (8 * k)));
  for (int k = 4; k < 20; ++k) s.push_back(static_cast<std::uint8_t>(i * 7 + k));
  return s;
}

struct FilterCase {
  Hash256 block;
  Bytes filter;
  std::vector<Bytes> wallet;  // none of them in the filter: every one is looked at
  FilterCase() {
    block.bytes[5] = 0x42;
    std::vector<Bytes> items;
    for (std::uint32_t i = 0; i < 2000; ++i) items.push_back(script(i));
    filter = basic_filter::build(items, block);
    for (std::uint32_t i = 0; i < 2256; ++i) wallet.push_back(script(1'000'000 + i));
  }
};

const FilterCase& filter_case() {
  static const FilterCase c;
  return c;
}

void BM_Match2000ItemFilter2256Scripts(benchmark::State& state) {
  const FilterCase& c = filter_case();
  basic_filter::FilterMatcher m;
  for (auto _ : state) {
    auto got = m.match_any(c.filter, c.block, c.wallet);
    if (!got) state.SkipWithError("the filter did not decode");
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * 2256);
}
BENCHMARK(BM_Match2000ItemFilter2256Scripts)->Unit(benchmark::kMicrosecond);

void BM_SipHash2256Scripts(benchmark::State& state) {
  const FilterCase& c = filter_case();
  siphash::Key key{};
  std::copy_n(c.block.bytes.begin(), 16, key.begin());
  for (auto _ : state) {
    std::uint64_t acc = 0;
    for (const Bytes& s : c.wallet) acc ^= siphash::hash24(key, s);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 2256);
}
BENCHMARK(BM_SipHash2256Scripts)->Unit(benchmark::kMicrosecond);

}  // namespace
