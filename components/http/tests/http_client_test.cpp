// What the HTTP client refuses before anything is sent. Every address here
// names a host that no look-up finds (.invalid) or a port nothing listens
// on, so a request that wrongly went out would end as a connection error,
// not as the refusal each case expects.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace solvenby::http {
namespace {

using namespace std::chrono_literals;
using Kind = HttpError::Kind;

struct RefusedCase {
  std::string url;
  PlainHttp policy;
};

TEST(HttpClientRefusals, AddressesOutsideTheSchemeRuleAreRefused) {
  const RefusedCase cases[] = {
      // Plain http by default, and to other computers under the local rule.
      {"http://127.0.0.1:9/", PlainHttp::never},
      {"http://localhost:9/", PlainHttp::never},
      {"http://node.example.invalid/", PlainHttp::local_host},
      {"http://127.0.0.1.example.invalid/", PlainHttp::local_host},
      {"http://localhost.example.invalid/", PlainHttp::local_host},
      {"http://127.0.0.1@node.example.invalid/", PlainHttp::local_host},
      {"http://localhost:80@node.example.invalid/", PlainHttp::local_host},
      {"http://node.example.invalid#@127.0.0.1/", PlainHttp::local_host},
      {"http://node.example.invalid?@127.0.0.1/", PlainHttp::local_host},
      {"http://node.example.invalid/127.0.0.1", PlainHttp::local_host},
      {"http://[::2]:9/", PlainHttp::local_host},
      // Schemes other than the two, whatever the policy.
      {"ftp://127.0.0.1:9/", PlainHttp::always},
      {"file:///etc/passwd", PlainHttp::always},
      {"gopher://127.0.0.1:9/", PlainHttp::always},
      {"ws://127.0.0.1:9/", PlainHttp::always},
      {"httpx://127.0.0.1:9/", PlainHttp::always},
      // Not an address.
      {"", PlainHttp::always},
      {"127.0.0.1:9/", PlainHttp::always},
      {"//127.0.0.1:9/", PlainHttp::always},
      {"https://", PlainHttp::always},
      {"https://node.example.invalid/a b", PlainHttp::always},
      {"https://node.example.invalid/\r\nX-Injected: 1", PlainHttp::always},
      {"https://node.example.invalid/\ta", PlainHttp::always},
      {std::string("https://127.0.0.1:9/\0http://x", 29), PlainHttp::always},
  };
  const HttpClient client;
  for (const RefusedCase& c : cases) {
    RequestOptions o;
    o.timeout = 2s;
    o.plain_http = c.policy;
    for (const bool post : {false, true}) {
      const auto got = post ? client.post(c.url, ByteView{}, "application/json", o)
                            : client.get(c.url, o);
      ASSERT_FALSE(got.has_value()) << c.url;
      EXPECT_EQ(got.error().kind, Kind::refused_url) << c.url << ": " << got.error().message();
    }
  }
}

// The other side of the rule: these pass it and go out, to a loopback port
// where nothing listens, so they end as connection errors.
TEST(HttpClientRefusals, PlainHttpToThisComputerGoesOut) {
  const char* const allowed[] = {
      "http://127.0.0.1:9/",     "http://127.0.0.2:9/", "http://LOCALHOST:9/",
      "http://[::1]:9/",         "HTTP://localhost:9/", "http://user@127.0.0.1:9/",
      "http://2130706433:9/",
  };
  const HttpClient client;
  for (const char* url : allowed) {
    RequestOptions o;
    o.timeout = 5s;
    o.plain_http = PlainHttp::local_host;
    const auto got = client.get(url, o);
    ASSERT_FALSE(got.has_value()) << url;
    EXPECT_EQ(got.error().kind, Kind::connect) << url << ": " << got.error().message();
  }
}

TEST(HttpClientRefusals, PinsAndRootsNeedHttps) {
  const HttpClient client;
  RequestOptions pinned;
  pinned.plain_http = PlainHttp::always;
  pinned.pins = {SpkiPin{}};
  RequestOptions rooted;
  rooted.plain_http = PlainHttp::always;
  rooted.roots_pem = std::make_shared<const std::string>("");
  for (const RequestOptions* o : {&pinned, &rooted}) {
    const auto got = client.get("http://127.0.0.1:9/", *o);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, Kind::refused_url) << got.error().message();
  }
}

TEST(HttpClientRefusals, RequestsThatCannotBeSentSafelyAreRefused) {
  const HttpClient client;
  RequestOptions no_time_out;
  no_time_out.timeout = 0ms;  // libcurl would wait for ever
  const auto waits = client.get("https://127.0.0.1:9/", no_time_out);
  ASSERT_FALSE(waits.has_value());
  EXPECT_EQ(waits.error().kind, Kind::refused_url);

  RequestOptions o;
  o.timeout = 2s;
  for (const char* type : {"application/json\r\nX-Injected: 1", "text/plain\n", "a\x7f"}) {
    const auto got = client.post("https://127.0.0.1:9/", ByteView{}, type, o);
    ASSERT_FALSE(got.has_value()) << type;
    EXPECT_EQ(got.error().kind, Kind::refused_url) << type;
  }
}

TEST(HttpClientRefusals, RefusalsNameNeitherTheAddressNorItsUserPart) {
  const HttpClient client;
  RequestOptions o;
  o.timeout = 2s;
  const auto got = client.get("http://user:hunter2@node.example.invalid/v3/SECRETKEY", o);
  ASSERT_FALSE(got.has_value());
  const std::string message = got.error().message();
  EXPECT_FALSE(message.empty());
  for (const char* secret : {"hunter2", "SECRETKEY", "node.example"}) {
    EXPECT_EQ(message.find(secret), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace solvenby::http
