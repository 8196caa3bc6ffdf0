// The twin coin wallets in the app core, each beside the bare library in
// the same run:
// - unlocking with Bitcoin and Litecoin on, each over a sealed store of
//   10,000 transactions, beside a bare Wallet::unlock plus the two stores
//   opened sealed with BtcWallet::open_with_store (goal: within 1.2 times);
// - the Bitcoin status's 99th percentile while another thread keeps
//   applying updates to the coin wallet, beside the bare balance_summary
//   of the same wallet with nothing else running (goal: within 2 times).
// The real key stretching (Argon2id, 64 MiB, 3 passes); pin files under a
// temporary XDG_STATE_HOME, no keychain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "bench_smoke.h"
#include "btc/testing/fake_chain.h"
#include "chain/testing/temp_dir.h"
#include "consensus/rules/genesis.h"
#include "light/source/light_client.h"
#include "wallet_core/spend/btc_payments.h"
#include "wallet_core/vault/at_rest_db.h"

namespace solvenby {
namespace {

using app::TwinCoin;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The wallet in Setup is restored with these parameters, where the other core benches pass the
// fixture's fast_kdf, so both sides of the unlock comparison open a wallet made with the full
// cost.
const KdfParams kRealKdf{65'536, 3, 1};
constexpr int kPerBlock = 100;

// Keep both counts multiples of kPerBlock: fill works in whole blocks, so 200 makes 2 blocks and
// 10,000 makes 100, while a remainder would be dropped.
int tx_count() { return bench::smoke_run() ? 200 : 10'000; }

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Payments from elsewhere to 50 of the coin wallet's addresses.
void fill(btc::BtcWallet& w, int count) {
  std::vector<Bytes> scripts;
  for (int i = 0; i < 50; ++i) {
    auto address = w.reveal_address();
    if (!address) throw std::runtime_error("address");
    scripts.push_back(w.parse_recipient(*address)->script);
  }
  for (int b = 0; b < count / kPerBlock; ++b) {
    std::vector<btc::Transaction> txs;
    for (int i = 0; i < kPerBlock; ++i) {
      // n counts on across blocks. With 50 scripts and 100 payments a block, each script is paid
      // twice per block, and each amount is one unit above the last.
      const int n = b * kPerBlock + i;
      btc::Transaction tx = btc::test::foreign_payment(
          scripts[static_cast<std::size_t>(n % 50)], 10'000 + static_cast<std::uint64_t>(n),
          static_cast<std::uint8_t>(n));
      // The tag above is one byte and repeats every 256 payments: n = 3 and n = 259 both get tag
      // 3. Their output indexes, 3 and 259, still keep the two inputs from naming the same
      // outpoint.
      tx.inputs[0].prevout.vout = static_cast<std::uint32_t>(n);
      txs.push_back(std::move(tx));
    }
    // The block is built from the wallet's present state, so each one is applied before the next
    // is made.
    if (!w.apply_update(btc::test::next_block(w, txs))) throw std::runtime_error("update");
  }
}

struct Setup {
  // The steps depend on their order: the coin wallets are filled and the keys copied while the
  // session is open, and only then is it locked. Any failed step that is checked throws, so no
  // bench runs on a half-filled wallet.
  Setup() {
    ::setenv("SOLVENBY_BTC", "1", 1);
    ::setenv("SOLVENBY_LTC", "1", 1);
    const NetworkParams& params = NetworkParams::of(Network::regtest);
    auto store = HeaderStore::open(store_dir.path() / "headers.db", params);
    if (!store) throw std::runtime_error("header store: " + store.error().message());
    client = std::make_shared<LightClient>(std::move(*store), std::vector<NodeEndpoint>{},
                                           LightClientEnv{});
    core = AppCore::open_light(client, params, folder.wallet(), kRealKdf,
                               app_core_testing::loopback_services(),
                               AppClocks{&steady_clock(), &system_wall_clock()});
    if (!core->session().restore_wallet(kPassword, kWords)) throw std::runtime_error("wallet");
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      app_core_testing::with_coin_wallet(core->coins().twins(), coin,
                                         [&](app::CoinWalletState* cw) {
                                           if (cw == nullptr)
                                             throw std::runtime_error("no coin wallet");
                                           fill(cw->wallet, tx_count());
                                         });
    }
    (void)core->session().with_open([&](Wallet& w) {
      // These copies let bare_open open the sealed stores later, when the session is locked and
      // the seed can no longer be asked for.
      key = at_rest::derive_key(w.keys().seed.view(), network_name(w.network()));
      btc_keys = *wallet::btc_account_key(w);
      ltc_keys = *wallet::ltc_account_key(w);
    });
    // The unlock bench needs a locked session to start from.
    core->session().lock_wallet();
    const Block g = genesis::block(params);
    genesis = GenesisRow{g.id(), g.header.filter_root};
  }

  // Members are destroyed in reverse order, so the core and the client are released before the
  // folders and the pin environment they were set up on.
  app_core_testing::PinEnv pins;
  chain_testing::TempDir store_dir;
  app_core_testing::DataFolder folder;
  std::shared_ptr<LightClient> client;
  std::shared_ptr<AppCore> core;
  GenesisRow genesis;
  AtRestKey key;
  btc::BtcAccountKeys btc_keys, ltc_keys;
};

// Built at the first call and then shared by both benches, so the filling is paid for once and
// stays outside the timed loops.
Setup& setup() {
  static Setup s;
  return s;
}

// Opens one coin store without the app core. The database handle passes to the returned wallet
// through release().
btc::BtcWallet bare_open(const Setup& s, const char* file, const btc::BtcAccountKeys& keys) {
  auto db = at_rest::seal_database(s.key, s.folder.wallet() / file, true);
  if (!db) throw std::runtime_error(db.error().message());
  auto w = btc::BtcWallet::open_with_store(db->release(), keys);
  if (!w) throw std::runtime_error(w.error().text());
  return std::move(*w);
}

void BM_UnlockWithBothCoins(benchmark::State& state) {
  Setup& s = setup();
  const std::shared_ptr<PinStore> pins = s.core->session().pin_store();
  double bare = 0, app = 0;
  for (auto _ : state) {
    // The inner scope closes the bare wallet and both stores before the app core opens its own,
    // and that closing falls within the bare time.
    auto t = std::chrono::steady_clock::now();
    {
      auto w = Wallet::unlock(s.folder.wallet(), Network::regtest, s.genesis, kPassword, pins);
      if (!w) state.SkipWithError(w.error().message().c_str());
      auto b = bare_open(s, "btc.db", s.btc_keys);
      auto l = bare_open(s, "ltc.db", s.ltc_keys);
      benchmark::DoNotOptimize(w);
      benchmark::DoNotOptimize(b);
      benchmark::DoNotOptimize(l);
    }
    bare += ms_since(t);

    t = std::chrono::steady_clock::now();
    auto r = s.core->session().unlock(kPassword);
    app += ms_since(t);
    if (!r) state.SkipWithError(r.error().english().c_str());
    // A successful unlock alone does not show that the coin wallets opened; without them the app
    // core's time would leave out the work being compared.
    if (!s.core->coins().twins().is_open(TwinCoin::bitcoin) ||
        !s.core->coins().twins().is_open(TwinCoin::litecoin))
      state.SkipWithError("a coin wallet did not open");
    // Locked again, untimed, so that the next round's unlock has the full work to do.
    s.core->session().lock_wallet();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = bare / n;
  state.counters["app_core_ms"] = app / n;
  state.counters["ratio"] = app / bare;
}
BENCHMARK(BM_UnlockWithBothCoins)->Iterations(5)->Unit(benchmark::kMillisecond);

// Takes a copy because it sorts, and the ratio reads the same samples again. The vector must not
// be empty. 500 samples give index 495; 20 give index 19, the largest.
double p99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// This bench adds blocks to the shared Bitcoin wallet, so it is registered after the unlock bench,
// which measures the store as filled.
void BM_StatusWhileUpdatesArrive(benchmark::State& state) {
  Setup& s = setup();
  if (!s.core->session().unlock(kPassword)) state.SkipWithError("unlock");
  auto& twins = s.core->coins().twins();
  // It has a store file of its own, so the updates thread never touches it.
  btc::BtcWallet bare = bare_open(s, "btc.db.bench", s.btc_keys);  // a fresh copy, filled alike
  fill(bare, tx_count());
  const int samples = bench::smoke_run() ? 20 : 500;
  std::vector<double> app_ms, bare_ms;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread updates([&] {
      std::uint8_t tag = 0;
      while (!stop.load()) {
        app_core_testing::with_coin_wallet(twins, TwinCoin::bitcoin, [&](app::CoinWalletState* cw) {
          if (cw == nullptr) return;
          btc::Transaction tx = btc::test::foreign_payment(Bytes{0x51}, 5'000, ++tag);
          // Indexes from 1,000,000 up stay clear of those fill used, which end at 9,999.
          tx.inputs[0].prevout.vout = 1'000'000u + tag;
          (void)cw->wallet.apply_update(btc::test::next_block(cw->wallet, {tx}));
        });
      }
    });
    for (int i = 0; i < samples; ++i) {
      const auto t = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(twins.status(TwinCoin::bitcoin, std::nullopt));
      app_ms.push_back(ms_since(t));
    }
    // The thread must be joined before the bare samples, which are to run undisturbed, and before
    // `stop` and the thread object leave scope.
    stop = true;
    updates.join();
    for (int i = 0; i < samples; ++i) {
      const auto t = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(bare.balance_summary());
      bare_ms.push_back(ms_since(t));
    }
  }
  s.core->session().lock_wallet();
  state.counters["bare_p99_ms"] = p99(bare_ms);
  state.counters["status_p99_ms"] = p99(app_ms);
  state.counters["ratio"] = p99(app_ms) / p99(bare_ms);
}
BENCHMARK(BM_StatusWhileUpdatesArrive)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
