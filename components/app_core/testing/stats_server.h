// testing/stats_server.py on 127.0.0.1 over https with a certificate of
// the http component's test PKI: a statistics service whose answer is the
// bytes of a file the test writes (read again at each request), with
// "/redirect" and "/stall" in front of a path for a redirect and an answer
// that never comes. Stopped (and a stalled answer ended) with the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/testing/console_process.h"
#include "http/testing/loopback_https.h"

namespace solvenby::app_core_testing {

class StatsServer {
 public:
  // `pki` must be ok() and outlive the server.
  explicit StatsServer(const http_testing::TestPki& pki)
      : body_(pki.file("stats_body.json")),
        process_("/usr/bin/python3",
                 {SOLVENBY_SOURCE_DIR "/components/app_core/testing/stats_server.py", "--body",
                  body_.string(), "--cert", pki.cert("a"), "--key", pki.key("a")}) {
    set_body("{}");
    if (!process_.ok()) return;
    if (const auto port = process_.ask("port", std::chrono::seconds(30))) port_ = *port;
  }

  bool ok() const { return !port_.empty(); }
  // "https://127.0.0.1:<port>", then `prefix` ("/redirect", "/stall").
  std::string base(std::string_view prefix = "") const {
    return "https://127.0.0.1:" + port_ + std::string(prefix);
  }
  void set_body(std::string_view bytes) {
    std::ofstream(body_, std::ios::binary | std::ios::trunc) << bytes;
  }
  // GET requests seen so far.
  int count() { return std::stoi(process_.ask("count").value_or("-1")); }

 private:
  std::filesystem::path body_;
  process_testing::ConsoleProcess process_;
  std::string port_;
};

}  // namespace solvenby::app_core_testing
