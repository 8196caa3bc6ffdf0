// The node's store of slashing evidence and of the finality votes it has
// seen, between the moment a conflict is found (from observed votes, from
// peers, from blocks) and the moment a block carries it.
//
// Three tiers: `primary` (verified evidence ranked by the stake weight it
// burns, offered to blocks), `reserve` (evidence that did not fit into
// primary or is not checked yet) and `pending` (evidence that cannot be
// checked usefully yet), each keyed by the finality key it can burn, with
// fixed capacities (4,096 / 4,096 / 64). Beside them a log of observed votes
// per key (16 per key, 100,000 in all and kMaxLoggedBytes of heap) finds the
// second vote of a conflict; past either bound the oldest target epochs go.
//
// The pool checks no signature and no consensus rule: the chain comes in
// from the caller as values (an epoch floor, a current-validator test, the
// result of a check). No operation fails; each changes the pool or leaves it
// as it was. A record filed once is shared (immutable) between the entries
// of all its keys.
//
// Thread-safety: none of its own. The node keeps the pool behind one lock
// (see finality_pools.h), taken after the chain-state lock when both are
// needed, and holds it for every call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/evidence.h"

namespace solvenby {

// The smallest evidence epoch a block on the tip may carry: E - 1 (0 for
// E = 0) when the tip's finality state holds its switch-on epoch E; absent
// while finality has never switched on, and then nothing is admissible.
using EpochFloor = std::optional<std::uint64_t>;

// A test on a finality key that the caller supplies with the floor: whether
// the key is in the tip's validator set.
using KeyTest = std::function<bool(const FinalityKey&)>;

using SharedEvidence = std::shared_ptr<const Evidence>;
using SharedVote = std::shared_ptr<const IndexedVote>;

// The outcome of checking one record against the tip, handed to
// EvidencePool::insert_evidence.
struct EvidenceCheck {
  // Passed the consensus checks; the stake weight it burns per key.
  struct Verified {
    std::map<FinalityKey, std::uint64_t> weights;
    bool operator==(const Verified&) const = default;
  };
  struct Failed {
    bool operator==(const Failed&) const = default;
  };
  // No slashable key is a current validator, so it was not checked.
  struct NoCurrentValidator {
    bool operator==(const NoCurrentValidator&) const = default;
  };
  // The tip's finality state could not be read.
  struct Unchecked {
    bool operator==(const Unchecked&) const = default;
  };
  std::variant<Verified, Failed, NoCurrentValidator, Unchecked> value;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
  bool operator==(const EvidenceCheck&) const = default;
};

namespace evidence {

// The keys of the first vote, in its order, that the second vote's list also
// names (found by binary search, so an unordered second list can hide keys).
std::vector<FinalityKey> slashable_keys(const Evidence& record);
// The smaller of the two votes' target epochs.
std::uint64_t evidence_epoch(const Evidence& record);
// Present, and `epoch` at least the floor.
inline bool admissible(const EpochFloor& floor, std::uint64_t epoch) {
  return floor && epoch >= *floor;
}

// (some slashable key passes the test, admissible under the floor, epoch);
// compared ascending, false before true.
using PendingRank = std::tuple<bool, bool, std::uint64_t>;
PendingRank pending_rank(const Evidence& record, const EpochFloor& floor, const KeyTest& is_validator);

// What comparing a logged vote with a new one finds.
struct VoteConflict {
  bool admissible = false;
  std::uint64_t epoch = 0;  // the smaller target epoch
  SharedVote first;         // the surrounding vote of a surround vote
  SharedVote second;
};
// A double vote (same target epoch, other data) or a surround vote, in the
// order the consensus check expects; none for identical data or votes that
// do not conflict.
std::optional<VoteConflict> conflict_between(const SharedVote& logged, const SharedVote& vote,
                                             const EpochFloor& floor);

}  // namespace evidence

class EvidencePool {
 public:
  static constexpr std::uint64_t kMaxPrimary = 4096;
  static constexpr std::uint64_t kMaxReserve = 4096;
  static constexpr std::uint64_t kMaxPending = 64;
  static constexpr std::size_t kVotesPerKey = 16;
  static constexpr std::uint64_t kMaxLoggedVotes = 100'000;
  // The vote log's heap, counted as logged_bytes() counts it. Entries alone
  // do not bound it: 100,000 entries of distinct 64-key votes hold about
  // 360 MB. A full log costs at most 64 MiB (about 18,600 entries of such
  // votes), a small share of a desktop machine's memory beside the chain
  // state. Ordinary single-key votes under distinct keys come to about 58 MB
  // at the entry limit, so for them the entry limit still governs.
  static constexpr std::uint64_t kMaxLoggedBytes = 64ull << 20;
  static constexpr std::size_t kRecheckLimit = 16;

  // The tip at which an entry was last sent for a re-check or judged for a
  // block, with the refresh round in which that happened.
  struct CheckMark {
    Hash256 tip{};
    std::uint64_t round = 0;
    bool operator==(const CheckMark&) const = default;
  };
  struct PoolEntry {
    std::optional<CheckMark> last_check;
    std::optional<std::uint64_t> check_round;
    SharedEvidence evidence;
    std::uint64_t weight = 0;  // 0: unranked, never offered to a block
    std::uint64_t epoch = 0;   // the record's evidence epoch
    bool failed = false;       // failed one re-check already
  };
  // (weight, epoch, key), ascending: the lowest entry of a tier comes first.
  using Rank = std::tuple<std::uint64_t, std::uint64_t, FinalityKey>;
  using VoteLog = std::map<std::uint64_t, SharedVote>;  // by target epoch

  EvidencePool() = default;

  // --- Building blocks on the tiers ---

  // Stores `entry` in reserve under `key`: over the key's stored entry when
  // `replace_same` is set and it holds the same record or when the stored
  // (weight, epoch) is lower; into free room; or over the lowest entry of a
  // full reserve when strictly better. True when stored.
  bool put_reserve(const FinalityKey& key, PoolEntry entry, bool replace_same);
  // Parks a copy of `record` under `key`, replacing the key's record when
  // equal or of a higher evidence epoch, or the lowest-ranked record of a
  // full pending map when strictly better. `held` keeps the key from being
  // promoted by refreshes.
  void park_pending(const FinalityKey& key, Evidence record, const EpochFloor& floor,
                    const KeyTest& is_validator, bool held);
  // Stores `entry` in primary unranked (weight 0). The caller has removed
  // the key's previous entry.
  void unrank_primary(const FinalityKey& key, PoolEntry entry);
  // Whether every slashable key already has ranked, admissible evidence.
  bool covers_all_keys(const Evidence& record, const EpochFloor& floor) const;

  // --- Votes ---

  struct Observed {
    std::vector<Evidence> evidence;  // new, admissible
    bool logged = false;             // the vote was logged and is still held
  };
  // Compares `vote` with the logged votes of each key it names and logs it.
  // A vote naming no key or more than params.max_evidence_keys is ignored.
  Observed observe_votes(IndexedVote vote, const NetworkParams& params, const EpochFloor& floor,
                         const KeyTest& is_validator);
  // Whether the pool has nothing to learn from `key` signing `data`.
  bool contains_key(const FinalityKey& key, const AttestationData& data,
                    const EpochFloor& floor) const;

  // --- Intake, refresh and selection ---

  // Files `record` with the outcome of its check for each slashable key.
  // True when it now backs a new or better entry in primary or reserve.
  bool insert_evidence(Evidence record, const EvidenceCheck& check, const EpochFloor& floor,
                       const KeyTest& is_validator);
  // Brings the pool up to a new tip and returns at most 16 records (copies)
  // to check again against it.
  std::vector<Evidence> revalidate(const Hash256& tip, const EpochFloor& floor,
                                   const KeyTest& is_validator, bool reset);
  // The best ranked admissible records, at most `limit`, skipping keys for
  // which `excluded` is true.
  std::vector<Evidence> collect_admissible(const KeyTest& excluded, const EpochFloor& floor,
                                           std::uint64_t limit) const;
  // Unranks the primary entries holding records a block on `tip` may not carry.
  void remove_inadmissible(const Hash256& tip, const std::vector<Evidence>& records);

  // --- Read access (tests, figures) ---
  const std::map<FinalityKey, PoolEntry>& primary() const { return primary_; }
  const std::set<Rank>& primary_rank() const { return primary_rank_; }
  const std::map<FinalityKey, PoolEntry>& reserve() const { return reserve_; }
  const std::set<Rank>& reserve_rank() const { return reserve_rank_; }
  const std::map<FinalityKey, Evidence>& pending() const { return pending_; }
  const std::set<FinalityKey>& held_back() const { return held_back_; }
  const std::map<FinalityKey, VoteLog>& vote_log() const { return vote_log_; }
  std::uint64_t logged_votes() const { return logged_votes_; }
  // The vote log's heap in bytes: each logged vote once however many keys
  // log it (its block, signature, data and key list), and every entry's,
  // key's and epoch's tree node. A running total; O(1).
  std::uint64_t logged_bytes() const { return logged_bytes_; }
  std::uint64_t round() const { return round_; }

 private:
  bool covered(const FinalityKey& key, const EpochFloor& floor) const;
  void erase_primary(std::map<FinalityKey, PoolEntry>::iterator it);
  void erase_reserve(std::map<FinalityKey, PoolEntry>::iterator it);
  void insert_primary(const FinalityKey& key, PoolEntry entry);
  void drop_logged(const FinalityKey& key, std::uint64_t epoch);
  void hold_vote(const SharedVote& vote);
  void release_vote(const SharedVote& vote);
  void trim_vote_log();

  std::map<FinalityKey, VoteLog> vote_log_;
  // Target epoch -> the keys whose log holds a vote for it; finds the oldest
  // epoch of the whole log without a pass over every key.
  std::map<std::uint64_t, std::set<FinalityKey>> log_epochs_;
  std::uint64_t logged_votes_ = 0;
  // Each logged vote -> the entries holding it, so its bytes are counted
  // once and given back with its last entry.
  std::map<const IndexedVote*, std::uint64_t> vote_entries_;
  std::uint64_t logged_bytes_ = 0;
  std::map<FinalityKey, PoolEntry> primary_;
  std::set<Rank> primary_rank_;
  std::map<FinalityKey, PoolEntry> reserve_;
  std::set<Rank> reserve_rank_;
  std::map<FinalityKey, Evidence> pending_;
  std::set<FinalityKey> held_back_;
  std::uint64_t round_ = 0;
};

}  // namespace solvenby
