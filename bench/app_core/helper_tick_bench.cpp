// One AppCore::helper_tick over a regtest chain holding 100,000 stakes
// whose helper (this computer's, named by "helper.json") has a self-stake
// but no record yet, so every tick reads the delegation state and scans
// every stake under the node's chain lock; beside a bare
// ChainState::all_stakes under the same lock, in the same run. Reports both
// means, their ratio (the goal: at most 1.2) and how long the tick's chain
// read holds the lock. The helper's stake sorts last, so the scan looks at
// every stake. Pin files under a temporary XDG_STATE_HOME, no keychain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/settings/helper_file.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "bench_smoke.h"
#include "chain/testing/state_access.h"
#include "common/hex.h"
#include "node/bench_node.h"
#include "wallet_core/stake/stake_records.h"

namespace solvenby {
namespace {

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::uint32_t kStakes = bench::sized<std::uint32_t>(100'000, 2'000);

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Stakes of other keys, then the helper's own stake, stored behind the
// chain state's back (the way a long chain would have left them).
bool store_stakes(Node& node, const PublicKey& helper) {
  return node.with_chain([&](ChainState& cs) {
    StoreBatch b;
    for (std::uint32_t i = 0; i < kStakes; ++i) {
      StakeEntry e;
      const bool last = i + 1 == kStakes;
      e.outpoint.txid.bytes[0] = last ? 0xff : static_cast<std::uint8_t>(i >> 24);
      e.outpoint.txid.bytes[1] = static_cast<std::uint8_t>(i >> 16);
      e.outpoint.txid.bytes[2] = static_cast<std::uint8_t>(i >> 8);
      e.outpoint.txid.bytes[3] = static_cast<std::uint8_t>(i);
      e.amount = 1'000'000'000 + i;
      if (last) {
        e.voting_key = helper;
      } else {
        e.voting_key[0] = 3;
        e.voting_key[1] = static_cast<std::uint8_t>(i);
        e.voting_key[2] = static_cast<std::uint8_t>(i >> 8);
      }
      e.effective_voting_key = e.voting_key;
      codec::Writer k;
      e.outpoint.encode(k);
      b.put(ColumnFamily::Stakes, k.take(), codec::encode_to_bytes(e));
    }
    return chain_testing::ChainStateAccess::store(cs).write(std::move(b)).has_value();
  });
}

void BM_HelperTickBesideBareStakeScan(benchmark::State& state) {
  bench_node::BenchNode source;
  app_core_testing::PinEnv pins;
  app_core_testing::DataFolder folder;
  auto core = AppCore::open_full_node(source.node, folder.wallet(), app_core_testing::fast_kdf(),
                                      app_core_testing::loopback_services(),
                                      AppClocks{&steady_clock(), &system_wall_clock()});
  if (!core->session().restore_wallet(kPassword, kWords)) {
    state.SkipWithError("restore");
    return;
  }
  auto key = core->session().with_open([](Wallet& w) -> Result<PublicKey, std::string> {
    auto pair = wallet::helper_node_key_or_new(w);
    if (!pair) return fail(pair.error().message());
    return pair->public_key;
  });
  if (!key || !store_stakes(*source.node, *key)) {
    state.SkipWithError("setup");
    return;
  }
  if (!app::HelperFile::save(folder.wallet(),
                             app::HelperFile{app::RunsOn::this_computer,
                                             hex::encode(ByteView(key->data(), key->size())),
                                             {}, {}})) {
    state.SkipWithError("helper file");
    return;
  }
  core->staking().helper_tick();  // starts the runtime; later ticks only decide
  if (!core->staking().helper_node_running()) {
    state.SkipWithError("the helper did not start");
    return;
  }

  double bare = 0, tick = 0, hold = 0;
  for (auto _ : state) {
    {
      const auto t = std::chrono::steady_clock::now();
      auto stakes = source.node->with_chain([](ChainState& c) { return c.all_stakes(); });
      bare += ms_since(t);
      if (!stakes || stakes->size() != kStakes) {
        state.SkipWithError("bare scan");
        break;
      }
    }
    {
      const auto t = std::chrono::steady_clock::now();
      core->staking().helper_tick();
      tick += ms_since(t);
    }
    {
      // The tick's chain read alone: what it holds the lock for.
      const auto t = std::chrono::steady_clock::now();
      const bool found = core->chain().stake_chain->helper_key_on_chain(*key);
      hold += ms_since(t);
      if (!found) {
        state.SkipWithError("the helper's stake was not found");
        break;
      }
    }
  }
  if (!core->staking().helper_node_running()) state.SkipWithError("the helper stopped");
  const double n = static_cast<double>(state.iterations());
  state.counters["stakes"] = static_cast<double>(kStakes);
  state.counters["bare_ms"] = bare / n;
  state.counters["tick_ms"] = tick / n;
  state.counters["chain_lock_ms"] = hold / n;
  state.counters["ratio"] = bare > 0 ? tick / bare : 0;
  core->session().lock_wallet();
}
BENCHMARK(BM_HelperTickBesideBareStakeScan)
    ->Iterations(bench::sized<benchmark::IterationCount>(20, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
