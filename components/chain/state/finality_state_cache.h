// FinalityStateCache: recently used finality states by block id, each with
// the block's recorded finality effects (its stake-change undo lists and
// burns, which a child that cancels the block reverts), and the committees
// of recent epochs by (epoch, committee seed).
//
// States are bounded by count (128) and by cost, the number of entries of a
// state's five lists (at least 1 each), against a budget fixed at creation
// (1,000,000 for the chain state's caches). Eviction is first in, first out
// by first insertion; a lookup never refreshes an entry, a re-insert replaces
// the value in place and keeps the id's place. The state just inserted is
// never evicted by its own insert. Committees are bounded to 16 keys, also
// first in, first out.
//
// Values are shared and immutable: a handle taken from the cache stays valid
// after eviction. The cache is a plain value with no lock; the chain state
// keeps it in a BorrowCell, one borrower at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "common/hash256.h"
#include "common/mutex.h"
#include "consensus/finality/ffg_block.h"
#include "consensus/finality/ffg_committee.h"
#include "consensus/finality/ffg_state.h"

namespace solvenby {

// The state after a block with the block's finality effects.
using FinalityEntry = ffg::BlockFinality;

// The state of an entry, sharing the entry's ownership.
inline std::shared_ptr<const FfgState> state_of(const std::shared_ptr<const FinalityEntry>& e) {
  return e ? std::shared_ptr<const FfgState>(e, &e->state) : nullptr;
}

class FinalityStateCache {
 public:
  static constexpr std::size_t kMaxStates = 128;
  static constexpr std::size_t kMaxCommittees = 16;
  static constexpr std::uint64_t kDefaultBudget = 1'000'000;

  using CommitteeKey = std::pair<std::uint64_t, Hash256>;  // (epoch, seed)

  explicit FinalityStateCache(std::uint64_t cost_budget = kDefaultBudget)
      : cost_budget(cost_budget) {}

  std::deque<Hash256> state_order;
  std::deque<CommitteeKey> committee_order;
  std::map<Hash256, std::shared_ptr<const FinalityEntry>> states;
  std::uint64_t total_cost = 0;
  std::uint64_t cost_budget;
  std::map<CommitteeKey, std::shared_ptr<const EpochCommittees>> committees;

  // Entries of the validator, stake, unbonding, proven-key and banned-key
  // lists; 1 when all are empty. Saturates.
  static std::uint64_t cost_of(const FfgState& state);

  void insert(const Hash256& id, std::shared_ptr<const FinalityEntry> entry);
  void insert_committees(std::uint64_t epoch, const Hash256& seed,
                         std::shared_ptr<const EpochCommittees> list);

  // The cached entry of `id`, or null.
  std::shared_ptr<const FinalityEntry> entry(const Hash256& id) const;
  // The cached committees of (epoch, seed), or null.
  std::shared_ptr<const EpochCommittees> committees_of(std::uint64_t epoch,
                                                       const Hash256& seed) const;
};

// A value that one operation at a time may borrow. The chain's readers run
// side by side (the node's chain lock has a shared side), so a borrow made
// while another thread holds one waits for it; a second borrow on the thread
// already holding one is a programming error and aborts. Borrows are short
// and never nest. Moving the cell moves the value (never while borrowed).
template <class T>
class BorrowCell {
 public:
  // The borrow is handed out by value, which the lock annotations can't
  // follow: its lock and unlock are left out of the analysis.
  class Borrow {
   public:
    explicit Borrow(const BorrowCell& c) NO_THREAD_SAFETY_ANALYSIS : cell_(&c) {
      const std::thread::id self = std::this_thread::get_id();
      if (c.owner_.load(std::memory_order_relaxed) == self) std::abort();
      c.mutex_.lock();
      c.owner_.store(self, std::memory_order_relaxed);
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() NO_THREAD_SAFETY_ANALYSIS {
      cell_->owner_.store(std::thread::id(), std::memory_order_relaxed);
      cell_->mutex_.unlock();
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    const BorrowCell* cell_;
  };

  BorrowCell() = default;
  explicit BorrowCell(T v) : value_(std::move(v)) {}
  BorrowCell(BorrowCell&& o) noexcept : value_(std::move(o.value_)) {}
  BorrowCell& operator=(BorrowCell&& o) noexcept {
    value_ = std::move(o.value_);
    return *this;
  }
  // Const so that read-only operations of the owner can fill their caches.
  Borrow borrow() const { return Borrow(*this); }

 private:
  mutable T value_{};
  mutable Mutex mutex_;
  mutable std::atomic<std::thread::id> owner_{};
};

}  // namespace solvenby
