/*
 * Holds a data folder for one process through an flock on a file inside it. The open descriptor is
 * the lock: the destructor closes it to give the lock up, and the file itself stays behind.
 */
#include "shell/start/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace solvenby::shell {

std::string already_running_sentence(const std::filesystem::path& folder) {
  return "Solvenby is already running with this data folder (" + folder.string() + ").";
}

Result<FolderLock, std::string> FolderLock::take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kLockFileName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return fail("could not lock the data folder " + folder.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close(), which may change errno and so turn the already-running answer into the
    // general one.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(already_running_sentence(folder));
    return fail("could not lock the data folder " + folder.string() + ": " + std::strerror(err));
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace solvenby::shell
