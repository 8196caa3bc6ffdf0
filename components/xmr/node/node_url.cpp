/*
 * Turns the text a user typed for a node address into a normalised URL, or into the reason it is
 * refused. check_node_url runs its checks in a fixed order and returns the first failure, so later
 * steps may rely on earlier ones: the scheme search needs the ASCII check done, and the local-host
 * rule needs a host that has passed the character check. own_node_from_url runs the same checks
 * first and reduces a refusal to its sentence. Nothing here contacts the node to judge the
 * address.
 */
#include "xmr/node/node_url.h"

#include <fmt/format.h>

#include "common/local_host.h"
#include "common/unicode_props.h"
#include "common/utf8.h"

namespace solvenby::xmr::node {
namespace {

NodeUrlError invalid(std::string detail) { return {NodeUrlError::Kind::Invalid, std::move(detail)}; }
NodeUrlError of(NodeUrlError::Kind k) { return {k, {}}; }

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ':' is let through for IPv6 hosts such as ::1. An unbracketed host is cut at its first ':', so
// it can't contain one by the time it gets here.
bool host_chars_ok(std::string_view host) {
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

bool port_ok(std::string_view port) {
  // The length limit also keeps the sum from overflowing: five digits reach 99999 at most. Leading
  // zeros count towards it, so "00080" passes as 80 and "000080" is refused.
  if (port.empty() || port.size() > 5) return false;
  std::uint32_t v = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v >= 1 && v <= 65535;
}

}  // namespace

std::string NodeUrlError::message() const {
  switch (kind) {
    case Kind::Empty: return "the node address is empty";
    case Kind::TooLong: return fmt::format("the node address is too long (at most {} characters)", kMaxNodeUrl);
    case Kind::NotHttp: return "the node address must start with http:// or https://";
    case Kind::HasUserInfo: return "the node address must not hold a user name or password";
    case Kind::PlainHttpNotLocal:
      return "plain http:// is only for a node on this computer; use https:// for one elsewhere";
    case Kind::Invalid: return fmt::format("the node address isn't valid ({})", detail);
  }
  return {};
}

Result<std::string, NodeUrlError> check_node_url(std::string_view text) {
  const std::string_view url = unicode::trim_white_space(text);
  if (url.empty()) return std::unexpected(of(NodeUrlError::Kind::Empty));
  if (url.size() > kMaxNodeUrl) return std::unexpected(of(NodeUrlError::Kind::TooLong));
  // Remembered rather than returned at once, so that a space or control character later in the
  // text is the reason given. U+0085 is itself a control character and is reported as one.
  bool non_ascii = false;
  for (std::size_t pos = 0; pos < url.size();) {
    const utf8::Step s = utf8::step(url, pos);
    if (s.ok && (is_control(s.c) || unicode::is_white_space(s.c)))
      return std::unexpected(invalid("spaces or control characters"));
    if (!s.ok || s.c > 127) non_ascii = true;
    pos += s.size;
  }
  if (non_ascii) return std::unexpected(invalid("characters other than plain ASCII"));
  const std::string lower = lower_ascii(url);
  const bool plain = lower.starts_with("http://");
  if (!plain && !lower.starts_with("https://")) return std::unexpected(of(NodeUrlError::Kind::NotHttp));
  // The scheme was matched above, so the first "://" is its own, even if the path holds another.
  const std::string_view rest = url.substr(url.find("://") + 3);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) return std::unexpected(of(NodeUrlError::Kind::HasUserInfo));
  if (authority.find_first_of("?#") != std::string_view::npos || path.find_first_of("?#") != std::string_view::npos)
    return std::unexpected(invalid("a query or fragment"));
  std::string_view host, port;
  bool has_port = false;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    // close is 1 for "[]", an empty host.
    if (close == std::string_view::npos || close == 1) return std::unexpected(invalid("the host"));
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::unexpected(invalid("the port"));
      has_port = true;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::unexpected(invalid("the host"));
  }
  if (!host_chars_ok(host)) return std::unexpected(invalid("the host"));
  if (has_port && !port_ok(port)) return std::unexpected(invalid("the port"));
  if (plain && !is_local_host(host)) return std::unexpected(of(NodeUrlError::Kind::PlainHttpNotLocal));
  std::string out(url);
  while (out.ends_with('/')) out.pop_back();
  return out;
}

Result<std::shared_ptr<MoneroDaemonNode>, std::string> own_node_from_url(std::string_view text,
                                                                         const xmr_tx::Hash32& genesis) {
  auto url = check_node_url(text);
  if (!url) return std::unexpected(url.error().message());
  return std::make_shared<MoneroDaemonNode>("your own node", true, transport::make(*url), genesis);
}

}  // namespace solvenby::xmr::node
