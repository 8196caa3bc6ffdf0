#include "transport/io_error.h"

#include <cerrno>
#include <cstring>

namespace solvenby {

IoError IoError::from_errno(int err) {
  IoErrorKind kind = IoErrorKind::Other;
  if (err == EINTR) kind = IoErrorKind::Interrupted;
  if (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT) kind = IoErrorKind::TimedOut;
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return {kind, err, std::string(text) + " (os error " + std::to_string(err) + ")"};
}

namespace transport {

IoError io_error(std::string_view text) {
  return {IoErrorKind::InvalidData, 0, std::string(text)};
}

}  // namespace transport
}  // namespace solvenby
