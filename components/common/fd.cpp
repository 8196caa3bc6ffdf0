/*
 * Wraps POSIX descriptor calls so that failures come back as errno codes. The open functions hand
 * a new descriptor to a UniqueFd; the transfer and flush loops borrow a plain one and leave it
 * open. A transfer that fails partway does not report how many bytes moved.
 */
#include "common/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace solvenby {
namespace {

// Must run straight after the failed call, before another can overwrite errno.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

void UniqueFd::reset(int fd) {
  // Resetting to the descriptor already held must not close it.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

Result<void, std::error_code> UniqueFd::close() {
  if (fd_ < 0) return {};
  // Emptied first, so the destructor cannot close the same number again if this fails.
  const int fd = release();
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

Result<UniqueFd, std::error_code> open_fd(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  return UniqueFd(fd);
}

Result<UniqueFd, std::error_code> open_fd_at(int dirfd, const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::openat(dirfd, path, flags, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  return UniqueFd(fd);
}

Result<void, std::error_code> write_all(int fd, ByteView data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // Zero sets no errno, and retrying could loop forever.
    if (n == 0) return std::unexpected(std::error_code(EIO, std::generic_category()));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::size_t, std::error_code> read_full(int fd, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // With 10 bytes wanted and 6 left in a file, the next read gives 0 and the result is 6.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<void, std::error_code> fsync_fd(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc < 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace solvenby
