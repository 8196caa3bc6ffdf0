// Block and branch checks at full size: blocks whose 512 inputs each carry a
// Schnorr signature, through the body check, the transaction rules against
// its coins and the coinbase check; and a peer's run of 2,000 headers checked
// header by header with their proofs of work. Two block shapes: about 1 MB,
// each transaction padded with 42 outputs (the FullBlock benches), and 512
// ordinary payments of two outputs each, about 110 KB (the PaymentBlock
// benches), where the signatures are nearly all the work. The /threads
// variants run the block's checks on a worker pool of that many threads (the
// caller's included) and report wall-clock time, beside the bare library's
// loop on the same pool; the serial parts of the body check bound how far
// they scale.
#include <benchmark/benchmark.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/hashes.h"
#include "common/worker_pool.h"
#include "consensus/block/block.h"
#include "consensus/block/block_filter.h"
#include "consensus/crypto/secp_context.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/rules/block_validation.h"
#include "consensus/rules/branch_headers.h"
#include "consensus/rules/tx_validation.h"
#include "consensus/testing/chain_fixture.h"

namespace solvenby {
namespace {

Hash256 counter_hash(std::uint64_t i) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return hashes::sha256(ByteView(b, 8));
}

constexpr std::size_t kSignedTxs = 512;
constexpr std::size_t kPaddedOutputs = 42;  // the 1 MB block
constexpr std::size_t kPaymentOutputs = 2;  // payment and change
constexpr std::uint64_t kHeight = 1'000;
constexpr std::uint64_t kCoinAmount = 1'000'000'000;

struct SignedBlock {
  Block block;
  CoinView coins;  // the coins the block's inputs spend
  // The block's (key, message, signature) triples, for the bare rate.
  std::vector<secp256k1_xonly_pubkey> keys;
  std::vector<Hash256> messages;
  std::vector<SchnorrSignature> sigs;
  Hash256 parent_filter = counter_hash(7);
  std::uint64_t miner_amount = 5'000'000'000;
};

// A coinbase and 512 one-input transactions, each spending a coin of its own
// key with a real signature to `outputs` outputs: 42 reach about 1 MB.
SignedBlock make_signed_block(std::size_t outputs = kPaddedOutputs) {
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  SignedBlock sb;
  Block& b = sb.block;
  b.header.prev_id = counter_hash(999'999);

  Transaction cb;
  cb.lock_time = static_cast<std::uint32_t>(kHeight);
  const std::uint64_t cut = sb.miner_amount * 5 / 1000;
  cb.outputs.push_back(TxOutput{cut, p.dev_fund_lock, OutputKind::Payment{}});
  cb.outputs.push_back(TxOutput{cut, p.lp_fund_lock, OutputKind::Payment{}});
  cb.outputs.push_back(TxOutput{sb.miner_amount - 2 * cut, counter_hash(1), OutputKind::Payment{}});
  b.transactions.push_back(cb);

  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  for (std::size_t i = 0; i < kSignedTxs; ++i) {
    const Hash256 secret = counter_hash(500'000 + i);
    secp256k1_keypair kp;
    if (!secp256k1_keypair_create(ctx, &kp, secret.bytes.data())) throw std::runtime_error("key");
    secp256k1_pubkey pub;
    if (!secp256k1_keypair_pub(ctx, &pub, &kp)) throw std::runtime_error("key");
    PublicKey key{};
    std::size_t len = key.size();
    secp256k1_ec_pubkey_serialize(ctx, key.data(), &len, &pub, SECP256K1_EC_COMPRESSED);

    const TxOutput spent{kCoinAmount, SpendCondition::single(key).lock_v0(), OutputKind::Payment{}};
    const OutPoint op{counter_hash(10'000 + i), 0};
    sb.coins.add(op, Coin{spent, 10, false});

    Transaction tx;
    tx.inputs.push_back(TxInput{op, {}});
    for (std::size_t k = 0; k < outputs; ++k)
      tx.outputs.push_back(
          TxOutput{1'000 + k, counter_hash(100'000 + i * 64 + k), OutputKind::Payment{}});
    const Hash256 msg = Transaction::sighash_v1(p.magic, tx.txid(), 0, spent);
    SchnorrSignature sig{};
    if (!secp256k1_schnorrsig_sign32(ctx, sig.data(), msg.data(), &kp, nullptr))
      throw std::runtime_error("sign");
    tx.inputs[0].witness.threshold = 1;
    tx.inputs[0].witness.keys.push_back(key);
    tx.inputs[0].witness.signatures.push_back(SignatureEntry{0, sig});
    b.transactions.push_back(std::move(tx));
    secp256k1_xonly_pubkey x;
    if (!secp256k1_xonly_pubkey_parse(ctx, &x, key.data() + 1)) throw std::runtime_error("key");
    sb.keys.push_back(x);
    sb.messages.push_back(msg);
    sb.sigs.push_back(sig);
  }
  secp256k1_context_destroy(ctx);

  b.header.merkle_root = b.merkle_root();
  b.header.filter_root = filter::root(b, sb.parent_filter);
  return sb;
}

// The body check, every transaction against its coins (the 512 signatures,
// verified under the keys the body check parsed) and the coinbase; the first
// refusal, or nothing. `parallel` empty runs everything on the calling
// thread; otherwise the transactions are checked on it, each verifying its
// own few signatures, the signatures of a large one set aside as jobs,
// which then run on it too.
Result<void, BlockError> validate_block(const SignedBlock& sb, const NetworkParams& p,
                                        const signatures::ParallelFor& parallel) {
  const auto& txs = sb.block.transactions;
  std::vector<validate::ParsedTxKeys> keys;
  SOLVENBY_TRY(block::check_context_free(sb.block, sb.parent_filter, keys, parallel));
  if (!parallel) {
    for (std::size_t i = 1; i < txs.size(); ++i) {
      const Hash256 txid = *keys[i].txid;  // computed by the body check
      auto fee = validate::check_tx_with_id(txs[i], txid, sb.coins, kHeight, p, Hash256{},
                                            validate::SignatureOptions{&keys[i]});
      if (!fee) return fail(BlockError::tx(i, txid, fee.error()));
    }
  } else {
    std::vector<Hash256> txids(txs.size());
    std::vector<Result<std::uint64_t, TxError>> checked(txs.size());
    std::vector<std::vector<signatures::SchnorrJob>> jobs(txs.size());
    parallel(txs.size() - 1, [&](std::size_t k) {
      const std::size_t i = k + 1;
      txids[i] = *keys[i].txid;
      // As the chain connects a block: a transaction of few signatures
      // verifies them in its own check, a larger one sets them aside.
      const bool defer = !validate::verifies_signatures_inline(txs[i]);
      checked[i] = validate::check_tx_with_id(
          txs[i], txids[i], sb.coins, kHeight, p, Hash256{},
          validate::SignatureOptions{&keys[i], defer ? &jobs[i] : nullptr, i});
    });
    // The jobs gathered up to the first other failure come before it.
    std::vector<signatures::SchnorrJob> all;
    std::size_t i = 1;
    for (; i < txs.size(); ++i) {
      all.insert(all.end(), jobs[i].begin(), jobs[i].end());
      if (!checked[i]) break;
    }
    if (auto bad = signatures::first_failure(all, parallel))
      return fail(BlockError::tx(all[*bad].tx, txids[all[*bad].tx],
                                 TxError::bad_signature(all[*bad].input)));
    if (i < txs.size()) return fail(BlockError::tx(i, txids[i], checked[i].error()));
  }
  SOLVENBY_TRY(reward::check_coinbase(txs[0], kHeight, sb.miner_amount, p, RewardLimits{}));
  return {};
}

void run_full_block(benchmark::State& state, const signatures::ParallelFor& parallel,
                    std::size_t outputs = kPaddedOutputs, WorkerPool* pool = nullptr) {
  const SignedBlock sb = make_signed_block(outputs);
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  if (auto r = validate_block(sb, p, parallel); !r)
    throw std::runtime_error("block refused: " + r.error().debug());
  for (auto _ : state) {
    // As the chain state does, the pool's threads are held ready through
    // the block's loops.
    std::optional<WorkerPool::Hold> hold;
    if (pool) hold.emplace(*pool);
    benchmark::DoNotOptimize(validate_block(sb, p, parallel));
  }
  state.counters["bytes"] = static_cast<double>(sb.block.size());
  state.counters["signatures"] = static_cast<double>(kSignedTxs);
  state.counters["sigs/s"] =
      benchmark::Counter(kSignedTxs, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sb.block.size()));
}

// The bare library on the block's signatures, keys already parsed.
void BM_RawSchnorrVerify(benchmark::State& state) {
  const SignedBlock sb = make_signed_block();
  for (auto _ : state) {
    int ok = 0;
    for (std::size_t i = 0; i < kSignedTxs; ++i)
      ok += secp256k1_schnorrsig_verify(secp::context(), sb.sigs[i].data(), sb.messages[i].data(),
                                        32, &sb.keys[i]);
    if (ok != static_cast<int>(kSignedTxs)) state.SkipWithError("a signature did not verify");
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kSignedTxs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawSchnorrVerify)->Unit(benchmark::kMillisecond);

// The bare library's 512 verifies on a worker pool, one per item: the
// scaling the block checks are measured against.
void BM_RawSchnorrVerifyPooled(benchmark::State& state) {
  const SignedBlock sb = make_signed_block(kPaymentOutputs);
  WorkerPool pool(static_cast<std::size_t>(state.range(0)), "bench");
  for (auto _ : state) {
    std::atomic<std::size_t> ok{0};
    pool.parallel_for(kSignedTxs, [&](std::size_t i) {
      if (secp256k1_schnorrsig_verify(secp::context(), sb.sigs[i].data(), sb.messages[i].data(), 32,
                                      &sb.keys[i]))
        ok.fetch_add(1, std::memory_order_relaxed);
    });
    if (ok.load() != kSignedTxs) state.SkipWithError("a signature did not verify");
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kSignedTxs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawSchnorrVerifyPooled)
    ->ArgName("threads")
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ValidateFullBlock(benchmark::State& state) {
  run_full_block(state, {});
}
BENCHMARK(BM_ValidateFullBlock)->Unit(benchmark::kMillisecond);

// The block on a pool of state.range(0) threads.
void run_pooled_block(benchmark::State& state, std::size_t outputs) {
  WorkerPool pool(static_cast<std::size_t>(state.range(0)), "bench");
  run_full_block(
      state,
      [&](std::size_t n, const std::function<void(std::size_t)>& body) {
        pool.parallel_for(n, body);
      },
      outputs, &pool);
}

void pool_sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime()->Unit(
      benchmark::kMillisecond);
}

void BM_ValidateFullBlockPooled(benchmark::State& state) {
  run_pooled_block(state, kPaddedOutputs);
}
BENCHMARK(BM_ValidateFullBlockPooled)->Apply(pool_sizes);

// The block of 512 ordinary payments, single and pooled.
void BM_ValidatePaymentBlock(benchmark::State& state) {
  run_full_block(state, {}, kPaymentOutputs);
}
BENCHMARK(BM_ValidatePaymentBlock)->Unit(benchmark::kMillisecond);

void BM_ValidatePaymentBlockPooled(benchmark::State& state) {
  run_pooled_block(state, kPaymentOutputs);
}
BENCHMARK(BM_ValidatePaymentBlockPooled)->Apply(pool_sizes);

// The block check and the bare library in turns within each iteration, so
// that the host's speed, which drifts from second to second on a shared
// machine, weighs on both alike: first the bare verifies on the calling
// thread with the keys parsed beforehand, then the same with each key
// parsed from its bytes first (as a check of a block from the wire must),
// then the block on `threads` threads and, with more than one, the bare
// verifies spread over the same pool, these two in turns as to which goes
// first (the first wakes the pool). The iteration time is the block's; the
// counters give the bare times over the block's, the block's rate as a
// multiple of the bare one: of_bare against the parsed keys on one thread,
// of_bare_from_bytes against the parse and verify on one thread,
// of_bare_pooled against the parsed keys on the pool.
//
// With `idle` above zero the pool sits idle that long before the block and
// before the pooled verifies, so that its workers have gone to sleep, as
// they have between blocks on a syncing node (the store's serial work
// separates one block's checks from the next): both then pay for waking them.
void run_against_bare(benchmark::State& state, std::size_t outputs,
                      std::chrono::microseconds idle = {}) {
  const SignedBlock sb = make_signed_block(outputs);
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::optional<WorkerPool> pool;
  signatures::ParallelFor parallel;
  if (threads > 1) {
    pool.emplace(threads, "bench");
    parallel = [&](std::size_t n, const std::function<void(std::size_t)>& body) {
      pool->parallel_for(n, body);
    };
  }
  std::vector<const std::uint8_t*> xs;
  for (std::size_t i = 1; i < sb.block.transactions.size(); ++i)
    xs.push_back(sb.block.transactions[i].inputs[0].witness.keys[0].data() + 1);
  using Clock = std::chrono::steady_clock;
  Clock::duration bare{}, bare_from_bytes{}, bare_pooled{}, checked{};
  bool block_first = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    int ok = 0;
    for (std::size_t i = 0; i < kSignedTxs; ++i)
      ok += secp256k1_schnorrsig_verify(secp::context(), sb.sigs[i].data(), sb.messages[i].data(),
                                        32, &sb.keys[i]);
    const auto t1 = Clock::now();
    for (std::size_t i = 0; i < kSignedTxs; ++i) {
      secp256k1_xonly_pubkey key;
      ok += secp256k1_xonly_pubkey_parse(secp::context(), &key, xs[i]) &&
            secp256k1_schnorrsig_verify(secp::context(), sb.sigs[i].data(), sb.messages[i].data(),
                                        32, &key);
    }
    const auto t2 = Clock::now();
    const auto check_block = [&] {
      if (idle.count() > 0) std::this_thread::sleep_for(idle);
      const auto start = Clock::now();
      {
        std::optional<WorkerPool::Hold> hold;
        if (pool) hold.emplace(*pool);
        if (!validate_block(sb, p, parallel)) state.SkipWithError("block refused");
      }
      return Clock::now() - start;
    };
    const auto verify_pooled = [&] {
      if (idle.count() > 0) std::this_thread::sleep_for(idle);
      const auto start = Clock::now();
      std::atomic<int> pooled_ok{0};
      pool->parallel_for(kSignedTxs, [&](std::size_t i) {
        if (secp256k1_schnorrsig_verify(secp::context(), sb.sigs[i].data(), sb.messages[i].data(),
                                        32, &sb.keys[i]))
          pooled_ok.fetch_add(1, std::memory_order_relaxed);
      });
      ok += pooled_ok.load() - static_cast<int>(kSignedTxs);
      return Clock::now() - start;
    };
    Clock::duration block_time{};
    if (!pool) {
      block_time = check_block();
    } else if (block_first) {
      block_time = check_block();
      bare_pooled += verify_pooled();
    } else {
      bare_pooled += verify_pooled();
      block_time = check_block();
    }
    block_first = !block_first;
    if (ok != static_cast<int>(2 * kSignedTxs)) state.SkipWithError("a signature did not verify");
    bare += t1 - t0;
    bare_from_bytes += t2 - t1;
    checked += block_time;
    state.SetIterationTime(std::chrono::duration<double>(block_time).count());
  }
  const double block_time = std::chrono::duration<double>(checked).count();
  state.counters["of_bare"] = std::chrono::duration<double>(bare).count() / block_time;
  state.counters["of_bare_from_bytes"] =
      std::chrono::duration<double>(bare_from_bytes).count() / block_time;
  if (pool)
    state.counters["of_bare_pooled"] =
        std::chrono::duration<double>(bare_pooled).count() / block_time;
}

void against_bare_sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(15)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_PaymentBlockAgainstBare(benchmark::State& state) {
  run_against_bare(state, kPaymentOutputs);
}
BENCHMARK(BM_PaymentBlockAgainstBare)->Apply(against_bare_sizes);

// The payment block as a syncing node meets it: the pool asleep after the
// serial work between blocks.
void BM_PaymentBlockAgainstBareAfterIdle(benchmark::State& state) {
  run_against_bare(state, kPaymentOutputs, std::chrono::milliseconds(2));
}
BENCHMARK(BM_PaymentBlockAgainstBareAfterIdle)
    ->ArgName("threads")
    ->Arg(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FullBlockAgainstBare(benchmark::State& state) {
  run_against_bare(state, kPaddedOutputs);
}
BENCHMARK(BM_FullBlockAgainstBare)->Apply(against_bare_sizes);

// The same block without the signatures: sizes, stake changes, Merkle and
// filter roots.
void BM_ContextFreeWithoutSignatures(benchmark::State& state) {
  const SignedBlock sb = make_signed_block();
  const block::TxContextFreeCheck check = [](const Transaction&) -> Result<void, TxError> {
    return {};
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(block::check_context_free(sb.block, sb.parent_filter, check));
}
BENCHMARK(BM_ContextFreeWithoutSignatures)->Unit(benchmark::kMillisecond);

// The whole body check with the transactions' context-free checks (their
// keys parsed) on a pool: sizes, wtxids, filter items, values and their
// sorts spread over it too. threads:1 is the calling thread alone.
void BM_ContextFreePooled(benchmark::State& state) {
  const SignedBlock sb = make_signed_block();
  WorkerPool pool(static_cast<std::size_t>(state.range(0)), "bench");
  const signatures::ParallelFor parallel = [&](std::size_t n,
                                               const std::function<void(std::size_t)>& body) {
    pool.parallel_for(n, body);
  };
  std::vector<validate::ParsedTxKeys> keys;
  for (auto _ : state)
    if (!block::check_context_free(sb.block, sb.parent_filter, keys, parallel))
      state.SkipWithError("block refused");
}
BENCHMARK(BM_ContextFreePooled)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A peer's branch of 2,000 mined sha256d headers leaving a 20-block chain:
// per header the contextual check, the counted work and the proof of work.
void BM_BranchOf2000Headers(benchmark::State& state) {
  using chain_fixture::Chain;
  Chain base;
  for (int i = 0; i < 20; ++i) base.mine_and_add(base.next());
  Chain branch = base;
  for (int i = 0; i < 2'000; ++i) branch.mine_and_add(branch.next(0, 240));
  chain_fixture::ChainIds ids(base.ids);
  chain_fixture::NoEngines hooks;
  const Hash256 no_proof = PowProof{}.hash();
  const std::uint64_t now = branch.tip().time;
  const PowProof proof;
  for (auto _ : state) {
    BranchView view(base.tip(), base.tip_id(), base.next_height() - 1, base.state, base.entries);
    for (std::size_t h = base.headers.size(); h < branch.headers.size(); ++h) {
      const BlockHeader& hd = branch.headers[h];
      if (!branch::check_pow(view, hd, proof, Chain::params, hooks, ids))
        throw std::runtime_error("pow refused");
      if (!branch::check_header(view, hd, no_proof, now, Chain::params, ids))
        throw std::runtime_error("header refused");
    }
    benchmark::DoNotOptimize(view.total_work);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2'000));
}
BENCHMARK(BM_BranchOf2000Headers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
