// The node's finality pools behind their locks, and the node's steps that
// join them to the chain: votes seen from peers and blocks becoming
// evidence, peer evidence, the refresh after each block, and the selections
// a block template takes (evidence_for_template, attestations_for_block).
//
// The chain comes in through FinalityChain, which the caller reads under its
// chain-state lock. Lock order: the chain-state lock first, then the
// evidence-pool lock or the attestation-pool lock, never the reverse and
// never both pool locks at once. Consensus checks of evidence and BLS checks
// run with no pool lock held; a refresh releases the evidence lock while it
// re-checks, and the pool's round counter keeps stale results from acting.
// Every member function is safe to call from many threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "chain/chain_view.h"
#include "common/mutex.h"
#include "common/random.h"
#include "consensus/finality/ffg_state.h"
#include "node/pools/attestation_pool.h"
#include "node/pools/evidence_check.h"
#include "node/pools/evidence_pool.h"

namespace solvenby {

// What the pools need of the chain. Every call runs under the caller's
// chain-state lock.
class FinalityChain {
 public:
  virtual ~FinalityChain() = default;
  virtual const NetworkParams& params() const = 0;
  virtual Hash256 genesis_id() const = 0;
  virtual Hash256 tip_id() const = 0;
  // The height of the next block.
  virtual std::uint64_t chain_length() const = 0;
  // The state the next block is judged against; null when it can't be read.
  virtual std::shared_ptr<const FfgState> tip_state() const = 0;
  // The finality keys of the tip's committees; none when they can't be read.
  virtual std::optional<std::set<FinalityKey>> committee_keys() const = 0;
  struct EvidenceChoice {
    std::vector<Evidence> admit;
    std::vector<Evidence> drop;
  };
  // The records a block on the tip may carry, applied one after another, and
  // those it may not; none when the tip's state can't be read.
  virtual std::optional<EvidenceChoice> admissible_evidence(std::vector<Evidence> records) const = 0;
  // Whether a block on the tip may carry the aggregate: its signature
  // verifies and the chain's check names exactly `members` as its signers.
  virtual bool accepts_aggregate(const Attestation& attestation,
                                 const std::vector<FinalityKey>& members) const = 0;
};

// FinalityChain over the node's chain state.
class ChainStateFinality : public FinalityChain {
 public:
  explicit ChainStateFinality(ChainView chain) : chain_(chain) {}
  const NetworkParams& params() const override;
  Hash256 genesis_id() const override;
  Hash256 tip_id() const override;
  std::uint64_t chain_length() const override;
  std::shared_ptr<const FfgState> tip_state() const override;
  std::optional<std::set<FinalityKey>> committee_keys() const override;
  std::optional<EvidenceChoice> admissible_evidence(std::vector<Evidence> records) const override;
  bool accepts_aggregate(const Attestation& attestation,
                         const std::vector<FinalityKey>& members) const override;

 private:
  ChainView chain_;
};

// What the evidence steps read of the tip, taken under the chain lock and
// used after it is released.
struct FinalityTip {
  Hash256 id{};
  std::uint64_t chain_length = 0;
  std::shared_ptr<const FfgState> state;  // null: unreadable
  EpochFloor floor;
  // Keys evidence can still burn (the tip's validator set), ascending.
  std::shared_ptr<const std::vector<FinalityKey>> validators;
  std::shared_ptr<const std::set<FinalityKey>> committee;  // null: unreadable

  static FinalityTip read(const FinalityChain& chain);
  bool is_validator(const FinalityKey& key) const;
  bool in_committee(const FinalityKey& key) const { return committee && committee->contains(key); }
  // is_validator as a test that shares the key list (it may outlive the tip).
  KeyTest validator_test() const;
};

class FinalityPools {
 public:
  static constexpr std::uint64_t kTemplateEvidence = 16;
  static constexpr std::uint64_t kPeerEvidence = 64;
  static constexpr std::size_t kMaxVoteBitsBytes = 8192;

  FinalityPools(const NetworkParams& params, const Hash256& genesis_id)
      : params_(params), genesis_id_(genesis_id) {}

  // Runs `f` on a pool under its lock.
  template <class F>
  decltype(auto) with_evidence(F&& f) EXCLUDES(evidence_mutex_) {
    MutexLock lock(evidence_mutex_);
    return f(evidence_);
  }
  template <class F>
  decltype(auto) with_attestations(F&& f) EXCLUDES(attestation_mutex_) {
    MutexLock lock(attestation_mutex_);
    return f(attestations_);
  }
  // The two locks, named for the lock order of whoever holds the pools
  // (node/net/node.h); never taken through these.
  Mutex& evidence_lock() RETURN_CAPABILITY(evidence_mutex_) { return evidence_mutex_; }
  Mutex& attestation_lock() RETURN_CAPABILITY(attestation_mutex_) { return attestation_mutex_; }

  // --- Evidence ---

  // Votes the node accepted (a peer's, its signature checked, or a block's):
  // new evidence is checked against the tip (no lock held) when a slashable
  // key is a validator, filed, and the verified records are returned for
  // relaying. `logged` says whether the vote was new to the pool.
  struct Observed {
    std::vector<Evidence> verified;
    bool logged = false;
  };
  Observed observe_votes(IndexedVote vote, const FinalityTip& tip)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // Whether a peer's vote can teach the evidence pool nothing (checked
  // before its signature).
  bool evidence_knows(const FinalityKey& key, const AttestationData& data, const FinalityTip& tip)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // Evidence a peer sent: ignored without a committee key, without a floor
  // or below it, or when every key is covered; otherwise checked and filed.
  // True when it backs a new or better entry (relay it then).
  bool handle_evidence(Evidence record, const FinalityTip& tip)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // After a block: re-checks what the refresh picks and files the results.
  void refresh(const FinalityTip& tip, bool reset)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // At most 16 records a block on the tip may carry; the ones the chain
  // refuses lose their rank. The caller holds the chain lock.
  std::vector<Evidence> evidence_for_template(const FinalityChain& chain)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // At most 64 records to pass on to peers.
  std::vector<Evidence> evidence_for_peers(const FinalityTip& tip)
      EXCLUDES(evidence_mutex_, attestation_mutex_);

  // --- Attestations ---

  enum class VoteResult { Ignored, Known, Added, Refused, SlashingOnly };
  // A single vote: ignored unless its bits (at most 8,192 bytes) have
  // exactly one bit set; known when already pooled. `check` (run with no
  // pool lock; the node takes its chain lock inside) answers the signer's
  // key when the vote counts. A counting vote is recorded and pooled (Added
  // means relay it; Refused means not pooled). A vote that does not count
  // but comes with `signer` is verified under that key and only recorded
  // (SlashingOnly); the caller then hands it to observe_votes.
  using VoteCheck = std::function<std::optional<FinalityKey>(const Attestation&)>;
  VoteResult handle_vote(const Attestation& vote, const std::optional<FinalityKey>& signer,
                         const VoteCheck& check)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // A connected block's attestations with their signers: taken out of the
  // pool and recorded as seen; then pruned for the next block's epoch, and
  // the votes a template's check refused may be taken again.
  void block_connected(const std::vector<std::pair<Attestation, std::vector<FinalityKey>>>& carried,
                       std::uint64_t next_epoch)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // Aggregates for the next block that the chain accepts with exactly their
  // members as signers, at most max_attestations. Caller holds the chain lock.
  std::vector<Attestation> attestations_for_block(const FinalityChain& chain)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // An aggregate the block check refused in a template: its votes leave the
  // pool and are not taken again before the next block connects.
  void drop_attestation(const Attestation& aggregate)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // Every pooled vote with its signer, rotated left by a random amount.
  std::vector<std::pair<Attestation, FinalityKey>> votes_for_rebroadcast(
      const RandomSource& random)
      EXCLUDES(evidence_mutex_, attestation_mutex_);
  // What `key` was seen to sign, ascending.
  std::vector<AttestationData> lookup_finality_key(const FinalityKey& key)
      EXCLUDES(evidence_mutex_, attestation_mutex_);

 private:
  EvidenceCheck check_against(const FinalityTip& tip, const Evidence& record) const;

  const NetworkParams& params_;
  const Hash256 genesis_id_;
  Mutex evidence_mutex_;
  EvidencePool evidence_ GUARDED_BY(evidence_mutex_);
  Mutex attestation_mutex_;
  AttestationPool attestations_ GUARDED_BY(attestation_mutex_);
};

}  // namespace solvenby
