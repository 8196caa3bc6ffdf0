/*
 * Starts a connect without blocking, waits for its outcome in a poll loop, then reads the result
 * from the socket and restores blocking mode. The stop flag and the timeout are looked at only
 * while the connect is pending. A failed return destroys the local Socket, which closes the
 * descriptor.
 */
#include "transport/tcp_dial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace solvenby::transport {

namespace {
IoError last_error() {
  return IoError::from_errno(errno);
}
}  // namespace

Result<Socket, IoError> dial(const SocketAddress& to, std::chrono::milliseconds timeout,
                             const std::atomic<bool>* stop) {
  const int family = to.ip.is_v4() ? AF_INET : AF_INET6;
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return fail(last_error());
  sockaddr_storage ss{};
  const socklen_t len = to.to_sockaddr(ss);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
    if (errno != EINPROGRESS) return fail(last_error());
    // Waited on in slices so that a stopping caller is not held up by a dial.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (stop != nullptr && stop->load()) {
        return fail(IoError{IoErrorKind::Other, 0, "the connection attempt was stopped"});
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return fail(IoError{IoErrorKind::TimedOut, ETIMEDOUT, "connection timed out"});
      }
      pollfd p{s.fd(), POLLOUT, 0};
      // With 250 ms left the waits are 100, 100 and about 50 ms, so a stop is noticed within
      // roughly 100 ms. EINTR just starts the next pass.
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
      if (r < 0 && errno != EINTR) return fail(last_error());
      if (r > 0) break;
    }
    int err = 0;
    socklen_t elen = sizeof err;
    // Poll reports only that the attempt has ended, well or badly; SO_ERROR tells which.
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &elen) != 0) return fail(last_error());
    if (err != 0) return fail(IoError::from_errno(err));
  }
  const int flags = ::fcntl(s.fd(), F_GETFL, 0);
  // DeadlineStream::read retries EAGAIN until its deadline, so a socket left non-blocking would
  // make it spin.
  if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(last_error());
  return s;
}

}  // namespace solvenby::transport
