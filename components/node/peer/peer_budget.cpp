/*
 * Limits what one peer key may cost the node and refuses banned keys for a time. Sessions of a key
 * draw on one shared budget handed out by the table, while the ban list stands apart under its own
 * lock. Token buckets run on the Clock; windows, last-seen times and bans use the seconds the
 * caller passes as `now`. A `now` that runs backwards counts as no time gone by, because the age
 * subtractions saturate at 0.
 */
#include "node/peer/peer_budget.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/checked_math.h"

namespace solvenby {
namespace {

using u128 = checked::U128;

struct BucketSpec {
  std::uint64_t rate;
  std::uint64_t capacity;
};
// The value of a Bucket is the index into this table, so the rows must keep the order of that
// enum. The evidence row lets 64 checks through at once, then one a second.
constexpr std::array<BucketSpec, 5> kBuckets = {{
    {100, 1'000},     // votes
    {2'000, 60'000},  // attestations
    {1, 64},          // evidence checks
    {100, 60'000},    // finality-vote checks
    {1, 100},         // unsolicited address entries
}};

// Adds `bytes` to a 60-second window, restarting it when it is that old.
void charge_window(std::uint64_t now, std::uint64_t bytes, std::uint64_t& start,
                   std::uint64_t& sum) {
  // A `now` before `start` gives an age of 0, so a clock set back goes on charging the current
  // window instead of wrapping to a huge age.
  if (checked::sat_sub(now, start) < PeerBudget::kWindowSeconds) {
    sum = checked::sat_add(sum, bytes);
  } else {
    start = now;
    sum = bytes;
  }
}

}  // namespace

TokenBucket TokenBucket::full(std::uint64_t rate, std::uint64_t capacity, Clock::TimePoint now) {
  TokenBucket b;
  b.rate = rate;
  b.capacity = capacity;
  b.level = static_cast<u128>(capacity) * kToken;
  b.last_refill = now;
  return b;
}

bool TokenBucket::take(Clock::TimePoint now) {
  std::uint64_t elapsed_ns = 0;
  // Times may arrive out of order, because PeerBudget::take reads the clock before it locks. An
  // earlier time refills nothing and leaves last_refill alone, so no stretch of time is credited
  // twice.
  if (now > last_refill) {
    elapsed_ns = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_refill).count());
    last_refill = now;
  }
  // Nanoseconds times tokens per second are token-nanoseconds: at rate 100, 10 ms give 10,000,000
  // * 100 = 1,000,000,000, exactly one token.
  const u128 gained = checked::sat_mul(u128{elapsed_ns}, u128{rate});
  level = checked::sat_add(level, gained);
  level = std::min(level, static_cast<u128>(capacity) * kToken);
  // A part of a token stays in level for the next call, so frequent callers lose nothing to
  // rounding.
  if (level >= kToken) {
    level -= kToken;
    return true;
  }
  return false;
}

PeerBudget::PeerBudget(const Clock& clock, std::uint64_t now_unix)
    : clock_(&clock),
      restart_window_start_(now_unix),
      serve_window_start_(now_unix),
      transaction_window_start_(now_unix),
      last_seen_(now_unix) {
  const Clock::TimePoint now = clock.now();
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    buckets_[i] = TokenBucket::full(kBuckets[i].rate, kBuckets[i].capacity, now);
  }
}

bool PeerBudget::take(Bucket b) {
  const Clock::TimePoint now = clock_->now();
  MutexLock lock(mutex_);
  return buckets_[static_cast<std::size_t>(b)].take(now);
}

// Also moves last_seen_, which charge_transactions does not do. A total of exactly kServeLimit
// still passes here, while serve_window_open then answers false.
bool PeerBudget::charge_serve(std::uint64_t now, std::uint64_t bytes) {
  MutexLock lock(mutex_);
  last_seen_ = now;
  charge_window(now, bytes, serve_window_start_, serve_bytes_);
  return kServeLimit >= serve_bytes_;
}

bool PeerBudget::charge_transactions(std::uint64_t now, std::uint64_t bytes) {
  MutexLock lock(mutex_);
  charge_window(now, bytes, transaction_window_start_, transaction_bytes_);
  return kTransactionLimit >= transaction_bytes_;
}

bool PeerBudget::serve_window_open(std::uint64_t now) {
  MutexLock lock(mutex_);
  if (checked::sat_sub(now, serve_window_start_) >= kWindowSeconds) {
    serve_window_start_ = now;
    serve_bytes_ = 0;
  }
  return serve_bytes_ < kServeLimit;
}

bool PeerBudget::allow_restart(std::uint64_t now) {
  MutexLock lock(mutex_);
  std::uint32_t n = restart_count_;
  if (checked::sat_sub(now, restart_window_start_) > 3'600) {
    n = 0;
    restart_window_start_ = now;
  }
  // Refused calls are counted too. The count stops at its maximum, since a wrap to 0 would allow
  // restarts again within the same window.
  restart_count_ = n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
  return n < 6;
}

bool PeerBudget::count_invalid() {
  MutexLock lock(mutex_);
  const std::uint32_t c = invalid_count_;
  // The count runs from 0 to 20: the 21st call finds 20, returns true and starts over at 0.
  invalid_count_ = c < 20 ? c + 1 : 0;
  return c >= 20;
}

bool PeerBudget::count_bad_signatures() {
  MutexLock lock(mutex_);
  const std::uint32_t c = bad_signature_count_;
  bad_signature_count_ = c < 10 ? c + 1 : 0;
  return c >= 10;
}

std::uint32_t PeerBudget::bad_signatures_before_ban() const {
  MutexLock lock(mutex_);
  // The count stays within 0 to 10, so the subtraction cannot wrap.
  return 11 - bad_signature_count_;
}

std::uint64_t PeerBudget::last_seen() const {
  MutexLock lock(mutex_);
  return last_seen_;
}

void PeerBudget::touch(std::uint64_t now) {
  MutexLock lock(mutex_);
  last_seen_ = now;
}

// Takes the table's lock first and a budget's second, through touch and last_seen. PeerBudget
// never calls into the table, so the order cannot invert.
std::shared_ptr<PeerBudget> BudgetTable::budget_for(const PeerKey& key, std::uint64_t now) {
  MutexLock lock(mutex_);
  if (auto it = budgets_.find(key); it != budgets_.end()) {
    it->second->touch(now);
    return it->second;
  }
  if (budgets_.size() >= kMaxEntries) {
    std::erase_if(budgets_, [&](const auto& kv) {
      // A use count of 1 means that only the map holds the budget, and nobody can gain a reference
      // meanwhile, since the map's pointers are copied out only under mutex_. Dropping a held
      // budget would give its key a second, full one on the next call.
      return kv.second.use_count() == 1 && checked::sat_sub(now, kv.second->last_seen()) > 3'599;
    });
  }
  if (budgets_.size() >= kMaxEntries) {
    std::vector<std::pair<std::uint64_t, PeerKey>> idle;
    for (const auto& [k, b] : budgets_) {
      if (b.use_count() == 1) idle.emplace_back(b->last_seen(), k);
    }
    // Pairs sort by last-seen time first, so the loop erases the longest unseen. If all 4,096
    // budgets are held, idle is empty and the new one makes 4,097.
    std::sort(idle.begin(), idle.end());
    for (const auto& entry : idle) {
      if (budgets_.size() < kMaxEntries) break;
      budgets_.erase(entry.second);
    }
  }
  auto budget = std::make_shared<PeerBudget>(*clock_, now);
  budgets_.emplace(key, budget);
  return budget;
}

std::size_t BudgetTable::size() const {
  MutexLock lock(mutex_);
  return budgets_.size();
}

bool BanList::is_banned(const PeerKey& key, std::uint64_t now) {
  MutexLock lock(mutex_);
  // With ended bans gone, presence alone means banned. A ban until second 500 is over at 500.
  std::erase_if(until_, [&](const auto& kv) { return kv.second <= now; });
  return until_.contains(key);
}

void BanList::make_room(std::uint64_t now) {
  if (until_.size() < kMaxEntries) return;
  std::erase_if(until_, [&](const auto& kv) { return kv.second <= now; });
  if (until_.size() < kMaxEntries) return;
  // The map is still full here, so min_element always finds an entry to erase.
  auto first_end = std::min_element(until_.begin(), until_.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  until_.erase(first_end);
}

void BanList::ban_replace(const PeerKey& key, std::uint64_t now, std::uint64_t seconds) {
  MutexLock lock(mutex_);
  // A key already listed needs no new slot, so no other ban is dropped for it.
  if (!until_.contains(key)) make_room(now);
  until_[key] = checked::sat_add(now, seconds);
}

void BanList::ban_extend(const PeerKey& key, std::uint64_t now, std::uint64_t seconds) {
  MutexLock lock(mutex_);
  const std::uint64_t end = checked::sat_add(now, seconds);
  if (auto it = until_.find(key); it != until_.end()) {
    // With a ban ending at 5,000, a call at 1,000 for 600 s computes 1,600 and leaves 5,000.
    it->second = std::max(it->second, end);
    return;
  }
  make_room(now);
  until_.emplace(key, end);
}

std::size_t BanList::size() const {
  MutexLock lock(mutex_);
  return until_.size();
}

}  // namespace solvenby
