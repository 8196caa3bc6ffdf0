// The allowance of RandomX caches for seeds not seen before: a cache for a
// new seed may be made at most once a minute per stamp. Every inbound peer
// session shares the node's stamp; each outbound session keeps its own, so
// inbound peers together cannot make the node build caches faster than that.
//
// Thread-safety: under its own lock.
#pragma once

#include <chrono>
#include <optional>

#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby {

class SeedStamp {
 public:
  static constexpr auto kInterval = std::chrono::seconds(60);

  // Whether a cache for a new seed may be made at `now`: none was allowed
  // yet, or the last was allowed 60 whole seconds or more before. When
  // allowed, `now` becomes the stamp.
  bool allow(Clock::TimePoint now) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (at_ && now - *at_ < kInterval) return false;
    at_ = now;
    return true;
  }

 private:
  Mutex mu_;
  std::optional<Clock::TimePoint> at_ GUARDED_BY(mu_);
};

}  // namespace solvenby
