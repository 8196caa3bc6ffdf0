/*
 * Starts, stops and reports on a set of threads that work on one shared state. The hashing threads
 * and the work thread run their passes in loops that end on the shared stop flag or on their own
 * stop token, and an exception out of a loop stops them all. The handle joins the threads, while
 * status reads the shared state piece by piece and derives the speed from its samples.
 */
#include "miner/engine/miner_engine.h"

#include <exception>
#include <stop_token>
#include <string_view>
#include <system_error>

#include "common/checked_math.h"
#include "common/mutex.h"
#include "common/stop_signal.h"

#include "miner/engine/hashing_loop.h"
#include "miner/engine/work_loop.h"

namespace solvenby {

using namespace std::chrono_literals;

MinerSettings MinerSettings::defaults(const Hash256& payout, Network network) {
  const bool regtest = NetworkParams::of(network).fixed_difficulty;
  MinerSettings s;
  s.cooldown_after_block = regtest ? std::chrono::nanoseconds(5s) : std::chrono::nanoseconds(0);
  s.threads = engine::default_threads();
  s.payout = payout;
  s.max_temperature = 85.0f;
  s.randomx_full_dataset = !regtest;
  s.large_pages = true;
  s.pause_on_battery = true;
  s.algorithm = 2;
  return s;
}

namespace engine {

std::uint64_t hashrate_of(const std::deque<HashSample>& samples) {
  if (samples.size() < 2) return 0;
  const auto& a = samples.front();
  const auto& b = samples.back();
  if (b.at <= a.at) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(b.at - a.at).count();
  // Seconds and remainder are converted apart: 2,500,000,000 ns gives 2000 + 500 = 2500 ms. A span
  // under 1 ms counts as 1, so the division below can't be by zero.
  const auto ms = std::max<unsigned __int128>(
      static_cast<unsigned __int128>(ns / 1'000'000'000) * 1000 + (ns % 1'000'000'000) / 1'000'000,
      1);
  const std::uint64_t diff = b.hashes >= a.hashes ? b.hashes - a.hashes : 0;
  const unsigned __int128 rate = static_cast<unsigned __int128>(diff) * 1000 / ms;
  return rate > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(rate);
}

std::uint64_t speed_of(const std::deque<HashSample>& samples, std::uint64_t threads) {
  if (samples.size() < 2) return 0;
  const HashSample& a = samples.front();
  const HashSample& b = samples.back();
  const std::uint64_t busy = b.busy_ns > a.busy_ns ? b.busy_ns - a.busy_ns : 0;
  if (busy == 0) return hashrate_of(samples);
  const std::uint64_t diff = b.hashes >= a.hashes ? b.hashes - a.hashes : 0;
  // busy is summed over the threads, so the rate is scaled back up by their number: 8000 hashes in
  // 2 s of summed time on 4 threads give 8000 * 4 / 2 = 16000 per second. The product can pass 64
  // bits, hence the wider type.
  const unsigned __int128 rate = static_cast<unsigned __int128>(diff) * std::max<std::uint64_t>(threads, 1) *
                                 1'000'000'000 / busy;
  return rate > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(rate);
}

std::uint64_t hashing_thread_count(std::uint64_t wanted, std::optional<std::uint64_t> cpus) {
  if (wanted == 0) return 1;
  // An unknown or zero processor count is taken as 1, which gives a limit of 2, so the result is
  // at least 1.
  const std::uint64_t limit = checked::sat_mul(std::max<std::uint64_t>(cpus.value_or(1), 1), 2);
  return std::min(wanted, limit);
}

// The result of the wait is dropped because the loops in start test both stop conditions before
// their next pass.
void nap(std::stop_token st, std::chrono::milliseconds d) {
  (void)wait_for_stop(std::move(st), d);
}

namespace {

inline constexpr std::string_view kUnknownFailure =
    "the miner stopped on an error it could not name";

// Runs one thread's loop; an exception out of it stops the engine with its
// text (or kUnknownFailure) as the last error.
template <class Loop>
void guarded(EngineShared& shared, Loop&& loop) {
  // An exception leaving a thread's function would end the whole process through std::terminate.
  try {
    loop();
  } catch (const std::exception& e) {
    shared.fail_and_stop(e.what());
  } catch (...) {
    shared.fail_and_stop(std::string(kUnknownFailure));
  }
}

}  // namespace
}  // namespace engine

Result<MinerEngine, std::string> MinerEngine::start(std::shared_ptr<WorkSource> source,
                                                    std::shared_ptr<guards::MachineMonitor> monitor,
                                                    const MinerSettings& settings,
                                                    std::shared_ptr<GpuDevice> gpu,
                                                    const Clock& clock) {
  auto cpus = engine::cpu_count();
  const std::uint64_t count =
      engine::hashing_thread_count(settings.threads, cpus ? std::optional(*cpus) : std::nullopt);
  auto shared = std::make_shared<engine::EngineShared>(clock, std::move(gpu));
  MinerEngine e(shared, count, settings.algorithm);
  try {
    for (std::uint64_t i = 0; i < count; ++i) {
      // The thread holds its own references to the shared state and the source, and nothing points
      // to the handle, so the handle can be moved while threads run. The clock is held by
      // reference only and must outlive them.
      e.threads_.emplace_back([shared, source, i, count](std::stop_token st) {
        engine::guarded(*shared, [&] {
          engine::HashingThread t(*shared, *source, i, count);
          while (!shared->stop && !st.stop_requested()) engine::nap(st, t.pass());
        });
      });
    }
    e.threads_.emplace_back([shared, source, monitor, settings, count](std::stop_token st) {
      engine::guarded(*shared, [&] {
        engine::WorkLoop loop(*shared, *source, *monitor, settings, count);
        while (!shared->stop && !st.stop_requested()) {
          loop.pass();
          engine::nap(st, engine::kWorkPoll);
        }
      });
    });
  } catch (const std::system_error& err) {
    // The threads already running must be joined before the error is returned; they would
    // otherwise go on mining until the handle's destructor.
    e.stop_threads();
    return fail("the miner couldn't start a thread: " + std::string(err.what()));
  }
  return e;
}

Result<MinerEngine, std::string> MinerEngine::start_cpu(
    std::shared_ptr<WorkSource> source, std::shared_ptr<guards::MachineMonitor> monitor,
    const MinerSettings& settings, const Clock& clock) {
  return start(std::move(source), std::move(monitor), settings, nullptr, clock);
}

Result<MinerEngine, std::string> MinerEngine::start_gpu(
    std::shared_ptr<WorkSource> source, std::shared_ptr<guards::MachineMonitor> monitor,
    const MinerSettings& settings, std::shared_ptr<GpuDevice> gpu, const Clock& clock) {
  MinerSettings s = settings;
  // One thread, because a card call takes a whole run of nonces: threads starting at base and base
  // + 1 would search almost the same run.
  s.threads = 1;
  s.algorithm = 3;
  return start(std::move(source), std::move(monitor), s, std::move(gpu), clock);
}

void MinerEngine::stop_threads() {
  // A moved-from handle has no shared state, yet its destructor still comes through here.
  if (shared_) shared_->stop = true;
  // All threads are asked before the first join, so their naps end together and the waits don't
  // add up. Clearing the list afterwards makes a second call, such as the destructor's after stop,
  // do nothing.
  for (auto& t : threads_) t.request_stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

EngineStatus MinerEngine::status() const {
  EngineStatus s;
  s.threads = count_;
  s.algorithm = algorithm_;
  if (!shared_) return s;
  const engine::EngineShared& sh = *shared_;
  {
    MutexLock l(sh.mode_mu);
    s.randomx_mode = sh.randomx_mode;
    s.randomx_flag = sh.randomx_flag;
  }
  s.pause = sh.pause_state();
  {
    MutexLock l(sh.temperature_mu);
    s.temperature = sh.temperature;
  }
  // The error, the refusal and the votes are read under separate locks, so a change in between can
  // pair a text with a newer refusal. The status is not a picture of one instant.
  s.last_error = sh.error();
  s.last_refusal = sh.refusal();
  s.votes_awaited = sh.votes_awaited();
  s.stopped = sh.stop.load();
  {
    MutexLock l(sh.note_mu);
    s.memory_note = sh.memory_note;
  }
  {
    MutexLock l(sh.samples_mu);
    s.hashrate = engine::speed_of(sh.samples, count_);
  }
  if (sh.gpu) s.gpu_name = sh.gpu->name();
  s.hashes = sh.hashes.load();
  s.blocks = sh.blocks.load();
  s.shares = sh.shares.load();
  s.stale = sh.stale.load();
  s.preparing = sh.preparing.load();
  s.capped = sh.capped.load();
  return s;
}

}  // namespace solvenby
