/*
 * Builds the TLS settings of a pinned node from its pins and a root bundle, using the compiled-in
 * bundle when none is given.
 */
#include "monero_daemon_rpc/transport/tls_config.h"

#include "monero_daemon_rpc/transport/builtin_roots.h"

namespace solvenby::xmr::transport {

std::shared_ptr<const std::string> builtin_roots() {
  // Initialised once even if threads race here; later callers share the same string instead of
  // copying the bundle.
  static const std::shared_ptr<const std::string> roots =
      std::make_shared<const std::string>(kBuiltinRootsPem);
  return roots;
}

std::size_t count_certificates(const std::string& pem) {
  std::size_t n = 0;
  for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++n;
  }
  return n;
}

TlsOutcome tls_config(const std::vector<http::SpkiPin>& pins,
                      std::shared_ptr<const std::string> roots) {
  if (!roots) roots = builtin_roots();
  // Checked before the pins, so unusable roots are reported even when the pin list is empty too.
  if (count_certificates(*roots) == 0) return TlsFailure{"no root certificates"};
  if (pins.empty()) return NoPins{};
  return std::make_shared<const TlsSettings>(TlsSettings{pins, std::move(roots)});
}

}  // namespace solvenby::xmr::transport
