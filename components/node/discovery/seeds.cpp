/*
 * Turns a fixed list of host entries into socket addresses. resolve_seed_hosts applies the switch
 * and the network check, then has resolve_one append to one shared vector, which is also what
 * repeats are checked against.
 */
#include "node/discovery/seeds.h"

#include <netdb.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace solvenby::seeds {

namespace {

// Chosen by whoever runs the test network; host names or literal addresses.
constexpr std::array<std::string_view, 0> kTestnetSeeds{};

void resolve_one(std::string_view host, std::vector<SocketAddress>& out) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // getaddrinfo needs a terminated C string, which a string_view does not promise, hence the copy.
  const std::string name(host);
  const std::string port = std::to_string(kTestnetSeedPort);
  // A failed lookup leaves no result list to free; the entry adds nothing and the caller's loop
  // goes on.
  if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &res) != 0) return;
  std::optional<SocketAddress> v4, v6;
  for (addrinfo* p = res; p; p = p->ai_next) {
    auto a = SocketAddress::from_sockaddr(p->ai_addr, p->ai_addrlen);
    if (!a) continue;
    if (!a->is_real_v6()) {
      if (!v4) v4 = a;
    } else if (!v6) {
      v6 = a;
    }
  }
  ::freeaddrinfo(res);
  for (const auto& a : {v4, v6})
    if (a && std::find(out.begin(), out.end(), *a) == out.end()) out.push_back(*a);
}

}  // namespace

std::vector<SocketAddress> resolve_seed_hosts(Network network, bool use_seeds) {
  std::vector<SocketAddress> out;
  if (!use_seeds || network != Network::testnet) return out;
  for (std::string_view host : kTestnetSeeds) resolve_one(host, out);
  return out;
}

}  // namespace solvenby::seeds
