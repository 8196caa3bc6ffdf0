// The TLS settings of a pinned Monero node: the public web-PKI roots built
// into the program (Debian's ca-certificates Mozilla set, taken at build
// time and held in memory; the operating system's store is not read), TLS
// 1.2 at least, and the node's SubjectPublicKeyInfo pins. A certificate
// must pass the ordinary check against those roots and show a pinned key;
// a pin never replaces the check. Immutable once built; shared by every
// request to the node from any thread.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "http/http_client.h"

namespace solvenby::xmr::transport {

struct TlsSettings {
  std::vector<http::SpkiPin> pins;             // at least one, in the node list's order
  std::shared_ptr<const std::string> roots_pem;  // the only roots
};

// The built-in roots: PEM certificates, one bundle for the program.
std::shared_ptr<const std::string> builtin_roots();
// The number of certificates in a PEM bundle.
std::size_t count_certificates(const std::string& pem);

struct NoPins {};
struct TlsFailure {
  std::string text;
};
using TlsOutcome = std::variant<std::shared_ptr<const TlsSettings>, TlsFailure, NoPins>;

// The settings for `pins` over `roots` (the built-in roots when null). An
// empty pin list is the no-pins outcome; roots holding no certificate are
// the failure outcome.
TlsOutcome tls_config(const std::vector<http::SpkiPin>& pins,
                      std::shared_ptr<const std::string> roots = nullptr);

}  // namespace solvenby::xmr::transport
