// Socket helpers of the pool link: whole sends that never raise SIGPIPE,
// TCP_NODELAY and socket time-outs. Errors are errno values.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <system_error>

namespace solvenby::pool_io {

inline std::string sys_text(int err) {
  return std::system_category().message(err);
}

// Sends all of `data`, resuming after short sends and EINTR; 0 or the errno.
inline int send_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EPIPE;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

inline bool set_nodelay(int fd) {
  int one = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

// SO_RCVTIMEO or SO_SNDTIMEO; a zero duration is raised to 1 ms, since 0
// would mean "no time-out".
inline bool set_timeout(int fd, int opt, std::chrono::milliseconds d) {
  if (d.count() <= 0) d = std::chrono::milliseconds(1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv) == 0;
}

}  // namespace solvenby::pool_io
