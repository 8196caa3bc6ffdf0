// Admission throughput with the signature checks spread over every core,
// beside the bare BIP-340 verification rate of the same signatures on one
// core and on all of them; and the build of a full 996,000-byte template,
// alone and followed by the block check every template now passes.
#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/worker_pool.h"
#include "node/mempool/block_template.h"
#include "node/mempool/mempool_submit.h"
#include "node/testing/mempool_chain.h"

namespace solvenby {
namespace {

using node_testing::MempoolChain;

constexpr std::size_t kTxs = 4'000;

std::size_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// A chain with 4,000 plain coins of the finder key and one signed spend of
// each (five outputs, about 340 bytes): more than a block's worth.
struct Setup {
  MempoolChain chain;
  std::vector<Transaction> txs;
  std::vector<Coin> spent;

  Setup() {
    for (int i = 0; i < 2; ++i) {
      auto r = submit_transaction(chain.locked(), chain.pool(),
                                  chain.pay(chain.coin(), 200'000, kTxs / 2));
      if (!r) throw std::runtime_error(r.error().message());
    }
    const Block fan = *chain.state().read_block(chain.mine()).value();
    for (std::size_t t = 1; t < fan.transactions.size(); ++t) {
      const Transaction& f = fan.transactions[t];
      for (std::uint32_t i = 0; i < f.outputs.size(); ++i) {
        Coin c{f.outputs[i], chain.state().tip_height(), false};
        txs.push_back(chain.pay({OutPoint{f.txid(), i}, c}, 5'000 + t * 7 + i, 5));
        spent.push_back(c);
      }
    }
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

signatures::ParallelFor on(WorkerPool& workers) {
  return [&workers](std::size_t n, const std::function<void(std::size_t)>& f) {
    workers.parallel_for(n, f);
  };
}

void BM_AdmitBatch(benchmark::State& state) {
  Setup& s = setup();
  WorkerPool workers(cores(), "bench-admit");
  // The last pass's pool and answers are let go untimed: a node never
  // drops its whole pool at once.
  std::unique_ptr<LockedMempool> pool;
  std::vector<Result<Hash256, MempoolError>> answers;
  for (auto _ : state) {
    state.PauseTiming();
    answers.clear();
    pool = std::make_unique<LockedMempool>();
    std::vector<Transaction> txs = s.txs;
    state.ResumeTiming();
    answers = submit_transactions(s.chain.locked(), *pool, std::move(txs), on(workers));
    for (const auto& a : answers) {
      if (!a) state.SkipWithError(a.error().message().c_str());
    }
  }
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTxs),
                                              benchmark::Counter::kIsRate);
  state.counters["cores"] = static_cast<double>(cores());
}
BENCHMARK(BM_AdmitBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same batch with every step on the calling thread: the whole cost of
// admission per transaction beside one bare verification on one core, a
// figure a loaded machine does not move as it moves the all-cores one.
void BM_AdmitBatchOneThread(benchmark::State& state) {
  Setup& s = setup();
  // The last pass's pool and answers are let go untimed: a node never
  // drops its whole pool at once.
  std::unique_ptr<LockedMempool> pool;
  std::vector<Result<Hash256, MempoolError>> answers;
  for (auto _ : state) {
    state.PauseTiming();
    answers.clear();
    pool = std::make_unique<LockedMempool>();
    std::vector<Transaction> txs = s.txs;
    state.ResumeTiming();
    answers = submit_transactions(s.chain.locked(), *pool, std::move(txs), {});
    for (const auto& a : answers) {
      if (!a) state.SkipWithError(a.error().message().c_str());
    }
  }
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTxs),
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdmitBatchOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The node's own path: one submit per transaction, as peer handlers make
// them, from as many threads as there are cores at once; they meet on the
// chain and pool locks.
void BM_AdmitConcurrent(benchmark::State& state) {
  Setup& s = setup();
  const std::size_t threads = cores();
  for (auto _ : state) {
    state.PauseTiming();
    LockedMempool pool;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> refused{false};
    std::vector<Transaction> txs = s.txs;
    state.ResumeTiming();
    std::vector<std::thread> submitters;
    for (std::size_t t = 0; t < threads; ++t) {
      submitters.emplace_back([&] {
        for (std::size_t i = next++; i < txs.size(); i = next++) {
          if (!submit_transaction(s.chain.locked(), pool, std::move(txs[i]))) refused = true;
        }
      });
    }
    for (std::thread& t : submitters) t.join();
    if (refused) state.SkipWithError("a transaction was refused");
  }
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTxs),
                                              benchmark::Counter::kIsRate);
  state.counters["cores"] = static_cast<double>(threads);
}
BENCHMARK(BM_AdmitConcurrent)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare library: one BIP-340 verification per transaction, under keys
// parsed once, on one core and on every core.
struct BareJobs {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_xonly_pubkey key{};
  std::vector<Hash256> messages;
  std::vector<std::array<std::uint8_t, 64>> sigs;

  BareJobs() {
    Setup& s = setup();
    const PublicKey& pub = s.txs[0].inputs[0].witness.keys[0];
    if (!secp256k1_xonly_pubkey_parse(ctx, &key, pub.data() + 1)) std::abort();
    for (std::size_t i = 0; i < s.txs.size(); ++i) {
      const Transaction& tx = s.txs[i];
      messages.push_back(
          Transaction::sighash_v1(node_testing::regtest_params().magic, tx.txid(), 0, s.spent[i].output));
      sigs.push_back(tx.inputs[0].witness.signatures[0].signature);
    }
  }
  bool verify(std::size_t i) const {
    return secp256k1_schnorrsig_verify(ctx, sigs[i].data(), messages[i].bytes.data(), 32, &key) == 1;
  }
};

BareJobs& bare() {
  static BareJobs b;
  return b;
}

void BM_BareSchnorrVerifyOneCore(benchmark::State& state) {
  BareJobs& b = bare();
  for (auto _ : state) {
    for (std::size_t i = 0; i < b.messages.size(); ++i) {
      if (!b.verify(i)) state.SkipWithError("bad signature");
    }
  }
  state.counters["sig/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * b.messages.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSchnorrVerifyOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSchnorrVerifyAllCores(benchmark::State& state) {
  BareJobs& b = bare();
  WorkerPool workers(cores(), "bench-bare");
  std::atomic<bool> bad{false};
  for (auto _ : state) {
    workers.parallel_for(b.messages.size(), [&](std::size_t i) {
      if (!b.verify(i)) bad = true;
    });
  }
  if (bad) state.SkipWithError("bad signature");
  state.counters["sig/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * b.messages.size()), benchmark::Counter::kIsRate);
  state.counters["cores"] = static_cast<double>(cores());
}
BENCHMARK(BM_BareSchnorrVerifyAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// A template from a pool holding more than a block: selection, coinbase,
// roots, as the work service builds it under the locks.
void BM_FullTemplate(benchmark::State& state) {
  Setup& s = setup();
  LockedMempool pool;
  for (const auto& a : submit_transactions(s.chain.locked(), pool, s.txs, {})) {
    if (!a) state.SkipWithError(a.error().message().c_str());
  }
  const std::uint64_t now = s.chain.now();
  std::uint64_t bytes = 0;
  std::size_t count = 0;
  MutexLock hold(pool.mutex);
  for (auto _ : state) {
    auto b = miner::build_template(s.chain.state(), pool.pool, s.chain.key().lock(), now, {}, 0, {});
    if (!b) {
      state.SkipWithError(b.error().message().c_str());
      break;
    }
    bytes = 0;
    for (std::size_t i = 1; i < b->transactions.size(); ++i) bytes += b->transactions[i].encoded_size();
    count = b->transactions.size();
    benchmark::DoNotOptimize(b->header.merkle_root);
  }
  state.counters["tx_bytes"] = static_cast<double>(bytes);
  state.counters["txs"] = static_cast<double>(count);
  state.counters["pool_bytes"] = static_cast<double>(pool.pool.pending_bytes);
}
BENCHMARK(BM_FullTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same template built and then put through the block check the work
// service runs before a template leaves (proof of work left out): the
// whole connect on the tip, every signature of the full block included; on
// the calling thread (range 0) or with the checks on every core (range 1),
// as the node runs its block checks. Beside BM_FullTemplate, from the same
// pool, the difference is what the check adds to a template.
void BM_FullTemplateChecked(benchmark::State& state) {
  Setup& s = setup();
  LockedMempool pool;
  for (const auto& a : submit_transactions(s.chain.locked(), pool, s.txs, {})) {
    if (!a) state.SkipWithError(a.error().message().c_str());
  }
  std::unique_ptr<WorkerPool> workers;
  if (state.range(0) == 1) workers = std::make_unique<WorkerPool>(cores(), "bench-check");
  s.chain.state().run_moves_on(workers.get());
  const std::uint64_t now = s.chain.now();
  std::size_t count = 0;
  {
    MutexLock hold(pool.mutex);
    for (auto _ : state) {
      auto b =
          miner::build_template(s.chain.state(), pool.pool, s.chain.key().lock(), now, {}, 0, {});
      if (!b) {
        state.SkipWithError(b.error().message().c_str());
        break;
      }
      auto checked = s.chain.state().check_template(*b, std::max(now, b->header.time));
      if (!checked) {
        state.SkipWithError(checked.error().message().c_str());
        break;
      }
      count = b->transactions.size();
    }
  }
  s.chain.state().run_moves_on(nullptr);
  state.counters["txs"] = static_cast<double>(count);
  state.counters["cores"] = static_cast<double>(state.range(0) == 1 ? cores() : 1);
}
BENCHMARK(BM_FullTemplateChecked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace solvenby
