#include "app_core/diag/diag_log.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <string>
#include <system_error>

#include "common/bytes.h"
#include "common/fd.h"
#include "common/version.h"

namespace solvenby::diag {

namespace {

std::filesystem::path with_suffix(std::filesystem::path p, std::string_view suffix) {
  p += suffix;
  return p;
}

}  // namespace

DiagLog::DiagLog(const std::filesystem::path& data_folder, const WallClock& wall)
    : path_(data_folder / kLogFileName),
      rotated_path_(with_suffix(path_, kRotatedSuffix)),
      wall_(wall) {}

void DiagLog::write(std::string_view text) {
  MutexLock lock(mutex_);
  const std::string line = fmt::format("{} {} {}\n", wall_.unix_seconds(), kProgramVersion, text);

  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path_, ec);
  if (ec) size = 0;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND;
  if (size != 0 && size + line.size() > kRotateLimit) {
    std::filesystem::rename(path_, rotated_path_, ec);
    // Without the rename the file would only grow: it starts afresh instead.
    if (ec) flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC;
  }
  auto fd = open_fd(path_.c_str(), flags, 0600);
  if (!fd) return;  // this line is lost; the next one tries again
  (void)write_all(fd->get(), as_bytes(line));
}

}  // namespace solvenby::diag
