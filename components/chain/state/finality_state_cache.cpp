/*
 * Two bounded maps, each paired with a queue of its keys in order of first insertion, which
 * decides what is evicted. The inserts keep map, queue and total_cost in step, so entries should
 * be changed only through them although the members are public. Lookups hand out shared pointers
 * and leave the order alone.
 */
#include "chain/state/finality_state_cache.h"

#include "common/checked_math.h"

namespace solvenby {

std::uint64_t FinalityStateCache::cost_of(const FfgState& state) {
  std::uint64_t total = 0;
  for (std::uint64_t n :
       {std::uint64_t(state.validators.size()), std::uint64_t(state.stakes.size()),
        std::uint64_t(state.unbonding.size()), std::uint64_t(state.proven_keys.size()),
        std::uint64_t(state.banned_keys.size())}) {
    total = checked::sat_add(total, n);
  }
  return total == 0 ? 1 : total;
}

void FinalityStateCache::insert(const Hash256& id, std::shared_ptr<const FinalityEntry> entry) {
  // The cost is read before `entry` is moved from, and `entry` must not be null. On a replacement
  // the old cost then comes off: 500 in total, with a state of 30 replaced by one of 50, goes to
  // 550 and then 520.
  total_cost = checked::sat_add(total_cost, cost_of(entry->state));
  auto it = states.find(id);
  if (it != states.end()) {
    total_cost = checked::sat_sub(total_cost, cost_of(it->second->state));
    it->second = std::move(entry);
  } else {
    states.emplace(id, std::move(entry));
    state_order.push_back(id);
  }
  // A new id is at the back and the loop stops at one entry, so a state costing more than the
  // whole budget pushes out the others and stays alone.
  while (state_order.size() >= 2 && (state_order.size() > kMaxStates || total_cost > cost_budget)) {
    Hash256 oldest = state_order.front();
    state_order.pop_front();
    auto old = states.find(oldest);
    if (old == states.end()) continue;
    total_cost = checked::sat_sub(total_cost, cost_of(old->second->state));
    states.erase(old);
  }
}

void FinalityStateCache::insert_committees(std::uint64_t epoch, const Hash256& seed,
                                           std::shared_ptr<const EpochCommittees> list) {
  CommitteeKey key{epoch, seed};
  auto [it, inserted] = committees.insert_or_assign(key, std::move(list));
  (void)it;
  // A replaced key is already queued; queuing it twice would evict it early.
  if (inserted) committee_order.push_back(key);
  while (committee_order.size() > kMaxCommittees) {
    committees.erase(committee_order.front());
    committee_order.pop_front();
  }
}

std::shared_ptr<const FinalityEntry> FinalityStateCache::entry(const Hash256& id) const {
  auto it = states.find(id);
  return it == states.end() ? nullptr : it->second;
}

std::shared_ptr<const EpochCommittees> FinalityStateCache::committees_of(
    std::uint64_t epoch, const Hash256& seed) const {
  auto it = committees.find(CommitteeKey{epoch, seed});
  return it == committees.end() ? nullptr : it->second;
}

}  // namespace solvenby
