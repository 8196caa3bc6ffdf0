// The pool's statistics from its statistics service, and the pool row of
// the mining pools screen built from them and from what this release knows
// about its built-in pool.
//
// Every request blocks on the caller's thread with its own 3-second
// overall time-out and reads at most 65,536 bytes of answer. Statistics
// that can't be had are no error: the row shows dashes and nulls instead.
// The one shared state is the last disagreement between the built-in
// pool's statistics and this release's facts (LastDisagreement, behind its
// own lock), so each disagreement reaches the activity log once. The rest
// is pure and may run on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/prices/pool_endpoints.h"
#include "common/mutex.h"
#include "http/http_client.h"

namespace solvenby::pool {

inline constexpr std::size_t kMaxStatsAnswer = 65'536;
inline constexpr std::chrono::milliseconds kPoolTimeout{3'000};
// How many entries of a "lanes" list are looked at, and how many ASIC
// lanes are kept of them.
inline constexpr std::size_t kLanesLooked = 8;
inline constexpr std::size_t kMaxAsicConfigs = 2;
inline constexpr std::string_view kDash = "\u2013";  // en dash

// "mainnet", "testnet", "regtest" (the network byte 0, 1, 2); "" otherwise.
std::string_view network_name(std::uint8_t network);

// An address that may stand in a request path: 1 to 128 characters, all
// lower-case a-z or digits.
bool path_address_ok(std::string_view address);

// One ASIC lane of the statistics.
struct PoolMinerConfig {
  std::optional<std::uint64_t> hashes_per_second;
  std::string algo;  // "sha256d" or "scrypt"
  double start_difficulty = 0;
  double min_difficulty = 0;
  std::optional<std::string> parent;  // "BTC" or "LTC"
  std::uint16_t port = 0;
  bool operator==(const PoolMinerConfig&) const = default;
};

struct PoolStats {
  std::uint32_t fee_bp = 0;
  std::uint64_t min_payout = 0;  // base units
  std::uint16_t stratum_port = 0;
  std::uint64_t miners = 0;
  std::optional<std::uint32_t> share_bp;  // of the recent blocks, found x 10000 / of
  std::vector<PoolMinerConfig> asic_configs;
  std::optional<std::string> pool_address;
  std::optional<std::uint64_t> randomx_rate;
  std::optional<std::uint64_t> kawpow_rate;
  bool has_randomx = false;
  bool has_kawpow = false;
  bool operator==(const PoolStats&) const = default;
};

// The ASIC lanes of a "lanes" value: of its first 8 entries those whose
// "asic" is true and that read as a lane, at most 2.
std::vector<PoolMinerConfig> miner_configs(const nlohmann::json& lanes);

// The statistics of one answer of network `network`; none when "network",
// "fee_bp", "min_payout", "stratum_port" or "miners" is missing or breaks
// its rule.
std::optional<PoolStats> read_stats(const nlohmann::json& answer, std::uint8_t network);

// GET base_url + "/stats" through `client` (plain http too: a statistics
// base may be one); none on any failure.
std::optional<PoolStats> fetch_stats(const http::HttpClient& client, std::string_view base_url,
                                     std::uint8_t network,
                                     std::chrono::milliseconds timeout = kPoolTimeout);

// The stratum facts a row is built from.
struct PoolConnectInfo {
  std::string host;
  std::vector<AsicLane> lanes;
  bool encrypted = false;
  std::uint16_t tls_port = kTlsPort;
  std::uint16_t port = kStratumPort;
  bool cpu = false;  // the RandomX lane is offered
  bool gpu = false;  // the KawPoW lane is offered
  bool operator==(const PoolConnectInfo&) const = default;
};

// One ASIC lane of a row (keys algo, url, rate, startDifficulty,
// minDifficulty, parent).
struct PoolLane {
  std::string algo;
  std::string url;
  std::string rate;
  std::string start_difficulty;
  std::string min_difficulty;
  std::optional<std::string> parent;
  bool operator==(const PoolLane&) const = default;
};

// One row of the mining pools screen (keys id, name, note, cpuRate,
// gpuRate, feeBp, shareBp, miners, minPayout, official, cpuUrl, gpuUrl,
// asic, in this order).
struct MiningPoolView {
  std::string id;
  std::string name;
  std::string note;
  std::string cpu_rate;
  std::string gpu_rate;
  std::optional<std::uint32_t> fee_bp;
  std::optional<std::uint32_t> share_bp;
  std::optional<std::uint64_t> miners;
  std::string min_payout;
  bool official = true;
  std::string cpu_url;
  std::string gpu_url;
  std::vector<PoolLane> asic;
  bool operator==(const MiningPoolView&) const = default;
};

// A rate in hashes per second: "999 H/s", "1.00 kH/s", "10.0 kH/s",
// "100 MH/s" ... up to PH/s.
std::string format_count_short(std::uint64_t rate);
// A difficulty: whole values of 1 or more grouped by "," ("1,000"), other
// values of 1 or more with two decimals ("1.50"), below 1 with up to six
// decimals ("0.25").
std::string difficulty_text(double difficulty);

// The rows of a pool's ASIC lanes on `host`, with the statistics' figures
// of the same algorithm, or dashes.
std::vector<PoolLane> lane_rows(const std::vector<AsicLane>& lanes, std::string_view host,
                                const std::optional<PoolStats>& stats);

MiningPoolView pool_row(const std::optional<PoolConnectInfo>& connect,
                        const std::optional<PoolStats>& stats);

// The first way the built-in pool's statistics differ from this release's
// facts: its stratum port, its pool address, or an ASIC lane it names that
// this release doesn't know; none when they agree.
std::optional<std::string> disagreement(const OfficialPool& official, const PoolStats& stats);

// The host of a statistics URL: after "http://" or "https://", up to the
// first "/", then up to the first ":"; none without either prefix.
std::optional<std::string> host_of_url(std::string_view url);

// The last disagreement that was reported, so that each is reported once.
class LastDisagreement {
 public:
  // For statistics that came back: the activity-log note for `current`
  // when it is a new or changed disagreement (and it is remembered); none
  // when it is the remembered one, or when there is none (then nothing is
  // remembered any more).
  std::optional<std::string> note(const std::optional<std::string>& current) EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::optional<std::string> last_ GUARDED_BY(mu_);
};

// The process's one record of it.
LastDisagreement& last_disagreement();

struct PoolDetails {
  std::vector<MiningPoolView> rows;  // empty or one
  std::optional<std::string> note;   // for the activity log
};

// The pool row of `endpoint` on `network`; `last` decides the note.
PoolDetails pool_details(const http::HttpClient& client, const PoolEndpoint& endpoint,
                         std::uint8_t network, LastDisagreement& last,
                         std::chrono::milliseconds timeout = kPoolTimeout);

}  // namespace solvenby::pool
