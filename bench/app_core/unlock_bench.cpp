// AppCore::unlock beside a bare Wallet::unlock of the same wallet folder, in
// the same run, with the keystore's real key stretching (Argon2id, 64 MiB,
// 3 passes): what the app core adds on top of opening the wallet (the
// freshness check, the look at saved history, proving the keystore,
// installing the open wallet and, while the backup is unconfirmed, keeping
// the recovery words). Each iteration times one of each, alternating, and
// reports both means and their ratio. Arg 0: a restored wallet (backup
// confirmed); arg 1: a created one (backup not yet confirmed). The pin
// files are under a temporary XDG_STATE_HOME, no keychain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "chain/testing/temp_dir.h"
#include "consensus/rules/genesis.h"
#include "light/source/light_client.h"

namespace solvenby {
namespace {

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const KdfParams kRealKdf{65'536, 3, 1};

struct Setup {
  explicit Setup(bool confirmed) {
    const NetworkParams& params = NetworkParams::of(Network::regtest);
    auto store = HeaderStore::open(store_dir.path() / "headers.db", params);
    if (!store) throw std::runtime_error("header store: " + store.error().message());
    LightClientEnv env;
    client = std::make_shared<LightClient>(std::move(*store), std::vector<NodeEndpoint>{}, env);
    core = AppCore::open_light(client, params, folder.wallet(), kRealKdf,
                               app_core_testing::loopback_services(),
                               AppClocks{&steady_clock(), &system_wall_clock()});
    const bool made = confirmed ? core->session().restore_wallet(kPassword, kWords).has_value()
                                : core->session().create_wallet(kPassword).has_value();
    if (!made) throw std::runtime_error("wallet");
    core->session().lock_wallet();
    const Block g = genesis::block(params);
    genesis = GenesisRow{g.id(), g.header.filter_root};
  }

  app_core_testing::PinEnv pins;
  chain_testing::TempDir store_dir;
  app_core_testing::DataFolder folder;
  std::shared_ptr<LightClient> client;
  std::shared_ptr<AppCore> core;
  GenesisRow genesis;
};

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_UnlockBesideBareWallet(benchmark::State& state) {
  Setup s(state.range(0) == 0);
  const std::shared_ptr<PinStore> pins = s.core->session().pin_store();
  double bare = 0, app = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    {
      auto w = Wallet::unlock(s.folder.wallet(), Network::regtest, s.genesis, kPassword, pins);
      if (!w) state.SkipWithError(w.error().message().c_str());
      benchmark::DoNotOptimize(w);
    }
    bare += ms_since(t);

    t = std::chrono::steady_clock::now();
    auto r = s.core->session().unlock(kPassword);
    app += ms_since(t);
    if (!r) state.SkipWithError(r.error().english().c_str());
    s.core->session().lock_wallet();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = bare / n;
  state.counters["app_core_ms"] = app / n;
  state.counters["ratio"] = app / bare;
}
BENCHMARK(BM_UnlockBesideBareWallet)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
