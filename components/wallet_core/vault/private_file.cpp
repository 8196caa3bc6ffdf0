/*
 * Creates new files with mode 0600 and writes, flushes and closes them through a handle that owns
 * the descriptor.
 */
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

Result<void, std::error_code> OwnerOnlyFile::write_all(std::string_view data) {
  return solvenby::write_all(fd_.get(), as_bytes(data));
}

Result<void, std::error_code> OwnerOnlyFile::sync_and_close() {
  if (!fd_) return fail(std::make_error_code(std::errc::bad_file_descriptor));
  auto synced = fsync_fd(fd_.get());
  // The close runs even when fsync failed, so the descriptor is released either way; the fsync
  // error is reported first.
  auto closed = fd_.close();
  if (!synced) return synced;
  return closed;
}

Result<OwnerOnlyFile, std::error_code> create_owner_only(const std::filesystem::path& path) {
  auto opened = open_fd(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!opened) return fail(opened.error());
  OwnerOnlyFile f(opened->release());
  // The umask can only take bits away; this makes the mode exactly 0600
  // whatever it is.
  if (::fchmod(f.fd(), 0600) != 0) {
    // errno is saved before unlink can overwrite it. O_EXCL means this call created the file, so
    // the unlink removes nothing that was there before.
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
