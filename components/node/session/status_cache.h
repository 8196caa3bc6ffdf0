// StatusCache: the node's last answer to GetStatus and the tip it was made
// for, under its own lock (taken after the chain lock, never before).
#pragma once

#include <mutex>
#include <optional>

#include "common/hash256.h"
#include "wire/payload_records.h"

namespace solvenby {

class StatusCache {
 public:
  // The kept answer when it was made for `tip`.
  std::optional<StatusReply> get(const Hash256& tip) {
    std::lock_guard lock(mutex_);
    if (reply_ && tip_ == tip) return reply_;
    return std::nullopt;
  }
  void put(const Hash256& tip, const StatusReply& reply) {
    std::lock_guard lock(mutex_);
    tip_ = tip;
    reply_ = reply;
  }

 private:
  std::mutex mutex_;  // guards tip_ and reply_
  Hash256 tip_{};
  std::optional<StatusReply> reply_;
};

}  // namespace solvenby
