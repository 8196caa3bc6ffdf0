// A scripted Monero daemon for the client's tests: an HTTP/1.1 server on a
// loopback port whose answers a test function chooses per request, and
// which records every request (method, path, content type, body). Beside
// ordinary answers it can stall before the status line or inside the body
// until the client gives up (no timer: it waits on the socket and on its
// own stop pipe), and it can answer with any status and headers (a
// redirect's Location among them).
//
// One std::jthread serves connections one at a time; the destructor stops
// and joins it. The record of requests is guarded by a lock.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace solvenby::monero_daemon_rpc::testing {

struct ScriptedRequest {
  std::string method, path, content_type, body;
};

struct ScriptedReply {
  enum class Mode : std::uint8_t { Normal, StallBeforeHead, StallInBody };
  ScriptedReply() = default;
  ScriptedReply(int s, std::string b, std::string h = {}, Mode m = Mode::Normal)
      : status(s), body(std::move(b)), headers(std::move(h)), mode(m) {}
  int status = 200;
  std::string body;
  std::string headers;  // extra header lines, each ending in "\r\n"
  Mode mode = Mode::Normal;
};

class ScriptedDaemon {
 public:
  using Script = std::function<ScriptedReply(const ScriptedRequest&)>;

  explicit ScriptedDaemon(Script script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 16);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::jthread([this] { serve(); });
  }
  ~ScriptedDaemon() {
    const char b = 1;
    if (::write(stop_[1], &b, 1) < 0) {
    }
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  ScriptedDaemon(const ScriptedDaemon&) = delete;
  ScriptedDaemon& operator=(const ScriptedDaemon&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<ScriptedRequest> requests() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return requests_;
  }

 private:
  // Waits until `fd` is readable; false when the server is stopping.
  bool wait_readable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(p, 2, -1) < 0) return false;
      if (p[1].revents) return false;
      if (p[0].revents) return true;
    }
  }

  // Holds the connection until the client closes it or the server stops.
  void stall(int fd) {
    char buf[4096];
    while (wait_readable(fd)) {
      if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  }

  void send_all(int fd, const std::string& s) {
    std::size_t sent = 0;
    while (sent < s.size()) {
      const ssize_t n = ::send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  bool read_request(int fd, ScriptedRequest& req) {
    std::string data;
    char buf[65536];
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!wait_readable(fd)) return false;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, head_end);
    std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    req.method = head.substr(0, sp1);
    req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t length = 0;
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at < head.size()) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        if (name == "content-length") length = std::stoul(value);
        if (name == "content-type") req.content_type = value;
      }
      at = next;
    }
    req.body = data.substr(head_end + 4);
    while (req.body.size() < length) {
      if (!wait_readable(fd)) return false;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      req.body.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  void serve() {
    for (;;) {
      if (!wait_readable(listen_fd_)) return;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      ScriptedRequest req;
      // One request per connection: the answer closes it.
      if (read_request(fd, req)) {
        {
          MutexLock lock(mutex_);
          requests_.push_back(req);
        }
        const ScriptedReply r = script_(req);
        if (r.mode == ScriptedReply::Mode::StallBeforeHead) {
          stall(fd);
        } else {
          std::string out = "HTTP/1.1 " + std::to_string(r.status) + " Scripted\r\n" +
                            "Content-Length: " + std::to_string(r.body.size()) + "\r\n" +
                            "Connection: close\r\n" + r.headers + "\r\n";
          if (r.mode == ScriptedReply::Mode::StallInBody) {
            send_all(fd, out + r.body.substr(0, r.body.size() / 2));
            stall(fd);
          } else {
            send_all(fd, out + r.body);
          }
        }
      }
      ::close(fd);
    }
  }

  Script script_;
  int listen_fd_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  mutable Mutex mutex_;
  std::vector<ScriptedRequest> requests_ GUARDED_BY(mutex_);
  std::jthread thread_;
};

}  // namespace solvenby::monero_daemon_rpc::testing
