// A voter period's first block at a stake-epoch boundary with 100,000
// stored stakes, through the chain state (the template's stake step: the
// stake set read from the store, the delegation epoch work, the snapshot,
// the stake root and the state pages), beside the bare consensus functions
// over the same stakes in memory.
#include <benchmark/benchmark.h>

#include <string>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "consensus/stake/stake_epoch.h"

namespace solvenby {
namespace {

constexpr std::uint32_t kStakes = 100'000;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

std::vector<StakeEntry> make_stakes() {
  std::vector<StakeEntry> out;
  out.reserve(kStakes);
  for (std::uint32_t i = 0; i < kStakes; ++i) {
    StakeEntry e;
    e.outpoint.txid.bytes[0] = static_cast<std::uint8_t>(i >> 24);
    e.outpoint.txid.bytes[1] = static_cast<std::uint8_t>(i >> 16);
    e.outpoint.txid.bytes[2] = static_cast<std::uint8_t>(i >> 8);
    e.outpoint.txid.bytes[3] = static_cast<std::uint8_t>(i);
    e.amount = 1'000'000'000 + i;
    e.voting_key[0] = 2;
    e.voting_key[1] = static_cast<std::uint8_t>(i);
    e.effective_voting_key = e.voting_key;
    e.finality_key[0] = static_cast<std::uint8_t>(i);
    out.push_back(e);
  }
  return out;
}

// A chain at height 19 holding the stakes, and the block at 20 (a voter
// period start and a stake-epoch boundary on regtest) stored beside it.
struct Setup {
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  Block next;

  Setup() {
    // The moves to height 19 carry no stakes: without the chain's stake
    // step, which is switched on for the timed block.
    auto loaded = ChainState::create(dir.path() / "chain", regtest(), TipMoveHooks{});
    if (!loaded) std::abort();
    cs.emplace(std::move(*loaded));
    chain_testing::MoveChain chain(*cs);
    const auto ids = chain.extend(cs->tip(), 20, 0);
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
      if (!chain_testing::move_to(*cs, ids[i])) std::abort();
    }
    next = chain.block(ids.back());
    StoreBatch b;
    for (const StakeEntry& e : make_stakes()) {
      codec::Writer k;
      e.outpoint.encode(k);
      b.put(ColumnFamily::Stakes, k.take(), codec::encode_to_bytes(e));
    }
    if (!chain_testing::ChainStateAccess::store(*cs).write(std::move(b))) std::abort();
    cs->set_move_hooks(chain_tip_hooks());
  }
};

void BM_PeriodStartThroughChainState(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    auto root = s.cs->template_stake_changes(s.next, 20);
    if (!root) {
      state.SkipWithError(root.error().debug().c_str());
      break;
    }
    benchmark::DoNotOptimize(*root);
  }
}
BENCHMARK(BM_PeriodStartThroughChainState)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same period start on the bare consensus functions: epoch work,
// delegation fields, snapshot and stake root.
void BM_PeriodStartBareConsensus(benchmark::State& state) {
  const std::vector<StakeEntry> stakes = make_stakes();
  const NetworkParams& p = regtest();
  for (auto _ : state) {
    DelegationState registry;
    if (!stake::process_stake_epoch_light(registry, stakes, 20, 0, p)) std::abort();
    std::vector<StakeEntry> filled;
    filled.reserve(stakes.size());
    for (const StakeEntry& e : stakes) filled.push_back(stake::fill_delegation_fields_light(registry, e));
    const StakeList candidate = stake::voting_snapshot_light(filled, 30, p);
    const auto [hash, nodes] = delegation::registry_hash(registry.root());
    const StakeRootRecord r = stake_root::build(candidate.entries, {}, candidate.active ? 1 : 0,
                                                RegistryRecord{0, hash, nodes, FfgState{}.root()});
    benchmark::DoNotOptimize(stake_root::root_v3(r));
  }
}
BENCHMARK(BM_PeriodStartBareConsensus)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stake root alone over the 100,000 stakes.
void BM_StakeRootBare(benchmark::State& state) {
  const std::vector<StakeEntry> stakes = make_stakes();
  for (auto _ : state) {
    const StakeRootRecord r = stake_root::build(stakes, {}, 1, RegistryRecord{});
    benchmark::DoNotOptimize(stake_root::root_v3(r));
  }
}
BENCHMARK(BM_StakeRootBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the 100,000 stakes back from the store, as the chain state does.
void BM_StakeSetFromStore(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    auto set = s.cs->stake_set_with(CoinOverlay{});
    if (!set) std::abort();
    benchmark::DoNotOptimize(set->size());
  }
}
BENCHMARK(BM_StakeSetFromStore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace solvenby
