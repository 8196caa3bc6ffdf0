// Finality votes and slashing evidence at the node, over the finality pools:
// single votes from peers and from the wallet, checked against the tip and
// pooled for blocks; votes of committee members off the tip's rules kept
// only to compare with the key's other votes; the bridge from verified
// votes to slashing evidence; peer evidence; the refresh after a tip
// change; and the app core's lookups.
//
// Lock order: the chain lock (through the ChainRunner) first, then one pool
// lock; the two pool locks are never held together, and signature checks
// and relays run with no lock held. Two threads may both check the same
// vote; the pool reports it new to one of them, which alone relays it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chain/chain_state.h"
#include "node/mempool/work_service.h"
#include "node/pools/finality_pools.h"
#include "node/votes/vote_relay.h"

namespace solvenby {

struct FinalityVoteRefusal {
  enum class Kind : std::uint8_t {
    Malformed,     // "malformed finality vote"
    RuleBroken,    // the broken rule's sentence
    BadSignature,  // "finality vote signature does not verify"
    KeyMismatch,   // "finality vote names another signer"
    Chain,         // the chain error's sentence
  };
  Kind kind = Kind::Malformed;
  std::string text;

  std::string message() const;
  // Malformed votes and bad signatures count against the sending peer;
  // a vote for another branch or an older checkpoint is ordinary.
  bool counts_against_peer() const { return kind == Kind::Malformed || kind == Kind::BadSignature; }
  bool operator==(const FinalityVoteRefusal&) const = default;
};

struct EvidenceRefusal {
  enum class Kind : std::uint8_t {
    Invalid,  // "malformed evidence", "evidence signature", "evidence inline
              // proof" or "evidence names an invalid key"
    Chain,    // the chain error's sentence
  };
  Kind kind = Kind::Invalid;
  std::string text;

  std::string message() const { return text; }
  bool counts_against_peer() const { return kind == Kind::Invalid; }
  bool operator==(const EvidenceRefusal&) const = default;
};

namespace attest {
// The index of the only set bit (bit i of byte j is member 8j + i, least
// significant first); none for no set bit or more than one.
std::optional<std::uint64_t> single_signer(ByteView bits);
}  // namespace attest

class FinalityIntake {
 public:
  static constexpr std::size_t kMaxVoteBitsBytes = FinalityPools::kMaxVoteBitsBytes;
  // How far a vote off the tip's rules may lie from the tip epoch and still
  // be watched for slashing.
  static constexpr std::uint64_t kWatchAhead = 2;
  static constexpr std::uint64_t kWatchBehind = 13;

  FinalityIntake(ChainRunner chain, FinalityPools& pools, VoteRelay& relay,
                 const NetworkParams& params, const Hash256& genesis_id)
      : chain_(std::move(chain)),
        pools_(pools),
        relay_(relay),
        params_(params),
        genesis_id_(genesis_id) {}

  // A single vote with the signer the sender names (`claimed`). True when
  // it was new to the pool (and relayed, to all but `source`); false when
  // already held, already counted by the tip, or dropped for want of an
  // allowance.
  Result<bool, FinalityVoteRefusal> handle_finality_vote(const Attestation& vote,
                                                         const std::optional<FinalityKey>& claimed,
                                                         std::optional<PeerNumber> source,
                                                         const Allowance& allowance);
  // The wallet's own vote: no claimed key, no source, always allowed.
  Result<bool, FinalityVoteRefusal> add_own_finality_vote(const Attestation& vote);

  // A vote off the tip's rules by current committee member `key`: checked
  // and recorded only when the evidence pool could learn from it.
  Result<bool, FinalityVoteRefusal> observe_committee_vote(const Attestation& vote,
                                                           const FinalityKey& key,
                                                           std::optional<PeerNumber> source,
                                                           const Allowance& allowance);
  // A verified vote handed to the evidence pool; evidence it completes is
  // checked, filed and, when admissible, relayed to all peers. Whether the
  // pool kept the vote.
  bool observe_finality_votes(IndexedVote vote);

  // Peer evidence. True when it was new and admissible (and relayed, to
  // all but `source`); false when it names no key on the tip's committees,
  // finality is off, it lies below the floor, the pool already covers its
  // keys, the allowance says no, or it burns nothing.
  Result<bool, EvidenceRefusal> handle_evidence(const Evidence& record,
                                                std::optional<PeerNumber> source,
                                                const Allowance& allowance);

  // After a tip change: the pool re-checked against the new tip.
  void refresh_evidence(bool reset);

  std::vector<AttestationData> lookup_finality_key(const FinalityKey& key) {
    return pools_.lookup_finality_key(key);
  }
  Result<std::optional<ChainState::AttestationDuty>, ChainError> attestation_duty(
      const FinalityKey& key);

 private:
  FinalityTip read_tip();

  ChainRunner chain_;
  FinalityPools& pools_;
  VoteRelay& relay_;
  const NetworkParams& params_;
  const Hash256 genesis_id_;
};

}  // namespace solvenby
