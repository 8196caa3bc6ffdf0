#include "node/discovery/seed_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "common/socket_address.h"

namespace solvenby {

bool SeedEndpoint::operator==(const SeedEndpoint& o) const {
  if (ip != o.ip || port != o.port) return false;
  return ip.is_v4() || (flow_info == o.flow_info && scope_id == o.scope_id);
}

namespace {

class SystemSeedResolver final : public SeedResolver {
 public:
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                   std::uint16_t port) const override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return std::nullopt;
    std::vector<SeedEndpoint> out;
    for (const addrinfo* a = res; a; a = a->ai_next) {
      if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in in{};
        std::memcpy(&in, a->ai_addr, sizeof in);
        SeedEndpoint e;
        std::memcpy(e.ip.bytes.data(), &in.sin_addr, 4);
        e.port = ntohs(in.sin_port);
        out.push_back(e);
      } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in{};
        std::memcpy(&in, a->ai_addr, sizeof in);
        SeedEndpoint e;
        e.ip.family = IpAddress::Family::v6;
        std::memcpy(e.ip.bytes.data(), &in.sin6_addr, 16);
        e.port = ntohs(in.sin6_port);
        e.flow_info = ntohl(in.sin6_flowinfo);
        e.scope_id = in.sin6_scope_id;
        out.push_back(e);
      }
    }
    freeaddrinfo(res);
    return out;
  }
};

// The test network's seed nodes: stand-ins until its operators publish
// theirs. The addresses are of the documentation ranges and the names under
// ".invalid", so neither ever reaches anybody's machine.
constexpr SeedHost kTestnetSeeds[] = {
    {"203.0.113.41", seeds::kTestnetSeedPort},
    {"198.51.100.73", seeds::kTestnetSeedPort},
    {"seed1.testnet.invalid", seeds::kTestnetSeedPort},
    {"seed2.testnet.invalid", seeds::kTestnetSeedPort},
};

}  // namespace

const SeedResolver& system_seed_resolver() {
  static const SystemSeedResolver resolver;
  return resolver;
}

namespace seeds {

std::span<const SeedHost> seed_list(Network net) {
  if (net == Network::testnet) return kTestnetSeeds;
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
