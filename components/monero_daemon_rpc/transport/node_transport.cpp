/*
 * Turns a route and a body into one POST through the HTTP client and sorts the outcome into the
 * answer's bytes or a DaemonTransportError. make and make_pinned fix the address, client and TLS
 * settings once; post only reads them. The route decides the size limit and content type, and the
 * presence of TLS settings decides whether plain http is ruled out or left to this computer.
 */
#include "monero_daemon_rpc/transport/node_transport.h"

#include <algorithm>

namespace solvenby::xmr::transport {

using monero_daemon_rpc::DaemonTransportError;

namespace {

std::string strip_trailing_slashes(std::string_view a) {
  while (!a.empty() && a.back() == '/') a.remove_suffix(1);
  return std::string(a);
}

// The address without any user part, for texts.
std::string shown_address(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t host_at = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t path_at = url.find('/', host_at);
  const std::size_t at = url.substr(0, path_at).rfind('@');
  if (at == std::string_view::npos || at < host_at) return std::string(url);
  return std::string(url.substr(0, host_at)) + std::string(url.substr(at + 1));
}

DaemonTransportError status_error(long status, std::string_view url) {
  // From 400 up the text begins with "unreachable", like a node that gave no answer; 204 or 301
  // give just the number, without the address.
  if (status >= 400) {
    return DaemonTransportError::interface("unreachable: " + shown_address(url) +
                                           ": HTTP status " + std::to_string(status));
  }
  return DaemonTransportError::interface("HTTP " + std::to_string(status));
}

}  // namespace

NodeTransport make(std::string_view address, std::shared_ptr<const http::HttpClient> client) {
  NodeTransport t;
  t.base_ = strip_trailing_slashes(address);
  t.client_ = client ? std::move(client) : std::make_shared<const http::HttpClient>();
  return t;
}

Result<NodeTransport, std::string> make_pinned(std::string_view address,
                                               const std::vector<http::SpkiPin>& pins,
                                               std::shared_ptr<const std::string> roots,
                                               std::shared_ptr<const http::HttpClient> client) {
  // Tested before the pins, so an http address with an empty pin list reports the address.
  if (!address.starts_with("https://")) return fail(std::string("a pinned node is reached over HTTPS only"));
  TlsOutcome tls = tls_config(pins, std::move(roots));
  if (std::holds_alternative<NoPins>(tls)) return fail(std::string("a pinned node needs at least one pin"));
  if (const auto* f = std::get_if<TlsFailure>(&tls)) {
    return fail("the TLS setup failed (" + f->text + ")");
  }
  NodeTransport t = make(address, std::move(client));
  // The two other outcomes have returned above, so this get can't throw. Setting tls_ is what
  // makes the node pinned for post.
  t.tls_ = std::get<std::shared_ptr<const TlsSettings>>(tls);
  return t;
}

std::size_t answer_limit(std::string_view route, std::optional<std::size_t> limit) {
  const std::size_t def = route.find("get_output_distribution") != std::string_view::npos
                              ? kDistributionLimit
                              : kDefaultLimit;
  // A caller can lower the limit but not raise it: for get_blocks.bin, 1000 stays 1000 and
  // 104857600 becomes 16777216.
  return limit ? std::min(*limit, def) : def;
}

std::string_view content_type(std::string_view route) {
  return route.ends_with(".bin") ? "application/octet-stream" : "application/json";
}

std::string url_of(std::string_view base, std::string_view route) {
  while (!route.empty() && route.front() == '/') route.remove_prefix(1);
  std::string url(base);
  url += '/';
  url += route;
  return url;
}

Result<Bytes, DaemonTransportError> post(const NodeTransport& t, std::string_view route,
                                         ByteView body, std::optional<std::size_t> limit) {
  const std::size_t max = answer_limit(route, limit);
  const std::string url = url_of(t.base_, route);
  http::RequestOptions o;
  o.timeout = t.timeout_;
  o.max_body = max;
  if (t.tls_) {
    o.plain_http = http::PlainHttp::never;
    o.pins = t.tls_->pins;
    o.roots_pem = t.tls_->roots_pem;
  } else {
    o.plain_http = http::PlainHttp::local_host;
  }
  auto r = t.client_->post(url, body, content_type(route), o);
  if (!r) {
    const http::HttpError& e = r.error();
    // A failure after the head arrived is judged by its status first.
    if (e.status != 0 && e.status != 200) return fail(status_error(e.status, url));
    if (e.kind == http::HttpError::Kind::too_large) {
      return fail(DaemonTransportError::invalid_node("the node's answer was too long"));
    }
    // Status 200 means the head had arrived, so the body broke off. The same time-out with status
    // 0 falls through to "unreachable".
    if (e.status == 200 &&
        (e.kind == http::HttpError::Kind::cut_off || e.kind == http::HttpError::Kind::time_out)) {
      return fail(DaemonTransportError::interface("couldn't read the answer"));
    }
    return fail(DaemonTransportError::interface("unreachable: " + e.message()));
  }
  if (r->status != 200) return fail(status_error(r->status, url));
  // The move avoids copying a body that may be as large as 64 MiB.
  return std::move(r->body);
}

}  // namespace solvenby::xmr::transport
