// NodeEndpoint: the socket address of a node the light client talks to, an
// IP address with its port and, for IPv6, the flow information and scope id.
// Two endpoints are equal when all of these are; they order by family, then
// address bytes, port, flow information and scope id. A plain value.
#pragma once

#include <sys/socket.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ip_address.h"

namespace solvenby {

struct NodeEndpoint {
  IpAddress ip;
  std::uint16_t port = 0;
  std::uint32_t flow_info = 0;  // IPv6 only
  std::uint32_t scope_id = 0;   // IPv6 only

  static NodeEndpoint v4(IpAddress ip, std::uint16_t port) { return {ip, port, 0, 0}; }
  // "a.b.c.d:port" or "[v6]:port": how every message names the node.
  std::string to_string() const;
  // The two forms to_string makes; none for anything else.
  static std::optional<NodeEndpoint> parse(std::string_view text);
  static std::optional<NodeEndpoint> from_sockaddr(const sockaddr* sa, socklen_t len);
  // Fills `out` and returns the length to pass to the socket call.
  socklen_t to_sockaddr(sockaddr_storage& out) const;

  auto operator<=>(const NodeEndpoint&) const = default;
  bool operator==(const NodeEndpoint&) const = default;
};

}  // namespace solvenby
