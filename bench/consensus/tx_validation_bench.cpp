// Transaction validation of a block's worth of transactions against the bare
// BIP-340 verification rate of the same number of signatures.
//
// 256 two-input transactions carry 512 signatures. Signature verification is
// the floor of the contextual check, so the figure to watch is the ratio of
// BM_ValidateBlockTxs (or BM_ConnectBlockCoins) to BM_RawSchnorrVerify: every
// microsecond above the raw rate is hashing, key parsing, coin lookups and
// copying done by the rules. Counters report signatures per second for all
// of them, so they compare directly. The /threads variants run the block's
// checks on a worker pool of that many threads (the caller's included),
// against the bare verification spread over the same pool; their times are
// wall-clock. The Wide benchmarks pad each transaction with 42 outputs, as a
// full 1 MB block of one-input transactions is, so the per-output costs
// (sizes, ids, the output rules) show beside the signatures.
#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <vector>

#include "common/hashes.h"
#include "common/worker_pool.h"
#include "consensus/base/network_params.h"
#include "consensus/crypto/secp_context.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/rules/tx_validation.h"

namespace solvenby {
namespace {

constexpr int kTxs = 256;
constexpr int kInputsPerTx = 2;
constexpr int kSignatures = kTxs * kInputsPerTx;  // 512

struct Key {
  std::array<std::uint8_t, 32> secret{};
  PublicKey pub{};
  Hash256 lock{};
};

secp256k1_context* signing_context() {
  static secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return c;
}

Key make_key(std::uint32_t n) {
  Key k;
  std::uint8_t b[5] = {'b', static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                       static_cast<std::uint8_t>(n >> 16), 0};
  k.secret = hashes::sha256(ByteView(b, sizeof b)).bytes;
  secp256k1_pubkey pk;
  if (!secp256k1_ec_pubkey_create(signing_context(), &pk, k.secret.data())) std::abort();
  std::size_t len = 33;
  secp256k1_ec_pubkey_serialize(signing_context(), k.pub.data(), &len, &pk,
                                SECP256K1_EC_COMPRESSED);
  k.lock = SpendCondition::single(k.pub).lock_v0();
  return k;
}

SchnorrSignature sign(const Key& k, const Hash256& msg) {
  secp256k1_keypair kp;
  if (!secp256k1_keypair_create(signing_context(), &kp, k.secret.data())) std::abort();
  SchnorrSignature sig{};
  if (!secp256k1_schnorrsig_sign32(signing_context(), sig.data(), msg.data(), &kp, nullptr))
    std::abort();
  return sig;
}

struct BlockFixture {
  const NetworkParams& params = NetworkParams::of(Network::regtest);
  Hash256 genesis{};
  CoinView view;
  std::vector<Transaction> txs;  // coinbase first
  std::uint64_t height = 1000;
  // The same 512 (key, message, signature) triples for the raw rate.
  std::vector<secp256k1_xonly_pubkey> xonly;
  std::vector<std::array<std::uint8_t, 32>> xonly_bytes;
  std::vector<Hash256> messages;
  std::vector<SchnorrSignature> sigs;

  BlockFixture() {
    Transaction cb;
    cb.lock_time = static_cast<std::uint32_t>(height);
    cb.outputs = {TxOutput{50 * 100'000'000ull, Hash256{}, OutputKind::Payment{}}};
    txs.push_back(cb);
    for (int t = 0; t < kTxs; ++t) {
      Transaction tx;
      std::vector<Key> owners;
      std::vector<TxOutput> spent;
      for (int i = 0; i < kInputsPerTx; ++i) {
        Key k = make_key(static_cast<std::uint32_t>(t * kInputsPerTx + i));
        OutPoint op{hashes::sha256(k.lock.view()), static_cast<std::uint32_t>(i)};
        TxOutput out{1'000'000, k.lock, OutputKind::Payment{}};
        view.add(op, Coin{out, 10, false});
        tx.inputs.push_back(TxInput{op, {}});
        owners.push_back(k);
        spent.push_back(out);
      }
      tx.outputs = {TxOutput{1'500'000, owners[0].lock, OutputKind::Payment{}},
                    TxOutput{400'000, owners[1].lock, OutputKind::Payment{}}};
      const Hash256 id = tx.txid();
      for (int i = 0; i < kInputsPerTx; ++i) {
        const Hash256 msg = Transaction::sighash_v1(params.magic, id, static_cast<std::uint32_t>(i),
                                                    spent[static_cast<std::size_t>(i)]);
        const Key& k = owners[static_cast<std::size_t>(i)];
        Witness w;
        w.threshold = 1;
        w.keys = {k.pub};
        w.signatures = {SignatureEntry{0, sign(k, msg)}};
        tx.inputs[static_cast<std::size_t>(i)].witness = w;

        std::array<std::uint8_t, 32> xb{};
        std::copy(k.pub.begin() + 1, k.pub.end(), xb.begin());
        secp256k1_xonly_pubkey x;
        if (!secp256k1_xonly_pubkey_parse(secp::context(), &x, xb.data())) std::abort();
        xonly.push_back(x);
        xonly_bytes.push_back(xb);
        messages.push_back(msg);
        sigs.push_back(w.signatures[0].signature);
      }
      txs.push_back(std::move(tx));
    }
  }
};

const BlockFixture& fixture() {
  static const BlockFixture f;
  return f;
}

void BM_RawSchnorrVerify(benchmark::State& state) {
  const BlockFixture& f = fixture();
  for (auto _ : state) {
    int ok = 0;
    for (int i = 0; i < kSignatures; ++i)
      ok += secp256k1_schnorrsig_verify(secp::context(), f.sigs[i].data(), f.messages[i].data(), 32,
                                        &f.xonly[i]);
    if (ok != kSignatures) state.SkipWithError("a signature did not verify");
    benchmark::DoNotOptimize(ok);
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kSignatures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawSchnorrVerify)->Unit(benchmark::kMillisecond);

// The raw rate with each key parsed from its bytes, as a validator must.
void BM_RawSchnorrVerifyFromBytes(benchmark::State& state) {
  const BlockFixture& f = fixture();
  for (auto _ : state) {
    int ok = 0;
    for (int i = 0; i < kSignatures; ++i) {
      secp256k1_xonly_pubkey x;
      if (!secp256k1_xonly_pubkey_parse(secp::context(), &x, f.xonly_bytes[i].data())) continue;
      ok += secp256k1_schnorrsig_verify(secp::context(), f.sigs[i].data(), f.messages[i].data(), 32,
                                        &x);
    }
    if (ok != kSignatures) state.SkipWithError("a signature did not verify");
    benchmark::DoNotOptimize(ok);
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kSignatures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawSchnorrVerifyFromBytes)->Unit(benchmark::kMillisecond);

// The bare verification of the same signatures spread over a pool.
void BM_RawSchnorrVerifyPooled(benchmark::State& state) {
  const BlockFixture& f = fixture();
  WorkerPool pool(static_cast<std::size_t>(state.range(0)), "bench");
  for (auto _ : state) {
    std::atomic<int> ok{0};
    pool.parallel_for(kSignatures, [&](std::size_t i) {
      ok += secp256k1_schnorrsig_verify(secp::context(), f.sigs[i].data(), f.messages[i].data(), 32,
                                        &f.xonly[i]);
    });
    if (ok != kSignatures) state.SkipWithError("a signature did not verify");
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kSignatures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawSchnorrVerifyPooled)
    ->ArgName("threads")
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A block's worth of one-input transactions padded to about 1 MB: each of
// the 512 spends a coin of its own key and carries 42 outputs, so per-output
// work (sizes, ids, output rules) shows beside the one signature per
// transaction.
constexpr int kWideTxs = 512;
constexpr int kWideOutputs = 42;

struct WideFixture {
  const NetworkParams& params = NetworkParams::of(Network::regtest);
  Hash256 genesis{};
  CoinView view;
  std::vector<Transaction> txs;  // no coinbase
  std::uint64_t height = 1000;

  WideFixture() {
    for (int t = 0; t < kWideTxs; ++t) {
      const Key k = make_key(static_cast<std::uint32_t>(100'000 + t));
      const OutPoint op{hashes::sha256(k.lock.view()), 0};
      const TxOutput spent{1'000'000'000, k.lock, OutputKind::Payment{}};
      view.add(op, Coin{spent, 10, false});
      Transaction tx;
      tx.inputs.push_back(TxInput{op, {}});
      for (int o = 0; o < kWideOutputs; ++o) {
        std::uint8_t b[4] = {'w', static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8),
                             static_cast<std::uint8_t>(o)};
        tx.outputs.push_back(TxOutput{1'000 + static_cast<std::uint64_t>(o),
                                      hashes::sha256(ByteView(b, sizeof b)),
                                      OutputKind::Payment{}});
      }
      const Hash256 msg = Transaction::sighash_v1(params.magic, tx.txid(), 0, spent);
      Witness& w = tx.inputs[0].witness;
      w.threshold = 1;
      w.keys = {k.pub};
      w.signatures = {SignatureEntry{0, sign(k, msg)}};
      txs.push_back(std::move(tx));
    }
  }
};

const WideFixture& wide_fixture() {
  static const WideFixture f;
  return f;
}

// Both stages for each of `txs` against the fixture's unchanged view, the
// contextual check verifying under the keys the context-free one parsed;
// `wtxids` also hashes each wtxid, as a block's body check does.
template <class Fixture>
void check_both_stages(benchmark::State& state, const Fixture& f, std::span<const Transaction> txs,
                       std::size_t signatures, bool wtxids) {
  validate::ParsedTxKeys keys;
  for (auto _ : state) {
    std::uint64_t fees = 0;
    for (const Transaction& tx : txs) {
      if (wtxids) benchmark::DoNotOptimize(tx.wtxid());
      if (!validate::check_tx_context_free(tx, keys)) state.SkipWithError("context-free check");
      auto fee = validate::check_tx_with_id(tx, tx.txid(), f.view, f.height, f.params, f.genesis,
                                            validate::SignatureOptions{&keys});
      if (!fee) state.SkipWithError("contextual check");
      fees += fee.value_or(0);
    }
    benchmark::DoNotOptimize(fees);
  }
  state.counters["sigs/s"] = benchmark::Counter(static_cast<double>(signatures),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Each wide transaction through what a block check does to it: its wtxid
// and txid, the context-free check (its key parsed there) and the
// contextual check verifying under that key.
void BM_ValidateWideTxs(benchmark::State& state) {
  const WideFixture& f = wide_fixture();
  check_both_stages(state, f, f.txs, kWideTxs, true);
}
BENCHMARK(BM_ValidateWideTxs)->Unit(benchmark::kMillisecond);

// The wide transactions' ids alone: txid and wtxid of each.
void BM_WideTxIds(benchmark::State& state) {
  const WideFixture& f = wide_fixture();
  for (auto _ : state) {
    for (const Transaction& tx : f.txs) {
      benchmark::DoNotOptimize(tx.txid());
      benchmark::DoNotOptimize(tx.wtxid());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWideTxs);
}
BENCHMARK(BM_WideTxIds)->Unit(benchmark::kMillisecond);

// Their sizes alone: one pass over every output.
void BM_WideTxSizes(benchmark::State& state) {
  const WideFixture& f = wide_fixture();
  for (auto _ : state) {
    std::size_t n = 0;
    for (const Transaction& tx : f.txs) n += tx.encoded_size();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWideTxs);
}
BENCHMARK(BM_WideTxSizes)->Unit(benchmark::kMillisecond);

// Both stages for every non-coinbase transaction, against an unchanged view:
// the contextual check verifies under the keys the context-free one parsed.
void BM_ValidateBlockTxs(benchmark::State& state) {
  const BlockFixture& f = fixture();
  check_both_stages(state, f, std::span(f.txs).subspan(1), kSignatures, false);
}
BENCHMARK(BM_ValidateBlockTxs)->Unit(benchmark::kMillisecond);

// The context-free check alone: its share of the cost above.
void BM_ContextFreeBlockTxs(benchmark::State& state) {
  const BlockFixture& f = fixture();
  for (auto _ : state) {
    for (std::size_t t = 1; t < f.txs.size(); ++t)
      if (!validate::check_tx_context_free(f.txs[t])) state.SkipWithError("context-free check");
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kSignatures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ContextFreeBlockTxs)->Unit(benchmark::kMillisecond);

// Connecting the block's coins: contextual checks, spends, adds and the
// undo view. The copy of the view each round is outside the timing.
void BM_ConnectBlockCoins(benchmark::State& state) {
  const BlockFixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    CoinView view = f.view;
    state.ResumeTiming();
    auto changes = validate::connect_block_coins(f.txs, f.height, view, f.params, f.genesis);
    if (!changes) state.SkipWithError("block refused");
    benchmark::DoNotOptimize(changes);
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kSignatures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConnectBlockCoins)->Unit(benchmark::kMillisecond);

// The whole block as a node checks it: the context-free checks (keys parsed
// there) spread over the pool, then the block's coins connected with its
// signatures run on the pool, its threads held ready throughout. threads:1
// is the calling thread alone.
void BM_ValidateBlockPooled(benchmark::State& state) {
  const BlockFixture& f = fixture();
  WorkerPool pool(static_cast<std::size_t>(state.range(0)), "bench");
  const signatures::ParallelFor parallel = [&](std::size_t n,
                                               const std::function<void(std::size_t)>& body) {
    pool.parallel_for(n, body);
  };
  std::vector<validate::ParsedTxKeys> keys(f.txs.size());
  for (auto _ : state) {
    state.PauseTiming();
    CoinView view = f.view;
    state.ResumeTiming();
    const WorkerPool::Hold hold(pool);  // as the chain state holds it
    std::atomic<bool> refused{false};
    pool.parallel_for(f.txs.size() - 1, [&](std::size_t i) {
      if (!validate::check_tx_context_free(f.txs[i + 1], keys[i + 1])) refused = true;
    });
    if (refused) state.SkipWithError("context-free check");
    // The chain keeps its own undo record: it asks for none here.
    auto changes = validate::connect_block_coins(f.txs, f.height, view, f.params, f.genesis, keys,
                                                 parallel, validate::UndoView::skip);
    if (!changes) state.SkipWithError("block refused");
    benchmark::DoNotOptimize(changes);
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kSignatures, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ValidateBlockPooled)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
