// An owned file descriptor and the read/write loops every caller needs.
//
// `UniqueFd` closes its descriptor when dropped (close errors are ignored
// there: call `close()` to see them). The loops resume after EINTR and short
// transfers. Errors are the operating system's codes. A UniqueFd is not
// shared between threads; the free functions keep no state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor (if any) and holds `fd` instead.
  void reset(int fd = -1);
  // Closes now and reports the result; the handle is empty afterwards. Linux
  // closes the descriptor even when close reports EINTR, which counts as done.
  Result<void, std::error_code> close();

 private:
  int fd_ = -1;
};

// open(2), resumed after EINTR; the error is errno's code.
Result<UniqueFd, std::error_code> open_fd(const char* path, int flags, mode_t mode = 0);
// openat(2), likewise.
Result<UniqueFd, std::error_code> open_fd_at(int dirfd, const char* path, int flags,
                                             mode_t mode = 0);

// Writes every byte; a write that makes no progress is EIO.
Result<void, std::error_code> write_all(int fd, ByteView data);
// Reads until `out` is full or the end of the file; returns how many bytes
// were read (fewer than out.size() only at the end).
Result<std::size_t, std::error_code> read_full(int fd, std::span<std::uint8_t> out);
// fsync(2), resumed after EINTR.
Result<void, std::error_code> fsync_fd(int fd);

}  // namespace solvenby
