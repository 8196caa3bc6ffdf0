// The socket handles of a peer connection and the deadline-bounded reads and
// writes that the handshake and the encrypted stream go through.
//
// A connection has two handles of one TCP socket (two descriptors of it, made
// with Socket::duplicate): the read handle lives in a DeadlineStream, the
// write handle in a PeerSocket. Each handle is owned by one thread at a time;
// only the write deadline behind a PeerSocket is shared (under its lock) with
// whoever else sets it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/fd.h"
#include "common/mutex.h"
#include "common/result.h"
#include "transport/io_error.h"

namespace solvenby {

// Owns one socket descriptor and closes it when destroyed. Move-only.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  explicit Socket(UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }
  bool valid() const { return static_cast<bool>(fd_); }
  int release() { return fd_.release(); }
  void close() { fd_.reset(); }
  // A second descriptor of the same socket (dup), e.g. the write handle.
  Result<Socket, IoError> duplicate() const;

 private:
  UniqueFd fd_;
};

// Sets the socket's receive (SO_RCVTIMEO) or send (SO_SNDTIMEO) time-out;
// nullopt means none. A fraction of a millisecond is rounded up to the next
// whole millisecond, so a positive time never becomes "no time-out".
Result<void, IoError> set_receive_timeout(int fd, std::optional<std::chrono::nanoseconds> timeout);
Result<void, IoError> set_send_timeout(int fd, std::optional<std::chrono::nanoseconds> timeout);

// The read handle of a connection with an optional deadline on `clock`.
// While the deadline is set, every read is bounded by the time left until it;
// once it has passed, reads fail with kind TimedOut and the text
// "handshake deadline passed" without touching the socket.
class DeadlineStream {
 public:
  DeadlineStream(Socket socket, std::optional<Clock::TimePoint> deadline,
                 const Clock& clock = steady_clock())
      : socket_(std::move(socket)), deadline_(deadline), clock_(&clock) {}

  // Reads at most buf.size() bytes; 0 means the peer closed the connection.
  // An interrupted read is returned as kind Interrupted (callers retry).
  Result<std::size_t, IoError> read(std::span<std::uint8_t> buf);

  // Removes the deadline; reads block without limit from then on.
  Result<void, IoError> clear_deadline();
  // Sets a new deadline (a connection that waits for one reply after another
  // fixes one per reply); the next read takes it up.
  void set_deadline(Clock::TimePoint deadline) { deadline_ = deadline; }

  std::optional<Clock::TimePoint> deadline() const { return deadline_; }
  const Socket& socket() const { return socket_; }

 private:
  Socket socket_;
  std::optional<Clock::TimePoint> deadline_;
  const Clock* clock_;
};

// The write deadline of a connection, shared by the connection's writer and
// whoever schedules its frames. Thread-safe.
class WriteDeadline {
 public:
  explicit WriteDeadline(const Clock& clock = steady_clock()) : clock_(&clock) {}
  void set(std::optional<Clock::TimePoint> deadline) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    deadline_ = deadline;
  }
  std::optional<Clock::TimePoint> get() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return deadline_;
  }
  const Clock& clock() const { return *clock_; }

 private:
  mutable Mutex mutex_;
  std::optional<Clock::TimePoint> deadline_ GUARDED_BY(mutex_);
  const Clock* clock_;
};

// The write handle of a peer connection: the socket and, in the node, the
// connection's shared write deadline. A PeerSocket without a deadline object
// (the light client's plain handle) writes without a deadline.
class PeerSocket {
 public:
  PeerSocket(Socket socket, std::shared_ptr<WriteDeadline> deadline)
      : socket_(std::move(socket)), deadline_(std::move(deadline)) {}
  // A plain handle: no write deadline, the socket's time-outs untouched.
  static PeerSocket plain(Socket socket) { return PeerSocket(std::move(socket), nullptr); }

  const Socket& socket() const { return socket_; }
  const std::shared_ptr<WriteDeadline>& deadline() const { return deadline_; }

 private:
  friend struct PeerStream;
  Socket socket_;
  std::shared_ptr<WriteDeadline> deadline_;
  // The send time-out this handle last set, in whole milliseconds (0: none);
  // nothing before the first. Nothing else sets it on a socket whose
  // writes go through a handle with a deadline.
  std::optional<std::int64_t> send_timeout_ms_;
};

struct PeerStream {
  // Reads exactly buf.size() bytes through DeadlineStream::read, retrying
  // interrupted reads. An end of stream first is kind UnexpectedEof.
  static Result<void, IoError> read_exact(DeadlineStream& reader, std::span<std::uint8_t> buf);

  // Writes all of `data`. Before each write the send time-out becomes the time
  // left until the current write deadline (the option is set only when that
  // differs from what the handle set last, so a run of frames each given
  // the same time costs no extra system call); once it has passed the write
  // fails with kind TimedOut and "message deadline passed". Interrupted
  // writes are retried; a write that accepts nothing is kind WriteZero.
  static Result<void, IoError> write_all(PeerSocket& writer, ByteView data);
};

}  // namespace solvenby
