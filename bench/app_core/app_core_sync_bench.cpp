// A first sync of 2,000 regtest blocks through AppCore::sync (the sync
// loop's step: one-second passes with their pauses, the node-behind check,
// the log lines, the peer and pause notes and the staking duties after it)
// beside a bare wallet::sync_blocks of a fresh wallet on the same
// NodeChainApi over the same node, in the same run. Each iteration times
// one of each on fresh wallets restored from the same words, and reports
// both means and their ratio (the goal: at most 1.1). The pin files are
// under a temporary XDG_STATE_HOME, no keychain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "bench_smoke.h"
#include "consensus/rules/genesis.h"
#include "node/api/api_over_node.h"
#include "node/bench_node.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby {
namespace {

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::size_t kBlocks = bench::sized<std::size_t>(2'000, 40);

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_FirstSyncBesideBareWalletSync(benchmark::State& state) {
  bench_node::BenchNode& source = bench_node::mined_source(kBlocks);
  app_core_testing::PinEnv pins;
  const NetworkParams& params = bench_node::regtest();
  const Block g = genesis::block(params);
  const GenesisRow genesis{g.id(), g.header.filter_root};
  auto phrase = recovery_phrase::parse(kWords);
  if (!phrase) {
    state.SkipWithError("words");
    return;
  }
  const std::unique_ptr<NodeChainApi> api = chain_api_over_node(source.node);
  double bare = 0, app = 0;
  for (auto _ : state) {
    {
      app_core_testing::DataFolder folder;
      auto w = Wallet::restore(folder.wallet(), Network::regtest, genesis, *phrase, kPassword,
                               app_core_testing::fast_kdf(), nullptr);
      if (!w) {
        state.SkipWithError(w.error().message().c_str());
        break;
      }
      SyncState sync_state;
      const auto t = std::chrono::steady_clock::now();
      auto r = wallet::sync_blocks(*w, *api, sync_state, std::nullopt);
      bare += ms_since(t);
      if (!r || r->height != kBlocks) {
        state.SkipWithError(r ? "bare sync stopped short" : r.error().message().c_str());
        break;
      }
    }
    {
      app_core_testing::DataFolder folder;
      auto core = AppCore::open_full_node(source.node, folder.wallet(),
                                          app_core_testing::fast_kdf(),
                                          app_core_testing::loopback_services(),
                                          AppClocks{&steady_clock(), &system_wall_clock()});
      if (!core->session().restore_wallet(kPassword, kWords)) {
        state.SkipWithError("restore");
        break;
      }
      const auto t = std::chrono::steady_clock::now();
      auto r = core->chain_sync().sync();
      app += ms_since(t);
      const auto last = core->chain_sync().last_sync();
      if (!r || !last || last->height != kBlocks) {
        state.SkipWithError(r ? "app core sync stopped short" : r.error().english().c_str());
        break;
      }
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["blocks"] = static_cast<double>(kBlocks);
  state.counters["bare_ms"] = bare / n;
  state.counters["app_core_ms"] = app / n;
  state.counters["ratio"] = bare > 0 ? app / bare : 0;
}
BENCHMARK(BM_FirstSyncBesideBareWalletSync)
    ->Iterations(bench::sized<benchmark::IterationCount>(5, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
