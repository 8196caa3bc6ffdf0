/*
 * Remembers refused ids for one tip, with a set for lookup and a queue for age that hold the same
 * ids.
 */
#include "node/peer/recent_rejects.h"

namespace solvenby {

void RecentRejects::retarget(const Hash256& tip) {
  if (tip_ && *tip_ == tip) return;
  clear();
  tip_ = tip;
}

bool RecentRejects::contains(const Hash256& tip, const Hash256& id) {
  if (!tip_ || *tip_ != tip) {
    retarget(tip);
    return false;
  }
  return ids_.contains(id);
}

void RecentRejects::insert(const Hash256& tip, const Hash256& id) {
  retarget(tip);
  // A repeated id keeps its place in the queue; pushing it twice would break that match.
  if (!ids_.insert(id).second) return;
  order_.push_back(id);
  while (order_.size() > capacity_) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
}

void RecentRejects::clear() {
  order_.clear();
  ids_.clear();
}

}  // namespace solvenby
