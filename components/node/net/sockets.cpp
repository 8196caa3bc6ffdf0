/*
 * Opens, dials and adjusts TCP sockets through the POSIX calls, handing each failure back as an
 * IoError. A listener is returned non-blocking, while a dialled socket is non-blocking only during
 * the connect and is returned blocking. Address lookups pass through sockaddr_storage, which has
 * room for both IPv4 and IPv6.
 */
#include "node/net/sockets.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace solvenby::net {
namespace {

// Call this straight after the failing call, since a later library call may overwrite errno.
IoError last_error() {
  return IoError::from_errno(errno);
}

}  // namespace

Result<Socket, IoError> open_listener(const SocketAddress& at) {
  const int family = at.ip.is_v4() ? AF_INET : AF_INET6;
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return fail(last_error());
  const int one = 1;
  // Has to come before bind: it lets a restarted node take its port again while old connections
  // linger in TIME_WAIT.
  if (::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return fail(last_error());
  }
  // Keeps an IPv6 wildcard listener from also claiming IPv4, so a separate IPv4 listener can bind
  // the same port.
  if (family == AF_INET6 &&
      ::setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0) {
    return fail(last_error());
  }
  sockaddr_storage ss{};
  const socklen_t len = at.to_sockaddr(ss);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) return fail(last_error());
  if (::listen(s.fd(), kListenBacklog) != 0) return fail(last_error());
  return s;
}

Result<SocketAddress, IoError> local_address(const Socket& s) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return fail(last_error());
  }
  auto a = SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&ss), len);
  if (!a) return fail(IoError{IoErrorKind::Other, 0, "not an IP socket"});
  return *a;
}

Result<SocketAddress, IoError> peer_address(const Socket& s) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(s.fd(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return fail(last_error());
  }
  auto a = SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&ss), len);
  if (!a) return fail(IoError{IoErrorKind::Other, 0, "not an IP socket"});
  return *a;
}

Result<void, IoError> set_blocking(const Socket& s, bool blocking) {
  const int flags = ::fcntl(s.fd(), F_GETFL);
  if (flags < 0) return fail(last_error());
  const int want = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  // The other status flags are carried over, and the second call is skipped when the mode is
  // already right.
  if (want != flags && ::fcntl(s.fd(), F_SETFL, want) != 0) return fail(last_error());
  return {};
}

Result<void, IoError> set_no_delay(const Socket& s) {
  const int one = 1;
  if (::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    return fail(last_error());
  }
  return {};
}

// Shutting down does not close the descriptor, which stays with its owner, but it wakes a thread
// blocked reading from it. A negative descriptor is ignored.
void shutdown_both(int fd) {
  if (fd >= 0) (void)::shutdown(fd, SHUT_RDWR);
}

Result<Socket, IoError> dial(const SocketAddress& to, std::chrono::milliseconds timeout,
                             const std::atomic<bool>* stop) {
  const int family = to.ip.is_v4() ? AF_INET : AF_INET6;
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return fail(last_error());
  sockaddr_storage ss{};
  const socklen_t len = to.to_sockaddr(ss);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
    if (errno != EINPROGRESS) return fail(last_error());
    // Waited on in slices so that a stopping node is not held up by a dial.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (stop != nullptr && stop->load()) {
        return fail(IoError{IoErrorKind::Other, 0, "the node is stopping"});
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      // The cast drops fractions, so less than a millisecond left counts as timed out. A zero
      // timeout fails here before the first poll unless connect finished at once.
      if (left.count() <= 0) {
        return fail(IoError{IoErrorKind::TimedOut, ETIMEDOUT, "connection timed out"});
      }
      pollfd p{s.fd(), POLLOUT, 0};
      // A 250 ms timeout is waited out in polls of about 100, 100 and 50 ms. An interrupted poll
      // goes round again against the same fixed end, so signals cannot stretch the timeout.
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
      if (r < 0 && errno != EINTR) return fail(last_error());
      if (r > 0) break;
    }
    // A failed connect also makes the socket writable, so only SO_ERROR tells success (0) from,
    // say, a refused connection.
    int err = 0;
    socklen_t elen = sizeof err;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &elen) != 0) return fail(last_error());
    if (err != 0) return fail(IoError::from_errno(err));
  }
  if (auto ok = set_blocking(s, true); !ok) return fail(std::move(ok).error());
  return s;
}

}  // namespace solvenby::net
