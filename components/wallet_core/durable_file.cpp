/*
 * Moves whole files through raw POSIX descriptors, each held by an Fd so that early returns close
 * it. write_new reports success only after the bytes are synced and the descriptor closed, and
 * replace relies on that: it renames only a finished file, so the target name holds either the old
 * content or the complete new one.
 */
#include "wallet_core/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace solvenby::durable {
namespace {

// Called right after the failing call, since a later close or unlink may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, reporting a failed close (which may mean lost data).
  bool close() {
    // The member is cleared first so the destructor does not close the same number again, even
    // when this close fails.
    const int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

bool write_all(int fd, ByteView data) {
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
  // simply repeated.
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

Result<Bytes, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fail(last_error());
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(last_error());
  if (S_ISDIR(st.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory));
  const auto too_large = std::make_error_code(std::errc::file_too_large);
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) return fail(too_large);
  Bytes out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) break;
    // out never exceeds limit, so the subtraction cannot wrap. This also catches a file that grew
    // after fstat: with limit 100000 and 65536 bytes held, a read of 40000 fails because only
    // 34464 are left.
    if (static_cast<std::size_t>(n) > limit - out.size()) return fail(too_large);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Result<void, std::error_code> write_new(const std::filesystem::path& path, ByteView data) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) return fail(last_error());
  std::error_code err;
  if (!write_all(f.fd, data) || ::fsync(f.fd) != 0) err = last_error();
  if (!err && !f.close()) err = last_error();
  if (err) {
    ::unlink(path.c_str());
    return fail(err);
  }
  return {};
}

Result<void, std::error_code> replace(const std::filesystem::path& target,
                                      const std::filesystem::path& temp, ByteView data) {
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(last_error());
  SOLVENBY_TRY(write_new(temp, data));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::error_code err = last_error();
    ::unlink(temp.c_str());
    return fail(err);
  }
  // The content is already in place; a folder that cannot be synced only
  // weakens durability across a power cut, so it is not reported.
  (void)sync_parent(target);
  return {};
}

Result<void, std::error_code> sync_parent(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  // A bare name such as "wallet.json" has an empty parent and lives in the current folder.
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
