// The block id a peer last announced as its tip (its last JustifiedTip
// message), written by the peer's session and read by the node's signing
// readiness checks, under a lock of its own.
#pragma once

#include <optional>

#include "common/hash256.h"
#include "common/mutex.h"

namespace solvenby {

class AnnouncedTipCell {
 public:
  void set(const Hash256& id) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    tip_ = id;
  }
  std::optional<Hash256> get() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return tip_;
  }

 private:
  mutable Mutex mutex_;
  std::optional<Hash256> tip_ GUARDED_BY(mutex_);
};

}  // namespace solvenby
