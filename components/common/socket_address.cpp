/*
 * Converts a socket address to and from text and the socket API's structures, holding ports in
 * host order and address bytes in network order. In text the brackets alone decide the family, and
 * inet_pton then judges the address itself. The two sockaddr conversions mirror each other, so
 * IPv6 flow information and scope id survive that round trip, but text carries neither.
 */
#include "common/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace solvenby {

std::string SocketAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ip.is_v4()) {
    ::inet_ntop(AF_INET, ip.bytes.data(), buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(port);
  }
  ::inet_ntop(AF_INET6, ip.bytes.data(), buf, sizeof buf);
  return "[" + std::string(buf) + "]:" + std::to_string(port);
}

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
  std::string host;
  std::string_view port_text;
  bool v6 = false;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // For "[::1]:80", close is 4, so the host is the 3 characters from index 1 and the port text
    // starts at index 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    v6 = true;
  } else {
    // Splitting at the last colon turns "::1:80" into host "::1" and port "80"; the IPv4 parser
    // below then refuses the host, so IPv6 needs brackets.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
  }
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // 65536 fails as out of range for 16 bits, and "80x" fails because parsing stops before the end.
  // Port 0 is accepted.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty()) {
    return std::nullopt;
  }
  SocketAddress out;
  out.port = port;
  if (v6) {
    std::array<std::uint8_t, 16> b{};
    if (::inet_pton(AF_INET6, host.c_str(), b.data()) != 1) return std::nullopt;
    out.ip = IpAddress::v6(b);
  } else {
    if (::inet_pton(AF_INET, host.c_str(), out.ip.bytes.data()) != 1) return std::nullopt;
  }
  return out;
}

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr* sa, socklen_t len) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    // Copying into a local avoids reading the caller's bytes through a pointer of another type or
    // alignment.
    std::memcpy(&in, sa, sizeof in);
    SocketAddress out;
    std::memcpy(out.ip.bytes.data(), &in.sin_addr, 4);
    out.port = ntohs(in.sin_port);
    return out;
  }
  if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, sa, sizeof in6);
    std::array<std::uint8_t, 16> b{};
    std::memcpy(b.data(), &in6.sin6_addr, 16);
    SocketAddress out;
    out.ip = IpAddress::v6(b);
    out.port = ntohs(in6.sin6_port);
    out.flow_info = ntohl(in6.sin6_flowinfo);
    // Unlike the port and flow information, the scope id is kept in host order, so it is not
    // swapped in either direction.
    out.scope_id = in6.sin6_scope_id;
    return out;
  }
  return std::nullopt;
}

socklen_t SocketAddress::to_sockaddr(sockaddr_storage& out) const {
  // Clears the storage beyond the smaller structure copied in below, so no stale bytes remain.
  std::memset(&out, 0, sizeof out);
  if (ip.is_v4()) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr, ip.bytes.data(), 4);
    std::memcpy(&out, &in, sizeof in);
    return sizeof in;
  }
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  in6.sin6_flowinfo = htonl(flow_info);
  in6.sin6_scope_id = scope_id;
  std::memcpy(&in6.sin6_addr, ip.bytes.data(), 16);
  std::memcpy(&out, &in6, sizeof in6);
  return sizeof in6;
}

}  // namespace solvenby
