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

#include "chain/state/chain_state.h"
#include "chain/testing/accept_chain.h"
#include "consensus/rules/genesis.h"
#include "chain/testing/temp_dir.h"
#include "common/hashes.h"
#include "common/worker_pool.h"
#include "consensus/crypto/secp_context.h"
#include "consensus/block/block_filter.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/base/subsidy.h"

#include "bare_rocksdb.h"
#include "bench_smoke.h"

namespace solvenby {
namespace {

constexpr std::size_t kInputs = 512;        // one per transaction
constexpr std::size_t kOutputsPerTx = 42;   // pads the block to about 1 MB
const std::size_t kBigBlocks = bench::sized<std::size_t>(24, 2);  // rounds each case may run

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

secp256k1_context* signing_context() {
  static secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return c;
}

struct Signer {
  secp256k1_keypair pair;
  PublicKey pub{};
  Hash256 lock{};
};

Signer make_signer(std::uint64_t n) {
  std::uint8_t b[9] = {'a'};
  for (int k = 0; k < 8; ++k) b[1 + k] = static_cast<std::uint8_t>(n >> (8 * k));
  const Hash256 secret = hashes::sha256(ByteView(b, sizeof b));
  Signer s;
  if (!secp256k1_keypair_create(signing_context(), &s.pair, secret.bytes.data())) std::abort();
  secp256k1_pubkey pk;
  if (!secp256k1_keypair_pub(signing_context(), &pk, &s.pair)) std::abort();
  std::size_t len = s.pub.size();
  secp256k1_ec_pubkey_serialize(signing_context(), s.pub.data(), &len, &pk,
                                SECP256K1_EC_COMPRESSED);
  s.lock = SpendCondition::single(s.pub).lock_v0();
  return s;
}

Witness sign(const Signer& s, const Hash256& msg) {
  Witness w;
  w.threshold = 1;
  w.keys = {s.pub};
  SignatureEntry e;
  if (!secp256k1_schnorrsig_sign32(signing_context(), e.signature.data(), msg.bytes.data(), &s.pair,
                                   nullptr))
    std::abort();
  w.signatures = {e};
  return w;
}

Hash256 counter_lock(std::uint64_t i) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return hashes::sha256(ByteView(b, 8));
}

// The next block on the tip of `cs` at `height`: a coinbase paying the
// miner share and `fees` to `finder`, then `txs`, the header's roots and a
// mined nonce; added to `cs`.
Block extend(ChainState& cs, const Block& parent, std::uint64_t height,
             std::vector<Transaction> txs, std::uint64_t fees, const Hash256& finder) {
  const NetworkParams& p = regtest();
  Block b;
  b.header.version = 5;
  b.header.prev_id = parent.id();
  b.header.time = parent.header.time + 60;
  b.header.bits = p.lane_limit_bits[0];
  b.header.algo = 0;
  const subsidy::FundCuts cuts =
      subsidy::fund_cuts(subsidy::block_subsidy(height, p).miner_share + fees);
  Transaction cb;
  cb.lock_time = static_cast<std::uint32_t>(height);
  cb.outputs.push_back(TxOutput{cuts.dev_cut, p.dev_fund_lock, OutputKind::Payment{}});
  cb.outputs.push_back(TxOutput{cuts.lp_cut, p.lp_fund_lock, OutputKind::Payment{}});
  cb.outputs.push_back(TxOutput{cuts.rest, finder, OutputKind::Payment{}});
  b.transactions.push_back(std::move(cb));
  for (Transaction& t : txs) b.transactions.push_back(std::move(t));
  auto root = cs.template_stake_changes(b, height);
  if (!root) throw std::runtime_error("no stake root: " + root.error().debug());
  b.header.stake_root = *root;
  b.header.merkle_root = b.merkle_root();
  b.header.filter_root = filter::root(b, parent.header.filter_root);
  if (!pow::grind_nonce(b.header, p, 1'000'000)) std::abort();
  auto added = cs.add_block(b, chain_testing::kLateNow);
  if (!added) throw std::runtime_error("block refused: " + added.error().debug());
  if (added->kind != AddOutcome::Connected) throw std::runtime_error("block not connected");
  return b;
}

// A chain past coinbase maturity, a block fanning a mature coin out to 512
// keys, then a run of full blocks, each spending output 0 of every
// transaction of the one before (or of the fan-out) under the same key.
struct BlockRun {
  std::vector<Block> prefix;  // accepted before timing
  std::vector<Block> big;     // one per round
  std::vector<Signer> signers;
  // The first full block's signatures, for the bare rate.
  std::vector<secp256k1_xonly_pubkey> points;
  std::vector<std::array<std::uint8_t, 32>> xonly;
  std::vector<Hash256> messages;
  std::vector<SchnorrSignature> sigs;

  BlockRun() {
    const NetworkParams& p = regtest();
    chain_testing::TempDir dir;
    auto made = ChainState::create(dir.path() / "chain", p);
    if (!made) std::abort();
    ChainState& cs = *made;
    for (std::size_t j = 0; j < kInputs; ++j) signers.push_back(make_signer(j));
    const Signer miner = make_signer(1'000'000);

    // A coinbase paying a key of ours, matured, pays the fan-out.
    Block parent = genesis::block(p);
    std::uint64_t height = 0;
    auto add = [&](std::vector<Transaction> txs, std::uint64_t fees) {
      ++height;
      parent = extend(cs, parent, height, std::move(txs), fees, counter_lock(height));
      return parent;
    };
    parent = extend(cs, parent, ++height, {}, 0, miner.lock);
    prefix.push_back(parent);
    const OutPoint paid_coin{parent.transactions[0].txid(), 2};
    const TxOutput paid_out = parent.transactions[0].outputs[2];
    for (std::uint64_t k = 0; k < p.coinbase_maturity; ++k) prefix.push_back(add({}, 0));

    Transaction fan;
    fan.inputs.push_back(TxInput{paid_coin, {}});
    // The whole coin goes to the 512 keys, the rounding left as the fee.
    const std::uint64_t share = (paid_out.amount - 1'000) / kInputs;
    for (std::size_t j = 0; j < kInputs; ++j)
      fan.outputs.push_back(TxOutput{share, signers[j].lock, OutputKind::Payment{}});
    const std::uint64_t fan_fee = paid_out.amount - kInputs * share;
    fan.inputs[0].witness = sign(miner, Transaction::sighash_v1(p.magic, fan.txid(), 0, paid_out));
    const Hash256 fan_id = fan.txid();
    prefix.push_back(add({fan}, fan_fee));

    std::vector<OutPoint> coins(kInputs);
    std::vector<TxOutput> spent(kInputs);
    for (std::size_t j = 0; j < kInputs; ++j) {
      coins[j] = OutPoint{fan_id, static_cast<std::uint32_t>(j)};
      spent[j] = fan.outputs[j];
    }
    for (std::size_t r = 0; r < kBigBlocks; ++r) {
      std::vector<Transaction> txs;
      std::uint64_t fees = 0;
      for (std::size_t j = 0; j < kInputs; ++j) {
        Transaction tx;
        tx.inputs.push_back(TxInput{coins[j], {}});
        const std::uint64_t pad = kOutputsPerTx - 1;
        const std::uint64_t fee = 100;
        tx.outputs.push_back(TxOutput{spent[j].amount - fee - pad, signers[j].lock,
                                      OutputKind::Payment{}});
        for (std::uint64_t k = 0; k < pad; ++k)
          tx.outputs.push_back(TxOutput{1, counter_lock((r * kInputs + j) * 64 + k + 7),
                                        OutputKind::Payment{}});
        tx.lock_time = static_cast<std::uint32_t>(height);
        const Hash256 id = tx.txid();
        const Hash256 msg = Transaction::sighash_v1(p.magic, id, 0, spent[j]);
        tx.inputs[0].witness = sign(signers[j], msg);
        if (r == 0) {
          secp256k1_xonly_pubkey x;
          std::array<std::uint8_t, 32> bytes{};
          std::copy(signers[j].pub.begin() + 1, signers[j].pub.end(), bytes.begin());
          if (!secp256k1_xonly_pubkey_parse(secp::context(), &x, bytes.data())) std::abort();
          points.push_back(x);
          xonly.push_back(bytes);
          messages.push_back(msg);
          sigs.push_back(tx.inputs[0].witness.signatures[0].signature);
        }
        coins[j] = OutPoint{id, 0};
        spent[j] = tx.outputs[0];
        fees += fee;
        txs.push_back(std::move(tx));
      }
      big.push_back(add(std::move(txs), fees));
    }
  }
};

const BlockRun& run() {
  static const BlockRun r;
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
