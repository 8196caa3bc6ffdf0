// The derivation of one voter period on the main network's window of 144
// blocks without stake transactions, over a stake set of the given size,
// beside the bare stake-root build over the same stakes that any
// derivation must make once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <variant>

#include "consensus/stake/stake_root.h"
#include "consensus/testing/stake_fixtures.h"
#include "light/derive/derive.h"

namespace solvenby {
namespace {

// Inputs for one derivation, built once so that run() can be repeated on them unchanged; the
// constructor performs a derivation of its own to learn the root that later runs must match.
struct Setup {
  const NetworkParams& params = NetworkParams::of(Network::mainnet);
  std::uint64_t w = 0;
  PeriodState previous;
  std::vector<derive::WindowBlock> window;
  StakeList governing;
  derive::ChainView chain;
  Hash256 claimed{};
  Hash256 expected{};

  explicit Setup(std::uint32_t stakes) {
    const std::uint64_t L = params.snapshot_interval;
    w = 11 * L;
    previous.unspent = testing_stakes::make_entries(stakes, params.min_stake);
    // Sorting and the height change come before the copies below, so drawn and governing start
    // from the same ordered entries.
    std::sort(previous.unspent.begin(), previous.unspent.end(),
              [](const StakeEntry& a, const StakeEntry& b) { return a.outpoint < b.outpoint; });
    for (StakeEntry& e : previous.unspent) e.height = 1;
    previous.drawn = previous.unspent;
    governing = StakeList::from(previous.unspent, true);
    // With L = 144, w is 1584 and the window covers heights 1440 to 1583. The casts keep only the
    // low byte, yet 144 consecutive heights still give distinct ids and seeds.
    for (std::uint64_t h = w - L; h < w; ++h) {
      derive::WindowBlock b;
      b.height = h;
      b.id.bytes[0] = static_cast<std::uint8_t>(h);
      b.seed.bytes[1] = static_cast<std::uint8_t>(h);
      window.push_back(b);
    }
    // Both lookups succeed with an empty optional at every height, which is an answer without a
    // hash, not an error.
    chain.block_id_at = [](std::uint64_t) -> LightResult<std::optional<Hash256>> {
      return std::optional<Hash256>{};
    };
    chain.draw_seed_at = chain.block_id_at;
    claimed.bytes[0] = 7;
    // expected is still all zero here, so this run must end in RootMismatch; the record it carries
    // yields the root that lets the next run succeed.
    auto first = run();
    const auto* m = std::get_if<derive::RootMismatch>(&first);
    if (m == nullptr) std::abort();
    expected = stake_root::root_v3(m->record);
  }

  derive::DerivationOutcome run() const {
    return derive::derive_branch(params, previous, window, {}, governing, w, expected, claimed,
                                 chain);
  }
};

void BM_DeriveBranch(benchmark::State& state) {
  const Setup s(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto out = s.run();
    // Any other outcome would time a different path, so it ends the program.
    if (!std::holds_alternative<derive::Derived>(out)) std::abort();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DeriveBranch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BareStakeRootBuild(benchmark::State& state) {
  const Setup s(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    // All stakes go in the first list and none in the second, from the same Setup as the
    // derivation.
    auto record = stake_root::build(s.previous.unspent, {}, 1, RegistryRecord{});
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_BareStakeRootBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
