// A node's address as a user writes it, and a list of them turned into
// socket addresses: the one rule for the saved nodes, whoever dials them
// (the connection settings' check, the start-up's node threads, a
// try-again).
//
// Thread-safety: none needed (no state); resolve_unique_addrs may block in
// the resolver's lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/name_lookup.h"
#include "common/socket_address.h"

namespace solvenby {

// A host name: ASCII letters, digits, hyphens and dots, not empty, neither
// beginning nor ending with a hyphen or a dot. An IPv4 address in dotted
// form is one too; an IPv6 address is not.
bool is_host_name(std::string_view text);

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const HostPort&) const = default;
};

// "host:port" split at the last colon: a host name (is_host_name) and a
// port of decimal digits, at most one plus sign before them, from 1 to
// 65535. None for anything else, a bracketed or bare IPv6 address included.
std::optional<HostPort> parse_host_port(std::string_view text);

// A node text as an address without a lookup: a socket address
// (SocketAddress::parse) whose port is not 0, or a host:port text whose
// host is an IPv4 address.
std::optional<SocketAddress> literal_node_address(std::string_view text);

struct ResolvedNodes {
  // In the given order, each text with the first address it stands for; a
  // text whose address equals an earlier entry's is left out.
  std::vector<std::pair<std::string, SocketAddress>> resolved;
  std::vector<std::string> unresolved;  // the texts that gave no address
  bool operator==(const ResolvedNodes&) const = default;
};

// Each text as literal_node_address, else as parse_host_port looked up by
// `resolver` (its first address); a text of neither form, or whose lookup
// fails or gives nothing, is unresolved without asking.
ResolvedNodes resolve_unique_addrs(const std::vector<std::string>& texts,
                                   const SeedResolver& resolver);

}  // namespace solvenby
