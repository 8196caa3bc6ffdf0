// Owner-only modes for the wallet folder and its files.
#include "wallet_core/db/wallet_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "common/fd.h"

namespace solvenby::wallet_folder {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

WalletError io(std::error_code ec) {
  return WalletError::keystore(KeystoreError::io_error(ec));
}

WalletError io_errno(int err) {
  return io(std::error_code(err, std::generic_category()));
}

// Names of the folder's entries (without "." and ".."), read from a
// duplicate of `dir_fd` so the caller's descriptor stays usable.
Result<std::vector<std::string>, WalletError> entry_names(int dir_fd) {
  const int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return fail(io_errno(errno));
  DIR* dir = ::fdopendir(dup_fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(dup_fd);
    return fail(io_errno(err));
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return fail(io_errno(err));
  return names;
}

// Strips group and other bits from one entry when it is a regular file.
// The mode is changed through a descriptor of the file itself, so a name
// swapped for a link in between is never followed.
Result<void, WalletError> tighten_entry(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};  // gone meanwhile
    return fail(io_errno(errno));
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return {};
  auto fd = open_fd_at(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!fd) {
    if (fd.error() == std::errc::no_such_file_or_directory ||
        fd.error() == std::errc::too_many_symbolic_link_levels)
      return {};
    return fail(io(fd.error()));
  }
  if (::fstat(fd->get(), &st) != 0) return fail(io_errno(errno));
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return {};
  if (::fchmod(fd->get(), kFileMode) != 0) return fail(io_errno(errno));
  return {};
}

}  // namespace

Result<void, WalletError> make(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(io(ec));
  return tighten(folder);
}

Result<void, WalletError> tighten(const fs::path& folder) {
  auto dir = open_fd(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (!dir) return fail(io(dir.error()));
  struct stat st {};
  if (::fstat(dir->get(), &st) != 0) return fail(io_errno(errno));
  if (st.st_uid != ::geteuid()) return fail(io_errno(EPERM));
  if ((st.st_mode & 07777) != kFolderMode && ::fchmod(dir->get(), kFolderMode) != 0)
    return fail(io_errno(errno));
  auto names = SOLVENBY_TRY(entry_names(dir->get()));
  for (const auto& name : names) SOLVENBY_TRY(tighten_entry(dir->get(), name));
  return {};
}

Result<void, WalletError> precreate_file(const fs::path& file) {
  auto fd = open_fd(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (!fd) {
    if (fd.error() == std::errc::file_exists) return {};
    return fail(io(fd.error()));
  }
  // The umask may have taken bits the mode asked for; never more.
  if (::fchmod(fd->get(), kFileMode) != 0) return fail(io_errno(errno));
  if (auto c = fd->close(); !c) return fail(io(c.error()));
  return {};
}

}  // namespace solvenby::wallet_folder
