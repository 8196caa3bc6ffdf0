#include "wallet_core/vault/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace solvenby::private_file {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

OwnerOnlyFile::~OwnerOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

OwnerOnlyFile& OwnerOnlyFile::operator=(OwnerOnlyFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Result<void, std::error_code> OwnerOnlyFile::write_all(std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void, std::error_code> OwnerOnlyFile::sync_and_close() {
  if (fd_ < 0) return fail(std::make_error_code(std::errc::bad_file_descriptor));
  std::error_code err;
  if (::fsync(fd_) != 0) err = last_error();
  if (::close(std::exchange(fd_, -1)) != 0 && !err) err = last_error();
  if (err) return fail(err);
  return {};
}

Result<OwnerOnlyFile, std::error_code> create_owner_only(const std::filesystem::path& path) {
  OwnerOnlyFile f(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (f.fd() < 0) return fail(last_error());
  // The umask can only take bits away; this makes the mode exactly 0600
  // whatever it is.
  if (::fchmod(f.fd(), 0600) != 0) {
    const std::error_code err = last_error();
    ::unlink(path.c_str());
    return fail(err);
  }
  return f;
}

Result<OwnerOnlyFile, std::error_code> create_owner_only_wrapper(
    const std::filesystem::path& path) {
  return create_owner_only(path);
}

Result<std::string, std::error_code> current_user_sid() {
  return std::to_string(::geteuid());
}

}  // namespace solvenby::private_file
