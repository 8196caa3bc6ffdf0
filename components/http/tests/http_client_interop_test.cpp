// The HTTP client against python's http.server over OpenSSL on loopback,
// with a test PKI made by the openssl program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/outside_program.h"
#include "http/http_client.h"
#include "http/testing/loopback_https.h"

namespace solvenby::http {
namespace {

using namespace std::chrono_literals;
using http_testing::TestPki;
using http_testing::TestServer;
using Kind = HttpError::Kind;

bool tools_available() {
  return http_testing::run_quietly("command -v openssl") && http_testing::run_quietly("command -v python3");
}

RequestOptions options(std::size_t max_body = 1 << 20,
                       std::chrono::milliseconds timeout = 10s) {
  RequestOptions o;
  o.max_body = max_body;
  o.timeout = timeout;
  return o;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One PKI for the whole program (the openssl runs are its slow part), and
// an https server with CA a's certificate.
class HttpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new TestPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(tools_available(), "openssl or python3 is not installed");
    ASSERT_TRUE(pki_->ok()) << "the test PKI couldn't be made";
    server_ = std::make_unique<TestServer>(TestServer::Tls{pki_->cert("a"), pki_->key("a")});
    ASSERT_TRUE(server_->ok()) << "the https test server didn't start";
  }

  static TestPki* pki_;
  std::unique_ptr<TestServer> server_;
  HttpClient client_{pki_ ? std::optional<std::string>(pki_->ca("a")) : std::nullopt};
};
TestPki* HttpsTest::pki_ = nullptr;

TEST_F(HttpsTest, GetAndPostRoundTrip) {
  const auto hello = client_.get(server_->url("/hello"), options());
  ASSERT_TRUE(hello.has_value()) << hello.error().message();
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(text(hello->body), "hello");
  EXPECT_EQ(hello->content_type, "text/plain");

  const std::string json = R"({"jsonrpc":"2.0","id":1,"method":"eth_chainId","params":[]})";
  const auto echoed = client_.post(server_->url("/echo"),
                                   ByteView(reinterpret_cast<const std::uint8_t*>(json.data()),
                                            json.size()),
                                   "application/json", options());
  ASSERT_TRUE(echoed.has_value()) << echoed.error().message();
  EXPECT_EQ(text(echoed->body), json);
  EXPECT_EQ(echoed->content_type, "application/json");

  // Every byte value, and a body large enough that libcurl would otherwise
  // ask for a 100-continue first.
  Bytes binary(3 << 20);
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
  const auto bin = client_.post(server_->url("/echo"), binary, "application/octet-stream",
                                options(binary.size()));
  ASSERT_TRUE(bin.has_value()) << bin.error().message();
  EXPECT_EQ(bin->body, binary);
  EXPECT_EQ(bin->content_type, "application/octet-stream");
  const auto seen = nlohmann::json::parse(server_->last());
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["headers"]["content-type"], "application/octet-stream");
  EXPECT_FALSE(seen["headers"].contains("expect")) << seen.dump();
  EXPECT_EQ(seen["body_length"], binary.size());

  const auto empty = client_.post(server_->url("/echo"), ByteView{}, "application/json", options());
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_TRUE(empty->body.empty());
  const auto seen_empty = nlohmann::json::parse(server_->last());
  EXPECT_EQ(seen_empty["method"], "POST");
  EXPECT_EQ(seen_empty["body_length"], 0);
}

TEST_F(HttpsTest, ExtraHeadersAreSentAndUnsafeOnesRefusedBeforeSending) {
  ASSERT_TRUE(server_->answer("/scripted?x=1", 201, R"({"ok":true})"));
  RequestOptions o = options();
  o.headers = {{"X-Solvenby-Token", "ab12"}, {"X-Empty", ""}};
  const auto got = client_.get(server_->url("/scripted?x=1"), o);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->status, 201);
  EXPECT_EQ(text(got->body), R"({"ok":true})");
  EXPECT_EQ(got->content_type, "application/json");
  const auto seen = nlohmann::json::parse(server_->last());
  EXPECT_EQ(seen["headers"]["x-solvenby-token"], "ab12");
  EXPECT_EQ(seen["headers"]["x-empty"], "");

  const int before = server_->count();
  const std::pair<std::string, std::string> refused[] = {
      {"X-Token", "a\r\nX-Injected: 1"}, {"X-Token", std::string("a\nb")},
      {"X Token", "a"},                   {"X-Token:", "a"},
      {"", "a"},                          {"X-Token", std::string("a\0b", 3)},
  };
  for (const auto& header : refused) {
    SCOPED_TRACE(header.first + "=" + header.second);
    RequestOptions bad = options();
    bad.headers = {header};
    const auto r = client_.get(server_->url("/hello"), bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::refused_url);
  }
  EXPECT_EQ(server_->count(), before);
  const auto log = nlohmann::json::parse(server_->log());
  ASSERT_EQ(log.size(), static_cast<std::size_t>(before));
  EXPECT_EQ(log.back()["path"], "/scripted?x=1");
}

TEST_F(HttpsTest, EveryStatusIsAnAnswerAndNoRedirectIsFollowed) {
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"/redirect", 301, "moved"},
      {"/status/302", 302, "status 302"},
      {"/status/204", 204, ""},
      {"/status/404", 404, "status 404"},
      {"/status/503", 503, "status 503"},
  };
  for (const Case& c : cases) {
    const int before = server_->count();
    const auto got = client_.get(server_->url(c.path), options());
    ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().message();
    EXPECT_EQ(got->status, c.status) << c.path;
    EXPECT_EQ(text(got->body), c.body) << c.path;
    EXPECT_EQ(server_->count(), before + 1) << c.path << ": one request, nothing followed";
  }
}

TEST_F(HttpsTest, BodyLimitIsExactForBothBodyForms) {
  struct Case {
    std::string path;
    std::size_t limit;
    bool passes;
  };
  const Case cases[] = {
      {"/bytes/1000", 1000, true},     {"/bytes/1001", 1000, false},
      {"/chunked/1000", 1000, true},   {"/chunked/1001", 1000, false},
      {"/bytes/0", 0, true},           {"/bytes/1", 0, false},
      {"/chunked/262144", 262144, true}, {"/chunked/262145", 262144, false},
      {"/chunked/5000000", 262144, false},
  };
  for (const Case& c : cases) {
    const auto got = client_.get(server_->url(c.path), options(c.limit));
    if (c.passes) {
      ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().message();
      EXPECT_EQ(got->body.size(), c.limit) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error().kind, Kind::too_large) << c.path << ": " << got.error().message();
      EXPECT_EQ(got.error().status, 200) << c.path;
    }
  }
}

// A server whose Content-Length lies: by default the body is what the
// head announced (the rest is never read); counting the bytes sent, the
// limit holds over what really came and a mismatch is an error.
TEST_F(HttpsTest, CountingTheBytesSentHoldsTheLimitUnderALyingContentLength) {
  struct Case {
    const char* what;
    std::string path;
    bool count_sent;
    std::optional<Kind> kind;  // none: taken
    std::size_t size;          // of a taken body
  };
  const Case cases[] = {
      {"framed by the head: the excess is not read", "/lying/10/5000", false, std::nullopt, 10},
      {"framed by the head: exactly the limit", "/lying/1000/1001", false, std::nullopt, 1000},
      {"counted: a small length, far more sent", "/lying/10/5000", true, Kind::too_large, 0},
      {"counted: the limit announced, one byte more sent", "/lying/1000/1001", true, Kind::too_large, 0},
      {"counted: more than announced, within the limit", "/lying/10/500", true, Kind::other, 0},
      {"counted: less than announced", "/lying/500/10", true, Kind::cut_off, 0},
      {"counted: a length above the limit, refused before the body", "/lying/1001/0", true, Kind::too_large, 0},
      {"counted: honest, exactly the limit", "/bytes/1000", true, std::nullopt, 1000},
      {"counted: honest, one byte over", "/bytes/1001", true, Kind::too_large, 0},
      {"counted: chunked, exactly the limit", "/chunked/1000", true, std::nullopt, 1000},
      {"counted: chunked, one byte over", "/chunked/1001", true, Kind::too_large, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RequestOptions o = options(1000);
    o.count_sent_bytes = c.count_sent;
    const auto got = client_.get(server_->url(c.path), o);
    if (!c.kind) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->body.size(), c.size);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, *c.kind) << got.error().message();
      EXPECT_EQ(got.error().status, 200);
    }
  }
  // The request asked the server to close, so an honest answer ends there.
  RequestOptions o = options(1000);
  o.count_sent_bytes = true;
  ASSERT_TRUE(client_.get(server_->url("/hello"), o).has_value());
  EXPECT_NE(server_->last().find("\"connection\": \"close\""), std::string::npos) << server_->last();
}

TEST_F(HttpsTest, StallsEndAtTheTimeOutAndABrokenBodyIsCutOff) {
  struct Case {
    std::string path;
    Kind kind;
    long status;  // of the head, when it had come
  };
  const Case cases[] = {
      {"/stall", Kind::time_out, 0},
      {"/stall-body", Kind::time_out, 200},
      {"/cut", Kind::cut_off, 200},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto got = client_.get(server_->url(c.path), options(1 << 20, 1s));
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().kind, c.kind) << c.path << ": " << got.error().message();
    EXPECT_EQ(got.error().status, c.status) << c.path;
    // Bounded by the time-out, not by the server's own 60-second stall.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.path;
  }
}

TEST_F(HttpsTest, UntrustedServersAreRefused) {
  // Server b's certificate comes from CA b, which these clients don't hold.
  TestServer other(TestServer::Tls{pki_->cert("b"), pki_->key("b")});
  ASSERT_TRUE(other.ok());
  const HttpClient system_roots;
  struct Case {
    std::string name;
    const HttpClient* client;
    std::string url;
  };
  const Case cases[] = {
      {"other CA", &client_, other.url("/hello")},
      {"system roots", &system_roots, server_->url("/hello")},
      // The certificate names 127.0.0.1 only.
      {"wrong host name", &client_, "https://localhost:" + server_->port() + "/hello"},
  };
  for (const Case& c : cases) {
    const auto got = c.client->get(c.url, options());
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().kind, Kind::tls) << c.name << ": " << got.error().message();
  }
  EXPECT_EQ(other.count(), 0);
}

TEST_F(HttpsTest, PinsAndARootsBundleDecideTogether) {
  const SpkiPin right = pki_->pin_a();
  SpkiPin wrong = right;
  wrong[31] ^= 1;
  const auto roots_a = std::make_shared<const std::string>(http_testing::read_text(pki_->ca("a")));
  const auto roots_b = std::make_shared<const std::string>(http_testing::read_text(pki_->ca("b")));
  const HttpClient system_roots;
  const HttpClient trusts_b(pki_->ca("b"));

  struct Case {
    std::string name;
    const HttpClient* client;
    std::vector<SpkiPin> pins;
    std::shared_ptr<const std::string> roots;
    bool passes;
  };
  const Case cases[] = {
      {"second pin matches", &client_, {wrong, right}, nullptr, true},
      {"first pin matches", &client_, {right, wrong}, nullptr, true},
      {"no pin matches", &client_, {wrong}, nullptr, false},
      // The bundle replaces the client's roots, whichever they are.
      {"bundle of the server's CA", &system_roots, {}, roots_a, true},
      {"bundle of the server's CA over another CA file", &trusts_b, {right}, roots_a, true},
      {"bundle of another CA", &client_, {right}, roots_b, false},
      // A matching pin never stands in for the certificate check.
      {"pin matches, CA unknown", &system_roots, {right}, nullptr, false},
  };
  for (const Case& c : cases) {
    RequestOptions o = options();
    o.pins = c.pins;
    o.roots_pem = c.roots;
    const auto got = c.client->get(server_->url("/hello"), o);
    if (c.passes) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
      EXPECT_EQ(text(got->body), "hello") << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().kind, Kind::tls) << c.name << ": " << got.error().message();
    }
  }
}

TEST_F(HttpsTest, ATls11OnlyServerIsRefused) {
  TestServer old(TestServer::Tls{pki_->cert("a"), pki_->key("a"), /*tls1_1_only=*/true});
  ASSERT_TRUE(old.ok());
  // Whether the server speaks TLS 1.1 is asked of openssl's own client as a
  // hint only: under the sanitizer run the probe's exit status is not
  // reliable, and the refusal below is checked either way.
  bool speaks_tls11 = false;
  for (int attempt = 0; attempt < 5 && !speaks_tls11; ++attempt) {
    speaks_tls11 = http_testing::run_quietly(
        "echo | openssl s_client -connect 127.0.0.1:" + old.port() +
        " -tls1_1 -cipher DEFAULT:@SECLEVEL=0 -CAfile " + pki_->ca("a") +
        " -verify_return_error");
  }
  if (!speaks_tls11) std::fprintf(stderr, "note: openssl's probe of the TLS 1.1 server failed\n");
  const auto got = client_.get(old.url("/hello"), options());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, Kind::tls) << got.error().message();
  EXPECT_EQ(old.count(), 0);
}

TEST_F(HttpsTest, ManyThreadsPostAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 5;
  std::vector<int> right(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const std::string body = "thread " + std::to_string(t) + " request " + std::to_string(i);
          const auto got = client_.post(
              server_->url("/echo"),
              ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
              "text/plain", options());
          if (got && got->status == 200 && text(got->body) == body) ++right[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(right[t], kEach) << "thread " << t;
}

TEST_F(HttpsTest, ErrorsNameNoPathOrUserPart) {
  server_->stop();  // nothing listens on its port now
  const auto got = client_.get("https://user:hunter2@127.0.0.1:" + server_->port() +
                                   "/v3/SECRETKEY?token=SECRETTOKEN",
                               options());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, Kind::connect) << got.error().message();
  for (const char* secret : {"hunter2", "SECRETKEY", "SECRETTOKEN"}) {
    EXPECT_EQ(got.error().message().find(secret), std::string::npos) << got.error().message();
  }
}

// Plain http: its own server, no certificate.
class PlainHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(tools_available(), "python3 is not installed");
    ASSERT_TRUE(server_.ok()) << "the http test server didn't start";
  }
  TestServer server_;
  HttpClient client_;
};

TEST_F(PlainHttpTest, TakenOnlyWhereThePolicyAllows) {
  struct Case {
    std::string url;
    PlainHttp policy;
    bool passes;
  };
  const Case cases[] = {
      {server_.url("/hello"), PlainHttp::never, false},
      {server_.url("/hello"), PlainHttp::local_host, true},
      {server_.url("/hello"), PlainHttp::always, true},
      {"http://localhost:" + server_.port() + "/hello", PlainHttp::local_host, true},
      {"HTTP://127.0.0.1:" + server_.port() + "/hello", PlainHttp::local_host, true},
      // An https address is never sent as plain http.
      {"https://127.0.0.1:" + server_.port() + "/hello", PlainHttp::always, false},
  };
  for (const Case& c : cases) {
    RequestOptions o = options();
    o.plain_http = c.policy;
    const int before = server_.count();
    const auto got = client_.get(c.url, o);
    if (c.passes) {
      ASSERT_TRUE(got.has_value()) << c.url << ": " << got.error().message();
      EXPECT_EQ(text(got->body), "hello") << c.url;
      EXPECT_EQ(server_.count(), before + 1) << c.url;
    } else {
      ASSERT_FALSE(got.has_value()) << c.url;
      EXPECT_EQ(server_.count(), before) << c.url << ": no request reached the server";
    }
  }
}

}  // namespace
}  // namespace solvenby::http
