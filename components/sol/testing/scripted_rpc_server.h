// A scripted JSON-RPC server on loopback for the Solana client's tests: one
// plain-HTTP listener on 127.0.0.1 (an ephemeral port) with its own thread,
// answering each POST by a script over the parsed request. One object
// stands for one operator's server; it can answer rightly, lie, refuse,
// send an overlong or broken body, or hold a request open until the client
// gives up (a slow server). Requests are handled one at a time; every
// request's method is recorded. The thread is joined by the destructor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"

namespace solvenby::sol_testing {

struct Reply {
  int status = 200;
  std::string body;
  bool hang = false;  // hold the connection open, send nothing, until the client closes it
};

// The answer of a JSON-RPC result or error, as a server writes it.
inline Reply result(const nlohmann::json& value) {
  return {200, nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", value}}.dump(), false};
}
inline Reply error(std::int64_t code, const std::string& text = "refused") {
  return {
      200,
      nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", code}, {"message", text}}}}
          .dump(),
      false};
}
inline Reply raw(std::string body, int status = 200) {
  return {status, std::move(body), false};
}
inline Reply hang() {
  return {200, {}, true};
}


class ScriptedRpcServer {
 public:
  using Script = std::function<Reply(const nlohmann::json& request)>;

  explicit ScriptedRpcServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      std::abort();
    port_ = ntohs(addr.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~ScriptedRpcServer() {
    thread_.request_stop();
    thread_.join();
    ::close(listener_);
  }
  ScriptedRpcServer(const ScriptedRpcServer&) = delete;
  ScriptedRpcServer& operator=(const ScriptedRpcServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // The methods asked so far, in order.
  std::vector<std::string> methods() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return methods_;
  }
  std::size_t asked(const std::string& method) const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    std::size_t n = 0;
    for (const std::string& m : methods_) n += m == method;
    return n;
  }
  // The params of the latest request of `method` (null when none).
  nlohmann::json last_params(const std::string& method) const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
      if ((*it)["method"] == method) return (*it)["params"];
    }
    return nullptr;
  }

 private:
  // Waits for `fd` to be readable, checking the stop request between
  // short polls; false when stopped or on an error.
  static bool readable(int fd, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 20);
      if (r > 0) return true;
      if (r < 0) return false;
    }
    return false;
  }

  void serve(const std::stop_token& stop) {
    while (readable(listener_, stop)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      handle(fd, stop);
      ::close(fd);
    }
  }

  void handle(int fd, const std::stop_token& stop) {
    std::string in;
    std::size_t header_end = std::string::npos;
    std::size_t want = 0;
    char buf[4096];
    for (;;) {
      if (header_end != std::string::npos && in.size() >= header_end + 4 + want) break;
      if (!readable(fd, stop)) return;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos &&
          (header_end = in.find("\r\n\r\n")) != std::string::npos) {
        std::string head = in.substr(0, header_end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = head.find("content-length:");
        if (at != std::string::npos) want = std::strtoul(head.c_str() + at + 15, nullptr, 10);
      }
    }
    const nlohmann::json request =
        nlohmann::json::parse(in.substr(header_end + 4, want), nullptr, false);
    {
      MutexLock lock(mutex_);
      methods_.push_back(request.is_object() && request.contains("method")
                             ? request["method"].get<std::string>()
                             : std::string());
      requests_.push_back(request);
    }
    const Reply reply = script_(request);
    if (reply.hang) {
      // Until the client closes its end (or the server stops).
      while (readable(fd, stop) && ::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                      " Scripted\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  const Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable Mutex mutex_;
  std::vector<std::string> methods_ GUARDED_BY(mutex_);
  std::vector<nlohmann::json> requests_ GUARDED_BY(mutex_);
  std::jthread thread_;  // last: started after everything it reads
};

}  // namespace solvenby::sol_testing
