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
#include "consensus/base/network_params.h"

namespace solvenby {

// A socket address as the seed list gives it. Equal when family, address and
// port agree and, for IPv6, flow information and scope too.
struct SeedEndpoint {
  IpAddress ip;
  std::uint16_t port = 0;
  std::uint32_t flow_info = 0;  // IPv6 only
  std::uint32_t scope_id = 0;   // IPv6 only
  bool operator==(const SeedEndpoint& o) const;
};

// Name lookup: the addresses of `host` (a literal address gives itself), in
// the system's order; none when the lookup fails.
class SeedResolver {
 public:
  virtual ~SeedResolver() = default;
  virtual std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                           std::uint16_t port) const = 0;
};

// getaddrinfo(3) for stream sockets.
const SeedResolver& system_seed_resolver();

struct SeedHost {
  std::string_view host;
  std::uint16_t port = 0;
};

namespace seeds {
inline constexpr std::uint16_t kTestnetSeedPort = 29333;
// The built-in seeds of `net`: two addresses and two names on the test
// network; none elsewhere, so no node dials another network's port.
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
