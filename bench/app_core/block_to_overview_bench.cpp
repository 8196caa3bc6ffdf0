// A payment mined into a block and shown in the receiving wallet's overview:
// a regtest full node on loopback (steady clocks) with an AppCore over it
// whose loops run, as in the program. Each iteration pays the wallet from a
// matured coinbase of the finder key into the node's pool, mines a block of
// the node's template holding it and hands it to the node (submit_block,
// timed: the node's own acceptance), then, as the page does when told that
// the views moved, asks the overview at each move of the views' generation
// until it shows the block and the new balance. Reports the mean and the
// largest time from the node's acceptance to the overview showing it
// (goal: under 300 ms) beside the node's mean acceptance time. The pin
// files are under a temporary XDG_STATE_HOME, no keychain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/mined_payments.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "bench_smoke.h"
#include "chain/testing/move_chain.h"
#include "common/amount.h"
#include "node/api/api_over_node.h"
#include "node/bench_node.h"

namespace solvenby {
namespace {

using bench_app::pay_from_coinbase;
using bench_app::sealed_block;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::uint64_t kPayment = 3 * amount::kCoin;
constexpr std::uint64_t kFee = 10'000;
const benchmark::IterationCount kPayments = bench::sized<benchmark::IterationCount>(20, 2);
// The finder's coinbases from height 1 mature one a block from here on.
const std::size_t kBaseBlocks = 110;
constexpr auto kShowLimit = std::chrono::seconds(10);

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_BlockToOverviewBesideNodeAcceptance(benchmark::State& state) {
  app_core_testing::PinEnv pins;
  bench_node::BenchNode source;
  const chain_testing::FinderKey finder;
  for (std::size_t i = 0; i < kBaseBlocks; ++i) {
    auto b = sealed_block(*source.node, finder.lock());
    if (!b || !source.node->work().submit_block(*b)) {
      state.SkipWithError("base chain");
      return;
    }
  }
  const std::unique_ptr<NodeChainApi> api = chain_api_over_node(source.node);
  app_core_testing::DataFolder folder;
  auto core = AppCore::open_full_node(source.node, folder.wallet(), app_core_testing::fast_kdf(),
                                      app_core_testing::loopback_services(),
                                      AppClocks{&steady_clock(), &system_wall_clock()});
  if (!core->session().restore_wallet(kPassword, kWords)) {
    state.SkipWithError("restore");
    return;
  }
  auto lock = core->session().with_open([](Wallet& w) -> Result<Hash256, std::string> {
    auto l = w.addresses().derived_lock(KeyKind::Receive, 0);
    if (!l) return fail(l.error().message());
    return *l;
  });
  if (!lock) {
    state.SkipWithError("wallet lock");
    return;
  }
  core->start_loops();
  app::Status& status = core->status();

  // Asks the overview at each move of the views' generation until it
  // shows `height` and `balance`; when it did, none after kShowLimit.
  auto shown_at = [&](std::uint64_t height,
                      const std::string& balance) -> std::optional<std::chrono::steady_clock::time_point> {
    const auto limit = steady_clock().now() + kShowLimit;
    for (;;) {
      const std::uint64_t generation = status.views_generation();
      auto v = status.overview();
      if (v && v->wallet_height == height && v->balance == balance)
        return std::chrono::steady_clock::now();
      if (!status.view_changes().wait_for_change(generation, limit, steady_clock())) return std::nullopt;
    }
  };
  if (!shown_at(kBaseBlocks, "0")) {
    state.SkipWithError("the first sync did not show");
    return;
  }

  double accept_sum = 0, shown_sum = 0, shown_max = 0;
  std::uint64_t received = 0;
  std::uint64_t height = kBaseBlocks;
  const std::uint64_t computed_before = status.overview_computations();
  for (auto _ : state) {
    auto tx = pay_from_coinbase(*source.node, finder, height - kBaseBlocks + 1, *lock, kPayment, kFee);
    if (!tx) {
      state.SkipWithError(tx.error().c_str());
      break;
    }
    if (auto sent = api->submit_transaction(*tx); !sent) {
      state.SkipWithError(("submit: " + sent.error()).c_str());
      break;
    }
    auto block = sealed_block(*source.node, finder.lock());
    if (!block || block->transactions.size() < 2) {
      state.SkipWithError("the block does not hold the payment");
      break;
    }
    const auto before = std::chrono::steady_clock::now();
    if (auto r = source.node->work().submit_block(*block); !r) {
      state.SkipWithError(("submit block: " + r.error()).c_str());
      break;
    }
    const auto accepted = std::chrono::steady_clock::now();
    ++height;
    received += kPayment;
    const auto shown = shown_at(height, amount::format_amount(received));
    if (!shown) {
      state.SkipWithError("the overview did not show the block");
      break;
    }
    accept_sum += ms_between(before, accepted);
    const double ms = ms_between(accepted, *shown);
    shown_sum += ms;
    shown_max = std::max(shown_max, ms);
  }
  core->stop();
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["node_accept_ms"] = accept_sum / n;
  state.counters["accept_to_overview_ms"] = shown_sum / n;
  state.counters["accept_to_overview_max_ms"] = shown_max;
  state.counters["overviews_computed"] =
      static_cast<double>(status.overview_computations() - computed_before) / n;
}
BENCHMARK(BM_BlockToOverviewBesideNodeAcceptance)
    ->Iterations(kPayments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace solvenby
