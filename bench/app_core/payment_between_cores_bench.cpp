// A payment from one app core shown in another's overview: two regtest full
// nodes on loopback (steady clocks), the receiver's dialled to the sender's,
// each with an AppCore over it whose loops run, as in the program. Each
// iteration the sending core prepares a payment to the receiving wallet and
// confirms it (an approver that approves, as the user does), which hands it
// to the sender's node; a block of the sender's node's template holding it
// is mined and handed to that node (submit_block, timed: the node's own
// acceptance); the block travels to the receiver's node, whose published tip
// record is watched (the moment it shows the block is the receiving node's
// acceptance); and the receiving core's overview is asked, as the page does
// when told that the views moved, at each move of the views' generation
// until it shows the block and the new balance. Reports the mean and the
// largest time from the receiving node's acceptance to the overview showing
// it (goal: under 300 ms) beside the mean acceptance time of the sending
// node and the mean relay time between the two nodes, and that time split
// in three means: until the receiving core's sync loop begins its sync
// stage (its wait on the tip signal), until the pass moved the views'
// generation, and until the overview asked then showed it. The pin files
// are under a temporary XDG_STATE_HOME, no keychain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/mined_payments.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "bench_smoke.h"
#include "chain/testing/move_chain.h"
#include "common/amount.h"
#include "consensus/primitives/address.h"
#include "node/api/api_over_node.h"
#include "node/bench_node.h"

namespace solvenby {
namespace {

using bench_app::pay_from_coinbase;
using bench_app::sealed_block;
using Instant = std::chrono::steady_clock::time_point;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kSenderWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kReceiverWords =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
// The sender starts with confirmed coins of kCoinAmount, kCoinsEach from
// each of the finder's first kFundingCoinbases coinbases, so that each
// payment finds a confirmed coin whatever the wallet's coin choice.
constexpr std::uint64_t kFundingCoinbases = 6;
constexpr std::uint32_t kCoinsEach = 5;
constexpr std::uint64_t kCoinAmount = amount::kCoin / 2;
constexpr std::uint64_t kFee = 10'000;
constexpr const char* kPaymentText = "0.1";
constexpr std::uint64_t kPayment = amount::kCoin / 10;
const benchmark::IterationCount kPayments = bench::sized<benchmark::IterationCount>(20, 2);
// The finder's coinbases from height 1 mature from here on.
const std::size_t kBaseBlocks = 110;
constexpr auto kShowLimit = std::chrono::seconds(10);
constexpr auto kCatchUpLimit = std::chrono::seconds(60);

double ms_between(Instant a, Instant b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The user's answer to every approval: yes.
class ApproveAll final : public Approver {
 public:
  MessageOr<bool> approve(const ApprovalRequest&) override { return true; }
};

// A wallet restored into an AppCore over `node`, with its first receive
// lock.
struct WalletCore {
  WalletCore(const std::shared_ptr<Node>& node, const char* words)
      : core(AppCore::open_full_node(node, folder.wallet(), app_core_testing::fast_kdf(),
                                     app_core_testing::loopback_services(),
                                     AppClocks{&steady_clock(), &system_wall_clock()})) {
    if (!core->session().restore_wallet(kPassword, words)) return;
    auto l = core->session().with_open([](Wallet& w) -> Result<Hash256, std::string> {
      auto r = w.addresses().derived_lock(KeyKind::Receive, 0);
      if (!r) return fail(r.error().message());
      return *r;
    });
    if (l) lock = *l;
  }
  ~WalletCore() { core->stop(); }

  // Starts the loops, noting when a pass last moved the views' generation
  // (where the bridge tells the page) and when the sync stage of that pass
  // began.
  void start_loops() {
    app::LoopHooks hooks;
    hooks.on_stage = [this](std::string_view loop, std::string_view stage) {
      if (loop == "sync loop" && stage == "sync") sync_began.store(now_ns());
    };
    hooks.views_changed = [this](std::uint64_t) {
      pass_began.store(sync_began.load());
      views_moved.store(now_ns());
    };
    core->start_loops(std::move(hooks));
  }
  static std::int64_t now_ns() {
    return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
  }
  static Instant at(std::int64_t ns) { return Instant(std::chrono::nanoseconds(ns)); }

  // Asks the overview at each move of the views' generation until `shows`
  // answers true for it; the moment it did, or none after `limit`.
  template <class Shows>
  std::optional<Instant> shown_at(Shows&& shows, std::chrono::seconds limit) {
    app::Status& status = core->status();
    const auto deadline = steady_clock().now() + limit;
    for (;;) {
      const std::uint64_t generation = status.views_generation();
      auto v = status.overview();
      if (v && shows(*v)) return std::chrono::steady_clock::now();
      if (!status.view_changes().wait_for_change(generation, deadline, steady_clock()))
        return std::nullopt;
    }
  }
  std::optional<Instant> shown_at(std::uint64_t height, const std::string& balance,
                                  std::chrono::seconds limit) {
    return shown_at(
        [&](const app::Overview& v) { return v.wallet_height == height && v.balance == balance; },
        limit);
  }

  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core;
  std::optional<Hash256> lock;
  std::atomic<std::int64_t> sync_began{0};  // the last sync stage's start
  std::atomic<std::int64_t> pass_began{0};  // that of the pass that moved the views
  std::atomic<std::int64_t> views_moved{0};
};

// Watches `node`'s published tip record from another thread: the moment it
// first shows `height` or more, or none after kShowLimit.
class TipWatch {
 public:
  TipWatch(const Node& node, std::uint64_t height)
      : thread_([this, board = node.tip_board(), height] {
          const auto deadline = steady_clock().now() + kShowLimit;
          for (;;) {
            const std::uint64_t generation = board->changes().generation();
            if (board->read()->height >= height) {
              seen_ = std::chrono::steady_clock::now();
              return;
            }
            if (!board->changes().wait_for_change(generation, deadline, steady_clock())) return;
          }
        }) {}
  // Waits for the watch to end.
  std::optional<Instant> seen() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  std::optional<Instant> seen_;
  std::jthread thread_;
};

// Until `node`'s published tip is `height` or more; false after `limit`.
bool reaches(const Node& node, std::uint64_t height, std::chrono::seconds limit) {
  const auto board = node.tip_board();
  const auto deadline = steady_clock().now() + limit;
  for (;;) {
    const std::uint64_t generation = board->changes().generation();
    if (board->read()->height >= height) return true;
    if (!board->changes().wait_for_change(generation, deadline, steady_clock())) return false;
  }
}

void BM_PaymentBetweenCoresBesideNodeAcceptance(benchmark::State& state) {
  app_core_testing::PinEnv pins;
  bench_node::BenchNode sending_node;
  bench_node::BenchNode receiving_node;
  const chain_testing::FinderKey finder;
  for (std::size_t i = 0; i < kBaseBlocks; ++i) {
    auto b = sealed_block(*sending_node.node, finder.lock());
    if (!b || !sending_node.node->work().submit_block(*b)) {
      state.SkipWithError("base chain");
      return;
    }
  }
  WalletCore sender(sending_node.node, kSenderWords);
  WalletCore receiver(receiving_node.node, kReceiverWords);
  if (!sender.lock || !receiver.lock) {
    state.SkipWithError("restore");
    return;
  }
  const auto receiver_address =
      address::encode(receiving_node.node->params().address_prefix, *receiver.lock);
  if (!receiver_address) {
    state.SkipWithError("receiver address");
    return;
  }

  // The sender's coins, confirmed in one block.
  {
    const std::unique_ptr<NodeChainApi> api = chain_api_over_node(sending_node.node);
    for (std::uint64_t h = 1; h <= kFundingCoinbases; ++h) {
      auto funding =
          pay_from_coinbase(*sending_node.node, finder, h, *sender.lock, kCoinAmount, kFee, kCoinsEach);
      if (!funding) {
        state.SkipWithError(("funding: " + funding.error()).c_str());
        return;
      }
      if (auto sent = api->submit_transaction(*funding); !sent) {
        state.SkipWithError(("funding: " + sent.error()).c_str());
        return;
      }
    }
    auto b = sealed_block(*sending_node.node, finder.lock());
    if (!b || b->transactions.size() < 1 + kFundingCoinbases || !sending_node.node->work().submit_block(*b)) {
      state.SkipWithError("funding block");
      return;
    }
  }
  std::uint64_t height = kBaseBlocks + 1;
  const std::uint64_t sender_balance = kFundingCoinbases * kCoinsEach * kCoinAmount;

  if (auto dialled = receiving_node.node->connect(sending_node.address); !dialled) {
    state.SkipWithError(("connect: " + dialled.error().message()).c_str());
    return;
  }
  if (!reaches(*receiving_node.node, height, kCatchUpLimit)) {
    state.SkipWithError("the receiving node did not catch up");
    return;
  }
  sender.core->start_loops();
  receiver.start_loops();
  if (!sender.shown_at(height, amount::format_amount(sender_balance), kCatchUpLimit) ||
      !receiver.shown_at(height, "0", kCatchUpLimit)) {
    state.SkipWithError("the first sync did not show");
    return;
  }

  ApproveAll approver;
  double accept_sum = 0, relay_sum = 0, shown_sum = 0, shown_max = 0;
  // The receiver's share split at the sync stage's start and the views'
  // move: the loop's wake, the sync pass, the overview asked by the page.
  // A pass that moved the views again before they were read leaves the
  // iteration out of the split.
  double wake_sum = 0, pass_sum = 0, ask_sum = 0;
  std::uint64_t split = 0;
  std::uint64_t received = 0;
  const std::uint64_t computed_before = receiver.core->status().overview_computations();
  for (auto _ : state) {
    // The sender sends as soon as its wallet is at the tip, as the app lets
    // it: the last block first shown in its own overview.
    if (!sender.shown_at([&](const app::Overview& v) { return v.wallet_height == height; },
                         kShowLimit)) {
      state.SkipWithError("the sender did not catch up");
      break;
    }
    auto preview = sender.core->sends().prepare_send(*receiver_address, kPaymentText, std::nullopt, {});
    if (!preview) {
      state.SkipWithError(("prepare: " + preview.error().english()).c_str());
      break;
    }
    if (auto sent = sender.core->sends().confirm_send(approver); !sent) {
      state.SkipWithError(("confirm: " + sent.error().english()).c_str());
      break;
    }
    auto block = sealed_block(*sending_node.node, finder.lock());
    if (!block || block->transactions.size() < 2) {
      state.SkipWithError("the block does not hold the payment");
      break;
    }
    ++height;
    received += kPayment;
    TipWatch watch(*receiving_node.node, height);
    const auto before = std::chrono::steady_clock::now();
    if (auto r = sending_node.node->work().submit_block(*block); !r) {
      state.SkipWithError(("submit block: " + r.error()).c_str());
      break;
    }
    const auto accepted = std::chrono::steady_clock::now();
    const auto shown = receiver.shown_at(height, amount::format_amount(received), kShowLimit);
    const auto arrived = watch.seen();
    if (!arrived) {
      state.SkipWithError("the receiving node did not accept the block");
      break;
    }
    if (!shown) {
      state.SkipWithError("the receiver's overview did not show the payment");
      break;
    }
    accept_sum += ms_between(before, accepted);
    relay_sum += ms_between(accepted, *arrived);
    const double ms = ms_between(*arrived, *shown);
    shown_sum += ms;
    shown_max = std::max(shown_max, ms);
    const Instant moved = WalletCore::at(receiver.views_moved.load());
    const Instant began = WalletCore::at(receiver.pass_began.load());
    if (moved <= *shown && began <= moved) {
      ++split;
      wake_sum += ms_between(*arrived, began);
      pass_sum += ms_between(began, moved);
      ask_sum += ms_between(moved, *shown);
    }
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["node_accept_ms"] = accept_sum / n;
  state.counters["relay_ms"] = relay_sum / n;
  state.counters["accept_to_overview_ms"] = shown_sum / n;
  state.counters["accept_to_overview_max_ms"] = shown_max;
  const double splits = static_cast<double>(std::max<std::uint64_t>(split, 1));
  state.counters["wake_ms"] = wake_sum / splits;
  state.counters["sync_pass_ms"] = pass_sum / splits;
  state.counters["page_ask_ms"] = ask_sum / splits;
  state.counters["split_share"] = static_cast<double>(split) / n;
  state.counters["overviews_computed"] =
      static_cast<double>(receiver.core->status().overview_computations() - computed_before) / n;
}
BENCHMARK(BM_PaymentBetweenCoresBesideNodeAcceptance)
    ->Iterations(kPayments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace solvenby
