// The block id a peer last announced as its tip (its last JustifiedTip
// message), written by the peer's session and read by the node's signing
// readiness checks, under a lock of its own.
#pragma once

#include <mutex>
#include <optional>

#include "common/hash256.h"

namespace solvenby {

class AnnouncedTipCell {
 public:
  void set(const Hash256& id) {
    std::lock_guard lock(mutex_);
    tip_ = id;
  }
  std::optional<Hash256> get() const {
    std::lock_guard lock(mutex_);
    return tip_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Hash256> tip_;
};

}  // namespace solvenby
