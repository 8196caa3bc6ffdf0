// A node accepting full blocks of 512 signed inputs (about 1 MB each) through
// ChainState::add_block, as block acceptance runs it: header and proof of
// work, the body check, the store write, the connect with its coins read
// from the store and the commit. Beside it, the bare library verifying the
// same 512 signatures, with keys parsed beforehand and from their bytes, on
// one thread and spread over a pool.
//
// Each timed round accepts the next of a run of such blocks on the same
// chain, every block spending an output of each transaction of the one
// before, so every round connects a new tip. The /threads variants give the
// chain state a worker pool of that many threads (the caller's included) as
// the node does; their times are wall-clock.
#include <benchmark/benchmark.h>
#include <rocksdb/db.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/table.h>
#include <rocksdb/write_batch.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/accept_chain.h"
#include "chain/testing/temp_dir.h"
#include "common/hashes.h"
#include "common/worker_pool.h"
#include "consensus/base/subsidy.h"
#include "consensus/block/block_filter.h"
#include "consensus/crypto/secp_context.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/rules/genesis.h"

#include "bare_rocksdb.h"
#include "full_blocks.h"
#include "bench_smoke.h"

namespace solvenby {
namespace {

using bench_chain::BlockRun;
using bench_chain::kInputs;

const std::size_t kBigBlocks = bench::sized<std::size_t>(24, 2);  // rounds each case may run

const NetworkParams& regtest() { return bench_chain::regtest(); }

const BlockRun& run() {
  static const BlockRun r(kBigBlocks);
  return r;
}

void BM_BareSchnorrVerify(benchmark::State& state) {
  const BlockRun& r = run();
  for (auto _ : state) {
    int ok = 0;
    for (std::size_t i = 0; i < kInputs; ++i)
      ok += secp256k1_schnorrsig_verify(secp::context(), r.sigs[i].data(), r.messages[i].data(), 32,
                                        &r.points[i]);
    if (ok != static_cast<int>(kInputs)) state.SkipWithError("a signature did not verify");
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kInputs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareSchnorrVerify)->Unit(benchmark::kMillisecond);

// The bare rate with each key parsed from its 32 bytes first.
void BM_BareSchnorrVerifyFromBytes(benchmark::State& state) {
  const BlockRun& r = run();
  for (auto _ : state) {
    int ok = 0;
    for (std::size_t i = 0; i < kInputs; ++i) {
      secp256k1_xonly_pubkey x;
      if (!secp256k1_xonly_pubkey_parse(secp::context(), &x, r.xonly[i].data())) continue;
      ok += secp256k1_schnorrsig_verify(secp::context(), r.sigs[i].data(), r.messages[i].data(), 32,
                                        &x);
    }
    if (ok != static_cast<int>(kInputs)) state.SkipWithError("a signature did not verify");
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kInputs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareSchnorrVerifyFromBytes)->Unit(benchmark::kMillisecond);

void BM_BareSchnorrVerifyPooled(benchmark::State& state) {
  const BlockRun& r = run();
  WorkerPool pool(static_cast<std::size_t>(state.range(0)), "bench");
  for (auto _ : state) {
    std::atomic<int> ok{0};
    pool.parallel_for(kInputs, [&](std::size_t i) {
      ok += secp256k1_schnorrsig_verify(secp::context(), r.sigs[i].data(), r.messages[i].data(), 32,
                                        &r.points[i]);
    });
    if (ok != static_cast<int>(kInputs)) state.SkipWithError("a signature did not verify");
  }
  state.counters["sigs/s"] =
      benchmark::Counter(kInputs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareSchnorrVerifyPooled)
    ->ArgName("threads")
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The store's share of add_block bare: one synced RocksDB batch of what a
// full block writes (the block's bytes, an index entry, a put per created
// coin, a delete per spent one), after a read of each of those coins, on a
// store that has taken the blocks before, straight through the library,
// with the whole-key bloom filters the chain store gives its coins.
void BM_BareBlockStoreWrite(benchmark::State& state) {
  const BlockRun& r = run();
  chain_testing::TempDir dir;
  rocksdb::Options options;
  options.memtable_whole_key_filtering = true;
  options.memtable_prefix_bloom_size_ratio = 0.02;
  rocksdb::BlockBasedTableOptions table;
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
  options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
  const std::unique_ptr<rocksdb::DB> db = bench_chain::open_bare(dir.path() / "bare", options);
  if (!db) {
    state.SkipWithError("open failed");
    return;
  }
  const rocksdb::WriteOptions synced = bench_chain::synced_writes();
  const std::string coin(50, 0x5a);
  const std::string entry(300, 0x11);
  // The keys and bytes of each block, made before the timing.
  struct Records {
    std::string id, bytes;
    std::vector<std::string> spent, created;
  };
  std::vector<Records> blocks;
  for (const Block& b : r.big) {
    Records rec;
    const Hash256 id = b.id();
    const Bytes bytes = b.encode();
    rec.id.assign(reinterpret_cast<const char*>(id.bytes.data()), 32);
    rec.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto key = [](const Hash256& txid, std::uint32_t n) {
      std::string k(reinterpret_cast<const char*>(txid.bytes.data()), 32);
      k.append(reinterpret_cast<const char*>(&n), 4);
      return k;
    };
    for (const Transaction& tx : b.transactions) {
      for (const TxInput& in : tx.inputs) rec.spent.push_back(key(in.prevout.txid, in.prevout.index));
      const Hash256 txid = tx.txid();
      for (std::uint32_t n = 0; n < tx.outputs.size(); ++n) rec.created.push_back(key(txid, n));
    }
    blocks.push_back(std::move(rec));
  }
  std::size_t next = 0;
  std::string got;
  for (auto _ : state) {
    const Records& b = blocks[next++ % blocks.size()];
    rocksdb::WriteBatch wb;
    wb.Put(b.id, b.bytes);
    wb.Put(b.id, entry);
    for (const std::string& k : b.spent) {
      (void)db->Get(rocksdb::ReadOptions(), k, &got);
      wb.Delete(k);
    }
    for (const std::string& k : b.created) {
      (void)db->Get(rocksdb::ReadOptions(), k, &got);
      wb.Put(k, coin);
    }
    if (!db->Write(synced, &wb).ok()) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_BareBlockStoreWrite)
    ->Iterations(kBigBlocks)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// add_block of the next full block; threads 0 leaves the chain state without
// a pool (everything on the calling thread), as a node without one runs.
void BM_AddBlock(benchmark::State& state) {
  const BlockRun& r = run();
  chain_testing::TempDir dir;
  auto cs = ChainState::create(dir.path() / "chain", regtest());
  if (!cs) {
    state.SkipWithError("no chain state");
    return;
  }
  std::unique_ptr<WorkerPool> pool;
  if (state.range(0) > 0) {
    pool = std::make_unique<WorkerPool>(static_cast<std::size_t>(state.range(0)), "bench");
    cs->run_moves_on(pool.get());
  }
  for (const Block& b : r.prefix) {
    auto out = cs->add_block(b, chain_testing::kLateNow);
    if (!out || out->kind != AddOutcome::Connected) {
      state.SkipWithError(("prefix block refused: " + (out ? std::string("not connected")
                                                            : out.error().debug()))
                              .c_str());
      return;
    }
  }
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == r.big.size()) {
      state.SkipWithError("out of blocks");
      break;
    }
    auto out = cs->add_block(r.big[next++], chain_testing::kLateNow);
    if (!out || out->kind != AddOutcome::Connected) {
      state.SkipWithError(
          ("block refused: " + (out ? std::string("not connected") : out.error().debug())).c_str());
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(r.big.front().size());
  state.counters["sigs/s"] =
      benchmark::Counter(kInputs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AddBlock)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Iterations(kBigBlocks)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
