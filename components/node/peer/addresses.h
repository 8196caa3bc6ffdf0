// Addresses of peer connections and the keys the node files them under.
//
// SocketAddress (common/socket_address.h) names a connection. PeerIp and ConnectionGroup are
// admission's keys: an IPv4 (or IPv4-mapped) address counts as its 4 bytes
// and groups by /16; any other IPv6 address counts as its /64 and groups by
// /48. PeerKey is the key of bans and serving budgets: an inbound peer's
// PeerIp (so a whole IPv6 /64 shares one key), or an outbound peer's whole
// socket address; the two kinds never compare equal. Plain values.
#pragma once

#include <sys/socket.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/ip_address.h"
#include "common/socket_address.h"

namespace solvenby {

enum class AddressTag : std::uint8_t { v4 = 0, v6 = 1 };

struct PeerIp {
  AddressTag tag = AddressTag::v4;
  std::array<std::uint8_t, 16> bytes{};
  static PeerIp of(const IpAddress& ip);
  auto operator<=>(const PeerIp&) const = default;
  bool operator==(const PeerIp&) const = default;
};

struct ConnectionGroup {
  AddressTag tag = AddressTag::v4;
  std::array<std::uint8_t, 16> bytes{};
  static ConnectionGroup of(const IpAddress& ip);
  // What the eviction hash takes: 4 bytes for IPv4, 16 for IPv6.
  ByteView hash_input() const { return ByteView(bytes.data(), tag == AddressTag::v4 ? 4 : 16); }
  auto operator<=>(const ConnectionGroup&) const = default;
  bool operator==(const ConnectionGroup&) const = default;
};

enum class Direction : std::uint8_t { Inbound, Outbound };

struct PeerKey {
  Direction direction = Direction::Inbound;
  PeerIp ip;             // inbound keys
  SocketAddress socket;  // outbound keys

  static PeerKey inbound(const IpAddress& ip) { return {Direction::Inbound, PeerIp::of(ip), {}}; }
  static PeerKey outbound(const SocketAddress& a) { return {Direction::Outbound, {}, a}; }
  static PeerKey of(const SocketAddress& a, Direction d) {
    return d == Direction::Inbound ? inbound(a.ip) : outbound(a);
  }
  auto operator<=>(const PeerKey&) const = default;
  bool operator==(const PeerKey&) const = default;
};

}  // namespace solvenby
