// The full node's start-up as one call: the data folder, the node key, the
// chain store, the node itself and its start order (listeners, maintenance,
// the SOLVENBY_CONNECT peers, the address book and discovery).
//
// Start order: the data folder is made owner-only; the node key is read or
// made ("node_key"); the chain store ("chain") is opened or created
// (open_chain_store.h: an old store rebuilt, or set aside where the network
// allows, with its line reported); the Node is built with the peer
// session; the IPv4 listener opens (on every interface when inbound
// connections are wanted and the network is not regtest, else on loopback)
// and, with inbound connections on a non-regtest network, the IPv6 listener
// at the same port and the announced port; the maintenance thread starts;
// each address of the comma-separated SOLVENBY_CONNECT list is dialled and
// kept connected (Node::keep_connected; an entry that is not a socket
// address is reported and skipped, a first dial that fails is reported);
// the daily statistics are switched on or off; then Node::start with
// "peers.dat" of the folder, which dials the anchors and, with `discover`,
// starts the discovery thread last; last, with inbound connections on
// every interface, the port mapping when it is on and the node's IPv4
// address is private.
//
// Reports (one line each, no line break, the texts of startup_lines) go to
// FullNodeConfig::report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/socket_address.h"
#include "consensus/base/network_params.h"
#include "node/discovery/portmap.h"
#include "node/net/node.h"

namespace solvenby {

struct FullNodeConfig {
  Network network = Network::regtest;
  std::filesystem::path data_folder;  // the network's own folder
  bool accept_inbound = false;
  // A failed IPv4 listen: false ends the start-up with its sentence; true
  // reports "not accepting peers on {address}: {error}" and the node runs
  // without inbound connections (no IPv6 listener, inbound switch or port
  // mapping), as the desktop program's node does.
  bool run_without_listener = false;
  // The listening port; none: the network's peer port.
  std::optional<std::uint16_t> port;
  // The SOLVENBY_CONNECT list; none: read from the environment.
  std::optional<std::string> connect;
  // The node's options; the session defaults to the node's peer session and
  // the peers file to "peers.dat" in the folder.
  NodeOptions options;
  // The node finds and keeps its peers on its own: the discovery thread
  // (node/discovery/discovery.h) with the program's settings, keeping
  // "peers.dat" and "anchors.dat", feeling out addresses, topping the
  // outbound peers up and falling back to the seeds. Test peers leave it
  // off to stay where they are put. A discovery option of the caller's
  // own wins.
  bool discover = false;
  // With `discover`: the seeds' addresses in place of the network's
  // built-in list (discovery::seeds_from, for a list and a resolver of the
  // caller's own).
  std::function<std::vector<SocketAddress>()> seeds;
  // The saved "count me in the statistics" setting, set before the node
  // starts, so a day file kept from today is read and not deleted.
  bool count_in_stats = false;
  std::function<void(const std::string&)> report;

  // ---- Port mapping ----
  // With inbound connections on every interface and `upnp` on, the router
  // is asked to forward a port to the listener (the "portmap" thread,
  // node/discovery/portmap.h) when the node's IPv4 address is private.
  bool upnp = true;
  // The node's IPv4 address for the mapping; none: the address of the
  // interface that carries outgoing traffic (portmap::local_address).
  std::optional<IpAddress> local_ip;
  SsdpSettings ssdp;
};

struct FullNode {
  std::shared_ptr<Node> node;
  SocketAddress listening;  // the IPv4 listener's bound address
  // False when the listen failed and the config let the node run without
  // one (`listening` is then empty).
  bool listens = true;
  std::optional<std::filesystem::path> set_aside;  // an old store moved aside
  // The port mapping's thread when it runs; it removes the mapping when the
  // node stops or when it is dropped. Its state() is what the program
  // removes at exit (portmap::remove_mapping).
  std::unique_ptr<PortMapper> port_mapper;
};

// The started node, or the sentence of what stopped the start-up (the data
// folder, the node key, the chain store, the node, or the IPv4 listener).
Result<FullNode, std::string> start_full_node(FullNodeConfig config);

// The entries of a SOLVENBY_CONNECT list: split at commas, spaces trimmed,
// empty entries left out.
std::vector<std::string> connect_entries(std::string_view list);

// The start-up's report lines, each without its line break.
namespace startup_lines {
// "not accepting peers on {address}: {error}": no IPv4 listener.
std::string not_accepting(const SocketAddress& address, std::string_view error);
// "not accepting peers over IPv6: {error}".
std::string no_ipv6(std::string_view error);
// "SOLVENBY_CONNECT: `{entry}` is not an address like 127.0.0.1:39333".
std::string not_an_address(std::string_view entry);
// "could not connect to {address}: {error}" (also the configured nodes'
// dial of the desktop program).
std::string could_not_connect(const SocketAddress& address, std::string_view error);
}  // namespace startup_lines

}  // namespace solvenby
