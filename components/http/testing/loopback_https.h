// Loopback HTTP(S) servers for the tests of the HTTP client and of its
// callers: a test PKI made with the openssl program in a temporary folder
// (two CAs, a server certificate from each for 127.0.0.1, the server key's
// SubjectPublicKeyInfo pin), and testing/test_server.py run as a console
// child on 127.0.0.1 (its paths are listed in the script). Needs python3 and
// openssl on the PATH; `TestPki::ok()` says whether the folder was made.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/bytes.h"
#include "common/testing/console_process.h"
#include "common/testing/temp_template.h"

namespace solvenby::http_testing {

// Runs a shell command with its output thrown away; whether it succeeded.
inline bool run_quietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary folder holding, for "a" and "b": <n>_ca.crt (a CA),
// <n>_server.crt and <n>_server.key (a certificate from that CA for
// IP 127.0.0.1 only), and a_server.pin (SHA-256 of a_server.key's
// SubjectPublicKeyInfo in DER, 32 bytes). Removed with the object.
class TestPki {
 public:
  TestPki() {
    std::string pattern = solvenby::test_folders::temp_template("solvenby_pki_");
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    ok_ = make_ca("a") && make_server("a") && make_ca("b") && make_server("b") &&
          run_quietly("cd " + dir_.string() +
                      " && openssl pkey -in a_server.key -pubout -outform DER"
                      " | openssl dgst -sha256 -binary -out a_server.pin");
    const std::string pin = read_text(dir_ / "a_server.pin");
    ok_ = ok_ && pin.size() == pin_.size();
    if (ok_) std::copy(pin.begin(), pin.end(), pin_.begin());
  }
  ~TestPki() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  bool ok() const { return ok_; }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  std::string ca(const std::string& n) const { return file(n + "_ca.crt"); }
  std::string cert(const std::string& n) const { return file(n + "_server.crt"); }
  std::string key(const std::string& n) const { return file(n + "_server.key"); }
  // The pin of a_server.key.
  const std::array<std::uint8_t, 32>& pin_a() const { return pin_; }

 private:
  bool make_ca(const std::string& n) {
    const std::string cnf = file(n + "_ca.cnf");
    std::ofstream(cnf) << "[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n"
                          "[dn]\nCN=Solvenby test CA "
                       << n
                       << "\n[ext]\nbasicConstraints=critical,CA:TRUE\n"
                          "keyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n";
    return run_quietly("cd " + dir_.string() + " && openssl req -x509 -new -newkey ec" +
                       " -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -config " + cnf +
                       " -keyout " + n + "_ca.key -out " + n + "_ca.crt");
  }
  bool make_server(const std::string& n) {
    std::ofstream(file(n + "_server.ext"))
        << "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
           "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n";
    return run_quietly("cd " + dir_.string() + " && openssl req -new -newkey ec" +
                       " -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1" +
                       " -keyout " + n + "_server.key -out " + n + "_server.csr" +
                       " && openssl x509 -req -in " + n + "_server.csr -CA " + n +
                       "_ca.crt -CAkey " + n + "_ca.key -CAcreateserial -days 30 -extfile " + n +
                       "_server.ext -out " + n + "_server.crt");
  }

  std::filesystem::path dir_;
  bool ok_ = false;
  std::array<std::uint8_t, 32> pin_{};
};

// testing/test_server.py on 127.0.0.1: plain http without a certificate,
// https with one. Stopped (and any stalled answer ended) with the object.
class TestServer {
 public:
  struct Tls {
    std::string cert;
    std::string key;
    bool tls1_1_only = false;
  };

  explicit TestServer(std::optional<Tls> tls = std::nullopt)
      : scheme_(tls ? "https" : "http"),
        process_("/usr/bin/python3", arguments(tls)) {
    if (!process_.ok()) return;
    if (const auto port = process_.ask("port", std::chrono::seconds(30))) port_ = *port;
  }

  bool ok() const { return !port_.empty(); }
  // "<scheme>://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + port_ + path;
  }
  const std::string& port() const { return port_; }
  // Requests the server has seen.
  int count() { return std::stoi(process_.ask("count").value_or("-1")); }
  // The last request as JSON text: method, path, headers (lower-case names),
  // body_length.
  std::string last() { return process_.ask("last").value_or(""); }
  // Every request seen so far as a JSON list (method, path, headers with
  // lower-case names, body_length, body as text).
  std::string log() { return process_.ask("log").value_or(""); }
  // From now on `path` (its query included) answers `status` with `body` as
  // application/json; whether the server took it.
  bool answer(const std::string& path, int status, std::string_view body) {
    return scripted(path, std::to_string(status), body);
  }
  // From now on `path` answers 200 with the bytes of `file` (read at each
  // request) as application/octet-stream; whether the server took it.
  bool serve(const std::string& path, const std::filesystem::path& file) {
    return process_.ask("serve " + path + " " + file.string()) == std::string("ok");
  }
  // From now on `path` takes the request and answers nothing.
  bool stall(const std::string& path) { return scripted(path, "stall", ""); }
  void stop() { (void)process_.stop(); }

 private:
  static std::vector<std::string> arguments(const std::optional<Tls>& tls) {
    std::vector<std::string> args{SOLVENBY_SOURCE_DIR "/components/http/testing/test_server.py"};
    if (tls) {
      args.insert(args.end(), {"--cert", tls->cert, "--key", tls->key});
      if (tls->tls1_1_only) args.push_back("--tls1_1-only");
    }
    return args;
  }

  bool scripted(const std::string& path, const std::string& status, std::string_view body) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    return process_.ask("answer " + path + " " + status + " " +
                        base64::encode(ByteView(bytes, body.size()))) == std::string("ok");
  }

  std::string scheme_;
  process_testing::ConsoleProcess process_;
  std::string port_;
};

}  // namespace solvenby::http_testing
