// The app core's four worker loops with their stages, the wake check of
// the sync loop, and try-again with its kept threads.
#include <pthread.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/sync/sync_reads.h"
#include "app_core/diag/diagnostics.h"
#include "app_core/diag/stage_recorder.h"
#include "node/discovery/seed_lookup.h"

namespace solvenby {

using namespace app_core_detail;

namespace {

using std::chrono::seconds;

// The sync loop's pause is its longest: a new tip ends it at once.
constexpr seconds kSyncPause{2};
// How long one wait on the tip signal lasts before the stop flag is read
// again, on the steady clock (the signal has no stop of its own).
constexpr std::chrono::milliseconds kTipWaitSlice{20};
constexpr seconds kPricePause{5};
constexpr seconds kXmrPause{5};
constexpr seconds kChatPause{1};

void name_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

// What an exception escaping a stage or a try-again thread says.
std::string what_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

// The system's name lookup, owned by nobody.
std::shared_ptr<const SeedResolver> system_resolver() {
  return std::shared_ptr<const SeedResolver>(&system_seed_resolver(), [](const SeedResolver*) {});
}

}  // namespace

AppCore::~AppCore() {
  stop();
}

bool AppCore::pause_loop(std::chrono::seconds pause, ports::TipSignalPort* tip,
                         std::uint64_t seen) const {
  const Clock::TimePoint deadline = clock_->now() + pause;
  if (tip == nullptr) return stop_signal_.wait_until(deadline, *clock_) == StopSignal::Wake::stopped;
  // The pause is read on the core's clock (tests move it by hand); the tip
  // wait is cut into short slices of real time so a stop is seen soon.
  for (;;) {
    if (stop_signal_.stopped()) return true;
    if (clock_->now() >= deadline) return false;
    const Clock& steady = steady_clock();
    if (tip->wait_for_change(seen, steady.now() + kTipWaitSlice, steady))
      return stop_signal_.stopped();
  }
}

void AppCore::run_loop(std::string_view name, std::chrono::seconds pause,
                       const std::shared_ptr<const app::LoopHooks>& hooks,
                       std::vector<app::LoopStage> stages, ports::TipSignalPort* tip) {
  const std::shared_ptr<diag::StageRecorder> recorder = diag::StageRecorder::create(name);
  // The stages whose failure was told as a notice; a stage failing again is
  // only logged.
  std::set<std::string> told;
  for (;;) {
    // Read before the round: a tip published while it runs ends the pause
    // after it at once.
    const std::uint64_t seen = tip != nullptr ? tip->generation() : 0;
    for (const app::LoopStage& stage : stages) {
      if (stop_signal_.stopped()) return;
      recorder->enter(stage.name);
      if (hooks->on_stage) hooks->on_stage(name, stage.name);
      std::vector<Notice> notices;
      // A stage that throws ends neither its loop nor the program: the
      // failure is logged, told once, and the loop goes on with its next
      // stage and, after its pause, its next round.
      try {
        notices = stage.run();
      } catch (...) {
        const std::string what = what_of(std::current_exception());
        diag::log(fmt::format("{}: {} failed: {}", name, stage.name, what));
        if (told.insert(std::string(stage.name)).second) {
          notices = settings().record_notices({NewNotice{
              "Something went wrong in the background", NoticeKind::security,
              fmt::format("The \"{}\" step of the {} failed ({}). The wallet tries it again on "
                          "its next round; if this keeps happening, restart the app.",
                          stage.name, name, what)}});
        }
      }
      for (const Notice& notice : notices) {
        if (hooks->show_notice) hooks->show_notice(notice);
      }
    }
    recorder->idle();
    if (hooks->on_round) hooks->on_round(name);
    if (pause_loop(pause, tip, seen)) return;
  }
}

void AppCore::start_loops(app::LoopHooks given) {
  MutexLock lock(loops_mu_);
  if (loops_started_ || stop_signal_.stopped()) return;
  loops_started_ = true;
  const auto hooks = std::make_shared<const app::LoopHooks>(std::move(given));

  // The sync loop. Stages of features still to come (btc_sync, ltc_sync,
  // swap_tick, offer_tick) are skipped.
  loops_.emplace_back([this, hooks] {
    name_thread("sync loop");
    // Where the previous round began (for the first: now).
    struct Reference {
      std::uint64_t wall;
      Clock::TimePoint mono;
    };
    auto reference = std::make_shared<Reference>(Reference{wall_->unix_seconds(), clock_->now()});
    std::vector<app::LoopStage> stages;
    stages.push_back({"wake_check", [this, reference] {
                        const Reference now{wall_->unix_seconds(), clock_->now()};
                        if (app::woke_or_jumped(reference->wall, now.wall,
                                                now.mono - reference->mono))
                          swaps().clear_checked();
                        *reference = now;
                        return std::vector<Notice>();
                      }});
    stages.push_back({"sync", [this, hooks] {
                        (void)chain_sync().sync();
                        // What the overview shows may have moved with the
                        // pass: the page is told at once, not at its poll.
                        if (status().check_views() && hooks->views_changed)
                          hooks->views_changed(status().views_generation());
                        return std::vector<Notice>();
                      }});
    stages.push_back({"helper_tick", [this] {
                        staking().helper_tick();
                        return std::vector<Notice>();
                      }});
    stages.push_back({"delegation_tick", [this] { return staking().delegation_tick(); }});
    stages.push_back({"check_events", [this] {
                        auto notices = settings().check_events();
                        return notices ? std::move(*notices) : std::vector<Notice>();
                      }});
    if (hooks->swap_reminder) stages.push_back({"swap_reminder", hooks->swap_reminder});
    run_loop("sync loop", kSyncPause, hooks, std::move(stages), chain_.ports.tip_signal);
  });
  // The price thread prices the coins; sol_tick and eth_tick land with the
  // coins, xmr_tick with Monero, swaps_checked and chat_tick with the chat.
  // Until then those loops only keep their period.
  loops_.emplace_back([this, hooks] {
    name_thread("price thread");
    std::vector<app::LoopStage> stages;
    stages.push_back({"price_tick", [this] {
                        prices().price_tick();
                        return std::vector<Notice>();
                      }});
    run_loop("price thread", kPricePause, hooks, std::move(stages));
  });
  loops_.emplace_back([this, hooks] {
    name_thread("xmr thread");
    run_loop("xmr thread", kXmrPause, hooks, {});
  });
  loops_.emplace_back([this, hooks] {
    name_thread("chat thread");
    run_loop("chat thread", kChatPause, hooks, {});
  });
}

void AppCore::stop() {
  stop_signal_.stop();
  std::vector<std::jthread> loops;
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> retries;
  {
    MutexLock lock(loops_mu_);
    loops = std::move(loops_);
    retries = std::move(retries_);
  }
  // Joined with the lock free: a stage may be taking it in try_again.
  for (std::jthread& t : loops) {
    if (t.joinable()) t.join();
  }
  for (auto& [t, done] : retries) {
    if (t.joinable()) t.join();
  }
}

bool AppCore::try_again(std::shared_ptr<const SeedResolver> resolver) {
  if (stop_signal_.stopped()) return false;
  const std::uint64_t now = wall_->unix_seconds();
  std::uint64_t last = last_try_again_.load();
  if (!app::try_again_due(last, now)) return false;
  if (!last_try_again_.compare_exchange_strong(last, now)) return false;
  if (!resolver) resolver = system_resolver();

  MutexLock lock(loops_mu_);
  if (stop_signal_.stopped()) return false;
  // Ended threads are joined here; the others wait for stop().
  for (auto it = retries_.begin(); it != retries_.end();) {
    if (!it->second->load()) {
      ++it;
      continue;
    }
    it->first.join();
    it = retries_.erase(it);
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The settings are read on the new thread: the caller (the shell's main
  // thread) touches no file.
  std::jthread thread([this, done, resolver, node = chain_.node, light = chain_.light] {
    try {
      const app::ConnectionSettings settings = this->settings().connection_settings();
      dial_saved_nodes(settings.nodes, *resolver, node, light);
    } catch (...) {
      // The request is dropped; the next try-again asks again.
      diag::log(fmt::format("try again failed: {}", what_of(std::current_exception())));
    }
    done->store(true);
  });
  retries_.emplace_back(std::move(thread), std::move(done));
  return true;
}

void AppCore::dial_saved_nodes(const std::vector<std::string>& nodes, const SeedResolver& resolver,
                               const std::shared_ptr<Node>& node,
                               const std::shared_ptr<LightClient>& light) const {
  const app::ResolvedNodes found = app::resolve_unique_addrs(nodes, resolver);
  if (mode_ == AppMode::full_node && node) {
    std::vector<SocketAddress> addresses;
    for (const auto& [text, address] : found.resolved) addresses.push_back(address);
    if (params_->network == Network::testnet) {
      for (const SeedEndpoint& e : seeds::resolve_seed_hosts(true, Network::testnet, resolver)) {
        const SocketAddress a{e.ip, e.port, e.flow_info, e.scope_id};
        if (std::find(addresses.begin(), addresses.end(), a) == addresses.end())
          addresses.push_back(a);
      }
    }
    node_dial(*node, addresses);
  } else if (mode_ == AppMode::light && light && !found.resolved.empty()) {
    light_use_nodes(*light, found.resolved);
  }
}

}  // namespace solvenby
