/*
 * Reads node addresses as users type them and reduces a list of them to distinct socket addresses.
 * Each text is tried as a literal first; the resolver is asked only when that fails and the text
 * still splits into a host name and port.
 */
#include "common/node_address.h"

#include <algorithm>
#include <charconv>

namespace solvenby {

namespace {

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // std::from_chars accepts no plus sign, so one is dropped here; "++80" still fails at the
  // second.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing has to reach the end of the text, so "80x" is refused. The value is wider than a port,
  // so 65536 is caught here rather than wrapping to 0.
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool is_host_name(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_host_char)) return false;
  const auto edge = [](char c) { return c == '-' || c == '.'; };
  return !edge(text.front()) && !edge(text.back());
}

std::optional<HostPort> parse_host_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  // A bare "::1:80" splits into "::1" and "80" and fails here, since a colon is no host character.
  if (!is_host_name(host)) return std::nullopt;
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return HostPort{std::string(host), *port};
}

std::optional<SocketAddress> literal_node_address(std::string_view text) {
  if (auto literal = SocketAddress::parse(text)) {
    if (literal->port == 0) return std::nullopt;
    return literal;
  }
  // A port written with a plus sign.
  const auto parts = parse_host_port(text);
  if (!parts) return std::nullopt;
  return SocketAddress::parse(parts->host + ":" + std::to_string(parts->port));
}

ResolvedNodes resolve_unique_addrs(const std::vector<std::string>& texts,
                                   const SeedResolver& resolver) {
  ResolvedNodes out;
  for (const std::string& text : texts) {
    std::optional<SocketAddress> address = literal_node_address(text);
    if (!address) {
      if (const auto parts = parse_host_port(text)) {
        const auto found = resolver.resolve(parts->host, parts->port);
        if (found && !found->empty()) {
          const SeedEndpoint& e = found->front();
          address = SocketAddress{e.ip, e.port, e.flow_info, e.scope_id};
        }
      }
    }
    if (!address) {
      out.unresolved.push_back(text);
      continue;
    }
    // Repeats are found by address, not by text: a second name for a kept address goes into
    // neither list.
    const bool repeat = std::any_of(out.resolved.begin(), out.resolved.end(),
                                    [&](const auto& named) { return named.second == *address; });
    if (!repeat) out.resolved.emplace_back(text, *address);
  }
  return out;
}

}  // namespace solvenby
