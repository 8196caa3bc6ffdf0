// The outside services of the app core's tests on one local HTTPS server
// (http/testing's test_server.py with a certificate from a test CA made by
// the openssl program): every price service and the built-in pool's
// statistics point at it, and the CA file is the services' only root. The
// test PKI is made once per test program. Tests script the server's
// answers by path and read back the requests it saw.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_core/context/outside_services.h"
#include "app_core/testing/core_fixture.h"
#include "common/testing/outside_program.h"
#include "http/testing/loopback_https.h"

namespace solvenby::app_core_testing {

inline bool https_tools_available() {
  return http_testing::run_quietly("command -v openssl") &&
         http_testing::run_quietly("command -v python3");
}

// Made at the first call, removed when the program exits.
inline const http_testing::TestPki& test_pki() {
  static const http_testing::TestPki pki;
  return pki;
}

class HttpsServices {
 public:
  HttpsServices()
      : server(http_testing::TestServer::Tls{test_pki().cert("a"), test_pki().key("a")}) {}

  bool ok() const { return test_pki().ok() && server.ok(); }
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "") const { return server.url(path); }

  // loopback_services() with the price services and the built-in pool's
  // statistics on this server, and its CA as the only root.
  OutsideServices services() const {
    OutsideServices s = loopback_services();
    s.prices.spot = {"spot service", url()};
    s.prices.ticker = {"ticker service", url()};
    s.prices.last_price = {"last-price service", url()};
    s.prices.array_ticker = {"array-ticker service", url()};
    s.prices.order_book = {"order-book service", url()};
    s.official_pool.stats_url = url("/official");
    s.ca_file = test_pki().ca("a");
    return s;
  }

  mutable http_testing::TestServer server;
};

// For a fixture's SetUp: skips (or fails under CI) without openssl or
// python3, and fails when the PKI or the server could not be made.
#define SOLVENBY_REQUIRE_HTTPS_SERVICES(https)                                          \
  do {                                                                                  \
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(::solvenby::app_core_testing::https_tools_available(), \
                                     "openssl or python3 is not installed");            \
    ASSERT_TRUE((https).ok()) << "the local HTTPS server couldn't be started";          \
  } while (0)

}  // namespace solvenby::app_core_testing
