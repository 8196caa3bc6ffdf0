// How many threads of this process carry the watchdog's operating-system
// name, read from /proc.
#pragma once

#include <filesystem>
#include <string>

#include "app_core/diag/diagnostics.h"
#include "app_core/diag/tests/diag_files.h"

namespace solvenby::diag_testing {

inline int watchdog_threads() {
  const std::string want = std::string(diag::kWatchdogThreadName.substr(0, 15)) + "\n";
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (read_all(task.path() / "comm") == want) ++n;
  }
  return n;
}

}  // namespace solvenby::diag_testing
