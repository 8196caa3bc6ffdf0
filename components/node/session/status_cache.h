// StatusCache: the node's last answer to GetStatus and the tip it was made
// for, under its own lock (taken after the chain lock, never before).
#pragma once

#include <optional>

#include "common/hash256.h"
#include "common/mutex.h"
#include "wire/payload_records.h"

namespace solvenby {

class StatusCache {
 public:
  // The kept answer when it was made for `tip`.
  std::optional<StatusReply> get(const Hash256& tip) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (reply_ && tip_ == tip) return reply_;
    return std::nullopt;
  }
  void put(const Hash256& tip, const StatusReply& reply) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    tip_ = tip;
    reply_ = reply;
  }
  // The lock, named for the holder's lock order; never taken through this.
  Mutex& lock() RETURN_CAPABILITY(mutex_) { return mutex_; }

 private:
  Mutex mutex_;
  Hash256 tip_ GUARDED_BY(mutex_){};
  std::optional<StatusReply> reply_ GUARDED_BY(mutex_);
};

}  // namespace solvenby
