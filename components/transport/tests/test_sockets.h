// Socket fixtures of the transport tests: connected pairs, loopback TCP,
// a clock moved by hand, and helpers that run both sides of a handshake.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "transport/peer_socket.h"

namespace solvenby::test {

class FakeClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(ns_.load())); }
  void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }

 private:
  std::atomic<std::int64_t> ns_{1'000'000'000'000};
};

// A connected pair of stream sockets (AF_UNIX).
inline std::pair<Socket, Socket> socket_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {Socket(fds[0]), Socket(fds[1])};
}

// A TCP listener on 127.0.0.1 with a port chosen by the system.
struct LoopbackListener {
  Socket socket;
  std::uint16_t port = 0;

  LoopbackListener() {
    socket = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(socket.fd(), 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }

  // Accepts one connection, waiting at most `ms`; an invalid Socket on time-out.
  Socket accept(int ms = 10000) {
    pollfd p{socket.fd(), POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return Socket();
    return Socket(::accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  }
};

inline Socket tcp_connect(std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_EQ(::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return s;
}

// The read handle (with `deadline`) and the write handle (with a shared
// write deadline on the same clock, initially `write_deadline`) of `s`.
struct Handles {
  DeadlineStream reader;
  PeerSocket writer;
};

inline Handles split(Socket s, std::optional<Clock::TimePoint> deadline,
                     const Clock& clock = steady_clock(),
                     std::optional<Clock::TimePoint> write_deadline = std::nullopt) {
  auto w = s.duplicate();
  EXPECT_TRUE(w.has_value());
  auto wd = std::make_shared<WriteDeadline>(clock);
  wd->set(write_deadline ? write_deadline : deadline);
  return Handles{DeadlineStream(std::move(s), deadline, clock), PeerSocket(std::move(*w), wd)};
}

inline void send_raw(const Socket& s, const std::string& bytes) {
  ASSERT_EQ(::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

}  // namespace solvenby::test
