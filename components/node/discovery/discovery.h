// The discovery loop: keeps the node connected. Every 5 seconds a pass saves
// the address book when due (600 s), resolves tried-slot collisions, ages
// out feeler and report attempts, refreshes the outbound peers' entries,
// keeps "anchors.dat" current, opens a feeler, falls back to the seeds after
// a minute without outbound peers, probes IPv6 hourly, finds a seed for a
// due statistics report and tops the outbound connections up to 8 (at most
// one new attempt per pass). It never talks to peers itself: connections
// are started through Node and handled by their own threads.
//
// DiscoveryLoop is used by one thread only; it takes the node's locks one
// at a time and never holds one while starting a connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/name_lookup.h"
#include "node/discovery/discovery_node.h"

namespace solvenby {

struct DiscoverySettings {
  std::optional<std::filesystem::path> peers_file;
  std::optional<std::filesystem::path> anchors_file;
  std::uint64_t feeler_interval = 120;  // 5 on regtest
  bool use_seeds = true;
  // The seed list; the built-in one of the running network when unset.
  std::function<std::vector<SocketAddress>()> seeds;
  // Whether today's statistics report still has to be sent; no report
  // step when unset.
  std::function<bool(std::uint64_t now)> report_due;

  // The program's settings for `node`: its files, its network's feeler
  // interval and seeds, and its own statistics report. `node` outlives the
  // settings.
  static DiscoverySettings for_node(DiscoveryNode& node);
};

namespace discovery {
inline constexpr std::size_t kOutboundTarget = 8;
inline constexpr std::uint64_t kSaveInterval = 600;

// The first IPv6 candidate that maps no IPv4 address and is in neither set.
std::optional<SocketAddress> pick_new_v6(const std::vector<SocketAddress>& candidates,
                                         const std::set<SocketAddress>& a,
                                         const std::set<SocketAddress>& b);

// The hook for NodeOptions::discovery: runs DiscoveryLoop passes every 5 s
// until the node stops, then saves the book once more.
std::function<void(DiscoveryNode&, std::stop_token)> hook(DiscoverySettings settings);
// The same with the program's settings for whichever node runs it; with
// `seeds`, those in place of the network's built-in list.
std::function<void(DiscoveryNode&, std::stop_token)> default_hook(
    std::function<std::vector<SocketAddress>()> seeds = {});

// A seed list of the caller's own (host names or literal addresses, each
// with its port) resolved through `resolver` as the built-in list is
// (seeds::resolve_hosts), on every call.
std::function<std::vector<SocketAddress>()> seeds_from(
    std::vector<std::pair<std::string, std::uint16_t>> hosts,
    std::shared_ptr<const SeedResolver> resolver);
}  // namespace discovery

class DiscoveryLoop {
 public:
  DiscoveryLoop(DiscoveryNode& node, DiscoverySettings settings, std::uint64_t start);
  // One pass at Unix second `now` (the steps after the sleep).
  void pass(std::uint64_t now);
  // The last save of the book on the way out.
  void finish();

  const std::vector<SocketAddress>& saved_anchors() const { return saved_anchors_; }

 private:
  std::uint64_t random_u64();
  std::vector<SocketAddress> seeds();

  DiscoveryNode& node_;
  DiscoverySettings settings_;
  std::uint64_t last_save_;
  std::uint64_t last_feeler_;
  std::uint64_t next_v6_probe_;
  std::uint64_t next_report_check_;
  std::uint64_t last_outbound_ = 0;
  std::uint64_t last_seed_pass_ = 0;
  std::vector<SocketAddress> saved_anchors_;
};

}  // namespace solvenby
