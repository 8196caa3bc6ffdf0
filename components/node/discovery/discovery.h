// The discovery loop: keeps the node connected. Every 5 seconds a pass saves
// the address book when due (600 s), resolves tried-slot collisions, ages
// out feeler and report attempts, refreshes the outbound peers' entries,
// keeps "anchors.dat" current, opens a feeler, falls back to the seeds after
// a minute without outbound peers, probes IPv6 hourly, finds a seed for a
// due statistics report and tops the outbound connections up to 8 (at most
// one new attempt per pass). It never talks to peers itself: connections
// are started through Node and handled by their own threads.
//
// While the node has no outbound peer at all, the book's wait before a
// failed address is tried again (600 s per failed attempt) would keep a
// node whose book holds a handful of addresses offline for many minutes
// after one of them is back. So meanwhile the pass also dials the nodes it
// knows to be nodes of its network (the last anchors and the book's tried
// entries) on a short back-off of its own: 5 s, doubling to 50 s. Those
// dials leave the book's attempt counts alone; the book's rule is back in
// force as soon as an outbound peer is there.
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
inline constexpr std::uint64_t kRedialFirst = 5;
inline constexpr std::uint64_t kRedialLongest = 50;

// The wait after an empty redial round that followed a wait of `wait`
// seconds (0 before the first round): 5 s, then doubled up to 50 s.
std::uint64_t next_redial_wait(std::uint64_t wait);

// The nodes to dial again while no outbound peer is left: the last
// anchors, then the book's tried entries (most recent success first), then
// with `heard_of` the book's other entries; none in `exclude`, no IPv6
// address the node can't reach, at most `max`.
std::vector<SocketAddress> known_to_redial(DiscoveryNode& node,
                                           const std::set<SocketAddress>& exclude,
                                           std::size_t max, bool heard_of);
// Dials the nodes known_to_redial gives, less those connected, being
// dialled, set by the user (their keeper dials them) or held as feelers,
// filling what is left of the outbound target; the addresses dialled.
std::vector<SocketAddress> redial_known(DiscoveryNode& node, bool heard_of);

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
  std::uint64_t redial_wait_ = 0;  // 0: no empty round since the last outbound peer
  std::uint64_t next_redial_ = 0;
  std::vector<SocketAddress> saved_anchors_;
};

}  // namespace solvenby
