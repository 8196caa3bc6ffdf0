// Network statistics of the test network: one day of the statistics
// service's count of SLVB nodes, their countries and versions, and the
// active wallets, fetched over HTTPS and read by fixed rules. Every failure
// (no request on other networks, a network or TLS problem, an error status,
// a redirect, an answer over 65,536 bytes, any broken rule) is nothing.
//
// Pure functions but fetch, which blocks its thread for at most its
// time-out; all are safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json_writer.h"
#include "common/bytes.h"
#include "consensus/base/network_params.h"

namespace solvenby::http {
class HttpClient;
}

namespace solvenby::netstats {

struct CountryCount {
  std::string code;  // two upper-case letters, or "other"
  std::uint64_t count = 0;
  bool operator==(const CountryCount&) const = default;
  void serialize(json::Writer& w) const;
};

struct VersionShare {
  std::string version;  // "a.b.c" of 1 to 3 digits each, or "other"
  std::uint32_t share_bp = 0;  // at most 10,000
  bool operator==(const VersionShare&) const = default;
  void serialize(json::Writer& w) const;
};

// The reply, fields in the order of its JSON keys.
struct NetworkStatsDay {
  std::string day;  // "YYYY-MM-DD"
  std::uint64_t nodes = 0;
  std::uint64_t founder = 0;
  std::uint64_t seeds = 0;
  std::vector<CountryCount> countries;
  std::vector<VersionShare> versions;
  std::optional<std::uint64_t> active_addresses;
  std::optional<std::uint64_t> unspent_stakes;
  bool operator==(const NetworkStatsDay&) const = default;
  void serialize(json::Writer& w) const;
};

inline constexpr std::size_t kMaxAnswerBytes = 65'536;
inline constexpr std::size_t kMaxCountries = 300;
inline constexpr std::size_t kMaxVersions = 64;
inline constexpr std::uint32_t kMaxShareBp = 10'000;
inline constexpr std::chrono::milliseconds kFetchTimeout{10'000};
// Joined to the service's base (scheme and host).
inline constexpr std::string_view kNetworkPath = "/testnet/v1/network";

// "other", or three groups of 1 to 3 ASCII digits separated by ".".
bool version_text_ok(std::string_view text);
// The answer's bytes read by the rules; none when any rule is broken (no
// partial lists).
std::optional<NetworkStatsDay> parse(ByteView answer);
// On the test network only: GET `base` + kNetworkPath over HTTPS (no
// redirects, at most kMaxAnswerBytes of body, `timeout` overall) and its
// parse. None without a request on any other network or with an empty
// base.
std::optional<NetworkStatsDay> fetch(Network network, const http::HttpClient& client,
                                     std::string_view base,
                                     std::chrono::milliseconds timeout = kFetchTimeout);

}  // namespace solvenby::netstats
