// A Bitcoin payment prepared through the app core, beside the bare wallet
// core's preparation of the same payment on the same wallet in the same
// run: 50 inputs (the whole of a wallet of 50 coins), the fee cache warm;
// each prepared payment's hold is given back before the next. Goal: the
// app core within 1.2 times the bare preparation.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "bench_smoke.h"
#include "btc/address/address_checks.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/test_account.h"
#include "chain/testing/temp_dir.h"
#include "common/amount.h"
#include "light/source/light_client.h"
#include "wallet_core/spend/btc_payments.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {
namespace {

using app::TwinCoin;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr int kCoins = 50;
// Small enough for the day's dollar limit at the price floor, and for no
// day's wait as a new address.
constexpr std::uint64_t kCoinValue = 4'000;
// Short of the whole by less than one coin, so every coin goes in.
constexpr std::uint64_t kAmount = kCoins * kCoinValue - 4'000;
constexpr std::uint64_t kRate = 250;

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct Setup {
  Setup() {
    ::setenv("SOLVENBY_BTC", "1", 1);
    const NetworkParams& params = NetworkParams::of(Network::regtest);
    auto store = HeaderStore::open(store_dir.path() / "headers.db", params);
    if (!store) throw std::runtime_error("header store: " + store.error().message());
    client = std::make_shared<LightClient>(std::move(*store), std::vector<NodeEndpoint>{},
                                           LightClientEnv{});
    core = AppCore::open_light(client, params, folder.wallet(), app_core_testing::fast_kdf(),
                               app_core_testing::loopback_services(),
                               AppClocks{&steady_clock(), &system_wall_clock()});
    if (!core->session().restore_wallet(kPassword, kWords)) throw std::runtime_error("wallet");
    auto priced = core->session().with_open([&](Wallet& w) -> MessageOr<void> {
      auto s = w.safety().state();
      if (!s) return fail(contract::Message(s.error().message()));
      s->chain_time = system_wall_clock().unix_seconds();
      if (!w.safety().save(*s)) return fail(contract::Message("safety"));
      if (!wallet::note_price(w, "BTC", 1'000'000)) return fail(contract::Message("price"));  // $1
      return {};
    });
    if (!priced) throw std::runtime_error(priced.error().english());
    app_core_testing::with_coin_wallet(
        core->coins().twins(), TwinCoin::bitcoin, [&](app::CoinWalletState* cw) {
          if (cw == nullptr) throw std::runtime_error("no coin wallet");
          std::vector<btc::Transaction> txs;
          for (int i = 0; i < kCoins; ++i) {
            auto address = cw->wallet.reveal_address();
            if (!address) throw std::runtime_error("address");
            btc::Transaction tx =
                btc::test::foreign_payment(cw->wallet.parse_recipient(*address)->script, kCoinValue,
                                           static_cast<std::uint8_t>(i + 1));
            txs.push_back(std::move(tx));
          }
          if (!cw->wallet.apply_update(btc::test::next_block(cw->wallet, txs)) ||
              !cw->wallet.apply_update(btc::test::empty_blocks(cw->wallet, 6)))
            throw std::runtime_error("update");
        });
    const btc::test::TestAccount other(btc::BtcCoin::Bitcoin, Network::regtest, 9);
    recipient = *btc::btc_address::from_script(other.script_at(btc::Keychain::External, 0),
                                               btc::btc_network_of(Network::regtest));
  }

  // The cache holds a fresh estimate, so no prepare asks the client.
  void warm_fee_cache() {
    app_core_testing::with_coin_wallet(
        core->coins().twins(), TwinCoin::bitcoin, [](app::CoinWalletState* cw) {
          cw->fee_cache.fresh_estimate =
              app::FeeEstimateCache::Estimate{kRate, system_wall_clock().unix_seconds()};
        });
  }

  app_core_testing::PinEnv pins;
  chain_testing::TempDir store_dir;
  app_core_testing::DataFolder folder;
  std::shared_ptr<LightClient> client;
  std::shared_ptr<AppCore> core;
  std::string recipient;
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_PrepareBtcSendOf50Inputs(benchmark::State& state) {
  Setup& s = setup();
  app::TwinPayments& pay = s.core->coins().payments();
  const std::string amount_text = amount::format_amount(kAmount);
  double bare = 0, app = 0;
  std::uint64_t round = 0;
  for (auto _ : state) {
    // Each half is timed over the preparation alone; the hold is given
    // back untimed. The order alternates, so neither warms the other.
    auto run_bare = [&] {
      auto ok = s.core->session().with_open([&](Wallet& w) {
        return app_core_testing::with_coin_wallet(
            s.core->coins().twins(), TwinCoin::bitcoin,
            [&](app::CoinWalletState* cw) -> Result<void, std::string> {
              const std::array<const btc::BtcWallet*, 1> others{nullptr};
              const auto t = std::chrono::steady_clock::now();
              auto p =
                  wallet::prepare_btc_ltc_send(w, cw->wallet, others, s.recipient, kAmount, kRate);
              bare += ms_since(t);
              if (!p) return fail(p.error().message());
              benchmark::DoNotOptimize(p);
              const std::size_t inputs = p->tx.inputs.size();
              (void)wallet::release_scheduled_hold(w, p->hold_id, p->scheduled);
              if (inputs != kCoins) return fail(std::to_string(inputs) + " inputs");
              return {};
            });
      });
      if (!ok) state.SkipWithError(ok.error().english().c_str());
    };
    auto run_app = [&] {
      s.warm_fee_cache();
      const auto t = std::chrono::steady_clock::now();
      auto preview = pay.prepare_btc_send(s.recipient, amount_text, std::nullopt);
      app += ms_since(t);
      if (!preview) state.SkipWithError(preview.error().english().c_str());
      if (preview && preview->needs_wait) state.SkipWithError("must wait");
      pay.cancel_btc_send();
    };
    if (round++ % 2 == 0) {
      run_bare();
      run_app();
    } else {
      run_app();
      run_bare();
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = bare / n;
  state.counters["app_core_ms"] = app / n;
  state.counters["ratio"] = app / bare;
}
BENCHMARK(BM_PrepareBtcSendOf50Inputs)
    ->Iterations(bench::sized(50, 2))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
