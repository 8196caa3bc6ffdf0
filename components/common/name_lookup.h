// Name lookup for stream sockets: the addresses a host name (or a literal
// address) stands for, behind an interface so tests hand their own table.
//
// Thread-safety: none needed (no state); the system's lookup may block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ip_address.h"

namespace solvenby {

// A socket address as a lookup gives it. Equal when family, address and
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

}  // namespace solvenby
