// Stake entries, voting snapshots and the per-key stake weights.
//
// A StakeEntry is one unspent stake output with the delegation fields that
// say which key signs its votes and who takes a commission on its rewards.
// A StakeList (the voting snapshot of one period) holds entries in outpoint
// order with their total weight and an active flag. KeyWeights keeps, per
// 33-byte key, the self stake (stakes voting for themselves) and the stake
// delegated or moving to a service node, with an optional undo log.
//
// Weight arithmetic saturates; nothing here fails except decoding
// (DecodeError). KeyWeights is built on persistent maps, so copying one is
// cheap and a copy never sees later changes of the original. All types are
// plain values: distinct objects may be used from different threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/persistent_map.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/transaction.h"
#include "consensus/primitives/witness.h"

namespace solvenby {

struct StakeEntry {
  static constexpr std::size_t kEncodedSize = 360;

  OutPoint outpoint{};
  std::uint64_t amount = 0;  // the stake's weight everywhere
  Hash256 lock{};
  PublicKey voting_key{};
  Hash256 reward_lock{};
  std::array<std::uint8_t, 48> finality_key{};
  std::array<std::uint8_t, 96> deposit_signature{};
  std::uint64_t height = 0;  // of the block that created the stake
  // The key that signs the stake's votes: its voting key, or the node key of
  // the service node it is delegated to.
  PublicKey effective_voting_key{};
  std::uint16_t commission = 0;  // basis points; 0 without delegation
  Hash256 node_reward_lock{};    // zero without delegation

  // A new, undelegated entry of a stake output.
  static StakeEntry from_output(const OutPoint& op, std::uint64_t amount, const Hash256& lock,
                                const OutputKind::Stake& stake, std::uint64_t height);

  // Whether its votes are signed by a node rather than its own voting key.
  bool delegated() const { return effective_voting_key != voting_key; }

  // The 360-byte stored form, integers little-endian.
  void encode(codec::Writer& w) const;
  // Fails only on short input; no semantic check.
  static Decoded<StakeEntry> decode(codec::Reader& r);

  bool operator==(const StakeEntry&) const = default;
};

// What one paid vote pays to: the stake's reward lock, the node's commission
// and reward lock. 66 bytes stored: reward lock, u16 commission, node lock.
struct PayoutEntry {
  static constexpr std::size_t kEncodedSize = 66;

  Hash256 reward_lock{};
  std::uint16_t commission = 0;
  Hash256 node_reward_lock{};

  static PayoutEntry of(const StakeEntry& e) {
    return PayoutEntry{e.reward_lock, e.commission, e.node_reward_lock};
  }
  void encode(codec::Writer& w) const;
  static Decoded<PayoutEntry> decode(codec::Reader& r);
  bool operator==(const PayoutEntry&) const = default;
};

// The voting snapshot of one period.
struct StakeList {
  static constexpr std::uint32_t kMaxEntries = 10'000'000;

  std::vector<StakeEntry> entries;  // ascending outpoint
  std::uint64_t total = 0;          // sum of the amounts; 0 if it overflowed
  bool active = false;

  // Builds a list from entries in any order: sorts them and sums the total.
  static StakeList from(std::vector<StakeEntry> entries, bool active);

  // Binary search by outpoint; nullptr when absent.
  const StakeEntry* find(const OutPoint& op) const;
  std::uint64_t total_weight() const { return total; }
  std::size_t size() const { return entries.size(); }

  // Stored form: u32 count, the entries, u64 total, u8 flag.
  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // Count above 10,000,000 is TooLong before any entry is read; a flag other
  // than 0 or 1 is Invalid("snapshot flag must be 0 or 1"). The total is
  // taken as stored, not recomputed. Room is reserved only as far as the
  // remaining input can hold entries.
  static Decoded<StakeList> decode(codec::Reader& r);

  bool operator==(const StakeList&) const = default;
};

// A stake's pending delegation change.
struct PendingChange {
  enum class Kind : std::uint8_t { None = 0, To = 1, Withdraw = 2 };
  Kind kind = Kind::None;
  PublicKey node{};  // for To; all zero otherwise

  static PendingChange none() { return {}; }
  static PendingChange to(const PublicKey& k) { return {Kind::To, k}; }
  static PendingChange withdraw() { return {Kind::Withdraw, {}}; }
  bool operator==(const PendingChange&) const = default;
};

// The delegation fields of a stake that decide where its weight counts.
// A stake without a delegation entry counts as the default value.
struct DelegationChange {
  std::optional<PublicKey> current_node;
  PendingChange pending;
  bool operator==(const DelegationChange&) const = default;
};

class KeyWeights {
 public:
  using Map = PersistentMap<PublicKey, std::uint64_t>;

  // One logged change: which map, the key, the value before the change.
  struct UndoEntry {
    bool self_map = false;  // true: self-stake map; false: delegated map
    PublicKey key{};
    std::uint64_t before = 0;
    bool operator==(const UndoEntry&) const = default;
  };

  std::uint64_t self_stake(const PublicKey& k) const;
  std::uint64_t delegated(const PublicKey& k) const;
  // Self stake plus delegated stake of the key, saturating.
  std::uint64_t total_stake(const PublicKey& k) const;

  // Adds (saturating at 2^64 - 1) or subtracts (saturating at 0) in one map.
  // A missing key is inserted with 0 first; keys are never removed.
  void change(bool self_map, const PublicKey& k, std::uint64_t amount, bool add);

  // Clears the undo log and switches logging on.
  void start_log();
  // Drops the log and switches logging off.
  void stop_log();
  bool logging() const { return logging_; }
  const std::vector<UndoEntry>& log() const { return log_; }
  // Takes the log, switches logging off and sets every logged key back to
  // its logged value, newest first.
  void undo_log();

  const Map& self_map() const { return self_; }
  const Map& delegated_map() const { return delegated_; }

  bool operator==(const KeyWeights& o) const {
    return self_ == o.self_ && delegated_ == o.delegated_;
  }

 private:
  Map self_;
  Map delegated_;
  bool logging_ = false;
  std::vector<UndoEntry> log_;
};

namespace stake {

// The first height of the voting period whose snapshot governs `height`, or
// nothing when the height has none (below stake_epoch, period start below
// voting_start or below two periods). A zero snapshot_interval gives nothing.
std::optional<std::uint64_t> snapshot_height(std::uint64_t height, const NetworkParams& p);

// max(ceil(voting_start / I) * I, stake_epoch), saturating.
std::uint64_t first_voting_height(const NetworkParams& p);

// The last height drawn from a snapshot that holds a stake counting from
// `counts_from` (its height plus stake_age) and spent in the block after
// `tip`: a period's snapshot is built at its first block d from the stakes
// after it (those counting by d + I) and governs d + I to d + 2I - 1, so
// the stake is in the snapshot of the tip's period when it counts by then.
// Nothing when that snapshot governs no block after `tip` or lacks it.
std::optional<std::uint64_t> last_drawn_after_spend(std::uint64_t tip, std::uint64_t counts_from,
                                                    const NetworkParams& p);

// The snapshot taken at height s: the entries at least stake_age old, in
// outpoint order; active when s has reached stake_epoch and voting_start
// (by its period start) and enough stakes are kept.
StakeList voting_snapshot_light(std::span<const StakeEntry> entries, std::uint64_t s,
                                const NetworkParams& p);

// The same rule over a list the caller hands over (the chain state passes a
// copy of its stake list and P, the first height of the next voter period):
// the list is filtered in place and its storage becomes the snapshot's.
StakeList voting_snapshot(std::vector<StakeEntry> stakes, std::uint64_t p_height,
                          const NetworkParams& p);

// Moves a stake's weight in or out of the maps under a delegation change.
void merge_changes(KeyWeights& w, const StakeEntry& e, const DelegationChange& d, bool add);
// Adds a new stake, undelegated.
void apply_changes(KeyWeights& w, const StakeEntry& e);
// Takes the logged changes back and switches logging off.
inline void apply_pending(KeyWeights& w) {
  w.undo_log();
}

}  // namespace stake
}  // namespace solvenby
