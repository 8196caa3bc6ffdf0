/*
 * Turns a host and port into endpoints through getaddrinfo, in the order it lists them, skipping
 * families other than IPv4 and IPv6. A failed lookup gives nullopt, but one that lists no usable
 * address gives an empty vector, so a caller has to test for both.
 */
#include "common/name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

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
    // With no socket type set, getaddrinfo would list the same address once for each type.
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

}  // namespace

const SeedResolver& system_seed_resolver() {
  static const SystemSeedResolver resolver;
  return resolver;
}

}  // namespace solvenby
