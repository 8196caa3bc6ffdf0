/*
 * Keeps the shared job current: each pass refreshes the pause state, then withdraws the job or
 * decides whether to fetch a template, and ends by recording the hash counters. A fetched template
 * goes through lane_for, which turns its header into per-algorithm state and refuses work that is
 * malformed, too large or changing too fast. RandomX memory is made ready before a job is
 * published, so the order inside build matters. A failure sets a deadline that should_build
 * honours, and a successful build clears it. The shared fields are guarded by separate mutexes,
 * each held only briefly.
 */
#include "miner/engine/work_loop.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "common/checked_math.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"

namespace solvenby::engine {

using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kKawpowEpochBlocks = 7500;
// Caps what a device reports and also stands in when it reports nothing. With the size formula in
// lane_for, the highest epoch that can pass is 6016.
constexpr std::uint64_t kMaxGpuMemory = 48ULL << 30;

// The larger of the block target and the pool's share target.
U256 with_share(const U256& block_target, const std::optional<ShareTarget>& share) {
  // A hash has to meet only the easier of the two targets. The share target arrives little-endian,
  // unlike the big-endian target kept in Sha256dLane.
  if (!share) return block_target;
  const U256 s = U256::from_le_bytes(*share);
  return s > block_target ? s : block_target;
}

bool same_kind_and_equal(const LaneState& a, const LaneState& b) {
  return a.index() == b.index();
}

}  // namespace

namespace hasher {

std::optional<Sha256dLane> create(const BlockHeader& header) {
  auto target = pow::bits_to_target(header.bits);
  if (!target) return std::nullopt;
  const auto enc = header.encode();
  Sha256dLane s;
  // 128 bytes are two whole SHA-256 blocks, so the midstate holds no partial block and hashing can
  // resume from it with the tail alone.
  s.midstate.update(ByteView(enc.data(), 128));
  std::memcpy(s.tail.data(), enc.data() + 128, s.tail.size());
  s.target_be = target->to_be_bytes();
  return s;
}

}  // namespace hasher

// The slow cache and dataset builds run without a lock; randomx_mu is held only to empty the state
// and later to store the new one. If the cache fails, the state stays empty, so a later call with
// the same seed tries again.
Result<void, std::string> prepare_randomx(EngineShared& shared, guards::MachineMonitor& monitor,
                                          bool full_dataset, bool large_pages,
                                          std::uint64_t threads, const Hash256& seed) {
  {
    MutexLock l(shared.randomx_mu);
    if (shared.randomx.holds_something() && shared.randomx.seed == seed) return {};
    shared.preparing = true;
    shared.randomx = RandomxPrepared{};
  }
  auto cache = pow_algos::RandomxCache::create(seed.bytes);
  if (!cache) {
    shared.preparing = false;
    return fail(cache.error().message());
  }
  const auto available = monitor.available_memory();
  // An unknown amount of free memory counts as enough, and the dataset is then attempted.
  const bool memory_ok = !available || *available >= kFullDatasetMemory;
  RandomxPrepared prepared{seed, {}};
  // The flag's meaning depends on the mode. In mode 0 (dataset) it says large pages were obtained;
  // in mode 1 (cache only) it says a full dataset was wanted but not obtained.
  bool flag = false;
  std::uint8_t mode = 1;
  if (full_dataset && memory_ok) {
    // Clamped before narrowing to unsigned: 100 threads give 64.
    const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(threads, 64));
    auto dataset = pow_algos::RandomxDataset::create(*cache, n, large_pages);
    if (dataset) {
      flag = ((*dataset)->flags() & pow_algos::kRandomxFlagLargePages) != 0;
      prepared.memory = *dataset;
      mode = 0;
    } else {
      flag = true;  // wanted, not obtained
    }
  } else {
    flag = full_dataset && !memory_ok;
  }
  // Covers both light mode by choice and a dataset that failed. It must come before the reset
  // below, which gives up the local cache.
  if (mode == 1) prepared.memory = *cache;
  cache->reset();  // a dataset no longer needs it
  {
    MutexLock l(shared.randomx_mu);
    shared.randomx = std::move(prepared);
  }
  {
    MutexLock l(shared.mode_mu);
    shared.randomx_mode = mode;
    shared.randomx_flag = flag;
  }
  {
    MutexLock l(shared.note_mu);
    if (mode == 1 && flag) {
      shared.memory_note = MemoryNote{available, kFullDatasetMemory};
    } else {
      shared.memory_note.reset();
    }
  }
  // Cleared last, once the state, the mode and the note are all stored.
  shared.preparing = false;
  return {};
}

WorkLoop::WorkLoop(EngineShared& shared, WorkSource& source, guards::MachineMonitor& monitor,
                   MinerSettings settings, std::uint64_t threads)
    : shared_(shared),
      source_(source),
      monitor_(monitor),
      settings_(settings),
      threads_(threads),
      last_tip_check_(shared.clock.now()) {}

// One time value serves the whole pass. Guards run first because the pause state they set decides
// whether a job may exist at all.
void WorkLoop::pass() {
  const TimePoint now = shared_.clock.now();
  if (first_ || now - last_guard_ >= 2s) check_guards(now);

  if (shared_.pause_state() != kRunning) {
    shared_.withdraw();
    // No template is requested while paused, so an earlier capped answer would otherwise stay on
    // display.
    shared_.capped = false;
  } else {
    auto job = shared_.current_job();
    if (should_build(job, now)) build(job, now);
  }
  sample(now);
  // Cleared only at the end, since both the guards and the sample use it to run at once on the
  // first pass.
  first_ = false;
}

void WorkLoop::check_guards(TimePoint now) {
  last_guard_ = now;
  const std::optional<float> t =
      shared_.gpu ? shared_.gpu->temperature() : monitor_.cpu_temperature();
  {
    MutexLock l(shared_.temperature_mu);
    shared_.temperature = t;
  }
  MutexLock l(shared_.pause_mu);
  // Resuming needs a 10 degree drop, which stops rapid switching. With a limit of 85, hashing
  // pauses at 85 and resumes only below 75.
  const float threshold =
      shared_.pause == kPauseHot ? settings_.max_temperature - 10.0f : settings_.max_temperature;
  if (settings_.pause_on_battery && monitor_.on_battery() == guards::kOnBattery) {
    shared_.pause = kPauseBattery;
  } else if (t && !std::isnan(*t) && *t >= threshold) {
    shared_.pause = kPauseHot;
  } else {
    shared_.pause = kRunning;
  }
}

// Decides whether this pass asks for a template. Cooling after a block and the back-off deadline
// both override every reason to build, including a missing job.
bool WorkLoop::should_build(const std::shared_ptr<const MinerJob>& job, TimePoint now) {
  bool cooling = false;
  {
    MutexLock l(shared_.last_block_mu);
    cooling = shared_.last_block && now - *shared_.last_block < settings_.cooldown_after_block;
  }
  bool build = false;
  if (job) {
    bool stale = false;
    if (now - last_tip_check_ >= 1s) {
      // Moved forward before the query, so a source that gives no tip is also asked at most once a
      // second. An unknown tip does not make the job stale.
      last_tip_check_ = now;
      auto tip = source_.tip_id();
      if (tip && *tip != job->block.header.prev_id) stale = true;
    }
    if (stale || shared_.new_work_wanted.load()) {
      build = !cooling;
    } else {
      build = now - job->created >= 20s && !cooling;
    }
  } else {
    build = !cooling;
  }
  if (deadline_ && *deadline_ > now) build = false;
  return build;
}

// Builds the lane state for a template. The seed, epoch and period memories change only when the
// work is accepted, so refused work never restarts a waiting time.
Result<LaneState, std::string> WorkLoop::lane_for(const Block& block, TimePoint now) {
  const BlockHeader& h = block.header;
  const auto share = source_.share_target(block);
  switch (h.algo) {
    case 0: {
      auto s = hasher::create(h);
      if (!s) return fail(std::string("work has malformed difficulty"));
      const U256 target = with_share(U256::from_be_bytes(s->target_be), share);
      s->target_be = target.to_be_bytes();
      return LaneState(std::move(*s));
    }
    case 2: {
      RandomxLane r;
      r.header = h.encode();
      auto target = pow::bits_to_target(h.bits);
      if (!target) return fail(std::string("work has malformed difficulty"));
      r.target = with_share(*target, share);
      r.seed.bytes = h.extra;
      // The first seed always passes. If seed A is accepted at 0 s, seed B is refused at 30 s but
      // accepted at 60 s, while work for A keeps passing.
      if (last_seed_ && *last_seed_ != r.seed && now - seed_changed_ < 60s) {
        return fail(fmt::format(
            "the node changed the RandomX seed again within {} s; waiting before building another",
            60));
      }
      if (!last_seed_ || *last_seed_ != r.seed) {
        last_seed_ = r.seed;
        seed_changed_ = now;
      }
      return LaneState(r);
    }
    case 3:
      // Without a GPU this falls through to the default case and is refused as algorithm 3.
      if (shared_.gpu) {
        GpuKawpowLane g;
        g.header_hash = pow::kawpow_header_hash(h);
        if (block.transactions.empty()) return fail(std::string("work has no coinbase"));
        g.height = block.transactions.front().lock_time;
        auto target = pow::bits_to_target(h.bits);
        if (!target) return fail(std::string("work has malformed difficulty"));
        g.target = with_share(*target, share);
        const std::uint64_t epoch = g.height / kKawpowEpochBlocks;
        auto tip = source_.tip_height();
        if (tip && *tip) {
          const std::uint64_t t = **tip;
          // Allows one epoch beyond that of the next block. With the tip at 14,999 the next block
          // is in epoch 2, so epoch 3 passes and epoch 4 is refused. The saturating add keeps a
          // huge tip from wrapping to 0.
          if (checked::sat_add(t, 1) / kKawpowEpochBlocks + 1 < epoch) {
            return fail(fmt::format(
                "the node's KawPow work is for block {}, epoch {}, far past its own tip at block "
                "{}; refused",
                g.height, epoch, t));
          }
        }
        // Needs 8 MiB per epoch plus 1 GiB: epoch 100 gives 1,824 MiB. On overflow the sum
        // saturates, so an absurd height is refused instead of wrapping to a small size.
        const std::uint64_t needed =
            checked::sat_add(checked::sat_mul(epoch, 8ULL << 20), 1ULL << 30);
        std::uint64_t available = kMaxGpuMemory;
        if (auto m = shared_.gpu->memory_bytes(); m && *m != 0) {
          available = std::min(*m, kMaxGpuMemory);
        }
        if (available < needed) {
          return fail(fmt::format(
              "KawPow epoch {} needs up to {} MB of GPU memory, more than the {} MB this device "
              "has; not built",
              epoch, needed >> 20, available >> 20));
        }
        // kawpow_seen_ is needed because 0 is a valid epoch and period, so the initial values
        // can't mark that nothing was seen.
        const bool epoch_changed = !(kawpow_seen_ && epoch == last_epoch_);
        if (epoch_changed && epoch_changed_ && now - *epoch_changed_ < 60s) {
          return fail(
              fmt::format("the node changed the KawPow epoch again within {} s; waiting", 60));
        }
        // Three heights share a period: 9, 10 and 11 all give 3.
        const std::uint64_t period = g.height / 3;
        const bool period_changed = !(kawpow_seen_ && period == last_period_);
        if (period_changed && period_changed_ && now - *period_changed_ < 10s) {
          return fail(
              fmt::format("the node changed the KawPow period again within {} s; waiting", 10));
        }
        // Recorded only after both limits have passed; otherwise a refusal over the period would
        // already have started the epoch's 60 s wait.
        if (epoch_changed) {
          last_epoch_ = epoch;
          epoch_changed_ = now;
        }
        if (period_changed) {
          last_period_ = period;
          period_changed_ = now;
        }
        kawpow_seen_ = true;
        return LaneState(g);
      }
      [[fallthrough]];
    default:
      return fail(fmt::format("this lane can't mine algorithm {}", h.algo));
  }
}

void WorkLoop::build(const std::shared_ptr<const MinerJob>& job, TimePoint now) {
  auto tpl = source_.block_template(settings_.payout, static_cast<PowAlgo>(settings_.algorithm));
  // Must be set before failed() runs, which reads it to choose between withdrawing the job and
  // showing an error.
  shared_.capped = !tpl && tpl.error().is_capped();
  if (!tpl) {
    failed(tpl.error().message(), now);
    if (!shared_.capped && (tpl.error().rule || tpl.error().votes)) shared_.set_refusal(tpl.error(), false);
    return;
  }

  auto lane = lane_for(*tpl, now);
  if (!lane) return failed(lane.error(), now);

  if (job && same_kind_and_equal(job->lane, *lane) && job->block == *tpl &&
      job->nonce_base == source_.nonce_base()) {
    MutexLock l(shared_.job_mu);
    // A hashing thread may have taken the job out since this pass read it. The renewed copy is
    // stored only if the same job is still there, so solved work isn't put back. The id stays, as
    // the block is unchanged.
    if (shared_.job == job) {
      shared_.new_work_wanted = false;
      auto next = std::make_shared<MinerJob>();
      next->block = std::move(*tpl);
      next->created = now;
      next->lane = std::move(*lane);
      next->id = job->id;
      next->share_mode = source_.share_target(next->block).has_value();
      next->nonce_base = source_.nonce_base();
      shared_.job = std::move(next);
      reset_backoff();
    }
    return;
  }

  if (const auto* rx = std::get_if<RandomxLane>(&*lane)) {
    // Withdrawn first because prepare_randomx may drop the state the old job hashes with. If
    // preparation fails, no job is left.
    shared_.withdraw();
    auto ready = prepare_randomx(shared_, monitor_, settings_.randomx_full_dataset,
                                 settings_.large_pages, threads_, rx->seed);
    if (!ready) return failed(ready.error(), now);
  }
  auto next = std::make_shared<MinerJob>();
  next->id = ++job_counter_;
  shared_.new_work_wanted = false;
  // Asked while the template still holds the block, which is moved out two lines below.
  next->share_mode = source_.share_target(*tpl).has_value();
  next->nonce_base = source_.nonce_base();
  next->block = std::move(*tpl);
  next->lane = std::move(*lane);
  next->created = now;
  shared_.publish(std::move(next));
  shared_.clear_error();
  reset_backoff();
}

// A capped answer is not shown as an error: it withdraws the job and clears the text. Other
// failures leave the current job running.
void WorkLoop::failed(const std::string& text, TimePoint now) {
  if (shared_.capped) {
    shared_.withdraw();
    shared_.clear_error();
  } else {
    shared_.set_error(text);
  }
  // The delay is used before it doubles: 200 ms, 400 ms, 800 ms and so on up to 6.4 s, then 10 s.
  deadline_ = now + backoff_;
  backoff_ = std::min<std::chrono::nanoseconds>(backoff_ * 2, 10s);
}

void WorkLoop::sample(TimePoint now) {
  if (!first_ && now - last_sample_ < 1s) return;
  last_sample_ = now;
  MutexLock l(shared_.samples_mu);
  // The counters are read, not reset, so a rate comes from the difference between two samples. The
  // new sample has age 0 and survives the trimming below.
  shared_.samples.push_back({now, shared_.hashes.load(), shared_.busy_ns.load()});
  while (!shared_.samples.empty() && now - shared_.samples.front().at > 10s) {
    shared_.samples.pop_front();
  }
}

}  // namespace solvenby::engine
