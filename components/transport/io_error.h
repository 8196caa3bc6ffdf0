// IoError: the error of a socket operation of the peer transport.
//
// Carries a kind (what callers branch on, e.g. a time-out while no frame has
// begun leaves a stream usable), the OS error number where there was one, and
// the text that message() shows.
#pragma once

#include <string>
#include <string_view>

namespace solvenby {

enum class IoErrorKind {
  TimedOut,       // a deadline or the socket's own time-out ran out
  InvalidData,    // the transport detected bad bytes (transport::io_error)
  UnexpectedEof,  // the peer closed before the bytes asked for arrived
  WriteZero,      // a write accepted nothing
  Interrupted,    // EINTR; retried by every loop of the transport
  Other,          // any other OS error
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  int os_error = 0;  // errno, 0 when the error did not come from the OS
  std::string text;

  const std::string& message() const { return text; }

  // The error of a failed system call with errno `err`.
  static IoError from_errno(int err);
  static IoError timed_out(std::string_view text) {
    return {IoErrorKind::TimedOut, 0, std::string(text)};
  }
  static IoError unexpected_eof() {
    return {IoErrorKind::UnexpectedEof, 0, "unexpected end of input"};
  }
};

namespace transport {

// An error of kind "invalid data" with a fixed text; every failure that the
// encrypted stream detects by itself is made with it.
IoError io_error(std::string_view text);

}  // namespace transport
}  // namespace solvenby
