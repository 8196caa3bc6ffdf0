/*
 * Brings a full node up in one pass, turning a config into a running node or one sentence saying
 * what stopped it. The folder, key, store and node steps come first, each needing the one before,
 * and any failure there ends the start-up. Later troubles, such as a failed IPv6 listen, a bad
 * list entry or a failed dial, are only reported and the node carries on. The IPv4 listen falls on
 * either side, as the config chooses.
 */
#include "node/startup/full_node.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "chain/chain_state.h"
#include "chain/identity/node_key.h"
#include "common/files.h"
#include "common/heap_slack.h"
#include "node/discovery/discovery.h"
#include "node/session/session.h"
#include "node/startup/open_chain_store.h"

namespace solvenby {

// An entry of only blanks is dropped as an empty one is: "a, ,b," gives "a" and "b". Entries are
// not checked here; the caller parses them.
std::vector<std::string> connect_entries(std::string_view list) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // The bound includes the end, so a list ending in a comma takes one more turn with an empty
  // entry. Each turn moves past its comma, and substr is never asked to start beyond the end.
  while (at <= list.size()) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view e = list.substr(at, comma - at);
    while (!e.empty() && (e.front() == ' ' || e.front() == '\t')) e.remove_prefix(1);
    while (!e.empty() && (e.back() == ' ' || e.back() == '\t')) e.remove_suffix(1);
    if (!e.empty()) out.emplace_back(e);
    at = comma + 1;
  }
  return out;
}

namespace startup_lines {

std::string not_accepting(const SocketAddress& address, std::string_view error) {
  return "not accepting peers on " + address.to_string() + ": " + std::string(error);
}

std::string no_ipv6(std::string_view error) {
  return "not accepting peers over IPv6: " + std::string(error);
}

std::string not_an_address(std::string_view entry) {
  return "SOLVENBY_CONNECT: `" + std::string(entry) + "` is not an address like 127.0.0.1:39333";
}

std::string could_not_connect(const SocketAddress& address, std::string_view error) {
  return "could not connect to " + address.to_string() + ": " + std::string(error);
}

}  // namespace startup_lines

Result<FullNode, std::string> start_full_node(FullNodeConfig config) {
  keep_heap_slack();  // before the node's threads and its first blocks
  // Without a report function the lines are dropped. The lambda refers to config, so config.report
  // must stay in place while options and seeds are moved out below.
  auto report = [&](const std::string& line) {
    if (config.report) config.report(line);
  };
  const NetworkParams& params = NetworkParams::of(config.network);
  const std::filesystem::path& folder = config.data_folder;

  // A missing folder (and any missing parent) is made 0700; an existing one
  // is made owner-only, and a folder that cannot be is refused.
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    auto made = files::create_owner_only_dir(folder);
    if (!made)
      return fail("could not make the data folder " + folder.string() + ": " +
                  made.error().message());
  } else if (::chmod(folder.c_str(), 0700) != 0) {
    return fail("could not make the data folder " + folder.string() +
                " owner-only: " + std::strerror(errno));
  }

  auto key = node_key::load_or_create(folder);
  if (!key) return fail("could not read the node key: " + key.error().message());

  // The clock is read through config.options, so this has to come before the options are moved
  // away; wall must be set by the caller or by default.
  auto opened = open_chain_store(folder, config.network, print_rebuild_progress,
                                 *config.options.wall);
  if (!opened) return fail("could not open the chain store: " + opened.error().message());
  if (opened->set_aside) report(set_aside_notice(*opened->set_aside));

  NodeOptions options = std::move(config.options);
  if (!options.session) options.session = run_peer_session;
  // A count of 1 is replaced by the machine's own, held to 1 to 16: 32 hardware threads give 16,
  // and an unknown count, which the library returns as 0, gives 1.
  if (options.check_threads == 1) {
    options.check_threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  }
  if (!options.peers_file) options.peers_file = folder / "peers.dat";
  if (!options.discovery && config.discover) options.discovery = discovery::default_hook(std::move(config.seeds));
  auto made = Node::create(std::move(opened->state), std::move(*key), std::move(options));
  if (!made) return fail("could not build the node: " + made.error().message());
  FullNode out{std::move(*made), {}, true, opened->set_aside, nullptr};
  Node& node = *out.node;

  const bool regtest = config.network == Network::regtest;
  const bool open_wide = config.accept_inbound && !regtest;
  const std::uint16_t port = config.port.value_or(params.p2p_port);
  const IpAddress v4 = open_wide ? IpAddress::v4(0, 0, 0, 0) : IpAddress::v4(127, 0, 0, 1);
  const SocketAddress wanted = SocketAddress::v4(v4, port);
  auto listening = node.listen_ipv4(wanted);
  // The node already exists here, so it is stopped before the error is returned.
  if (!listening && !config.run_without_listener) {
    node.stop();
    return fail("could not listen on port " + std::to_string(port) + ": " +
                listening.error().message());
  }
  if (!listening) {
    out.listens = false;
    report(startup_lines::not_accepting(wanted, listening.error().message()));
  } else {
    out.listening = *listening;
  }
  // True only when the listen succeeded, so listening may be dereferenced inside. The port comes
  // from the bound address, which differs from the wanted one when port 0 was asked for.
  const bool inbound_wide = open_wide && out.listens;
  if (inbound_wide) {
    if (auto v6 = node.listen_ipv6(SocketAddress{IpAddress::v6(std::array<std::uint8_t, 16>{}), listening->port, 0, 0}); !v6)
      report(startup_lines::no_ipv6(v6.error().message()));
    node.configure_inbound(true, listening->port);
  }

  node.spawn_maintenance();

  std::string list;
  // A list in the config wins even when it is empty, so an empty string keeps the environment from
  // being read.
  if (config.connect) {
    list = *config.connect;
  } else if (const char* env = std::getenv("SOLVENBY_CONNECT")) {
    list = env;
  }
  for (const std::string& entry : connect_entries(list)) {
    auto to = SocketAddress::parse(entry);
    if (!to) {
      report(startup_lines::not_an_address(entry));
      continue;
    }
    node.mark_set_outside(*to);
    if (auto c = node.keep_connected(*to); !c)
      report(startup_lines::could_not_connect(*to, c.error().message()));
  }

  netstats::set_enabled(node.daily_stats(), config.count_in_stats);
  node.start();

  // No mapper is made when no local address is found or it is not a private IPv4 one; port_mapper
  // then stays null.
  if (inbound_wide && config.upnp) {
    const std::optional<IpAddress> local = config.local_ip ? config.local_ip : portmap::local_address();
    if (local && portmap::is_private_v4(*local)) {
      out.port_mapper = std::make_unique<PortMapper>(out.node, SocketAddress::v4(*local, out.listening.port),
                                                     config.ssdp);
    }
  }
  return out;
}

}  // namespace solvenby
