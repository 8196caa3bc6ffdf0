// PeerBudget: what one remote PeerKey may cost the node, shared by every
// session of that key so that reconnecting refills nothing: five token
// buckets, a 60-second window of bytes served, a 60-second window of
// transaction bytes taken in, an hourly allowance of presync restarts and two
// misbehaviour counters. BudgetTable holds one per key, at most 4,096 unless
// live sessions hold more. Every sum saturates. Thread-safe: a budget has its
// own lock, the table its own; the table takes a budget's lock only to read
// or set its last-seen time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "common/clock.h"
#include "common/mutex.h"
#include "node/peer/addresses.h"

namespace solvenby {

// A refill-on-use bucket; levels are token-nanoseconds so refills need no
// floating point. Not thread-safe by itself (PeerBudget locks it).
struct TokenBucket {
  static constexpr unsigned __int128 kToken = 1'000'000'000;
  unsigned __int128 level = 0;
  std::uint64_t rate = 0;      // tokens per second
  std::uint64_t capacity = 0;  // tokens
  Clock::TimePoint last_refill{};

  static TokenBucket full(std::uint64_t rate, std::uint64_t capacity, Clock::TimePoint now);
  // Refills for the time since the last use, then takes one token if there.
  bool take(Clock::TimePoint now);
};

enum class Bucket : std::uint8_t { Votes = 0, Attestations, Evidence, FinalityVotes, Addresses };

class PeerBudget {
 public:
  static constexpr std::uint64_t kServeLimit = 268'435'456;
  static constexpr std::uint64_t kTransactionLimit = 16'777'216;
  static constexpr std::uint64_t kWindowSeconds = 60;

  PeerBudget(const Clock& clock, std::uint64_t now_unix);

  bool take(Bucket b);
  bool take_finality_vote_token() { return take(Bucket::FinalityVotes); }
  bool take_evidence_token() { return take(Bucket::Evidence); }
  // Whether the window stays within its limit after the charge; a refused
  // charge stays counted.
  bool charge_serve(std::uint64_t now, std::uint64_t bytes);
  bool charge_transactions(std::uint64_t now, std::uint64_t bytes);
  // Whether a costly step may still be served now, without charging.
  bool serve_window_open(std::uint64_t now);
  // The first six calls of each 3,600-second window are allowed.
  bool allow_restart(std::uint64_t now);
  // True on the 21st invalid vote, finality vote or evidence (then resets).
  bool count_invalid();
  // True on the 11th transaction with broken signatures (then resets).
  bool count_bad_signatures();
  // How many more transactions with broken signatures bring that ban, the
  // banning one included (1 to 11).
  std::uint32_t bad_signatures_before_ban() const;

  std::uint64_t last_seen() const;
  void touch(std::uint64_t now);

 private:
  const Clock* clock_;
  mutable Mutex mutex_;  // guards every field below
  std::array<TokenBucket, 5> buckets_ GUARDED_BY(mutex_);
  std::uint32_t restart_count_ GUARDED_BY(mutex_) = 0;
  std::uint64_t restart_window_start_ GUARDED_BY(mutex_);
  std::uint64_t serve_window_start_ GUARDED_BY(mutex_);
  std::uint64_t serve_bytes_ GUARDED_BY(mutex_) = 0;
  std::uint64_t transaction_window_start_ GUARDED_BY(mutex_);
  std::uint64_t transaction_bytes_ GUARDED_BY(mutex_) = 0;
  std::uint64_t last_seen_ GUARDED_BY(mutex_);
  std::uint32_t invalid_count_ GUARDED_BY(mutex_) = 0;
  std::uint32_t bad_signature_count_ GUARDED_BY(mutex_) = 0;
};

class BudgetTable {
 public:
  static constexpr std::size_t kMaxEntries = 4'096;
  explicit BudgetTable(const Clock& clock) : clock_(&clock) {}
  // The key's budget, made when absent. When the table is full, budgets no
  // session holds are pruned first: those unseen for 3,600 s or more, then
  // the longest unseen, down to 4,095; held ones are never removed.
  std::shared_ptr<PeerBudget> budget_for(const PeerKey& key, std::uint64_t now);
  std::size_t size() const;

 private:
  const Clock* clock_;
  mutable Mutex mutex_;  // guards budgets_
  std::map<PeerKey, std::shared_ptr<PeerBudget>> budgets_ GUARDED_BY(mutex_);
};

// The node's ban list: PeerKey -> Unix second until which it is refused, at
// most 65,536 keys (a ban that finds it full drops the expired entries, then
// the one that ends first). Thread-safe.
class BanList {
 public:
  static constexpr std::size_t kMaxEntries = 65'536;
  // Drops the bans that ended at or before `now`; whether `key` is banned.
  bool is_banned(const PeerKey& key, std::uint64_t now);
  // Sets the ban to now + seconds, replacing a later one (24-hour bans).
  void ban_replace(const PeerKey& key, std::uint64_t now, std::uint64_t seconds);
  // Raises the ban to now + seconds, never shortening one (10-minute bans).
  void ban_extend(const PeerKey& key, std::uint64_t now, std::uint64_t seconds);
  std::size_t size() const;

 private:
  void make_room(std::uint64_t now) REQUIRES(mutex_);
  mutable Mutex mutex_;  // guards until_
  std::map<PeerKey, std::uint64_t> until_ GUARDED_BY(mutex_);
};

}  // namespace solvenby
