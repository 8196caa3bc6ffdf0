/*
 * Keeps a bounded queue of time-stamped lines behind one lock; readers get a copy, so they can use
 * it without holding the lock.
 */
#include "app_core/context/app_log.h"

namespace solvenby {

void AppLog::push(std::string_view text) {
  LogLine line{wall_.unix_seconds(), std::string(text)};
  MutexLock lock(mu_);
  if (lines_.size() >= kMaxLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<LogLine> AppLog::lines() const {
  MutexLock lock(mu_);
  return {lines_.begin(), lines_.end()};
}

void AppLog::clear() {
  MutexLock lock(mu_);
  lines_.clear();
}

}  // namespace solvenby
