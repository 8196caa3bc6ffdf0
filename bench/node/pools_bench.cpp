// The finality pools' work for a block template: aggregating one full
// committee's votes (select_for_block) beside the bare blst calls doing the
// same from bytes (decompress, subgroup check, add, compress) in the same
// run, and evidence selection and refresh over full tiers beside a bare walk
// of an ordered set copying the same number of records.
#include <benchmark/benchmark.h>
#include <blst.h>

#include <map>
#include <set>
#include <vector>

#include "node/pools/attestation_pool.h"
#include "node/pools/evidence_pool.h"

namespace solvenby {
namespace {

// Entries pair up by index: sigs[i] was made with the secret key behind keys[i]. The signed
// message is a fixed filler, not derived from `data`, so the set serves to measure aggregation
// rather than verification.
struct Committee {
  std::vector<FinalityKey> keys;
  std::vector<BlsSignature> sigs;
  AttestationData data;
};

// Builds a committee of n on first request and keeps it, so the pool and the bare benchmark
// aggregate the same signatures. A std::map doesn't move its elements, so references handed out
// earlier stay valid when another size is added.
const Committee& committee(std::size_t n) {
  static std::map<std::size_t, Committee> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  Committee c;
  c.data.slot = 7;
  c.data.target_epoch = 3;
  Hash256 msg{};
  msg.bytes.fill(0x42);
  for (std::size_t i = 0; i < n; ++i) {
    // The index is split over the seed to give each member its own key: the high byte goes first,
    // the low byte fills the rest. For i = 300 (0x012C), ikm[0] is 0x01 and bytes 2 to 31 are
    // 0x2C. Seeds repeat only from 65,536 members on.
    Bytes ikm(32, static_cast<std::uint8_t>(i));
    ikm[0] = static_cast<std::uint8_t>(i >> 8);
    ikm[1] = 0x5a;
    auto sk = *bls::SecretKey::from_seed(ikm);
    c.keys.push_back(sk.public_key());
    c.sigs.push_back(sk.sign(msg.view()));
  }
  return made.emplace(n, std::move(c)).first->second;
}

const auto kUseAll = [](std::uint64_t, std::uint32_t, const AttestationData&, std::uint64_t) {
  return true;
};

void BM_SelectForBlockOneCommittee(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Committee& c = committee(n);
  AttestationPool pool;
  // Filling happens before the timed loop, so the figure covers selection alone. Each voter i of n
  // brings its own key and signature over one shared `data`.
  for (std::size_t i = 0; i < n; ++i) {
    Attestation v;
    v.data = c.data;
    v.signature = c.sigs[i];
    pool.add_vote(v, c.keys[i], i, n);
  }
  for (auto _ : state) benchmark::DoNotOptimize(pool.select_for_block(kUseAll));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SelectForBlockOneCommittee)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// Stops at the first signature that fails to decode, is the point at infinity or lies outside G2,
// and leaves `out` untouched then. Decompression only proves that the point is on the curve, hence
// the separate subgroup test.
bool bare_aggregate(const std::vector<BlsSignature>& sigs, BlsSignature& out) {
  blst_p2 acc;
  for (std::size_t i = 0; i < sigs.size(); ++i) {
    blst_p2_affine p;
    if (blst_p2_uncompress(&p, sigs[i].data()) != BLST_SUCCESS || blst_p2_affine_is_inf(&p) ||
        !blst_p2_affine_in_g2(&p)) {
      return false;
    }
    // The first point seeds the accumulator, which holds no value before it.
    if (i == 0) {
      blst_p2_from_affine(&acc, &p);
    } else {
      blst_p2_add_or_double_affine(&acc, &acc, &p);
    }
  }
  blst_p2_compress(out.data(), &acc);
  return true;
}

void BM_BareBlstAggregate(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Committee& c = committee(n);
  BlsSignature out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(bare_aggregate(c.sigs, out));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_BareBlstAggregate)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// Writes the low 24 bits of n big-endian, so numbers below 2^24 give distinct keys: 70,000
// (0x011170) becomes 01 11 70, then zeros.
FinalityKey key_n(std::uint32_t n) {
  FinalityKey k{};
  k[0] = static_cast<std::uint8_t>(n >> 16);
  k[1] = static_cast<std::uint8_t>(n >> 8);
  k[2] = static_cast<std::uint8_t>(n);
  return k;
}

// A double vote by four keys starting at `first`, as blocks carry them.
Evidence record(std::uint32_t first, std::uint64_t epoch) {
  Evidence e;
  for (std::uint32_t i = 0; i < 4; ++i) e.vote1.keys.push_back(key_n(first + i));
  // Same keys and same target epoch, but target blocks differing in one byte: that makes the two
  // votes conflict. The signatures are only filler.
  e.vote2.keys = e.vote1.keys;
  e.vote1.data.target_epoch = e.vote2.data.target_epoch = epoch;
  e.vote2.data.target_block.bytes[0] = 1;
  e.vote1.signature.fill(0xA0);
  e.vote2.signature.fill(0xB0);
  return e;
}

const KeyTest kAll = [](const FinalityKey&) { return true; };
const KeyTest kNone = [](const FinalityKey&) { return false; };

// Built once and shared, so users must not change it. Both tiers are offered twice their limit.
// Primary record i holds keys 4i to 4i+3 with weight 1+i each: record 3 has keys 12 to 15, epoch 8
// and weight 4 a key. Pending keys start at a million, apart from the primary ones while 8 *
// kMaxPrimary stays below that.
EvidencePool& full_pool() {
  static EvidencePool pool = [] {
    EvidencePool p;
    for (std::uint32_t i = 0; i < 2 * EvidencePool::kMaxPrimary; ++i) {
      const Evidence r = record(4 * i, 5 + i % 8);
      EvidenceCheck::Verified w;
      for (const FinalityKey& k : r.vote1.keys) w.weights[k] = 1 + i;
      p.insert_evidence(r, {w}, 0, kAll);
    }
    for (std::uint32_t i = 0; i < 2 * EvidencePool::kMaxPending; ++i) {
      p.insert_evidence(record(1'000'000 + 4 * i, 6), {EvidenceCheck::NoCurrentValidator{}}, 0, kAll);
    }
    return p;
  }();
  return pool;
}

void BM_CollectAdmissibleFullPools(benchmark::State& state) {
  const EvidencePool& pool = full_pool();
  const std::uint64_t limit = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(pool.collect_admissible(kNone, 0, limit));
}
BENCHMARK(BM_CollectAdmissibleFullPools)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_BareSetWalkCopy(benchmark::State& state) {
  // The floor of collection: walk an ordered set of the same size from the
  // top and copy `limit` records, with no admissibility test or dedup.
  const EvidencePool& pool = full_pool();
  std::vector<Evidence> records;
  for (const auto& [k, e] : pool.primary()) records.push_back(*e.evidence);
  std::set<std::pair<std::uint64_t, std::uint32_t>> ranks;
  // Since 7 and 4096 share no factor, the first 4096 ranks are distinct, and the index breaks
  // later ties. The walk from the top thus jumps about in `records`: rank 4095 is record 585, rank
  // 4094 is record 1170, if there are that many.
  for (std::uint32_t i = 0; i < records.size(); ++i) ranks.insert({i * 7 % 4096, i});
  const std::size_t limit = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<Evidence> out;
    for (auto it = ranks.rbegin(); it != ranks.rend() && out.size() < limit; ++it) {
      out.push_back(records[it->second]);
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BareSetWalkCopy)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RevalidateFullPools(benchmark::State& state) {
  // Works on its own copy, which leaves the shared pool as it was for the other benchmarks.
  EvidencePool pool = full_pool();
  Hash256 tip{};
  for (auto _ : state) {
    // Gives each call a tip unlike the one before; the byte wraps after 256 iterations.
    ++tip.bytes[0];
    benchmark::DoNotOptimize(pool.revalidate(tip, 0, kAll, false));
  }
}
BENCHMARK(BM_RevalidateFullPools)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace solvenby
