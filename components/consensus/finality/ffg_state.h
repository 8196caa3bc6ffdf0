// The finality state of one block: the validator set of the finality vote,
// the stakes and unbonding outputs behind it, proven and banned keys, the
// justified and finalized checkpoints and the counters that switch finality
// and meter churn; with the per-block stake bookkeeping (spend_stakes and its
// inverse undo_spends), the weight and key queries the vote rules need, the
// commitment (root), and the snapshot encoding.
//
// An FfgState is a value. Its collections are persistent maps, so a copy is
// O(1) and shares structure with the original; each change costs O(log n)
// and never affects other copies. A block is processed on a private copy of
// its parent's state; published states are read-only and may be read from
// any thread at once. No operation allocates beyond what its inputs and the
// state itself require.
//
// spend_stakes fails with BlockError::BadFinalityData and a fixed text; the
// state is then partly changed and must be dropped. Every other operation
// here never fails: counters saturate and lookups of absent keys answer none
// or false. The genesis state is a default-constructed FfgState.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/persistent_map.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/evidence.h"
#include "consensus/finality/ffg_lists.h"
#include "consensus/primitives/chunked_list.h"
#include "consensus/primitives/transaction.h"

namespace solvenby {

class FfgChainView;  // consensus/ffg_committee.h

namespace ffg {

__extension__ typedef unsigned __int128 Weight128;

// A placeholder value for set-like persistent maps.
struct Unit {
  bool operator==(const Unit&) const = default;
};

// The stake changes of one block, in block order.
struct FfgChange {
  // A stake output created.
  struct Deposit {
    OutPoint outpoint{};
    std::uint64_t amount = 0;
    FinalityKey key{};
    bool operator==(const Deposit&) const = default;
  };
  // A transaction with unbonding outputs: all its inputs in input order and
  // its unbonding outputs in output order.
  struct Unstake {
    Hash256 txid{};
    std::vector<OutPoint> inputs;
    std::vector<std::pair<OutPoint, std::uint64_t>> outputs;
    bool operator==(const Unstake&) const = default;
  };
  // One input of any transaction (full node only).
  struct Spend {
    OutPoint outpoint{};
    bool operator==(const Spend&) const = default;
  };

  std::variant<Deposit, Unstake, Spend> value;
  bool operator==(const FfgChange&) const = default;
};

// Attesting and total weight of one epoch, as justification compares them.
struct AttestingWeight {
  Weight128 attesting = 0;
  Weight128 total = 0;
};

// The five lists of a state as plain sequences, in committed order.
struct SnapshotLists {
  std::vector<FfgValidator> validators;  // index order
  std::vector<FfgStake> stakes;          // ascending outpoint
  std::vector<FfgUnbonding> unbonding;   // ascending outpoint
  std::vector<FfgKeyEpoch> proven_keys;  // ascending key
  std::vector<FinalityKey> banned_keys;  // ascending key
  bool operator==(const SnapshotLists&) const = default;
};

// max(floor(W * churn_rate / 10000), min_churn), saturating at 2^64 - 1.
std::uint64_t finality_churn(const NetworkParams& params, std::uint64_t total_weight);

// The epoch of a height (0 for a network record without an epoch length).
std::uint64_t epoch_of(const NetworkParams& params, std::uint64_t height);

}  // namespace ffg

// The scalar fields are those of the checkpoint record (FfgCheckpoints),
// inherited so that the record is the state's own prefix.
struct FfgState : FfgCheckpoints {
  // Entries are appended, never removed; the key is the position. Use
  // append_validator so validator_index follows.
  PersistentMap<std::uint32_t, FfgValidator> validators;
  PersistentMap<OutPoint, ffg::Stake> stakes;
  PersistentMap<OutPoint, ffg::UnbondingEntry> unbonding;
  PersistentMap<FinalityKey, std::uint32_t> proven_keys;  // counts >= 1
  PersistentMap<FinalityKey, ffg::Unit> banned_keys;
  // Derived from validators; neither committed nor stored.
  PersistentMap<FinalityKey, std::uint32_t> validator_index;

  const FfgCheckpoints& checkpoints() const { return *this; }
  // The record's own codec covers the scalar fields only; a whole state goes
  // through encode_snapshot / decode_snapshot.
  void encode(codec::Writer& w) const = delete;
  static Decoded<FfgCheckpoints> decode(codec::Reader& r) = delete;

  // Appends a validator for `key` with a zero score, no marks and zero
  // counters, and indexes it. Returns its index.
  std::uint32_t append_validator(const FinalityKey& key);
  // The validator at `index`, or nullptr.
  const FfgValidator* validator(std::uint32_t index) const { return validators.find(index); }
  // Replaces the validator at an existing index (its key must not change).
  void set_validator(std::uint32_t index, const FfgValidator& v) {
    validators.insert_or_assign(index, v);
  }
  bool is_banned(const FinalityKey& key) const { return banned_keys.contains(key); }

  // Applies one block's stake changes at height h, in order, and returns the
  // undo record. Fails with BadFinalityData: "a stake with a burned key",
  // "an unknown stake spent", "an unstake spends stakes of several keys",
  // "an unstake of nothing", "an Unbonding output spent before its
  // withdrawable epoch".
  Result<FfgLists, BlockError> spend_stakes(const NetworkParams& params, std::uint64_t height,
                                            std::span<const ffg::FfgChange> changes);
  // Exactly reverses the spend_stakes call that produced `lists`, given that
  // its deposits named new outpoints (a deposit over an existing stake is
  // undone by removing the stake, as the undo record holds no earlier value).
  void undo_spends(const FfgLists& lists);

  // One weight per validator index: the amounts (saturating) of its stakes
  // with activation_epoch <= epoch < exit_epoch, whatever their status.
  std::vector<std::uint64_t> epoch_weights(std::uint64_t epoch) const;
  // The inactivity-discounted weights of validators neither ejected nor
  // banned: all of them in `total`, those sharing a mark with `mask` in
  // `attesting`.
  ffg::AttestingWeight attesting_weight(const NetworkParams& params, std::uint64_t epoch,
                                        std::uint8_t mask) const;
  std::optional<std::uint32_t> lookup_key(const FinalityKey& key) const;
  // Keys that evidence could still burn at height h, ascending, no repeats.
  std::vector<FinalityKey> slashable_keys(const NetworkParams& params, std::uint64_t height) const;
  // The same, but empty while finality has never been on.
  std::vector<FinalityKey> slashable_keys_when_on(const NetworkParams& params,
                                                  std::uint64_t height) const;
  // Whether the stake's validator missed its finality vote two epochs back.
  bool missed_attestation(const NetworkParams& params, std::uint64_t height,
                          const OutPoint& stake) const;
  // Whether an unbonding output may be spent in `epoch` (true for outpoints
  // that are not unbonding entries).
  bool unbonding_reached(const OutPoint& outpoint, std::uint64_t epoch) const;
  // Blocks until stake leaving now could be withdrawn; 2^64 - 1 on overflow.
  std::uint64_t withdrawal_horizon(const NetworkParams& params, std::uint64_t height) const;

  // The chunked-list summaries of validators, stakes, unbonding, proven keys
  // and banned keys.
  FfgChunkRoots list_roots() const;
  // tagged_hash("SLVB/ffg-state/v1", checkpoint record || the five list
  // roots). Needs nothing else, so a light client can compute it from a
  // served record and summaries.
  static Hash256 state_hash(const FfgCheckpoints& record, const FfgChunkRoots& roots);
  Hash256 root() const;

  // The epoch transition at the block of height a * epoch_length:
  // justification and finalisation, inactivity, activations and exits with
  // their churn, ejection and reinstatement, the finality switch, pruning.
  // Nothing changes for a < 2. Never fails.
  void process_epoch(const NetworkParams& params, std::uint64_t a, const FfgChainView& chain);
  // Steps of process_epoch: with settled height D (G) and churn I.
  // `weights_a`, when given, must be epoch_weights(a) of the current state
  // (it saves the walk over every stake).
  void process_activations(const NetworkParams& params, std::uint64_t a, std::uint64_t settled,
                           std::uint64_t churn,
                           const std::vector<std::uint64_t>* weights_a = nullptr);
  void process_exits(const NetworkParams& params, std::uint64_t a, std::uint64_t settled,
                     std::uint64_t churn, const std::vector<std::uint64_t>* weights_a = nullptr);
  // The churn to set aside for validators flagged with `mark` that have been
  // so for `threshold` boundaries: min(their weight - balance, churn / 2).
  std::uint64_t churn_reserve(std::uint64_t threshold, std::uint8_t mark, std::uint64_t churn,
                              std::uint64_t balance, const std::vector<std::uint64_t>& w) const;
  // (index, weight) of the validators sharing a bit with `mark` (without the
  // ejected ones for 0x10, never banned ones), most offline first.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> flagged_validators(
      std::uint8_t mark, const std::vector<std::uint64_t>& w) const;
  // Slashes the keys both votes of `evidence` name, in a block at height h
  // whose undo record is `lists`, and returns the burn records. With
  // `check` set the keys, inline proofs and vote signatures are verified
  // (`genesis_id` enters the signed message). Texts: "evidence before
  // finality has switched on", "evidence for votes finality never counted",
  // "evidence names an invalid key", "an inline proof for a proven key",
  // "evidence names a key with no proof of possession", "evidence inline
  // proof", "evidence signature", "evidence burns nothing", "burned total
  // overflows".
  Result<std::vector<BurnRecord>, BlockError> apply_evidence(const NetworkParams& params,
                                                             const Hash256& genesis_id,
                                                             std::uint64_t height,
                                                             const Evidence& evidence,
                                                             const FfgLists& lists, bool check);
  // Undoes a cancelled parent's stake changes at height h, takes back its
  // same-block burns and burns restored stakes whose key is banned. Texts:
  // "burned total underflows", "burned total overflows".
  Result<std::vector<BurnRecord>, BlockError> revert_spends(
      const NetworkParams& params, std::uint64_t height, const FfgLists& parent_lists,
      std::span<const BurnRecord> parent_burns);

  // Appends the whole state: checkpoint record, then the five counted lists.
  void encode_snapshot(codec::Writer& w) const;
  // Reads a snapshot: "flag" for a bad finality_on byte or first_on_epoch
  // tag, TooLong for a count above 50,000,000, the record readers' errors.
  // Checks no order; later duplicates replace earlier entries.
  static Decoded<FfgState> decode_snapshot(codec::Reader& r);
  ffg::SnapshotLists snapshot_lists() const;
  // Rebuilds a state from served pages; none when the maps are not strictly
  // ascending or a validator key repeats.
  static std::optional<FfgState> from_snapshot(const FfgCheckpoints& record,
                                               const ffg::SnapshotLists& lists);

  // Same scalar fields and same entries (the derived index included).
  bool operator==(const FfgState&) const = default;
};

}  // namespace solvenby
