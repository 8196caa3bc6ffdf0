/*
 * Turns deadlines on a clock into kernel socket time-outs, so that a blocking recv or send ends
 * soon after the time left runs out. Reading and writing share one pattern: work out the time
 * left, set the option, make the call, and after a time-out go round again so that the clock, not
 * the kernel, decides whether the deadline has passed. The exact-length helpers loop on top of
 * this until the whole buffer is done.
 */
#include "transport/peer_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace solvenby {

namespace {

constexpr const char* kHandshakeDeadline = "handshake deadline passed";
constexpr const char* kMessageDeadline = "message deadline passed";

// The time-out in whole milliseconds, rounded up: a zero timeval would mean
// "no time-out", which is 0 here.
std::int64_t timeout_ms(std::optional<std::chrono::nanoseconds> t) {
  if (!t) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*t).count();
  // A time of 1 ns, zero or less gives 1; 1.2 ms gives 2.
  return ms < 1 ? 1 : static_cast<std::int64_t>(ms);
}

Result<void, IoError> set_timeout_ms(int fd, int option, std::int64_t ms) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 microseconds; tv_usec has to stay below one million.
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
    return fail(IoError::from_errno(errno));
  }
  return {};
}

Result<void, IoError> set_timeout(int fd, int option, std::optional<std::chrono::nanoseconds> t) {
  return set_timeout_ms(fd, option, timeout_ms(t));
}

}  // namespace

Result<Socket, IoError> Socket::duplicate() const {
  // Time-outs belong to the socket, not the descriptor, so one set through either handle holds for
  // both.
  int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(IoError::from_errno(errno));
  return Socket(fd);
}

Result<void, IoError> set_receive_timeout(int fd, std::optional<std::chrono::nanoseconds> timeout) {
  return set_timeout(fd, SO_RCVTIMEO, timeout);
}

Result<void, IoError> set_send_timeout(int fd, std::optional<std::chrono::nanoseconds> timeout) {
  return set_timeout(fd, SO_SNDTIMEO, timeout);
}

Result<std::size_t, IoError> DeadlineStream::read(std::span<std::uint8_t> buf) {
  for (;;) {
    if (deadline_) {
      auto now = clock_->now();
      if (now >= *deadline_) return fail(IoError::timed_out(kHandshakeDeadline));
      SOLVENBY_TRY(set_receive_timeout(socket_.fd(), *deadline_ - now));
    }
    ssize_t n = ::recv(socket_.fd(), buf.data(), buf.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    int err = errno;
    // The receive time-out ran out: look at the deadline again, so that its
    // passing is reported as such and a rounded-down wait is resumed.
    if (deadline_ && (err == EAGAIN || err == EWOULDBLOCK)) continue;
    // EINTR ends up here even with a deadline, and so does a time-out when no deadline is set.
    return fail(IoError::from_errno(err));
  }
}

Result<void, IoError> DeadlineStream::clear_deadline() {
  deadline_.reset();
  // An earlier read may have left its remaining time on the socket, which would still cut later
  // reads short.
  return set_receive_timeout(socket_.fd(), std::nullopt);
}

Result<void, IoError> PeerStream::read_exact(DeadlineStream& reader, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    auto n = reader.read(buf.subspan(got));
    if (!n) {
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      return fail(std::move(n).error());
    }
    if (*n == 0) return fail(IoError::unexpected_eof());
    got += *n;
  }
  return {};
}

Result<void, IoError> PeerStream::write_all(PeerSocket& writer, ByteView data) {
  const int fd = writer.socket().fd();
  const WriteDeadline* deadline = writer.deadline().get();
  std::size_t sent = 0;
  while (sent < data.size()) {
    std::optional<Clock::TimePoint> until;
    if (deadline) {
      // Fetched on each pass, so a deadline moved by another thread counts from the next send; a
      // send already blocked keeps its old time-out.
      until = deadline->get();
      std::int64_t ms = 0;  // none
      if (until) {
        auto now = deadline->clock().now();
        if (now >= *until) return fail(IoError::timed_out(kMessageDeadline));
        ms = timeout_ms(*until - now);
      }
      // With 60 s set and the next write 0.3 ms later under a renewed or unchanged deadline, at
      // least 59999.7 ms is left, which rounds up to 60000 and matches.
      if (writer.send_timeout_ms_ != ms) {
        writer.send_timeout_ms_.reset();  // unknown until the call succeeds
        SOLVENBY_TRY(set_timeout_ms(fd, SO_SNDTIMEO, ms));
        writer.send_timeout_ms_ = ms;
      }
    }
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE could end
    // the process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      if (until && (err == EAGAIN || err == EWOULDBLOCK)) continue;
      return fail(IoError::from_errno(err));
    }
    if (n == 0) return fail(IoError{IoErrorKind::WriteZero, 0, "failed to write whole buffer"});
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace solvenby
