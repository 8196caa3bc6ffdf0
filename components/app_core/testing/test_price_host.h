// A price host for the test programs (the page's test bridge and the
// program's automation build): with SOLVENBY_TEST_PRICE_HOST (an HTTPS
// base, such as a local test server answering the services' request paths)
// and SOLVENBY_TEST_PRICE_CA (the PEM file of its CA) both set, every price
// service is that host, so the price thread prices the coins from whatever
// the test has it answer. The installed program never reads them.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "app_core/context/outside_services.h"

namespace solvenby::app_core_testing {

struct TestPriceHost {
  std::string host;
  std::string ca_file;
};

inline std::optional<TestPriceHost> test_price_host() {
  const char* host = std::getenv("SOLVENBY_TEST_PRICE_HOST");
  const char* ca = std::getenv("SOLVENBY_TEST_PRICE_CA");
  if (!host || !ca) return std::nullopt;
  return TestPriceHost{host, ca};
}

// Every price service of `services` at the test host, trusting its CA.
inline void use_test_price_host(OutsideServices& services, const TestPriceHost& prices) {
  for (PriceService* s : {&services.prices.spot, &services.prices.ticker, &services.prices.last_price,
                          &services.prices.array_ticker, &services.prices.order_book})
    s->base_url = prices.host;
  services.ca_file = prices.ca_file;
}

}  // namespace solvenby::app_core_testing
