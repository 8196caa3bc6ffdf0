// Fakes for the miner's tests: a scripted WorkSource, a machine monitor and
// a card whose answers the test sets, and a regression-test WorkSource that
// builds real blocks and checks each one handed in with the consensus
// proof-of-work check.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "common/mutex.h"
#include "consensus/pow/pow_check.h"
#include "consensus/base/network_params.h"
#include "miner/engine/gpu_device.h"
#include "miner/guards/machine_monitor.h"
#include "common/testing/eventually.h"
#include "pow_algos/kawpow.h"
#include "pow_algos/pow_caches.h"
#include "work_api/work_source.h"

namespace solvenby::testing {

// Waits up to `limit` for `pred`; true when it came true.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return common_testing::eventually(pred, limit);
}

// Fixed values make the header the same on every run; tests that need different parents vary
// `fill`.
inline BlockHeader regtest_header(std::uint8_t lane, std::uint8_t fill = 0x21) {
  BlockHeader h;
  h.version = 5;
  h.time = 1'700'000'000;
  h.bits = 0x207fffff;
  h.algo = lane;
  h.prev_id.bytes.fill(fill);
  // RegtestSource::submit_block takes the seed for its check from `extra`, so lane 2 templates
  // share one constant seed from block to block.
  if (lane == 2) h.extra.fill(0x5e);
  return h;
}

// The height goes into the only transaction's lock_time, so blocks at different heights differ in
// their transactions too. The header is copied as given: its merkle root is not computed from that
// transaction.
inline Block block_with(const BlockHeader& h, std::uint32_t height = 1) {
  Block b;
  b.header = h;
  Transaction cb;
  cb.lock_time = height;
  b.transactions.push_back(cb);
  return b;
}

// Answers whatever the test put in; records every block handed in.
class ScriptedSource : public WorkSource {
 public:
  // An unset tip is a failure here, while an unset height in tip_height is a success that holds no
  // value.
  Result<Hash256, std::string> tip_id() override {
    MutexLock l(mu);
    if (tip) return *tip;
    return fail(std::string("no tip"));
  }
  Result<std::optional<std::uint64_t>, std::string> tip_height() override {
    MutexLock l(mu);
    return height;
  }
  // Ignores the tip it is given and returns the same `answer` until the test replaces it. The
  // request is counted even when that answer is a failure.
  Result<Block, MineError> block_template(const Hash256&, PowAlgo lane) override {
    MutexLock l(mu);
    ++templates_asked;
    last_lane = lane;
    return answer;
  }
  Result<void, MineError> submit_block(const Block& b) override {
    MutexLock l(mu);
    // Recorded before the answer is given, so submitted_count includes blocks that submit_answer
    // refuses.
    submitted.push_back(b);
    return submit_answer;
  }
  std::optional<Hash256> seed_hash(const Block&) override { return std::nullopt; }
  std::uint64_t work_generation() override { return 0; }
  std::optional<ShareTarget> share_target(const Block&) override {
    MutexLock l(mu);
    return share;
  }
  std::uint64_t nonce_base() override {
    // Called without holding `mu`, so the hook may itself call set() or submitted_count(), which
    // take it. It runs before `base` is read, so a value it stores there is the one returned.
    if (on_nonce_base) on_nonce_base();
    return base.load();
  }

  void set(Result<Block, MineError> a) {
    MutexLock l(mu);
    answer = std::move(a);
  }
  std::size_t submitted_count() {
    MutexLock l(mu);
    return submitted.size();
  }

  // Guards the plain fields below that the overrides lock for; a test that touches them directly
  // while a miner thread runs must hold it. `base` is atomic because nonce_base reads it without
  // the lock.
  Mutex mu;
  std::optional<Hash256> tip;
  std::optional<std::uint64_t> height;
  Result<Block, MineError> answer = fail(MineError::other("nothing yet"));
  Result<void, MineError> submit_answer = {};
  std::optional<ShareTarget> share;
  std::atomic<std::uint64_t> base{0};
  // Read without the lock, so set it before another thread uses the source.
  std::function<void()> on_nonce_base;  // runs inside nonce_base()
  std::vector<Block> submitted;
  int templates_asked = 0;
  PowAlgo last_lane = PowAlgo::sha256d;
};

// The battery state is atomic and the two optional readings are guarded by `mu`, so a test can
// change them while another thread polls. `battery_asked` shows that a poll has happened.
class FakeMonitor : public guards::MachineMonitor {
 public:
  std::uint8_t on_battery() override {
    ++battery_asked;
    return battery.load();
  }
  std::optional<float> cpu_temperature() override {
    MutexLock l(mu);
    return temperature;
  }
  std::optional<std::uint64_t> available_memory() override {
    MutexLock l(mu);
    return memory;
  }
  void set_temperature(std::optional<float> t) {
    MutexLock l(mu);
    temperature = t;
  }
  std::atomic<std::uint8_t> battery{guards::kNoBattery};
  std::atomic<int> battery_asked{0};
  Mutex mu;
  std::optional<float> temperature;
  std::optional<std::uint64_t> memory;
};

// A card whose search answers come from `answer`; counts its calls.
class FakeGpu : public GpuDevice {
 public:
  std::string name() const override { return "Fake GPU"; }
  std::optional<float> temperature() const override { return temp; }
  std::uint64_t nonces_per_call() const override { return per_call; }
  std::optional<std::uint64_t> memory_bytes() const override {
    // Zero stands for a card that doesn't report its memory.
    if (memory == 0) return std::nullopt;
    return memory;
  }
  Result<std::optional<GpuFound>, std::string> search(const Hash256&, std::uint64_t, const U256&,
                                                      std::uint64_t start, std::uint64_t) override {
    // Counted before `answer` runs, so a test can see a search that is still blocked inside it.
    ++calls;
    last_start = start;
    return answer(start);
  }
  std::optional<float> temp;
  std::uint64_t per_call = 1024;
  std::uint64_t memory = 0;
  std::atomic<int> calls{0};
  std::atomic<std::uint64_t> last_start{0};
  // By default a search succeeds and finds nothing. A replacement gets only the start nonce, so it
  // can place a hit in a chosen range; the hash and target are not looked at.
  std::function<Result<std::optional<GpuFound>, std::string>(std::uint64_t)> answer =
      [](std::uint64_t) { return std::optional<GpuFound>{}; };
};

// Proof-of-work hooks over the real engines; serialised by one lock.
class EngineHooks : public PowHooks {
 public:
  struct Machine : RandomxMachine {
    // Shared ownership keeps the engine alive for as long as the machine is held, whatever the
    // cache does with its own entry.
    std::shared_ptr<pow_algos::RandomxLight> light;
    Hash256 hash(ByteView input) override { return light->hash_light(input); }
  };
  struct Context : KawpowContext {
    std::shared_ptr<const pow_algos::KawpowEpoch> epoch;
    Result<KawpowHashes, std::string> hash(std::uint64_t height, const Hash256& hh,
                                           std::uint64_t nonce) const override {
      auto r = epoch->hash(height, hh, nonce);
      if (!r) return fail(r.error().message());
      return KawpowHashes{r->mix, r->final_hash};
    }
  };
  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) override {
    auto vm = caches.randomx_vm(seed);
    if (!vm) return fail(BlockError::pow_engine(vm.error().text));
    auto m = std::make_shared<Machine>();
    m->light = *vm;
    return m;
  }
  // Takes an epoch number, while the returned context's hash() takes a block height.
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override {
    auto e = caches.kawpow_context(epoch);
    if (!e) return fail(BlockError::pow_engine(e.error().text));
    auto c = std::make_shared<Context>();
    c->epoch = *e;
    return c;
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height, const Hash256& hh,
                                                    const Hash256& mix,
                                                    std::uint64_t nonce) override {
    // Works from the given mix alone, so no epoch is fetched from `caches`.
    auto r = pow_algos::kawpow_hash_from_mix(height, hh, mix, nonce);
    if (!r) return fail(r.error().message());
    return *r;
  }
  pow_algos::PowCaches caches = pow_algos::PowCaches::with_capacities(2, 1);
};

// A regression-test chain on one lane: templates build on its tip, and a
// handed-in block joins the chain only when the consensus check passes.
class RegtestSource : public WorkSource {
 public:
  explicit RegtestSource(PowAlgo lane) : lane_(lane) { tip_.bytes.fill(0x11); }

  Result<Hash256, std::string> tip_id() override {
    MutexLock l(mu_);
    return tip_;
  }
  Result<std::optional<std::uint64_t>, std::string> tip_height() override {
    // Succeeds without a height, although the chain keeps one: callers see a source that doesn't
    // tell its height.
    return std::optional<std::uint64_t>{};
  }
  Result<Block, MineError> block_template(const Hash256& payout, PowAlgo lane) override {
    MutexLock l(mu_);
    if (lane != lane_) return fail(MineError::other("wrong lane"));
    BlockHeader h = regtest_header(static_cast<std::uint8_t>(lane));
    h.prev_id = tip_;
    // Time and height follow the chain: after two accepted blocks the template has time
    // 1'700'000'002 and height 3.
    h.time = 1'700'000'000 + height_;
    // The payout stands in the merkle root field, so templates for different payouts have
    // different headers.
    h.merkle_root = payout;
    return block_with(h, static_cast<std::uint32_t>(height_ + 1));
  }
  Result<void, MineError> submit_block(const Block& b) override {
    MutexLock l(mu_);
    // Comes before the proof-of-work check: of two solutions to one template, the first moves the
    // tip and the second is refused as stale without being hashed.
    if (b.header.prev_id != tip_) {
      ++refused;
      return fail(MineError::stale("another block got there first"));
    }
    Hash256 seed;
    seed.bytes = b.header.extra;
    // The height must be the one block_template used, height_ + 1. The check runs with `mu_` held,
    // so calls for the tip, a template or the height wait until it is done.
    auto r = pow::check_native_pow(b.header, height_ + 1, seed, hooks_,
                                   NetworkParams::of(Network::regtest));
    if (!r) {
      ++refused;
      return fail(MineError::other("invalid block: " + r.error().message()));
    }
    // Tip and height change together under the lock and only after the check passes, so a template
    // never pairs a new tip with an old height.
    tip_ = b.header.hash();
    ++height_;
    return {};
  }
  std::optional<Hash256> seed_hash(const Block&) override { return std::nullopt; }
  std::uint64_t work_generation() override { return 0; }

  std::uint64_t height() {
    MutexLock l(mu_);
    return height_;
  }
  // Counts stale and invalid blocks alike; atomic so that tests can read it without the private
  // lock.
  std::atomic<int> refused{0};

 private:
  Mutex mu_;
  PowAlgo lane_;
  Hash256 tip_{};
  std::uint64_t height_ = 0;
  EngineHooks hooks_;
};

}  // namespace solvenby::testing
