// The finality state at a realistic size (200,000 stakes behind 2,000
// validators): a block's copy of its parent's state with its stake changes,
// the state root, and an epoch boundary.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/hashes.h"
#include "consensus/finality/ffg_committee.h"
#include "consensus/finality/ffg_state.h"

namespace solvenby {
namespace {

// Times three operations on one large state that is built on first use and then shared read-only.
// Hashes of counters supply the outpoints, keys and chain answers, so the inputs repeat from run
// to run. The block and epoch benchmarks change a new copy in each iteration, and that copying is
// part of their time; the root is taken from the shared state directly.
constexpr std::uint32_t kStakes = 200000;
constexpr std::uint32_t kValidators = 2000;

Hash256 counter_hash(std::uint64_t i) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return hashes::sha256(ByteView(b, 8));
}

FinalityKey key_of(std::uint32_t i) {
  FinalityKey k{};
  // The offset keeps key counters apart from the outpoint counters, which stay below 6,000,005.
  const Hash256 h = counter_hash(1'000'000'000ull + i);
  std::copy(h.bytes.begin(), h.bytes.end(), k.begin());
  return k;
}

const FfgState& big_state() {
  static const FfgState state = [] {
    FfgState s;
    for (std::uint32_t v = 0; v < kValidators; ++v) s.append_validator(key_of(v));
    for (std::uint32_t i = 0; i < kStakes; ++i) {
      ffg::Stake st;
      st.key = key_of(i % kValidators);
      st.amount = 1'000'000'000;
      st.status = StakeStatus::Activated;
      st.activation_epoch = 1;
      st.deposit_height = i / 100;
      s.stakes.insert_or_assign(OutPoint{counter_hash(i), 0}, st);
      // Keys repeat every 2,000 stakes, so this ends with 2,000 entries while stakes gets 200,000.
      s.proven_keys.insert_or_assign(st.key, 1);
    }
    return s;
  }();
  return state;
}

class Chain : public FfgChainView {
 public:
  std::optional<Hash256> block_id_at(std::uint64_t h) const override { return counter_hash(h); }
  std::optional<Hash256> draw_seed_at(std::uint64_t h) const override { return counter_hash(h); }
};

// 50 deposits and 5 unstakes of existing stakes, applied to a fresh copy.
void BM_BlockStakeChanges(benchmark::State& bench) {
  const FfgState& parent = big_state();
  const NetworkParams& p = NetworkParams::of(Network::mainnet);
  std::vector<ffg::FfgChange> changes;
  for (std::uint32_t i = 0; i < 50; ++i) {
    // Counters from 5,000,000 lie above those of the existing stakes, so the outpoints are new,
    // while the keys are those of validators 0 to 49.
    changes.push_back({ffg::FfgChange::Deposit{{counter_hash(5'000'000 + i), 0}, 7, key_of(i)}});
  }
  for (std::uint32_t i = 0; i < 5; ++i) {
    // Picks stakes 0, 2,000, 4,000, 6,000 and 8,000, which all belong to validator 0.
    changes.push_back({ffg::FfgChange::Unstake{counter_hash(6'000'000 + i),
                                               {{counter_hash(i * kValidators), 0}},
                                               {{{counter_hash(6'000'000 + i), 0}, 1}}}});
  }
  for (auto _ : bench) {
    // Without a new copy, later iterations would apply the same changes to an already changed
    // state.
    FfgState child = parent;
    auto lists = child.spend_stakes(p, 100'000, changes);
    benchmark::DoNotOptimize(lists);
  }
}
BENCHMARK(BM_BlockStakeChanges)->Unit(benchmark::kMicrosecond);

void BM_StateRoot(benchmark::State& bench) {
  const FfgState& s = big_state();
  for (auto _ : bench) benchmark::DoNotOptimize(s.root());
}
BENCHMARK(BM_StateRoot)->Unit(benchmark::kMillisecond);

void BM_EpochBoundary(benchmark::State& bench) {
  const FfgState& parent = big_state();
  const NetworkParams& p = NetworkParams::of(Network::mainnet);
  const Chain chain;
  for (auto _ : bench) {
    FfgState child = parent;
    // Epoch 10 lies past the activation epoch of 1 that the stakes carry.
    child.process_epoch(p, 10, chain);
    benchmark::DoNotOptimize(child.finality_on);
  }
}
BENCHMARK(BM_EpochBoundary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
