// Block votes at the node: the voters drawn for the tip (a one-entry cache
// keyed by the tip id), the one pending vote per stake outpoint that the
// next block may carry, the intake of a vote from a peer, the wallet or the
// helper node, and the stakes due to vote now.
//
// Voters are drawn stake-weighted from the snapshot governing votes on the
// tip, seeded with the tip's own draw seed (its work hash), at most 25.
//
// Lock order (node/net/node.h): the chain lock (taken through the
// ChainRunner) is the outer one; inside it either the context lock or the
// pending-vote lock, never both and never anything under them. A vote's
// signature is checked with no lock held, and a vote is relayed after every
// lock is released. Every member function is safe to call from many threads
// at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain/chain_state.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "node/mempool/work_service.h"
#include "node/pools/finality_pools.h"
#include "node/pools/vote_duties.h"
#include "node/votes/vote_relay.h"

namespace solvenby {

// What the node knows about voting on one block. The lists are shared and
// immutable, so a copy is cheap and outlives the lock it was read under.
struct VoteContext {
  Hash256 tip{};
  // In draw order; null while voting is not open for the block.
  std::shared_ptr<const std::vector<StakeEntry>> voters;
  // Finality keys the block's finality state has burned.
  std::shared_ptr<const std::set<FinalityKey>> banned;
};

struct VoteRefusal {
  enum class Kind : std::uint8_t {
    NotOnTip,      // "vote is not for the current tip"
    VotingClosed,  // "voting is not open for the tip"
    NotDrawn,      // "vote's stake was not drawn to vote on the tip"
    BadSignature,  // "vote signature does not verify"
    BannedKey,     // "vote's stake has a burned finality key"
    Chain,         // the chain error's sentence
    // "vote is signed by the stake's own key, but its votes are delegated
    // to a helper node": what a wallet that doesn't know of the delegation
    // yet signs. The chain never takes it, so a peer that passes it on is
    // charged as for any other bad vote.
    SignedByDelegator,
  };
  Kind kind = Kind::NotOnTip;
  std::string chain_text;

  std::string message() const;
  // Whether the peer that sent it is counted as having sent an invalid
  // vote: not drawn, a bad signature (the delegator's own included) or a
  // burned key. A vote on the previous tip is ordinary right after a new
  // block.
  bool counts_against_peer() const;
  bool operator==(const VoteRefusal&) const = default;
};

struct VoteDuties {
  Hash256 tip{};
  std::vector<StakeEntry> due;  // draw order
};

class BlockVotes {
 public:
  BlockVotes(ChainRunner chain, VoteRelay& relay, const WallClock& wall)
      : chain_(std::move(chain)), relay_(relay), wall_(wall) {}
  BlockVotes(const BlockVotes&) = delete;
  BlockVotes& operator=(const BlockVotes&) = delete;

  // The tip's context, from the cache or computed and cached. The caller
  // holds the chain lock. On an error the cache keeps its old entry.
  Result<VoteContext, ChainError> vote_context(const ChainState& chain) EXCLUDES(context_mutex_);

  // True when the vote was new, stored and relayed (to all but `source`);
  // false when a vote of that stake on the tip was already held (never
  // replaced, even by one of other content; the very vote held is answered
  // before any signature check). The vote is judged by the block check's
  // own rule (vote::counted_vote) on the tip's context, read under the
  // chain lock and checked without it; a tip that moved meanwhile makes the
  // vote one not on the tip.
  Result<bool, VoteRefusal> handle_vote(const Vote& vote, std::optional<PeerNumber> source)
      EXCLUDES(context_mutex_, pending_mutex_);

  // The drawn voters of the tip due now: the first vote::max_votes of them
  // in draw order, less those with a pending vote on the tip and those with
  // a burned key. No duties while voting is closed.
  Result<VoteDuties, ChainError> vote_duties() EXCLUDES(context_mutex_, pending_mutex_);

  // The pending votes on `tip`, in outpoint order (for a template and the
  // rebroadcast). Older votes linger until the next vote is taken but are
  // never handed out.
  std::vector<Vote> pending_on(const Hash256& tip) EXCLUDES(pending_mutex_);
  // Lets the pending vote go when it is `vote` itself (one the block check
  // refused in a template) and keeps it out while the tip stands: offered
  // again it is answered as held. Another vote of that stake may be taken.
  void drop(const Vote& vote) EXCLUDES(pending_mutex_);
  // The tip (read under the chain lock) and its pending votes.
  std::pair<Hash256, std::vector<Vote>> tip_and_pending() EXCLUDES(pending_mutex_);

 private:
  ChainRunner chain_;
  VoteRelay& relay_;
  const WallClock& wall_;
  Mutex context_mutex_;
  std::optional<VoteContext> context_ GUARDED_BY(context_mutex_);
  Mutex pending_mutex_;
  VoteTable pending_ GUARDED_BY(pending_mutex_);
  std::vector<Vote> dropped_ GUARDED_BY(pending_mutex_);  // on the tip, at most a few
};

// The template side of the node's finality inputs: the pending votes on the
// tip from BlockVotes, attestations and evidence from the finality pools.
class NodeFinalityInputs final : public FinalityInputs {
 public:
  NodeFinalityInputs(BlockVotes& votes, FinalityPools& pools) : votes_(votes), pools_(pools) {}
  std::vector<Vote> tip_votes() override { return votes_.tip_and_pending().second; }
  std::vector<Attestation> attestations_for_block(const ChainState& chain) override;
  std::vector<Evidence> evidence_for_template(const ChainState& chain) override;
  void drop_vote(const Vote& vote) override { votes_.drop(vote); }
  void drop_evidence(const Hash256& tip, const std::vector<Evidence>& records) override;
  void drop_attestation(const Attestation& attestation) override {
    pools_.drop_attestation(attestation);
  }

 private:
  BlockVotes& votes_;
  FinalityPools& pools_;
};

}  // namespace solvenby
