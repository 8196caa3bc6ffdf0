// The stake root at 100,000 stakes: the whole build (sorting both lists,
// 100,000 leaf hashes, the weighted tree and the remaining-stakes chunks),
// the weighted tree alone over ready leaves, and the chunk roots of the
// voting pages.
//
// The build costs one 356-byte leaf hash per stake plus one 80-byte node
// hash per voting stake; the tree alone is the node hashes only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/hashes.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/stake_root.h"

namespace solvenby {
namespace {

constexpr std::uint32_t kStakes = 100'000;

Hash256 counter_hash(std::uint64_t i) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return hashes::sha256(ByteView(b, 8));
}

std::vector<StakeEntry> make_stakes(std::uint32_t count, std::uint64_t salt) {
  std::vector<StakeEntry> v;
  v.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    StakeEntry e;
    e.outpoint = OutPoint{counter_hash(salt + i), i % 4};
    e.amount = 1'000'000'000 + (static_cast<std::uint64_t>(i) * 7919 % 100'000) * 100'000'000;
    e.voting_key[0] = e.effective_voting_key[0] = 0x02;
    e.height = i;
    v.push_back(e);
  }
  return v;
}

// range(0): how many of the 100,000 stakes are in the voting snapshot.
void BM_BuildStakeRoot(benchmark::State& state) {
  const auto voting_count = static_cast<std::uint32_t>(state.range(0));
  const std::vector<StakeEntry> voting = make_stakes(voting_count, 0);
  const std::vector<StakeEntry> rest = make_stakes(kStakes - voting_count, 1'000'000);
  const RegistryRecord registry = stake_root::empty_registry();
  for (auto _ : state) {
    StakeRootRecord r = stake_root::build(voting, rest, 1, registry);
    benchmark::DoNotOptimize(stake_root::root_v3(r));
  }
  state.SetItemsProcessed(state.iterations() * kStakes);
}
BENCHMARK(BM_BuildStakeRoot)->Arg(kStakes)->Arg(kStakes / 2)->Unit(benchmark::kMillisecond);

std::vector<WeightedLeaf> make_leaves() {
  std::vector<WeightedLeaf> leaves;
  for (const StakeEntry& e : make_stakes(kStakes, 0))
    leaves.push_back(stake_root::weighted_leaf(e));
  return leaves;
}

void BM_WeightedTree(benchmark::State& state) {
  const std::vector<WeightedLeaf> leaves = make_leaves();
  for (auto _ : state) benchmark::DoNotOptimize(stake_root::node_hash(leaves));
  state.SetItemsProcessed(state.iterations() * kStakes);
}
BENCHMARK(BM_WeightedTree)->Unit(benchmark::kMillisecond);

void BM_ChunkRoots(benchmark::State& state) {
  const std::vector<WeightedLeaf> leaves = make_leaves();
  for (auto _ : state) benchmark::DoNotOptimize(stake_root::leaf_proof(leaves));
  state.SetItemsProcessed(state.iterations() * kStakes);
}
BENCHMARK(BM_ChunkRoots)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
