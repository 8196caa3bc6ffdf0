// SocketAddress: an IP address with its port and, for IPv6, the flow
// information and scope id; ordered as a whole (family, address bytes, port,
// flow information, scope id). The socket address of every peer connection,
// a node's or a light client's. A plain value.
#pragma once

#include <sys/socket.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ip_address.h"

namespace solvenby {

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;
  std::uint32_t flow_info = 0;  // IPv6 only
  std::uint32_t scope_id = 0;   // IPv6 only

  static SocketAddress v4(IpAddress ip, std::uint16_t port) { return {ip, port, 0, 0}; }
  // An IPv6 address that is not IPv4-mapped.
  bool is_real_v6() const { return !ip.is_v4() && !ip.is_v4_mapped(); }
  // "a.b.c.d:port" or "[v6]:port".
  std::string to_string() const;
  // The forms to_string makes; none for anything else.
  static std::optional<SocketAddress> parse(std::string_view text);
  static std::optional<SocketAddress> from_sockaddr(const sockaddr* sa, socklen_t len);
  // Fills `out` and returns the length to pass to the socket call.
  socklen_t to_sockaddr(sockaddr_storage& out) const;

  auto operator<=>(const SocketAddress&) const = default;
  bool operator==(const SocketAddress&) const = default;
};

}  // namespace solvenby
