// DiscoveryNode: what the discovery loop and the port mapper need of the
// node they keep connected (the node, node/net/node.h, implements it).
//
// Discovery sits below the node: it reads the peer list and the pending
// connects, starts connections and sets the inbound port only through
// this. Each call keeps the meaning of the node's member of the same name:
// it takes the node's locks one at a time and holds none when it returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "common/clock.h"
#include "common/random.h"
#include "common/socket_address.h"
#include "consensus/base/network_params.h"
#include "node/discovery/discovery_state.h"
#include "node/peer/daily_stats.h"
#include "node/peer/peer_row.h"

namespace solvenby {

class DiscoveryNode {
 public:
  virtual const NetworkParams& params() const = 0;
  virtual const RandomSource& random() const = 0;
  virtual const WallClock& wall() const = 0;
  virtual bool stopping() const = 0;

  // "peers.dat" and "anchors.dat", when the node keeps them.
  virtual const std::optional<std::filesystem::path>& peers_file() const = 0;
  virtual std::optional<std::filesystem::path> anchors_file() const = 0;
  virtual DiscoveryState& discovery_state() = 0;

  virtual std::vector<PeerRow> peer_list() = 0;
  virtual std::set<SocketAddress> pending_connects() = 0;
  // The peers the user set, which the node keeps connected on its own
  // thread: discovery never dials them itself.
  virtual std::vector<SocketAddress> kept_peers() = 0;
  // The node's daily statistics report (whether today's is still owed).
  virtual DailyStatsState& daily_stats() = 0;
  virtual bool ipv6_reachable() const = 0;
  virtual void start_connection(const SocketAddress& to) = 0;
  virtual void start_feeler(const SocketAddress& to) = 0;
  virtual void start_report_connection(const SocketAddress& to) = 0;
  virtual void configure_inbound(bool accept, std::uint16_t port) = 0;

 protected:
  ~DiscoveryNode() = default;
};

}  // namespace solvenby
