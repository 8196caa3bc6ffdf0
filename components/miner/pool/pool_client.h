// PoolClient: the miner's WorkSource over a mining pool.
//
// One I/O thread per client keeps a connection to the pool (plain TCP, or
// TLS 1.3 pinned by the certificate's SHA-256): it subscribes, authorises
// the payout address, takes in jobs (up to 8, oldest first) and counts the
// pool's answers to shares; after a failure it stores "the pool: {reason}"
// and reconnects after a pause of 2 s doubling to 60 s (on the given clock).
// The protocol is newline-delimited JSON in the stratum manner, lines of at
// most 16,385 bytes.
//
// The miner's threads call the WorkSource operations at any time: the
// newest job is the block template, a found block is sent as a share
// (success means the line was written, not that the pool took it).
//
// Thread-safety: all operations may be called from any thread. Locks: the
// job lock may be held while the error lock is taken, never the reverse;
// the writer lock is never held with another. stop() (and the destructor)
// shuts the connection down and joins the I/O thread; it must not be called
// from that thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/fd.h"
#include "common/mutex.h"
#include "common/result.h"
#include "consensus/base/pow_algo.h"
#include "consensus/block/block.h"
#include "miner/pool/pinned_tls.h"
#include "work_api/work_source.h"

namespace solvenby {

inline constexpr std::size_t kPoolLineLimit = 16'385;  // bytes, line feed included
inline constexpr std::size_t kPoolJobQueue = 8;

struct PoolJob {
  std::string id;  // exactly 8 characters, echoed in shares
  BlockHeader header;
  std::uint64_t height = 0;
  std::array<std::uint8_t, 32> target{};  // the share target as the pool sent it
  bool operator==(const PoolJob&) const = default;
};

class PoolClient final : public WorkSource {
 public:
  // Starts the I/O thread. Error: "the miner couldn't start a thread: {}".
  static Result<std::shared_ptr<PoolClient>, std::string> start_pinned(
      std::string pool_address, const tls::Pin& fingerprint, std::string payout_address,
      std::string worker, PowAlgo lane, const Clock& clock = steady_clock());
  static Result<std::shared_ptr<PoolClient>, std::string> start_plain(
      std::string pool_address, std::string payout_address, std::string worker, PowAlgo lane,
      const Clock& clock = steady_clock());

  // A client without an I/O thread or connection, fed by handle_line; for
  // the protocol tests.
  static std::shared_ptr<PoolClient> detached(PowAlgo lane);

  ~PoolClient() override;
  // Sets the stop flag, shuts the connection down and joins the I/O thread.
  void stop() EXCLUDES(writer_mu_, pause_mu_);

  std::uint64_t accepted() const { return accepted_.load(); }
  std::uint64_t rejected() const { return rejected_.load(); }
  std::optional<std::string> last_error() const EXCLUDES(error_mu_);
  std::optional<PoolJob> current_job() const EXCLUDES(job_mu_);
  // The oldest queued job whose header equals the block's, nonce (and extra,
  // outside RandomX) aside.
  std::optional<PoolJob> find_job(const Block& block) const EXCLUDES(job_mu_);

  Result<Hash256, std::string> tip_id() override EXCLUDES(job_mu_);
  Result<std::optional<std::uint64_t>, std::string> tip_height() override EXCLUDES(job_mu_);
  Result<Block, MineError> block_template(const Hash256& payout, PowAlgo lane) override
      EXCLUDES(job_mu_);
  Result<void, MineError> submit_block(const Block& block) override EXCLUDES(job_mu_, writer_mu_);
  std::optional<Hash256> seed_hash(const Block& block) override;
  std::uint64_t work_generation() override { return jobs_taken_.load(); }
  std::optional<ShareTarget> share_target(const Block& block) override EXCLUDES(job_mu_);
  std::uint64_t nonce_base() override { return nonce_base_.load(); }

  // One line from the pool, as the I/O thread handles it; an error text
  // ends the connection. Exposed for the protocol tests.
  Result<void, std::string> handle_line(std::string_view line) EXCLUDES(job_mu_, error_mu_);
  // Under the writer lock: sends `json_text` and "\n". Errors: "not
  // connected", "couldn't write to it: {}".
  Result<void, std::string> send_line(const std::string& json_text) EXCLUDES(writer_mu_);

 private:
  PoolClient(std::string address, std::optional<tls::Pin> pin, std::string payout,
             std::string worker, PowAlgo lane, const Clock& clock);
  static Result<std::shared_ptr<PoolClient>, std::string> start(std::shared_ptr<PoolClient> c);
  void run(std::stop_token st) EXCLUDES(job_mu_, error_mu_, writer_mu_, pause_mu_);
  Result<void, std::string> connection(std::stop_token st) EXCLUDES(writer_mu_);
  bool pause(std::stop_token st, Clock::TimePoint until) EXCLUDES(pause_mu_);
  Result<void, std::string> no_job_error() const EXCLUDES(error_mu_);

  const std::string address_;
  const std::string payout_;
  const std::string worker_;
  const std::optional<tls::Pin> pin_;
  const PowAlgo lane_;
  const Clock& clock_;

  mutable Mutex writer_mu_;
  UniqueFd writer_ GUARDED_BY(writer_mu_);

  mutable Mutex job_mu_;
  std::deque<PoolJob> jobs_ GUARDED_BY(job_mu_);

  mutable Mutex error_mu_ ACQUIRED_AFTER(job_mu_);
  std::optional<std::string> last_error_ GUARDED_BY(error_mu_);

  std::atomic<std::uint64_t> requests_{1};
  std::atomic<std::uint64_t> nonce_base_{0};
  std::atomic<std::uint64_t> accepted_{0};
  std::atomic<std::uint64_t> rejected_{0};
  std::atomic<std::uint64_t> jobs_taken_{0};
  std::atomic<bool> stop_{false};

  // The reconnection pause waits on these; stop() wakes it.
  Mutex pause_mu_;
  CondVar pause_cv_;
  std::jthread io_;
};

}  // namespace solvenby
