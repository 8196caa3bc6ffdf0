/*
 * Turns observed votes into evidence and keeps that evidence ranked for blocks. observe_votes
 * compares a new vote with the votes logged for its keys and returns the admissible conflicts
 * without filing them; records enter through insert_evidence, together with the outcome of a
 * check. revalidate, run for a new tip, unranks stale entries, promotes pending records and
 * returns records to check again, whose outcomes also come back through insert_evidence. Primary
 * and reserve are each a map paired with a rank set built from the same weight, epoch and key, so
 * the two must change together.
 */
#include "node/pools/evidence_pool.h"

#include <algorithm>
#include <span>

#include "consensus/finality/finality_data.h"

namespace solvenby {
namespace {

using Pair = std::pair<std::uint64_t, std::uint64_t>;

// Rank order without the key: weight decides and the epoch breaks ties. (100, 7) loses to (100,
// 8), and both lose to (101, 0); equal pairs count as no improvement.
Pair pair_of(const EvidencePool::PoolEntry& e) {
  return {e.weight, e.epoch};
}
Pair pair_of(const EvidencePool::Rank& r) {
  return {std::get<0>(r), std::get<1>(r)};
}

// Whether the entry's shared record is `shared` or equal to `record`.
bool holds(const EvidencePool::PoolEntry& e, const Evidence* shared, const Evidence& record) {
  return e.evidence.get() == shared || *e.evidence == record;
}

// True when the entry was already sent or judged at this tip, which keeps revalidate from choosing
// it again until the tip changes.
bool checked_at(const EvidencePool::PoolEntry& e, const Hash256& tip) {
  return e.last_check && e.last_check->tip == tip;
}

// Heap bytes of the vote log's parts, as the standard library lays them
// out: a tree node is its colour and three links before its value, and
// make_shared puts the two counts and a vtable pointer before the vote.
constexpr std::uint64_t kTreeNode = 4 * sizeof(void*);
// An entry: its node in the key's log and the key's node in log_epochs_.
constexpr std::uint64_t kEntryBytes = kTreeNode +
                                      sizeof(std::pair<const std::uint64_t, SharedVote>) +
                                      kTreeNode + sizeof(FinalityKey);
constexpr std::uint64_t kKeyLogBytes =
    kTreeNode + sizeof(std::pair<const FinalityKey, EvidencePool::VoteLog>);
constexpr std::uint64_t kEpochBytes =
    kTreeNode + sizeof(std::pair<const std::uint64_t, std::set<FinalityKey>>);

// Counts the key list by capacity, not size. A logged vote is const, so the figure cannot change
// between hold_vote and release_vote, and the running total gives back exactly what was added.
std::uint64_t vote_bytes(const IndexedVote& v) {
  return 2 * sizeof(void*) + sizeof(IndexedVote) + v.keys.capacity() * sizeof(FinalityKey) +
         kTreeNode + sizeof(std::pair<const IndexedVote* const, std::uint64_t>);
}

}  // namespace

namespace evidence {

// Binary search needs the second list in ascending order; the result keeps the order of the first
// list.
std::vector<FinalityKey> slashable_keys(const Evidence& record) {
  const auto& second = record.vote2.keys;
  std::vector<FinalityKey> out;
  for (const FinalityKey& k : record.vote1.keys) {
    if (std::binary_search(second.begin(), second.end(), k)) out.push_back(k);
  }
  return out;
}

std::uint64_t evidence_epoch(const Evidence& record) {
  return std::min(record.vote1.data.target_epoch, record.vote2.data.target_epoch);
}

// Whether a current validator can be burned outweighs admissibility, which outweighs the epoch:
// (true, false, 3) ranks above (false, true, 9).
PendingRank pending_rank(const Evidence& record, const EpochFloor& floor,
                         const KeyTest& is_validator) {
  bool validator = false;
  for (const FinalityKey& k : slashable_keys(record)) {
    if (is_validator(k)) {
      validator = true;
      break;
    }
  }
  const std::uint64_t epoch = evidence_epoch(record);
  return {validator, admissible(floor, epoch), epoch};
}

// Covers both surround directions, since either vote may have arrived first. With a logged vote 2
// -> 9 and a new one 3 -> 5, the logged vote surrounds, becomes `first`, and the conflict epoch is
// 5.
std::optional<VoteConflict> conflict_between(const SharedVote& logged, const SharedVote& vote,
                                             const EpochFloor& floor) {
  const AttestationData& l = logged->data;
  const AttestationData& v = vote->data;
  if (l == v) return std::nullopt;
  VoteConflict c;
  if (l.target_epoch == v.target_epoch) {
    c.first = logged;
    c.second = vote;
  } else if (l.source_epoch < v.source_epoch && v.target_epoch < l.target_epoch) {
    c.first = logged;
    c.second = vote;
  } else if (v.source_epoch < l.source_epoch && l.target_epoch < v.target_epoch) {
    c.first = vote;
    c.second = logged;
  } else {
    return std::nullopt;
  }
  c.epoch = std::min(l.target_epoch, v.target_epoch);
  c.admissible = admissible(floor, c.epoch);
  return c;
}

}  // namespace evidence

// --- Tier building blocks ---

void EvidencePool::erase_primary(std::map<FinalityKey, PoolEntry>::iterator it) {
  // The rank is rebuilt from the stored entry, so this must run before the map node goes and
  // before anyone edits the entry's weight; otherwise a rank without an entry stays behind.
  primary_rank_.erase(Rank{it->second.weight, it->second.epoch, it->first});
  primary_.erase(it);
}

void EvidencePool::erase_reserve(std::map<FinalityKey, PoolEntry>::iterator it) {
  reserve_rank_.erase(Rank{it->second.weight, it->second.epoch, it->first});
  reserve_.erase(it);
}

// The key must not be in primary already: the map would overwrite its entry, but the old rank
// would remain in the set.
void EvidencePool::insert_primary(const FinalityKey& key, PoolEntry entry) {
  primary_rank_.insert(Rank{entry.weight, entry.epoch, key});
  primary_.insert_or_assign(key, std::move(entry));
}

bool EvidencePool::put_reserve(const FinalityKey& key, PoolEntry entry, bool replace_same) {
  auto it = reserve_.find(key);
  if (it != reserve_.end()) {
    const bool same = replace_same && holds(it->second, entry.evidence.get(), *entry.evidence);
    if (!same && !(pair_of(it->second) < pair_of(entry))) return false;
    // Erasing first removes the old rank and frees the slot, so the insertion below serves
    // replacement and new keys alike.
    erase_reserve(it);
  } else if (reserve_.size() >= kMaxReserve) {
    // A copy, because erase_reserve destroys the set node it came from. The evicted entry is
    // dropped, not parked.
    const Rank lowest = *reserve_rank_.begin();
    // With a lowest pair of (0, 12), an unchecked entry of epoch 12 is turned away and one of
    // epoch 13 gets in.
    if (!(pair_of(entry) > pair_of(lowest))) return false;
    erase_reserve(reserve_.find(std::get<2>(lowest)));
  }
  reserve_rank_.insert(Rank{entry.weight, entry.epoch, key});
  reserve_.emplace(key, std::move(entry));
  return true;
}

void EvidencePool::park_pending(const FinalityKey& key, Evidence record, const EpochFloor& floor,
                                const KeyTest& is_validator, bool held) {
  auto it = pending_.find(key);
  if (it != pending_.end()) {
    if (it->second == record) {
      it->second = std::move(record);
      // An equal record can add a hold but not lift one; a different record of higher epoch,
      // below, sets the hold afresh from `held`.
      if (held) held_back_.insert(key);
    } else if (evidence::evidence_epoch(record) > evidence::evidence_epoch(it->second)) {
      it->second = std::move(record);
      if (held) {
        held_back_.insert(key);
      } else {
        held_back_.erase(key);
      }
    }
    return;
  }
  // Pending has no rank set, because a rank depends on the floor and validator test of the moment.
  // The lowest is found by a full pass, which the small capacity keeps short.
  if (pending_.size() >= kMaxPending) {
    auto lowest = pending_.begin();
    evidence::PendingRank lowest_rank = evidence::pending_rank(lowest->second, floor, is_validator);
    for (auto p = std::next(pending_.begin()); p != pending_.end(); ++p) {
      const evidence::PendingRank r = evidence::pending_rank(p->second, floor, is_validator);
      if (r < lowest_rank) {
        lowest = p;
        lowest_rank = r;
      }
    }
    if (!(evidence::pending_rank(record, floor, is_validator) > lowest_rank)) return;
    // The hold goes with the evicted record, so that a later record under that key does not
    // inherit it.
    held_back_.erase(lowest->first);
    pending_.erase(lowest);
  }
  pending_.emplace(key, std::move(record));
  if (held) {
    held_back_.insert(key);
  } else {
    held_back_.erase(key);
  }
}

void EvidencePool::unrank_primary(const FinalityKey& key, PoolEntry entry) {
  // Safe to call with or without an entry present: a remaining one is removed together with its
  // rank. `entry` is taken by value, so callers may pass one they have just erased from the map.
  if (auto it = primary_.find(key); it != primary_.end()) erase_primary(it);
  entry.weight = 0;
  insert_primary(key, std::move(entry));
}

// Unranked entries (weight 0) do not count, so a key whose evidence is still unchecked or was
// unranked goes on having its votes compared and logged.
bool EvidencePool::covered(const FinalityKey& key, const EpochFloor& floor) const {
  for (const auto* tier : {&primary_, &reserve_}) {
    auto it = tier->find(key);
    if (it != tier->end() && it->second.weight != 0 &&
        evidence::admissible(floor, it->second.epoch)) {
      return true;
    }
  }
  return false;
}

// Also true for a record without slashable keys.
bool EvidencePool::covers_all_keys(const Evidence& record, const EpochFloor& floor) const {
  for (const FinalityKey& k : evidence::slashable_keys(record)) {
    if (!covered(k, floor)) return false;
  }
  return true;
}

// --- Votes ---

void EvidencePool::drop_logged(const FinalityKey& key, std::uint64_t epoch) {
  // Updates only the epoch index and its bytes. The caller erases the vote from the key's log and
  // adjusts the entry count.
  auto e = log_epochs_.find(epoch);
  if (e == log_epochs_.end()) return;
  e->second.erase(key);
  if (e->second.empty()) {
    log_epochs_.erase(e);
    logged_bytes_ -= kEpochBytes;
  }
}

void EvidencePool::hold_vote(const SharedVote& vote) {
  // Keyed by address, which stays unique while a log entry holds the pointer. A vote logged under
  // three keys adds its bytes once and reaches a count of 3.
  auto [it, first] = vote_entries_.try_emplace(vote.get(), 0);
  if (first) logged_bytes_ += vote_bytes(*vote);
  ++it->second;
}

// Must run before the log entry is erased: `vote` may refer to the pointer inside that entry, and
// the vote is still read here to size it.
void EvidencePool::release_vote(const SharedVote& vote) {
  auto it = vote_entries_.find(vote.get());
  if (it == vote_entries_.end() || --it->second != 0) return;
  logged_bytes_ -= vote_bytes(*vote);
  vote_entries_.erase(it);
}

// Both bounds drop whole target epochs, the oldest first.
void EvidencePool::trim_vote_log() {
  while ((logged_votes_ > kMaxLoggedVotes || logged_bytes_ > kMaxLoggedBytes) &&
         !log_epochs_.empty()) {
    auto oldest = log_epochs_.begin();
    // The index is not updated through drop_logged here, since that would erase from the set being
    // walked. The whole epoch is taken off the index and the totals after the loop.
    for (const FinalityKey& k : oldest->second) {
      auto log = vote_log_.find(k);
      if (log == vote_log_.end()) continue;
      if (auto v = log->second.find(oldest->first); v != log->second.end()) {
        release_vote(v->second);
        log->second.erase(v);
      }
      // A key's log is removed with its last vote, matching the bytes added when its first vote
      // was logged.
      if (log->second.empty()) {
        vote_log_.erase(log);
        logged_bytes_ -= kKeyLogBytes;
      }
    }
    // Three keys under the oldest epoch take off three votes, three entries and one epoch node;
    // the size must be read before the index node is erased.
    logged_votes_ -= oldest->second.size();
    logged_bytes_ -= oldest->second.size() * kEntryBytes + kEpochBytes;
    log_epochs_.erase(oldest);
  }
}

EvidencePool::Observed EvidencePool::observe_votes(IndexedVote vote, const NetworkParams& params,
                                                   const EpochFloor& floor,
                                                   const KeyTest& is_validator) {
  Observed out;
  // Leaves before anything is logged, so an ignored vote costs no memory.
  if (vote.keys.empty() || vote.keys.size() > params.max_evidence_keys) return out;
  const SharedVote shared = std::make_shared<const IndexedVote>(std::move(vote));
  const std::uint64_t target = shared->data.target_epoch;
  std::vector<FinalityKey> logged_under;

  for (const FinalityKey& key : shared->keys) {
    // A covered key already has ranked evidence a block may carry, so the vote is neither compared
    // nor logged for it.
    if (covered(key, floor)) continue;
    // May create an empty log, but none stays empty: without logged votes there is no conflict and
    // no entry for the target, so the vote is added below. The reference holds while other keys
    // are inserted, as std::map nodes do not move.
    VoteLog& log = vote_log_[key];

    std::vector<evidence::VoteConflict> conflicts;
    for (const auto& [epoch, logged] : log) {
      if (auto c = evidence::conflict_between(logged, shared, floor)) conflicts.push_back(*c);
    }
    // Admissible conflicts come first, then the later evidence epoch.
    std::stable_sort(conflicts.begin(), conflicts.end(), [](const auto& a, const auto& b) {
      if (a.admissible != b.admissible) return a.admissible;
      return a.epoch > b.epoch;
    });
    // The first conflict, best first, whose record passes the context-free
    // consensus checks.
    std::optional<Evidence> found;
    for (const evidence::VoteConflict& c : conflicts) {
      Evidence record{*c.first, *c.second, {}};
      if (ffg::check_attestations({}, std::span<const Evidence>(&record, 1), 0, params)) {
        found = std::move(record);
        break;
      }
    }
    if (found) {
      if (evidence::admissible(floor, evidence::evidence_epoch(*found))) {
        // Several keys of the vote can conflict with the same logged vote and build equal records;
        // one copy is returned.
        if (std::find(out.evidence.begin(), out.evidence.end(), *found) == out.evidence.end()) {
          out.evidence.push_back(std::move(*found));
        }
        // Once admissible evidence is returned, the vote is not logged for this key, while the
        // vote it conflicts with stays in the log.
        continue;
      }
      // Inadmissible evidence is parked without a hold, so a refresh can promote it if the floor
      // comes to allow it. The vote may still be logged, as it could conflict with later ones.
      park_pending(key, std::move(*found), floor, is_validator, false);
    }
    if (log.contains(target)) continue;  // the first vote for an epoch stays
    log.emplace(target, shared);
    // Size 1 just after the insertion means the key's log is new.
    if (log.size() == 1) logged_bytes_ += kKeyLogBytes;
    auto [epoch_keys, new_epoch] = log_epochs_.try_emplace(target);
    if (new_epoch) logged_bytes_ += kEpochBytes;
    epoch_keys->second.insert(key);
    hold_vote(shared);
    logged_under.push_back(key);
    ++logged_votes_;
    logged_bytes_ += kEntryBytes;
    // The lowest target epoch goes, whichever arrived first. With epochs 5 to 20 held, adding 21
    // drops 5, while adding 4 drops the new vote itself. The index and vote count are updated
    // before the erase because both read the log's first entry.
    while (log.size() > kVotesPerKey) {
      drop_logged(key, log.begin()->first);
      release_vote(log.begin()->second);
      log.erase(log.begin());
      --logged_votes_;
      logged_bytes_ -= kEntryBytes;
    }
  }
  trim_vote_log();

  // Being logged above is not enough: the limit per key or the trim may have dropped the vote
  // since, so the logs are searched for this very object.
  for (const FinalityKey& key : logged_under) {
    auto log = vote_log_.find(key);
    if (log == vote_log_.end()) continue;
    auto v = log->second.find(target);
    if (v != log->second.end() && v->second == shared) {
      out.logged = true;
      break;
    }
  }
  return out;
}

bool EvidencePool::contains_key(const FinalityKey& key, const AttestationData& data,
                                const EpochFloor& floor) const {
  // A covered key reports true for whatever data it signed, in line with observe_votes passing
  // over it.
  if (covered(key, floor)) return true;
  auto log = vote_log_.find(key);
  if (log == vote_log_.end()) return false;
  auto v = log->second.find(data.target_epoch);
  return v != log->second.end() && v->second->data == data;
}

// --- Intake ---

bool EvidencePool::insert_evidence(Evidence record, const EvidenceCheck& check,
                                   const EpochFloor& floor, const KeyTest& is_validator) {
  const std::vector<FinalityKey> keys = evidence::slashable_keys(record);
  const std::uint64_t epoch = evidence::evidence_epoch(record);
  const SharedEvidence shared = std::make_shared<const Evidence>(std::move(record));
  const Evidence& r = *shared;
  // New entries share one record and start without check marks or a failure, so replacing an entry
  // also clears its history.
  auto fresh = [&](std::uint64_t weight) {
    PoolEntry e;
    e.evidence = shared;
    e.weight = weight;
    e.epoch = epoch;
    return e;
  };

  if (const auto* verified = std::get_if<EvidenceCheck::Verified>(&check.value)) {
    bool any_weight = false;
    bool answer = false;
    for (const FinalityKey& key : keys) {
      auto w = verified->weights.find(key);
      if (w == verified->weights.end() || w->second == 0) continue;
      any_weight = true;
      const Pair wanted{w->second, epoch};
      if (auto p = primary_.find(key); p != primary_.end()) {
        // An equal or better entry stays, even when it holds another record. Otherwise its removal
        // frees a slot, so the capacity tests below cannot turn this key away.
        if (pair_of(p->second) >= wanted) continue;
        erase_primary(p);
      }
      // Full primary demands a strictly better pair: against a lowest of (100, 7), (100, 7) goes
      // to reserve and (100, 8) gets in. In reserve, replace_same lets a record checked again take
      // its new weight, even a lower one.
      if (primary_.size() >= kMaxPrimary && !(wanted > pair_of(*primary_rank_.begin()))) {
        answer |= put_reserve(key, fresh(w->second), true);
        continue;
      }
      std::optional<Evidence> displaced;
      if (auto res = reserve_.find(key); res != reserve_.end()) {
        // A key moving to primary gives up its reserve entry. A different record there is set
        // aside for pending, not lost outright.
        if (!holds(res->second, shared.get(), r)) displaced = *res->second.evidence;
        erase_reserve(res);
      }
      if (primary_.size() >= kMaxPrimary) {
        // Copied before erase_primary destroys the rank node that holds the key.
        const FinalityKey lowest = std::get<2>(*primary_rank_.begin());
        auto low = primary_.find(lowest);
        PoolEntry moved = low->second;
        erase_primary(low);
        // The displaced entry keeps its weight and check marks, but is dropped if reserve is full
        // of entries at least as good.
        put_reserve(lowest, std::move(moved), false);
      }
      insert_primary(key, fresh(w->second));
      // Clearing pending must come before the displaced record is parked below, or that record
      // would be erased with it.
      pending_.erase(key);
      held_back_.erase(key);
      answer = true;
      if (displaced) park_pending(key, std::move(*displaced), floor, is_validator, false);
    }
    // Passed the checks but burns nothing now. Holding the keys keeps refreshes from promoting the
    // record again until a refresh with `reset` clears the holds.
    if (!any_weight) {
      for (const FinalityKey& key : keys) {
        if (!primary_.contains(key)) park_pending(key, r, floor, is_validator, true);
      }
      return false;
    }
    return answer;
  }

  if (std::holds_alternative<EvidenceCheck::Failed>(check.value)) {
    for (const FinalityKey& key : keys) {
      auto p = primary_.find(key);
      auto res = reserve_.find(key);
      const bool in_primary = p != primary_.end() && holds(p->second, shared.get(), r);
      const bool in_reserve = !in_primary && res != reserve_.end() &&
                              holds(res->second, shared.get(), r);
      if (in_primary || in_reserve) {
        const PoolEntry& e = in_primary ? p->second : res->second;
        // Counts a failure only against an entry sent out in the current round; an entry never
        // sent has no check_round and is passed over too.
        if (e.check_round != round_) continue;  // answers an older re-check
      }
      if (in_primary) {
        PoolEntry e = p->second;
        erase_primary(p);
        // The first failure keeps the entry, unranked, for one more try. Clearing check_round
        // makes a repeated answer from the same round fail the test above, so it cannot count as
        // the second failure. That one moves the record to pending with a hold.
        if (!e.failed) {
          e.check_round.reset();
          e.failed = true;
          unrank_primary(key, std::move(e));
        } else {
          park_pending(key, r, floor, is_validator, true);
        }
      } else if (in_reserve) {
        PoolEntry e = res->second;
        erase_reserve(res);
        if (!e.failed) {
          e.weight = 0;
          e.check_round.reset();
          e.failed = true;
          // The slot was freed just above, so this fits even if reserve was full.
          put_reserve(key, std::move(e), false);
        } else {
          park_pending(key, r, floor, is_validator, true);
        }
      } else if (p == primary_.end()) {
        park_pending(key, r, floor, is_validator, false);
      }
    }
    return false;
  }

  if (std::holds_alternative<EvidenceCheck::NoCurrentValidator>(check.value)) {
    for (const FinalityKey& key : keys) {
      if (!primary_.contains(key) && !reserve_.contains(key)) {
        park_pending(key, r, floor, is_validator, false);
      }
    }
    return false;
  }

  bool answer = false;  // Unchecked
  for (const FinalityKey& key : keys) {
    if (primary_.contains(key)) continue;
    // Tested first so that a new key in a full reserve goes to pending instead of evicting an
    // entry with an unchecked record.
    if (reserve_.size() < kMaxReserve || reserve_.contains(key)) {
      answer |= put_reserve(key, fresh(0), false);
    } else {
      park_pending(key, r, floor, is_validator, false);
    }
  }
  return answer;
}

// --- Refresh and selection ---

std::vector<Evidence> EvidencePool::revalidate(const Hash256& tip, const EpochFloor& floor,
                                               const KeyTest& is_validator, bool reset) {
  // Advancing the round makes answers to earlier re-checks recognisable as outdated in
  // insert_evidence.
  ++round_;
  if (reset) held_back_.clear();

  auto stale = [&](const FinalityKey& key, const PoolEntry& e) {
    // Entries at weight 0 are left out, as there is nothing to unrank.
    return e.weight != 0 && (!evidence::admissible(floor, e.epoch) || !is_validator(key));
  };
  // Keys are collected first because unranking erases and reinserts nodes of the map being walked.
  std::vector<FinalityKey> keys;
  for (const auto& [key, e] : primary_) {
    if (stale(key, e)) keys.push_back(key);
  }
  for (const FinalityKey& key : keys) {
    auto p = primary_.find(key);
    PoolEntry e = p->second;
    erase_primary(p);
    unrank_primary(key, std::move(e));
  }
  keys.clear();
  for (const auto& [key, e] : reserve_) {
    if (stale(key, e)) keys.push_back(key);
  }
  for (const FinalityKey& key : keys) {
    PoolEntry& e = reserve_.find(key)->second;
    // The old rank must go before the weight changes, since it is found by that weight.
    reserve_rank_.erase(Rank{e.weight, e.epoch, key});
    e.weight = 0;
    reserve_rank_.insert(Rank{0, e.epoch, key});
  }

  keys.clear();
  for (const auto& [key, rec] : pending_) {
    if (evidence::admissible(floor, evidence::evidence_epoch(rec)) && !held_back_.contains(key) &&
        is_validator(key) && !primary_.contains(key) && !reserve_.contains(key)) {
      keys.push_back(key);
    }
  }
  for (const FinalityKey& key : keys) {
    const Evidence& rec = pending_.find(key)->second;
    PoolEntry e;
    e.evidence = std::make_shared<const Evidence>(rec);
    e.epoch = evidence::evidence_epoch(rec);
    // Promoted entries start unranked. If reserve is full and the epoch does not beat its lowest
    // entry, the record stays pending for a later refresh.
    if (put_reserve(key, std::move(e), false)) {
      pending_.erase(key);
      held_back_.erase(key);
    }
  }

  // Entries to check again: ranked reserve entries that could beat
  // primary's lowest, then unranked ones, least recently checked first.
  auto candidate = [&](const FinalityKey& key, const PoolEntry& e) {
    return !checked_at(e, tip) && evidence::admissible(floor, e.epoch) && is_validator(key);
  };
  std::optional<Pair> cursor;
  // While primary has room there is no cursor, so every ranked reserve candidate may be chosen.
  if (primary_.size() >= kMaxPrimary) cursor = pair_of(*primary_rank_.begin());
  std::vector<std::pair<bool, FinalityKey>> chosen;  // (in primary, key)
  for (auto it = reserve_rank_.rbegin(); it != reserve_rank_.rend(); ++it) {
    // Ranks run from highest to lowest, so the first weight of 0 means that the rest are unranked
    // too.
    if (std::get<0>(*it) == 0 || chosen.size() >= kRecheckLimit) break;
    if (cursor && !(pair_of(*it) > *cursor)) continue;
    const FinalityKey& key = std::get<2>(*it);
    if (candidate(key, reserve_.find(key)->second)) chosen.emplace_back(false, key);
  }
  if (chosen.size() < kRecheckLimit) {
    // (round of last check, tier: reserve 0 / primary 1, key)
    std::vector<std::tuple<std::uint64_t, int, FinalityKey>> others;
    for (const auto& [key, e] : primary_) {
      if (e.weight == 0 && candidate(key, e)) {
        // Never-checked entries sort as round 0, ahead of later rounds; at equal rounds reserve
        // comes before primary.
        others.emplace_back(e.last_check ? e.last_check->round : 0, 1, key);
      }
    }
    for (const auto& [key, e] : reserve_) {
      if (e.weight == 0 && candidate(key, e)) {
        others.emplace_back(e.last_check ? e.last_check->round : 0, 0, key);
      }
    }
    std::sort(others.begin(), others.end());
    for (const auto& [r, tier, key] : others) {
      if (chosen.size() >= kRecheckLimit) break;
      chosen.emplace_back(tier == 1, key);
    }
  }

  std::vector<Evidence> out;
  std::vector<const Evidence*> seen;
  for (const auto& [in_primary, key] : chosen) {
    PoolEntry& e = (in_primary ? primary_ : reserve_).find(key)->second;
    // Marks every chosen entry, even when its record is a duplicate, so one answer for a shared
    // record counts for all the chosen keys that hold it.
    e.last_check = CheckMark{tip, round_};
    e.check_round = round_;
    const Evidence* rec = e.evidence.get();
    // The pointer test catches a record shared between keys; the comparison by value catches equal
    // records filed separately.
    const bool dup = std::find(seen.begin(), seen.end(), rec) != seen.end() ||
                     std::find(out.begin(), out.end(), *rec) != out.end();
    if (!dup) {
      seen.push_back(rec);
      out.push_back(*rec);
    }
  }
  return out;
}

std::vector<Evidence> EvidencePool::collect_admissible(const KeyTest& excluded,
                                                       const EpochFloor& floor,
                                                       std::uint64_t limit) const {
  std::vector<Evidence> out;
  std::vector<const Evidence*> seen;
  for (auto it = primary_rank_.rbegin(); it != primary_rank_.rend(); ++it) {
    // Stops at the first unranked entry: weight 0 marks evidence that is not ready for a block.
    if (out.size() >= limit || std::get<0>(*it) == 0) break;
    const FinalityKey& key = std::get<2>(*it);
    const PoolEntry& e = primary_.find(key)->second;
    if (!evidence::admissible(floor, e.epoch) || excluded(key)) continue;
    const Evidence* rec = e.evidence.get();
    if (std::find(seen.begin(), seen.end(), rec) != seen.end() ||
        std::find(out.begin(), out.end(), *rec) != out.end()) {
      continue;
    }
    seen.push_back(rec);
    out.push_back(*rec);
  }
  return out;
}

void EvidencePool::remove_inadmissible(const Hash256& tip, const std::vector<Evidence>& records) {
  for (const Evidence& r : records) {
    for (const FinalityKey& key : evidence::slashable_keys(r)) {
      auto p = primary_.find(key);
      // Compares by value, as the caller passes copies. A key whose primary entry now holds
      // another record is left alone.
      if (p == primary_.end() || !(*p->second.evidence == r)) continue;
      PoolEntry& e = p->second;
      primary_rank_.erase(Rank{e.weight, e.epoch, key});
      e.weight = 0;
      // The mark keeps revalidate from sending the entry again at the same tip; at a later tip it
      // can be a candidate once more.
      e.last_check = CheckMark{tip, round_};
      primary_rank_.insert(Rank{0, e.epoch, key});
    }
  }
}

}  // namespace solvenby
