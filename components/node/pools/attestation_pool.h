// The node's holding area for single finality votes between their arrival
// and a block that carries them aggregated per committee, and the record of
// which attestation data each finality key was seen to sign.
//
// Votes are grouped by (target epoch, committee index, data); a block
// template takes one aggregate (blst) per group. At most 50,000 votes are
// held; at most 16 seen data per key and kMaxSeenEntries in all (past that,
// data that would grow the record is not recorded until a prune makes room),
// so votes under fresh keys cannot grow it without bound. The pool checks
// no signature or committee membership: the node does before adding.
//
// Thread-safety: none of its own; the node keeps it behind one lock (see
// finality_pools.h), taken after the chain-state lock when both are needed.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"

namespace solvenby {

// AttestationData in the pool's order: slot, source epoch, source block,
// target epoch, target block.
struct AttestationDataLess {
  bool operator()(const AttestationData& a, const AttestationData& b) const;
};

struct VoteKey {
  std::uint64_t target_epoch = 0;
  std::uint32_t committee_index = 0;
  AttestationData data;
  bool operator<(const VoteKey& o) const;
  bool operator==(const VoteKey&) const = default;
};

struct GroupMember {
  FinalityKey key{};
  BlsSignature signature{};
  bool operator==(const GroupMember&) const = default;
};

struct VoteGroup {
  std::uint64_t bit_len = 0;  // bits of the aggregation field of the group's votes
  std::map<std::uint64_t, GroupMember> members;  // by committee position
};

// Whether the vote of a member may be used: (target epoch, committee index,
// data, member index).
using VotePredicate = std::function<bool(std::uint64_t, std::uint32_t, const AttestationData&,
                                         std::uint64_t)>;

class AttestationPool {
 public:
  static constexpr std::uint64_t kMaxVotes = 50'000;
  static constexpr std::size_t kSeenPerKey = 16;
  static constexpr std::size_t kMaxSeenEntries = 100'000;

  using SeenSet = std::set<AttestationData, AttestationDataLess>;

  // Records that `key` signed `data`; beyond 16 per key the smallest go.
  // Not recorded when it would grow a full record.
  void add(const FinalityKey& key, const AttestationData& data);
  // Adds one member's vote (its committee index, data and signature; its
  // bits are not kept). False when 50,000 are held or the member is already.
  bool add_vote(const Attestation& vote, const FinalityKey& key, std::uint64_t member_index,
                std::uint64_t bit_len);
  // Drops groups with target epoch below E - 1 and seen data below E - 4.
  void prune(std::uint64_t epoch);
  // Drops the key's votes from every group of `data` (any committee index).
  void remove_included(const FinalityKey& key, const AttestationData& data);
  // Takes the votes of an aggregate the block check refused in a template
  // (the members its bits name in its group) out of the pool and keeps them
  // out until clear_refused: offered again, they are held (has_member) and
  // not added. At most kMaxVotes are kept out; past that they only leave.
  void refuse_aggregate(const Attestation& aggregate);
  // Lets the refused votes be taken again (a new block, on which they may
  // count).
  void clear_refused();

  struct Aggregate {
    Attestation attestation;
    std::vector<FinalityKey> keys;  // in member order
  };
  // One aggregate per group of the votes `use` accepts, in VoteKey order; a
  // group whose signatures do not aggregate is skipped.
  std::vector<Aggregate> select_for_block(const VotePredicate& use) const;
  // Every held vote as a one-member attestation with its signer.
  std::vector<std::pair<Attestation, FinalityKey>> pending_votes() const;

  // The duplicate test before a vote's signature is checked: pooled, or
  // refused in a template.
  bool has_member(const VoteKey& key, std::uint64_t member_index) const;
  // What `key` was seen to sign, ascending.
  std::vector<AttestationData> seen_by(const FinalityKey& key) const;

  const std::map<VoteKey, VoteGroup>& votes() const { return votes_; }
  std::uint64_t vote_count() const { return vote_count_; }
  const std::map<FinalityKey, SeenSet>& seen() const { return seen_; }

 private:
  std::map<VoteKey, VoteGroup> votes_;
  std::uint64_t vote_count_ = 0;
  std::map<FinalityKey, SeenSet> seen_;
  std::size_t seen_entries_ = 0;
  std::map<VoteKey, std::set<std::uint64_t>> refused_;  // member indices
  std::uint64_t refused_count_ = 0;
};

}  // namespace solvenby
