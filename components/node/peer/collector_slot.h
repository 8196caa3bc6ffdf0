// The node's network statistics collector, set at most once. While it is
// empty the peer sessions take no statistics report and answer no
// reachability probe (a node that collects nothing has no reason to test
// its peers' ports).
//
// Thread-safety: under its own lock; the collector itself is thread-safe.
#pragma once

#include <memory>

#include "common/mutex.h"
#include "netstats/netstats.h"

namespace solvenby {

class CollectorSlot {
 public:
  // Sets the collector; false (and nothing changes) when one is set already
  // or `c` is empty.
  bool set(std::shared_ptr<StatsCollector> c) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (collector_ || !c) return false;
    collector_ = std::move(c);
    return true;
  }
  std::shared_ptr<StatsCollector> get() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return collector_;
  }

 private:
  mutable Mutex mu_;
  std::shared_ptr<StatsCollector> collector_ GUARDED_BY(mu_);
};

}  // namespace solvenby
