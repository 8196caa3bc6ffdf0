// The test network's seed list resolved to socket addresses.
//
// Thread-safety: none needed (no state); resolve_seed_hosts may block in the
// system's name lookup.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ip_address.h"
#include "common/name_lookup.h"
#include "consensus/base/network_params.h"

namespace solvenby {

struct SeedHost {
  std::string_view host;
  std::uint16_t port = 0;
};

namespace seeds {
inline constexpr std::uint16_t kTestnetSeedPort = 29333;
// The built-in seeds of `net`: literal addresses and names on the test
// network's port, none anywhere so far (the test network has no published
// seed node yet); never any on the other networks, so no node dials
// another network's port.
std::span<const SeedHost> seed_list(Network net);
// The seeds of `net` that are IPv4 addresses, as "a.b.c.d:port" in list
// order: the seed peers a user is shown (the names are left out).
std::vector<std::string> seed_peer_texts(Network net);
// With `use_seeds`: per seed in order, its first IPv4 address (an
// IPv4-mapped one counts) and its first IPv6 address, each once in the
// answer; seeds that do not resolve are skipped. Empty without `use_seeds`
// and on networks without seeds.
std::vector<SeedEndpoint> resolve_seed_hosts(bool use_seeds, Network net,
                                             const SeedResolver& resolver = system_seed_resolver());
// The same over an explicit list.
std::vector<SeedEndpoint> resolve_hosts(std::span<const SeedHost> hosts,
                                        const SeedResolver& resolver);
}  // namespace seeds

}  // namespace solvenby
