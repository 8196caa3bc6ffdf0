// Pinned nodes against `openssl s_server` with a test CA: the certificate
// must pass the ordinary check against the given roots and show a pinned
// key. Each server takes one connection and answers it with a fixed HTTP
// answer; a refused handshake never reaches it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/testing/eventually.h"
#include "consensus/testing/daemon_harness.h"
#include "http/testing/loopback_https.h"
#include "monero_daemon_rpc/transport/node_transport.h"

namespace solvenby::xmr::transport {
namespace {

using http_testing::TestPki;
using http_testing::run_quietly;

// openssl s_server on a loopback port for one connection.
class SServer {
 public:
  // The server binds a port of the system's choosing and names it in its
  // "ACCEPT 127.0.0.1:<port>" line.
  bool start(const std::string& cert, const std::string& key, bool tls1_1_only) {
    if (!d_.make_dir()) return false;
    const std::string answer = d_.dir() + "/answer";
    std::ofstream(answer) << "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    std::string cmd = "exec openssl s_server -accept 127.0.0.1:0 -cert " + cert + " -key " + key + " -naccept 1";
    if (tls1_1_only) cmd += " -tls1_1 -cipher DEFAULT@SECLEVEL=0";
    cmd += " < " + answer;
    if (!d_.start("/bin/sh", {"-c", cmd})) return false;
    constexpr std::string_view kAccept = "ACCEPT 127.0.0.1:";
    const bool said = common_testing::eventually(
        [&] {
          const std::string log = d_.log_tail();
          const std::size_t at = log.find(kAccept);
          if (at != std::string::npos && log.find('\n', at) != std::string::npos)
            port_ = std::atoi(log.c_str() + at + kAccept.size());
          return port_ > 0 || !d_.running();
        },
        std::chrono::seconds(20));
    return said && port_ > 0 && d_.running();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string log() const { return d_.log_tail(); }

 private:
  daemon_harness::Daemon d_;
  int port_ = 0;
};

http::SpkiPin digest_of(const std::string& command) {
  http::SpkiPin pin{};
  const std::string out = http_testing::read_text(command);
  if (out.size() == pin.size()) std::copy(out.begin(), out.end(), pin.begin());
  return pin;
}

TEST(PinnedTls, AgainstOpensslServer) {
  TestPki pki;
  ASSERT_TRUE(pki.ok());
  // An expired certificate for the same key, and the digest of the whole
  // certificate (not of its SubjectPublicKeyInfo).
  ASSERT_TRUE(run_quietly("cd " + pki.file("") + " && openssl x509 -req -in a_server.csr -CA a_ca.crt"
                          " -CAkey a_ca.key -days -1 -extfile a_server.ext -out a_expired.crt"));
  ASSERT_TRUE(run_quietly("cd " + pki.file("") + " && openssl x509 -in a_server.crt -outform DER"
                          " | openssl dgst -sha256 -binary -out a_cert.digest"));
  const http::SpkiPin cert_digest = digest_of(pki.file("a_cert.digest"));
  const http::SpkiPin other{1, 2, 3};
  auto roots = [&](const char* n) {
    return std::make_shared<const std::string>(http_testing::read_text(pki.ca(n)));
  };
  struct Case {
    const char* name;
    std::string cert;
    bool tls1_1_only;
    std::vector<http::SpkiPin> pins;
    const char* roots;
    bool accepted;
    const char* cause = "";  // a part of libcurl's wording of the refusal
  };
  const Case cases[] = {
      {"the second of two pins matches", pki.cert("a"), false, {other, pki.pin_a()}, "a", true},
      {"no pin matches", pki.cert("a"), false, {other}, "a", false, "pinned public key"},
      {"the whole certificate's digest is no pin", pki.cert("a"), false, {cert_digest}, "a", false, "pinned public key"},
      {"expired, with a matching pin", pki.file("a_expired.crt"), false, {pki.pin_a()}, "a", false, "certificate"},
      {"an issuer outside the roots, with a matching pin", pki.cert("a"), false, {pki.pin_a()}, "b",
       false, "certificate"},
      {"TLS 1.1 only", pki.cert("a"), true, {pki.pin_a()}, "a", false},
  };
  for (const Case& c : cases) {
    SServer s;
    ASSERT_TRUE(s.start(c.cert, pki.key("a"), c.tls1_1_only)) << c.name << "\n" << s.log();
    auto t = make_pinned(s.url(), c.pins, roots(c.roots));
    ASSERT_TRUE(t) << c.name;
    auto r = post(*t, "get_info", as_bytes("{}"), 65'536);
    if (c.accepted) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().display();
      EXPECT_EQ(std::string(r->begin(), r->end()), "{}");
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().display().starts_with("interface error (unreachable: "))
          << c.name << ": " << r.error().display();
      EXPECT_NE(r.error().text.find(c.cause), std::string::npos) << c.name << ": " << r.error().text;
    }
  }
}

}  // namespace
}  // namespace solvenby::xmr::transport
