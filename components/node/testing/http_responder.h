// A small HTTP/1.1 responder on 127.0.0.1 for tests of router traffic: each
// connection carries one request (headers and a Content-Length body), which
// is recorded and answered by the test's handler, then closed. Runs one
// thread, stopped and joined by the destructor; every read is bounded.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/fd.h"
#include "common/mutex.h"

namespace solvenby::node_testing {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string headers;  // the raw header lines
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string body;
};

// Connections are served one after another on the single thread, and the handler runs on that
// thread too, so a slow handler delays the next connection.
class HttpResponder {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit HttpResponder(Handler handler) : handler_(std::move(handler)) {
    fd_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The zeroed address leaves sin_port at 0, so the kernel picks a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_.get(), 16);
    // Reads back the port the kernel chose; port_ must be set before anyone calls port() or
    // base().
    socklen_t len = sizeof a;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses fd_ from its first step.
    thread_ = std::jthread([this](std::stop_token st) { serve(st); });
  }
  ~HttpResponder() {
    thread_.request_stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<HttpRequest> requests() {
    // Returns a copy made under the lock, since the serving thread may append at the same time.
    MutexLock lock(mutex_);
    return requests_;
  }

 private:
  void serve(std::stop_token st) {
    while (!st.stop_requested()) {
      pollfd p{fd_.get(), POLLIN, 0};
      // The 20 ms limit lets the loop notice a stop request when no client connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (c.get() < 0) continue;
      handle(c.get());
    }
  }

  void handle(int c) {
    std::string in;
    char buf[4096];
    std::size_t header_end = std::string::npos, want = 0;
    // At most 500 waits of 10 ms, so a silent client holds the thread for about 5 seconds.
    for (int rounds = 0; rounds < 500; ++rounds) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos) {
        header_end = in.find("\r\n\r\n");
        if (header_end == std::string::npos) continue;
        const auto cl = in.find("Content-Length: ");
        // The 16 skipped characters are the header name, colon and space; stoul stops at the
        // line's end.
        if (cl != std::string::npos && cl < header_end) want = std::stoul(in.substr(cl + 16));
      }
      // With header_end at 60 and a 10-byte body, reading ends once 74 bytes are in: 60, the
      // 4-byte separator and 10.
      if (in.size() >= header_end + 4 + want) break;
    }
    // Without a complete header block nothing is recorded or answered.
    if (header_end == std::string::npos) return;
    HttpRequest r;
    const auto sp1 = in.find(' '), sp2 = in.find(' ', sp1 + 1);
    r.method = in.substr(0, sp1);
    // For "POST /ctl HTTP/1.1" the spaces are at 4 and 9, giving the 4 characters "/ctl".
    r.path = in.substr(sp1 + 1, sp2 - sp1 - 1);
    // Includes the request line but not the blank line that ends the headers.
    r.headers = in.substr(0, header_end);
    r.body = in.substr(header_end + 4);
    const HttpReply reply = handler_(r);
    {
      // Recorded before the reply is sent, so a client that has its reply finds its request in
      // requests(). The handler has already run, outside the lock.
      MutexLock lock(mutex_);
      requests_.push_back(std::move(r));
    }
    const std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) +
        " X\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
        std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    (void)::send(c, out.data(), out.size(), MSG_NOSIGNAL);
  }

  Handler handler_;
  UniqueFd fd_;
  std::uint16_t port_ = 0;
  Mutex mutex_;
  std::vector<HttpRequest> requests_ GUARDED_BY(mutex_);
  std::jthread thread_;
};

}  // namespace solvenby::node_testing
