// The trial switch onto a 2,880-block branch whose final checkpoint
// conflicts with the node's own (the longest branch the fork choice proves
// before recording it), beside the bare RocksDB read and decode of the same
// 2,880 blocks.
#include <benchmark/benchmark.h>

#include <string>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

constexpr std::size_t kBranch = 2880;

// Regtest blocks with the main network's trial depth.
const NetworkParams& params() {
  static const NetworkParams p = [] {
    NetworkParams q = NetworkParams::of(Network::regtest);
    q.reorg_depth = kBranch;
    return q;
  }();
  return p;
}

struct Setup {
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::vector<Hash256> branch;
  std::map<Hash256, Checkpoint> finalized;  // the branch's view of finality

  Setup() {
    TipMoveHooks hooks;
    hooks.stake_step = [this](const ChainState& s,
                              StakeStepInput& in) -> Result<StakeOutcome, ChainError> {
      StakeOutcome out = SOLVENBY_TRY(s.finality_stake_step(in));
      if (auto it = finalized.find(in.id); it != finalized.end()) {
        FfgState st = *out.finality;
        st.finalized = it->second;
        out.finality = std::make_shared<const FfgState>(std::move(st));
      }
      return out;
    };
    auto loaded = ChainState::create(dir.path() / "chain", params(), hooks);
    if (!loaded) std::abort();
    cs.emplace(std::move(*loaded));
    chain_testing::MoveChain chain(*cs);
    const auto main = chain.extend(cs->tip(), 12, 1);
    for (const Hash256& id : main) {
      if (!chain_testing::move_to(*cs, id)) std::abort();
    }
    chain_testing::ChainStateAccess::final_epoch_floor(*cs) =
        2;  // final height 10; the branch forks at 3
    branch = chain.extend(cs->active_id_at(3), kBranch, 2);
    for (std::size_t i = 1; i < branch.size(); ++i) finalized[branch[i]] = {1, branch[1], 0};
  }

  // The fork choice on the branch tip, as if the conflict were new.
  bool trial() {
    chain_testing::ChainStateAccess::conflict_forks_seen(*cs).clear();
    chain_testing::ChainStateAccess::finality_conflict(*cs).reset();
    auto entry = std::make_shared<FinalityEntry>();
    entry->state.finalized = finalized.at(branch.back());
    chain_testing::ChainStateAccess::branch_state_cache(*cs).borrow()->insert(branch.back(), entry);
    auto r = cs->reorganize(branch.back());
    return r && !*r && cs->finality_conflict() && cs->finality_conflict()->validated;
  }
};

void BM_TrialSwitch2880(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    if (!s.trial()) state.SkipWithError("no validated conflict");
  }
  state.counters["blocks/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBranch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrialSwitch2880)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareRead2880(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    for (const Hash256& id : s.branch) {
      auto bytes = s.cs->store().get(ColumnFamily::Blocks, id.bytes);
      if (!bytes || !*bytes) state.SkipWithError("missing block");
      auto b = codec::decode_whole(**bytes, [](codec::Reader& r) { return Block::decode(r); });
      benchmark::DoNotOptimize(b);
    }
  }
  state.counters["blocks/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBranch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareRead2880)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace solvenby
