// RecentRejects: the ids of transactions refused at one chain tip, so that a
// peer offering one again is not checked again. Bounded (oldest ids leave
// first) and emptied whenever it is asked about another tip. Not locked:
// the node keeps it under a mutex of its own.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <set>

#include "common/hash256.h"

namespace solvenby {

class RecentRejects {
 public:
  static constexpr std::size_t kNodeCapacity = 50'000;

  explicit RecentRejects(std::size_t capacity = kNodeCapacity) : capacity_(capacity) {}

  // Whether `id` was refused at `tip`; another tip empties the filter first.
  bool contains(const Hash256& tip, const Hash256& id);
  void insert(const Hash256& tip, const Hash256& id);
  void clear();
  std::size_t size() const { return order_.size(); }

 private:
  void retarget(const Hash256& tip);

  std::size_t capacity_;
  std::optional<Hash256> tip_;
  std::deque<Hash256> order_;
  std::set<Hash256> ids_;
};

}  // namespace solvenby
