// The daemon transport: one request of the Monero wallet to one Monero
// daemon over HTTP or HTTPS, blocking on the calling thread, exactly one
// attempt, the answer's bytes or a DaemonTransportError.
//
// Each request is a POST of the body to the base address, "/" and the route
// (leading "/" removed) with one Content-Type: application/octet-stream for
// a route ending in ".bin", application/json otherwise. Its overall limit is
// 20 seconds, no redirect is followed, the answer is read to at most its
// limit + 1 bytes: 16 MiB, 64 MiB for routes containing
// "get_output_distribution", or the caller's smaller limit. Plain http goes
// only to this computer (the http client's local-host rule); a pinned node
// is https only, checked against the built-in roots and its pins.
//
// A NodeTransport is its settings and a shared handle of the HTTP client;
// copies are cheap and share the client. It has no state of its own, takes
// no lock, and may be used from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "http/http_client.h"
#include "monero_daemon_rpc/daemon_error.h"
#include "monero_daemon_rpc/transport/tls_config.h"

namespace solvenby::xmr::transport {

inline constexpr std::size_t kDefaultLimit = 16'777'216;
inline constexpr std::size_t kDistributionLimit = 67'108'864;
inline constexpr std::chrono::milliseconds kRequestTimeout{20'000};

class NodeTransport {
 public:
  const std::string& base() const { return base_; }
  bool pinned() const { return tls_ != nullptr; }

  // For tests: the same transport with another overall limit per request
  // (a slow daemon in a test need not hold it for 20 seconds).
  NodeTransport with_timeout(std::chrono::milliseconds t) const {
    NodeTransport c = *this;
    c.timeout_ = t;
    return c;
  }

 private:
  friend NodeTransport make(std::string_view, std::shared_ptr<const http::HttpClient>);
  friend Result<NodeTransport, std::string> make_pinned(std::string_view,
                                                        const std::vector<http::SpkiPin>&,
                                                        std::shared_ptr<const std::string>,
                                                        std::shared_ptr<const http::HttpClient>);
  friend Result<Bytes, monero_daemon_rpc::DaemonTransportError> post(const NodeTransport&,
                                                                     std::string_view, ByteView,
                                                                     std::optional<std::size_t>);

  std::string base_;  // the node address without its trailing "/"
  std::shared_ptr<const http::HttpClient> client_;
  std::shared_ptr<const TlsSettings> tls_;  // pinned nodes only
  std::chrono::milliseconds timeout_ = kRequestTimeout;
};

// The transport of a node reached without pins. `client` may be given to
// share one (tests hand one with their own CA); else one over the system
// roots is made.
NodeTransport make(std::string_view address, std::shared_ptr<const http::HttpClient> client = nullptr);

// The transport of a pinned node: "a pinned node is reached over HTTPS
// only" unless the address begins with "https://" exactly; the TLS setup's
// failures as texts ("a pinned node needs at least one pin", "the TLS setup
// failed (...)"). `roots` replaces the built-in roots (tests).
Result<NodeTransport, std::string> make_pinned(
    std::string_view address, const std::vector<http::SpkiPin>& pins,
    std::shared_ptr<const std::string> roots = nullptr,
    std::shared_ptr<const http::HttpClient> client = nullptr);

// The answer limit of a request: the route's default, or the caller's
// limit when smaller.
std::size_t answer_limit(std::string_view route, std::optional<std::size_t> limit);
// The content type of a route, and the URL of a route at a base address.
std::string_view content_type(std::string_view route);
std::string url_of(std::string_view base, std::string_view route);

// One request. Failures: Interface "unreachable: ..." (no answer, or a
// status of 400 or more), "HTTP <status>" (another status than 200 below
// 400), "couldn't read the answer" (the body broke off); InvalidNode "the
// node's answer was too long".
Result<Bytes, monero_daemon_rpc::DaemonTransportError> post(const NodeTransport& t,
                                                            std::string_view route, ByteView body,
                                                            std::optional<std::size_t> limit);

}  // namespace solvenby::xmr::transport
