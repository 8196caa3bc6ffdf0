// The app core's four worker loops with their stages, the wake check of
// the sync loop, and try-again with its kept threads.
#include <pthread.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/diag/diagnostics.h"
#include "app_core/diag/stage_recorder.h"
#include "app_core/sends/relay_pace.h"
#include "common/name_lookup.h"
#include "common/node_address.h"
#include "common/thread_name.h"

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

// The system's name and the program's own, which crash records give.
void name_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  set_thread_name(name);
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

bool AppCore::pause_loop(Clock::TimePoint deadline, ports::TipSignalPort* tip,
                         std::uint64_t seen) const {
  if (tip == nullptr)
    return context_.stop_signal().wait_until(deadline, context_.clock()) ==
           StopSignal::Wake::stopped;
  // The pause is read on the core's clock (tests move it by hand); the tip
  // wait is cut into short slices of real time so a stop is seen soon.
  for (;;) {
    if (context_.stop_signal().stopped()) return true;
    if (context_.clock().now() >= deadline) return false;
    const Clock& steady = steady_clock();
    if (tip->wait_for_change(seen, steady.now() + kTipWaitSlice, steady))
      return context_.stop_signal().stopped();
  }
}

void AppCore::run_loop(std::string_view name, std::chrono::seconds pause,
                       const std::shared_ptr<const app::LoopHooks>& hooks,
                       std::vector<app::LoopStage> stages, ports::TipSignalPort* tip) {
  const std::shared_ptr<diag::StageRecorder> recorder = diag::StageRecorder::create(name);
  // The stages whose failure was told as a notice and recorded as a crash;
  // a stage failing again is only logged, so one failing every round does
  // not push everything else out of the crash log.
  std::set<std::string> told;
  for (;;) {
    // Read before the round: a tip published while it runs ends the pause
    // after it at once.
    const std::uint64_t seen = tip != nullptr ? tip->generation() : 0;
    for (const app::LoopStage& stage : stages) {
      if (context_.stop_signal().stopped()) return;
      recorder->enter(stage.name);
      if (hooks->on_stage) hooks->on_stage(name, stage.name);
      std::vector<Notice> notices;
      // A stage that throws ends neither its loop nor the program: the
      // failure is logged, told once, and the loop goes on with its next
      // stage and, after its pause, its next round.
      try {
        notices = stage.run();
      } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        const std::string what = what_of(caught);
        diag::log(fmt::format("{}: {} failed: {}", name, stage.name, what));
        if (told.insert(std::string(stage.name)).second) {
          if (hooks->record_crash) hooks->record_crash(caught, std::source_location::current());
          notices = settings().record_notices({NewNotice{
              notice_said("backgroundFailed"), NoticeKind::security,
              notice_said("backgroundFailedBody", {PhraseValue::of_text(std::string(stage.name)),
                                                    PhraseValue::of_text(std::string(name)),
                                                    PhraseValue::of_text(what)})}});
        }
      }
      for (const Notice& notice : notices) {
        if (hooks->show_notice) hooks->show_notice(notice);
      }
    }
    recorder->idle();
    // The pause runs from the round's end; whoever is told of the round
    // finds it already running.
    const Clock::TimePoint resume = context_.clock().now() + pause;
    if (hooks->on_round) hooks->on_round(name);
    if (pause_loop(resume, tip, seen)) return;
  }
}

void AppCore::start_loops(app::LoopHooks given) {
  MutexLock lock(loops_mu_);
  if (loops_started_ || context_.stop_signal().stopped()) return;
  loops_started_ = true;
  record_crash_ = given.record_crash;
  const auto hooks = std::make_shared<const app::LoopHooks>(std::move(given));

  // The sync loop.
  loops_.emplace_back([this, hooks] {
    name_thread("sync loop");
    // Where the previous round began (for the first: now).
    struct Reference {
      std::uint64_t wall;
      Clock::TimePoint mono;
    };
    auto reference = std::make_shared<Reference>(
        Reference{context_.wall_clock().unix_seconds(), context_.clock().now()});
    std::vector<app::LoopStage> stages;
    stages.push_back(
        {"wake_check", [this, reference] {
           const Reference now{context_.wall_clock().unix_seconds(), context_.clock().now()};
           if (app::woke_or_jumped(reference->wall, now.wall, now.mono - reference->mono))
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
    // Each coin's step returns at once while the coin is off.
    stages.push_back({"btc_sync", [this] {
                        coins().twins().sync(app::TwinCoin::bitcoin);
                        coins().payments().retry_unrecorded(app::TwinCoin::bitcoin);
                        return std::vector<Notice>();
                      }});
    stages.push_back({"ltc_sync", [this] {
                        coins().twins().sync(app::TwinCoin::litecoin);
                        coins().payments().retry_unrecorded(app::TwinCoin::litecoin);
                        return std::vector<Notice>();
                      }});
    // After both coins' sync, so the pass sees their latest heights.
    stages.push_back({"swap_tick", [this] { return swaps().swap_tick(); }});
    // Right after it, so the offers see the swaps as the pass left them.
    stages.push_back({"offer_tick", [this] { return swaps().offer_tick(); }});
    stages.push_back({"helper_tick", [this] {
                        staking().helper_tick();
                        return std::vector<Notice>();
                      }});
    stages.push_back({"delegation_tick", [this] { return staking().delegation_tick(); }});
    // Only this loop's thread reads the pace.
    auto pace = std::make_shared<app::RelayPace>();
    stages.push_back({"relay_on_their_way", [this, pace] {
                        app::relay_on_their_way(context_, *session_, *pace);
                        return std::vector<Notice>();
                      }});
    stages.push_back({"check_events", [this] {
                        auto notices = settings().check_events();
                        return notices ? std::move(*notices) : std::vector<Notice>();
                      }});
    if (hooks->swap_reminder) stages.push_back({"swap_reminder", hooks->swap_reminder});
    run_loop("sync loop", kSyncPause, hooks, std::move(stages), context_.chain().tip_signal);
  });
  // The price thread prices the coins and runs the Solana and Ethereum
  // ticks; the xmr thread runs the Monero tick; the chat thread runs the
  // chat tick once the swaps were checked since the last wake or unlock.
  loops_.emplace_back([this, hooks] {
    name_thread("price thread");
    std::vector<app::LoopStage> stages;
    stages.push_back({"price_tick", [this] {
                        prices().price_tick();
                        return std::vector<Notice>();
                      }});
    stages.push_back({"sol_tick", [this] {
                        coins().solana().tick();
                        return std::vector<Notice>();
                      }});
    stages.push_back({"eth_tick", [this] {
                        coins().ethereum().tick();
                        return coins().ethereum().take_desktop_notices();
                      }});
    run_loop("price thread", kPricePause, hooks, std::move(stages));
  });
  loops_.emplace_back([this, hooks] {
    name_thread("xmr thread");
    std::vector<app::LoopStage> stages;
    stages.push_back({"xmr_tick", [this] {
                        coins().monero().tick();
                        return std::vector<Notice>();
                      }});
    run_loop("xmr thread", kXmrPause, hooks, std::move(stages));
  });
  loops_.emplace_back([this, hooks] {
    name_thread("chat thread");
    // The tick runs only after the "swaps_checked" stage found the swaps
    // checked in the same pass.
    auto checked = std::make_shared<bool>(false);
    std::vector<app::LoopStage> stages;
    stages.push_back({"swaps_checked", [this, checked] {
                        *checked = swaps().checked();
                        return std::vector<Notice>();
                      }});
    stages.push_back({"chat_tick", [this, checked, hooks] {
                        if (!*checked) return std::vector<Notice>();
                        const std::uint64_t news = chat().news();
                        std::vector<Notice> notices = chat().tick();
                        // A round that brought messages: the page is told
                        // at once, as for a moved overview, not at its poll.
                        if (chat().news() != news && hooks->views_changed)
                          hooks->views_changed(status().views_generation());
                        return notices;
                      }});
    run_loop("chat thread", kChatPause, hooks, std::move(stages));
  });
}

void AppCore::stop() {
  context_.stop_signal().stop();
  std::vector<std::jthread> loops;
  {
    // Taken after the stop mark, so a try_again that has not started its
    // thread yet sees the mark and starts none.
    MutexLock lock(loops_mu_);
    loops = std::move(loops_);
  }
  // Joined with the lock free: a stage may be taking it in try_again.
  for (std::jthread& t : loops) {
    if (t.joinable()) t.join();
  }
  retries_.join_all();
}

bool AppCore::try_again(std::shared_ptr<const SeedResolver> resolver) {
  if (context_.stop_signal().stopped()) return false;
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  std::uint64_t last = last_try_again_.load();
  if (!app::try_again_due(last, now)) return false;
  if (!last_try_again_.compare_exchange_strong(last, now)) return false;
  if (!resolver) resolver = system_resolver();

  MutexLock lock(loops_mu_);
  if (context_.stop_signal().stopped()) return false;
  // Ended threads are joined at the next start; the others wait for stop().
  // The settings are read on the new thread: the caller (the shell's main
  // thread) touches no file.
  retries_.start(
      [this, resolver, owner = context_.chain_source().owner, record_crash = record_crash_] {
        try {
          const app::ConnectionSettings settings = this->settings().connection_settings();
          dial_saved_nodes(settings.nodes, *resolver);
        } catch (...) {
          // The request is dropped; the next try-again asks again.
          const std::exception_ptr caught = std::current_exception();
          diag::log(fmt::format("try again failed: {}", what_of(caught)));
          if (record_crash) record_crash(caught, std::source_location::current());
        }
      });
  return true;
}

void AppCore::dial_saved_nodes(const std::vector<std::string>& nodes,
                               const SeedResolver& resolver) const {
  if (context_.chain().door == nullptr) return;
  ResolvedNodes found = resolve_unique_addrs(nodes, resolver);
  // The source's own seed hosts (a full node's on the test network) are
  // dialled too, after the saved nodes.
  for (const SocketAddress& a : context_.chain().door->seed_addresses(resolver)) {
    const bool listed = std::any_of(found.resolved.begin(), found.resolved.end(),
                                    [&](const auto& named) { return named.second == a; });
    if (!listed) found.resolved.emplace_back(std::string(), a);
  }
  context_.chain().door->reconnect(found.resolved);
}

}  // namespace solvenby
