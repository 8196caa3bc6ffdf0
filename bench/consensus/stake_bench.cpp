// The voter draw and one stake-epoch boundary at 100,000 stakes.
//
// The draw builds its prefix-sum tree in one pass and then costs a
// logarithmic search per voter: drawing 5 or 125 voters should cost about
// the same, dominated by the build. The boundary walks every node, entry
// and stake a fixed number of times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/hashes.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/stake_epoch.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {
namespace {

constexpr std::uint32_t kStakes = 100'000;
constexpr std::uint32_t kNodes = 200;

Hash256 counter_hash(std::uint64_t i) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return hashes::sha256(ByteView(b, 8));
}

PublicKey key_of(std::uint32_t n) {
  PublicKey k{};
  k[0] = 0x02;
  for (int i = 0; i < 4; ++i) k[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return k;
}

std::vector<StakeEntry> make_stakes() {
  std::vector<StakeEntry> v;
  v.reserve(kStakes);
  for (std::uint32_t i = 0; i < kStakes; ++i) {
    StakeEntry e;
    e.outpoint = OutPoint{counter_hash(i), i % 4};
    e.amount = 1'000'000'000 + (static_cast<std::uint64_t>(i) * 7919 % 100'000) * 100'000'000;
    e.voting_key = e.effective_voting_key = key_of(i % (kStakes / 2));
    v.push_back(e);
  }
  return v;
}

const StakeList& snapshot() {
  static const StakeList list = StakeList::from(make_stakes(), true);
  return list;
}

void BM_DrawVoters(benchmark::State& state) {
  const StakeList& list = snapshot();
  std::uint64_t seed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vote::draw_voters(list, counter_hash(seed++), static_cast<std::uint64_t>(state.range(0))));
  }
}
BENCHMARK(BM_DrawVoters)->Arg(5)->Arg(125)->Unit(benchmark::kMicrosecond);

// 200 nodes (the first 200 voting keys), every fourth stake delegated or
// moving to one of them, some nodes retiring, offline or with pending terms.
DelegationState make_state(const std::vector<StakeEntry>& stakes) {
  DelegationState s;
  for (std::uint32_t n = 0; n < kNodes; ++n) {
    ServiceNodeRecord r;
    r.sequence = 1;
    r.qualified = n % 3 != 0;
    r.required_self_stake = 10'000'000'000;
    r.retiring = n % 50 == 0;
    r.drawn = n % 7;
    r.offline_streak = static_cast<std::uint8_t>(n % 4);
    if (n % 5 == 0) r.pending_commission = PendingCommission{200, 0};
    s.put_node(key_of(n), r);
  }
  for (std::uint32_t i = 0; i < stakes.size(); i += 4) {
    DelegationRecord d;
    d.sequence = 1;
    d.current_node = key_of(i % kNodes);
    if (i % 8 == 0) d.pending = PendingChange::to(key_of((i / 8) % kNodes));
    s.upsert(stakes[i].outpoint, d);
  }
  return s;
}

void BM_StakeEpochBoundary(benchmark::State& state) {
  const StakeList& list = snapshot();
  const DelegationState base = make_state(list.entries);
  const NetworkParams& p = NetworkParams::of(Network::mainnet);
  for (auto _ : state) {
    DelegationState s = base;  // a block starts from its parent's copy
    auto r = stake::process_stake_epoch_light(s, list.entries, 1'440 * 30, 300'000'000'000'000, p);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StakeEpochBoundary)->Unit(benchmark::kMillisecond);

void BM_DutyCount(benchmark::State& state) {
  const StakeList& list = snapshot();
  DelegationState s = make_state(list.entries);
  std::uint64_t seed = 0;
  const std::vector<Vote> votes(3);
  for (auto _ : state) {
    stake::count_duties_light(s, list, counter_hash(seed++), votes);
  }
}
BENCHMARK(BM_DutyCount)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace solvenby
