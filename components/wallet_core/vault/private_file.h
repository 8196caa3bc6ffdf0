// Files that leave the encrypted stores (family backup sheets, the Monero
// export, the pool-links temporary): created new, readable and writable by
// the current user alone.
//
// create_owner_only() makes the file with O_CREAT|O_EXCL|O_NOFOLLOW and sets
// mode 0600 on the open descriptor (whatever the umask or the folder's
// permissions), so an existing file, or a symbolic link planted at the path,
// makes it fail with EEXIST and is left as it was. The caller writes the
// content, flushes it (fsync) and closes the handle. No shared state.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "common/fd.h"
#include "common/result.h"

namespace solvenby::private_file {

// An open file descriptor, closed when dropped.
class OwnerOnlyFile {
 public:
  OwnerOnlyFile() = default;
  explicit OwnerOnlyFile(int fd) : fd_(fd) {}

  int fd() const { return fd_.get(); }
  // Writes all bytes (resuming interrupted and short writes).
  Result<void, std::error_code> write_all(std::string_view data);
  // fsync, then close; the handle is empty afterwards (EBADF if it already was).
  Result<void, std::error_code> sync_and_close();

 private:
  UniqueFd fd_;
};

// A new file at `path`, open for reading and writing, mode 0600.
Result<OwnerOnlyFile, std::error_code> create_owner_only(const std::filesystem::path& path);
// The same entry under the name the application core uses.
Result<OwnerOnlyFile, std::error_code> create_owner_only_wrapper(const std::filesystem::path& path);

// The current (effective) user's identifier as text: the decimal uid.
Result<std::string, std::error_code> current_user_sid();

}  // namespace solvenby::private_file
