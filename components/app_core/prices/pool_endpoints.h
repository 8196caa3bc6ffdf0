// Where the mining pool is on each network, what this release knows about
// its built-in pool, and the user's pool text turned into the target the
// miner connects to.
//
// Pool mining is offered on the test networks only. A pool has a
// statistics service (spoken to over HTTP(S); pool_stats.h and
// pool_links.h) and a stratum endpoint the miner's pool client connects to.
// The built-in pool's facts come from the outside services record; the
// environment variable SOLVENBY_POOL_STATS names another statistics base,
// or turns pool mining off when it is empty. Everything here is a pure
// function of its arguments except pool_stats_variable(), which reads the
// environment; all may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_core/context/outside_services.h"
#include "common/result.h"
#include "contract/message.h"
#include "miner/pool/pinned_tls.h"

namespace solvenby::pool {

inline constexpr std::string_view kStatsVariable = "SOLVENBY_POOL_STATS";
// Regtest's statistics base when the variable is not set: plain http to
// this computer.
inline constexpr std::string_view kRegtestStatsUrl = "http://127.0.0.1:3380";

inline constexpr std::uint16_t kStratumPort = 3333;
inline constexpr std::uint16_t kTlsPort = 3443;

// One merged-mining lane that ASIC miners may use, with the parent chain
// mined alongside.
struct AsicLane {
  std::string algo;
  std::uint16_t port = 0;
  std::optional<std::string> parent;
  bool operator==(const AsicLane&) const = default;
};

// The test network's built-in pool.
struct OfficialPool {
  std::string stats_url;  // base of the statistics service
  std::string host;       // the pool server's IPv4 address as text
  std::vector<AsicLane> asic_lanes;
  std::string pool_address;  // the pool's own payout address
  std::uint16_t tls_port = kTlsPort;
  std::optional<std::string> key_fingerprint;  // 64 hex digits of its TLS key
  std::uint16_t stratum_port = kStratumPort;
  bool operator==(const OfficialPool&) const = default;
};

// The built-in pool as this release knows it: the record's URL, host,
// address and fingerprint (an empty fingerprint text counts as none), the
// lanes ("sha256d" 3334 for BTC, "scrypt" 3335 for LTC) and the ports.
OfficialPool official_pool(const OfficialPoolService& service);

// A statistics base of another pool, with no stratum facts of its own.
struct CustomPool {
  std::string stats_url;
  bool operator==(const CustomPool&) const = default;
};

// The pool of a network: none, the built-in pool, or a custom base.
using PoolEndpoint = std::variant<std::monostate, OfficialPool, CustomPool>;

// The environment variable's value; none when it is not set or is not
// valid UTF-8.
std::optional<std::string> pool_stats_variable();

// The pool of `network` (0 main, 1 test, 2 regression test): none on the
// main network whatever `variable` says; a set variable, trimmed of white
// space with every trailing "/" removed, gives a custom pool, or none when
// nothing is left; unset, the test network has the built-in pool and the
// regression-test network kRegtestStatsUrl.
PoolEndpoint endpoints(std::uint8_t network, const OfficialPoolService& official,
                       const std::optional<std::string>& variable);

// The statistics base of a pool: the built-in pool's only when it is
// https, a custom pool's as it is, none without a pool.
std::optional<std::string> base_url(const PoolEndpoint& endpoint);

// A pool text as "host:port": trimmed, a leading "stratum+tcp://" and one
// trailing "/" dropped, a port 1..65535 (an optional "+"), a host of 1 to
// 253 letters, digits, "-" and "." not starting with "-" or ".".
MessageOr<std::string> normalize_address(std::string_view text);

// What the miner connects to.
struct PoolTarget {
  std::string address;  // "host:port"
  bool encrypted = false;
  tls::Pin fingerprint{};  // meaningful only when encrypted
  // The address, then " (encrypted)" when encrypted.
  std::string text() const;
  bool operator==(const PoolTarget&) const = default;
};

// The user's pool text as a target: "stratum+ssl://" only to the built-in
// pool's TLS port with its fingerprint; the built-in pool's plain port is
// refused with the encrypted address to use instead.
MessageOr<PoolTarget> miner_pool_config(const PoolEndpoint& endpoint, std::string_view text);

// The refusals as messages, each by its phrase's key.
inline constexpr contract::FixedMessage kNoAddressSaid{"refusals.poolNoAddress"};
inline constexpr contract::FixedMessage kBadAddressSaid{"refusals.poolBadAddress"};
inline constexpr contract::FixedMessage kEncryptedOnlyOfficialSaid{"refusals.poolEncryptedOnlyOfficial"};

}  // namespace solvenby::pool
