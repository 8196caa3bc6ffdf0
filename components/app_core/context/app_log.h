// AppLog: the app's in-memory activity log, shown in the wallet's log view.
//
// At most kMaxLines lines of text, each with the Unix seconds of its push
// read from the injected WallClock; pushing onto a full log drops the
// oldest line first. The log is emptied when the wallet is locked and is
// never written to disk.
//
// Thread-safety: every operation may be called from any thread at once;
// each takes only the log's own lock, which is taken after every other
// app-core lock and never held across a call out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby {

struct LogLine {
  std::uint64_t time = 0;  // Unix seconds at the push
  std::string text;
  bool operator==(const LogLine&) const = default;
};

class AppLog {
 public:
  static constexpr std::size_t kMaxLines = 500;

  // `wall` must outlive the log.
  explicit AppLog(const WallClock& wall) : wall_(wall) {}
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  // Appends `text` stamped with the wall clock's time now.
  void push(std::string_view text) EXCLUDES(mu_);
  // A copy of the lines, oldest first.
  std::vector<LogLine> lines() const EXCLUDES(mu_);
  // Empties the log.
  void clear() EXCLUDES(mu_);

 private:
  const WallClock& wall_;
  mutable Mutex mu_;
  std::deque<LogLine> lines_ GUARDED_BY(mu_);
};

}  // namespace solvenby
