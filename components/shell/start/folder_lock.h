// One process per data folder: an exclusive, non-blocking flock on
// "solvenby.lock" (0600, close-on-exec) in the folder, held as long as the
// FolderLock lives (for the program: its whole life).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace solvenby::shell {

inline constexpr std::string_view kLockFileName = "solvenby.lock";

// The refusal when another process holds the folder's lock.
std::string already_running_sentence(const std::filesystem::path& folder);

class FolderLock {
 public:
  // The lock on `folder` (which must exist): the already-running sentence
  // when another open of the lock file holds it, "could not lock the data
  // folder {path}: {error}" for any other failure.
  static Result<FolderLock, std::string> take(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace solvenby::shell
