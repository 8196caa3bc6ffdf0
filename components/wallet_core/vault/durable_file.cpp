/*
 * Creates a file and flushes it and its folder through plain POSIX calls, with errno turned into
 * an error code at the point of failure. An Fd guard closes descriptors on every path out.
 */
#include "wallet_core/vault/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace solvenby::durable {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, reporting a failed close (which may mean lost data).
  bool close() {
    // The number is forgotten before closing, so the destructor can't close it again after it has
    // been reused.
    const int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

bool write_all(int fd, ByteView data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<void, std::error_code> write_new(const std::filesystem::path& path, ByteView data) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) return fail(last_error());
  std::error_code err;
  // The error is saved before unlink can change errno. The unlink removes only a file made here,
  // because a failed open has already returned.
  if (!write_all(f.fd, data) || ::fsync(f.fd) != 0) err = last_error();
  if (!err && !f.close()) err = last_error();
  if (err) {
    ::unlink(path.c_str());
    return fail(err);
  }
  return {};
}

Result<void, std::error_code> sync_parent(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  // A bare name such as "wallet.json" has an empty parent path.
  if (dir.empty()) dir = ".";
  Fd f{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (f.fd < 0) return fail(last_error());
  if (::fsync(f.fd) != 0) return fail(last_error());
  return {};
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

}  // namespace solvenby::durable
