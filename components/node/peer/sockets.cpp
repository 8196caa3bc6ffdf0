/*
 * Wraps the POSIX socket calls so that a failure comes back as an IoError inside a Result rather
 * than through errno. open_listener builds its socket step by step and hands it over only once it
 * is listening; the address and option helpers act on a socket the caller already owns. dial
 * leaves the connect to the transport layer and rewords a single error.
 */
#include "node/peer/sockets.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "transport/tcp_dial.h"

namespace solvenby::net {
namespace {

// Must run straight after the failed call, before another one can overwrite errno.
IoError last_error() {
  return IoError::from_errno(errno);
}

}  // namespace

Result<Socket, IoError> open_listener(const SocketAddress& at) {
  const int family = at.ip.is_v4() ? AF_INET : AF_INET6;
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return fail(last_error());
  const int one = 1;
  if (::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return fail(last_error());
  }
  // Has to come before bind. It leaves the same port free for a separate IPv4 listener.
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
  // Fails with ENOTCONN on a socket that is not connected.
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
  // Changes one bit of the flags just read, so the others survive; a socket already in the wanted
  // mode skips the second call.
  const int want = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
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

void shutdown_both(int fd) {
  // Leaves the descriptor open: its owner still has to close it.
  if (fd >= 0) (void)::shutdown(fd, SHUT_RDWR);
}

Result<Socket, IoError> dial(const SocketAddress& to, std::chrono::milliseconds timeout,
                             const std::atomic<bool>* stop) {
  auto s = transport::dial(to, timeout, stop);
  // Only kind Other is reworded, so a timeout keeps its own error even while the node stops.
  if (!s && stop != nullptr && stop->load() && s.error().kind == IoErrorKind::Other)
    return fail(IoError{IoErrorKind::Other, 0, "the node is stopping"});
  return s;
}

}  // namespace solvenby::net
