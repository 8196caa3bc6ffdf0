// DiagLog: the diagnostics log file, "diag.log" in the data folder, one line
// per event, rotated once it would pass 1 MiB.
//
// Each line is "{unix seconds} {program version} {text}\n", the seconds read
// from the wall clock as the line is written. The file is opened, written
// and closed for every line; nothing holds it open between lines.
//
// Rotation: when the file is not empty and the new line would take it past
// kRotateLimit bytes, the file is renamed to "diag.log.1" (replacing an
// earlier one) and the line starts a new file; when that rename fails the
// file is truncated and the line starts it afresh. An empty file is never
// rotated, however long the line.
//
// Failures: none reaches the caller. A size that cannot be read counts as
// 0; a file that cannot be opened or written loses that line, and the next
// line tries again from the start.
//
// Thread-safety: write() may be called from any thread at once. One lock
// covers the formatting, the rotation and the write, so lines never
// interleave and their order in the file is the order they took the lock.
// The wall clock must outlive the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby::diag {

inline constexpr std::string_view kLogFileName = "diag.log";
inline constexpr std::string_view kRotatedSuffix = ".1";
inline constexpr std::uint64_t kRotateLimit = 1'048'576;

class DiagLog {
 public:
  // The log of `data_folder`/diag.log; touches no file until the first line.
  DiagLog(const std::filesystem::path& data_folder, const WallClock& wall);
  DiagLog(const DiagLog&) = delete;
  DiagLog& operator=(const DiagLog&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path a rotation renames the file to (diag.log.1).
  const std::filesystem::path& rotated_path() const { return rotated_path_; }

  // Appends one line with `text` (see the file comment).
  void write(std::string_view text) EXCLUDES(mutex_);

 private:
  const std::filesystem::path path_;
  const std::filesystem::path rotated_path_;
  const WallClock& wall_;
  // Serialises every write, rotation included; guards the file itself.
  Mutex mutex_;
};

}  // namespace solvenby::diag
