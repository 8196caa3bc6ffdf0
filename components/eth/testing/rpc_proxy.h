// A loopback HTTP server standing for one server operator in front of the
// local node: each request body goes to the test's handler, which may
// forward it (forward_to), change the answer, redirect, answer oversized,
// or hold the connection without answering until the client gives up. One
// thread accepts, one thread serves each connection; all are stopped and
// joined when the proxy goes out of scope.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "eth/testing/hardhat_node.h"

namespace solvenby::eth::testing {

struct ProxyReply {
  int status = 200;
  std::string body;
  std::string location;  // sent as Location when not empty
  bool hang = false;     // answer nothing; wait for the client to leave
};

class RpcProxy {
 public:
  using Handler = std::function<ProxyReply(const std::string& request_body)>;

  explicit RpcProxy(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_fd_ >= 0 && ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listen_fd_, 16) == 0 &&
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
      acceptor_ = std::jthread([this](std::stop_token st) { accept_loop(st); });
    }
  }

  ~RpcProxy() {
    acceptor_.request_stop();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::jthread> conns;
    {
      MutexLock lock(mutex_);
      conns.swap(connections_);
    }
    for (auto& c : conns) c.request_stop();
    conns.clear();  // joins
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }

  RpcProxy(const RpcProxy&) = delete;
  RpcProxy& operator=(const RpcProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_.load(); }
  // Requests whose request line named `path`. Another test's client may
  // reach a port this proxy took over after it was freed; a path only this
  // test hands out tells its own requests from those.
  int requests_to(const std::string& path) const {
    MutexLock lock(mutex_);
    int n = 0;
    for (const std::string& p : paths_) n += p == path ? 1 : 0;
    return n;
  }

 private:
  void accept_loop(std::stop_token st) {
    while (!st.stop_requested()) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      MutexLock lock(mutex_);
      connections_.emplace_back([this, fd](std::stop_token cst) { serve(fd, cst); });
    }
  }

  // Reads one request: headers, then Content-Length bytes of body.
  static bool read_request(int fd, std::string& path, std::string& body, std::stop_token st) {
    std::string in;
    std::size_t header_end = std::string::npos;
    std::size_t want = 0;
    char buf[65536];
    while (!st.stop_requested()) {
      if (header_end != std::string::npos && in.size() >= header_end + 4 + want) {
        body = in.substr(header_end + 4, want);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      in.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos) {
        header_end = in.find("\r\n\r\n");
        if (header_end != std::string::npos) {
          std::string head = in.substr(0, header_end);
          const auto sp = head.find(' ');
          const auto sp2 = sp == std::string::npos ? sp : head.find(' ', sp + 1);
          if (sp2 != std::string::npos) path = head.substr(sp + 1, sp2 - sp - 1);
          for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          const auto at = head.find("content-length:");
          if (at != std::string::npos) want = std::stoul(head.substr(at + 15));
        }
      }
    }
    return false;
  }

  static void write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  void serve(int fd, std::stop_token st) {
    std::string path;
    std::string body;
    if (read_request(fd, path, body, st)) {
      ++requests_;
      {
        MutexLock lock(mutex_);
        paths_.push_back(path);
      }
      const ProxyReply r = handler_(body);
      if (r.hang) {
        // Until the client closes its side (or the proxy stops).
        char c;
        while (!st.stop_requested()) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 50) > 0 && ::read(fd, &c, 1) <= 0) break;
        }
      } else {
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
        head += "Content-Type: application/json\r\n";
        if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
        write_all(fd, head + r.body);
      }
    }
    ::close(fd);
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  mutable Mutex mutex_;
  std::vector<std::jthread> connections_ GUARDED_BY(mutex_);
  std::vector<std::string> paths_ GUARDED_BY(mutex_);
  std::jthread acceptor_;  // last: stopped and joined first
};

// Hands a request body on to the node on `port`; its answer unchanged, or
// a 502 when none came.
inline ProxyReply forward_to(int port, const std::string& body) {
  const LocalReply r = post_local("http://127.0.0.1:" + std::to_string(port), body);
  if (!r.ok) return ProxyReply{502, "", "", false};
  return ProxyReply{static_cast<int>(r.status), r.body, "", false};
}

}  // namespace solvenby::eth::testing
