#include "node/discovery/seed_lookup.h"

#include <algorithm>

#include "common/socket_address.h"

namespace solvenby {

namespace seeds {

std::span<const SeedHost> seed_list(Network) {
  // No node of the test network is published as a seed yet, and a made-up
  // address would only be dialled in vain: users add the nodes they know.
  return {};
}

std::vector<std::string> seed_peer_texts(Network net) {
  std::vector<std::string> out;
  for (const SeedHost& h : seed_list(net)) {
    const std::string text = std::string(h.host) + ":" + std::to_string(h.port);
    const std::optional<SocketAddress> address = SocketAddress::parse(text);
    if (address && address->ip.is_v4()) out.push_back(address->to_string());
  }
  return out;
}

std::vector<SeedEndpoint> resolve_hosts(std::span<const SeedHost> hosts,
                                        const SeedResolver& resolver) {
  std::vector<SeedEndpoint> out;
  for (const SeedHost& h : hosts) {
    const auto found = resolver.resolve(std::string(h.host), h.port);
    if (!found) continue;
    std::optional<SeedEndpoint> v4, v6;
    for (const SeedEndpoint& e : *found) {
      const bool is_v4 = e.ip.is_v4() || e.ip.is_v4_mapped();
      auto& slot = is_v4 ? v4 : v6;
      if (!slot) slot = e;
    }
    for (const auto& kept : {v4, v6}) {
      if (kept && std::find(out.begin(), out.end(), *kept) == out.end()) out.push_back(*kept);
    }
  }
  return out;
}

std::vector<SeedEndpoint> resolve_seed_hosts(bool use_seeds, Network net,
                                             const SeedResolver& resolver) {
  if (!use_seeds) return {};
  return resolve_hosts(seed_list(net), resolver);
}

}  // namespace seeds

}  // namespace solvenby
