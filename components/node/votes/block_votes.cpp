/*
 * Takes in votes on the chain's tip, holds the accepted ones until a block can carry them, and
 * tells which voters still have a vote due. An arriving vote passes two stages under the chain
 * lock with the signature check between them, and goes on to the relay only if it was newly
 * stored. Both stages and the duties read one context cached per tip, with the drawn voters and
 * the burned keys. Where locks nest, the chain lock comes first and the pending-votes lock inside
 * it. The finality inputs at the end forward to the pools, giving them a view of the chain state
 * where one is needed.
 */
#include "node/votes/block_votes.h"

#include <algorithm>

#include "consensus/stake/voter_draw.h"

namespace solvenby {

std::string VoteRefusal::message() const {
  switch (kind) {
    case Kind::NotOnTip:
      return "vote is not for the current tip";
    case Kind::VotingClosed:
      return "voting is not open for the tip";
    case Kind::NotDrawn:
      return "vote's stake was not drawn to vote on the tip";
    case Kind::BadSignature:
      return "vote signature does not verify";
    case Kind::BannedKey:
      return "vote's stake has a burned finality key";
    case Kind::Chain:
      return chain_text;
    case Kind::SignedByDelegator:
      return "vote is signed by the stake's own key, but its votes are delegated to a helper node";
  }
  // Reached only with a value no case names; the switch has no default.
  return "vote refused";
}

// The kinds left out depend on this node's own tip or chain state: a peer one block ahead sends
// good votes that are refused here as not on the tip.
bool VoteRefusal::counts_against_peer() const {
  return kind == Kind::NotDrawn || kind == Kind::BadSignature || kind == Kind::BannedKey ||
         kind == Kind::SignedByDelegator;
}

// Computes the context once per tip and hands out copies that share the immutable lists. The lock
// is held through the computation, so a second caller waits and then finds the result cached. Call
// it with the chain locked, since the tip and the state read for it must belong together.
Result<VoteContext, ChainError> BlockVotes::vote_context(const ChainState& chain) {
  const Hash256 tip = chain.tip();
  MutexLock lock(context_mutex_);
  if (context_ && context_->tip == tip) return *context_;
  auto snapshot = SOLVENBY_TRY(chain.stake_snapshot_at(tip));
  const Hash256 seed = SOLVENBY_TRY(chain.work_hash_of(tip));
  VoteContext fresh;
  fresh.tip = tip;
  // A null voter list means voting is closed, which callers tell apart from an error.
  if (snapshot->active) {
    fresh.voters = std::make_shared<const std::vector<StakeEntry>>(
        vote::draw_voters(*snapshot, seed, kDrawnVoters));
  }
  const std::vector<FinalityKey> burned = SOLVENBY_TRY(chain.burned_keys_sorted_at(tip));
  fresh.banned = std::make_shared<const std::set<FinalityKey>>(burned.begin(), burned.end());
  // Stored only once every read has succeeded, so a failure leaves the earlier context in place.
  context_ = fresh;
  return fresh;
}

// True means newly stored and relayed, false that the stake's vote is already held or this vote
// was dropped; an error says why it was refused.
Result<bool, VoteRefusal> BlockVotes::handle_vote(const Vote& vote,
                                                  std::optional<PeerNumber> source) {
  // Under the chain lock: the tip's vote context (its lists are immutable
  // and shared, so they outlive the lock) and the checks that need no
  // signature.
  std::optional<Result<bool, VoteRefusal>> answer;
  std::optional<VoteContext> held;
  std::uint32_t magic = 0;
  auto refuse = [&](VoteRefusal::Kind k) { answer = std::unexpected(VoteRefusal{k, {}}); };
  // The tip's vote context when the vote is on the tip; else the refusal
  // is in `answer`.
  auto context_on_tip = [&](const ChainState& chain) -> std::optional<VoteContext> {
    auto context = vote_context(chain);
    if (!context) {
      answer = std::unexpected(VoteRefusal{VoteRefusal::Kind::Chain, context.error().message()});
      return std::nullopt;
    }
    if (vote.block_id != context->tip) {
      refuse(VoteRefusal::Kind::NotOnTip);
      return std::nullopt;
    }
    return std::move(*context);
  };
  chain_([&](ChainState& chain) {
    std::optional<VoteContext> context = context_on_tip(chain);
    if (!context) return;
    if (!context->voters) return refuse(VoteRefusal::Kind::VotingClosed);
    {
      // A vote the node holds already is not checked again.
      MutexLock lock(pending_mutex_);
      auto it = pending_.find(vote.stake);
      // The whole vote is compared, not just its stake, so a different vote from the same stake
      // still has its signature checked.
      if ((it != pending_.end() && it->second == vote) ||
          std::find(dropped_.begin(), dropped_.end(), vote) != dropped_.end()) {
        answer = false;
        return;
      }
    }
    held = std::move(context);
    // Copied out because the chain may be used only inside this call.
    magic = chain.params().magic;
  });
  if (answer) return *answer;
  if (!held) {
    return std::unexpected(VoteRefusal{VoteRefusal::Kind::Chain, "the chain could not be read"});
  }
  // With no lock held: the block check's own rule for one vote, over the
  // voters drawn for the tip and the tip state's burned keys.
  const std::vector<StakeEntry>& voters = *held->voters;
  const std::set<FinalityKey>& banned = *held->banned;
  auto counted = vote::counted_vote(vote, held->tip, voters, [&](const FinalityKey& key) {
    return banned.contains(key);
  }, magic);
  if (!counted) {
    switch (counted.error().kind) {
      case BlockError::Kind::VoteNotAdmissible:
        return std::unexpected(VoteRefusal{VoteRefusal::Kind::NotDrawn, {}});
      case BlockError::Kind::BadVoteSignature: {
        auto voter = std::find_if(voters.begin(), voters.end(),
                                  [&](const StakeEntry& e) { return e.outpoint == vote.stake; });
        // Checks a second key only for a delegated stake, to give a more telling refusal; both
        // kinds count against the peer.
        const bool by_delegator = voter != voters.end() && voter->delegated() &&
                                  vote.verify_signature(voter->voting_key, magic);
        return std::unexpected(VoteRefusal{
            by_delegator ? VoteRefusal::Kind::SignedByDelegator : VoteRefusal::Kind::BadSignature,
            {}});
      }
      case BlockError::Kind::BadFinalityData:  // vote::burned_voter()
        return std::unexpected(VoteRefusal{VoteRefusal::Kind::BannedKey, {}});
      default:
        return std::unexpected(VoteRefusal{VoteRefusal::Kind::NotOnTip, {}});
    }
  }
  // Under the chain lock again. The context is a function of the tip, so
  // with the same tip the vote still counts; a new tip refuses the vote as
  // the first pass would have.
  chain_([&](ChainState& chain) {
    const std::optional<VoteContext> context = context_on_tip(chain);
    if (!context) return;
    MutexLock lock(pending_mutex_);
    // Old entries must go before the insert, which is keyed by stake: if stake S voted on block A
    // and the tip is now B, the leftover entry would make S's vote on B look like a duplicate.
    std::erase_if(pending_,
                  [&](const auto& entry) { return entry.second.block_id != context->tip; });
    // The first vote stored for a stake on this tip stays; a later differing one gives false and
    // is not relayed.
    answer = pending_.try_emplace(vote.stake, vote).second;
  });
  if (!answer) {
    return std::unexpected(VoteRefusal{VoteRefusal::Kind::Chain, "the chain could not be read"});
  }
  // Runs after the chain call has returned, and leaves out the peer the vote came from.
  if (*answer && **answer) relay_.relay(Message(Message::Vote{vote}), source);
  return *answer;
}

Result<VoteDuties, ChainError> BlockVotes::vote_duties() {
  std::optional<Result<VoteDuties, ChainError>> answer;
  chain_([&](ChainState& chain) {
    auto context = vote_context(chain);
    if (!context) {
      answer = std::unexpected(context.error());
      return;
    }
    VoteDuties duties;
    duties.tip = context->tip;
    // Closed voting is a normal answer: the tip with nothing due.
    if (!context->voters) {
      answer = std::move(duties);
      return;
    }
    const IndexEntry* entry = chain.index_entry(context->tip);
    const IndexEntry none;
    MutexLock lock(pending_mutex_);
    duties.due = due_voters(*context->voters, duties.tip, entry ? *entry : none,
                            wall_.unix_seconds(), pending_, *context->banned, chain.params());
    answer = std::move(duties);
  });
  if (!answer) return std::unexpected(ChainError::corrupt("the chain could not be read"));
  return std::move(*answer);
}

std::vector<Vote> BlockVotes::pending_on(const Hash256& tip) {
  MutexLock lock(pending_mutex_);
  std::vector<Vote> out;
  for (const auto& [outpoint, vote] : pending_) {
    // Votes on an earlier tip stay in the map until the next vote is stored, so they are filtered
    // out here.
    if (vote.block_id == tip) out.push_back(vote);
  }
  return out;
}

void BlockVotes::drop(const Vote& vote) {
  MutexLock lock(pending_mutex_);
  auto it = pending_.find(vote.stake);
  // Leaves the entry alone if the stake's held vote is a different one.
  if (it == pending_.end() || it->second != vote) return;
  pending_.erase(it);
  // Remembers dropped votes for one block only, which keeps the list from growing as the tip
  // moves.
  std::erase_if(dropped_, [&](const Vote& v) { return v.block_id != vote.block_id; });
  dropped_.push_back(vote);
}

std::pair<Hash256, std::vector<Vote>> BlockVotes::tip_and_pending() {
  std::pair<Hash256, std::vector<Vote>> out;
  // Reads both under one chain lock, so the votes match the tip returned with them.
  chain_([&](ChainState& chain) {
    out.first = chain.tip();
    out.second = pending_on(out.first);
  });
  return out;
}

std::vector<Attestation> NodeFinalityInputs::attestations_for_block(const ChainState& chain) {
  return pools_.attestations_for_block(ChainStateFinality(chain));
}

void NodeFinalityInputs::drop_evidence(const Hash256& tip, const std::vector<Evidence>& records) {
  pools_.with_evidence([&](EvidencePool& pool) { pool.remove_inadmissible(tip, records); });
}

std::vector<Evidence> NodeFinalityInputs::evidence_for_template(const ChainState& chain) {
  return pools_.evidence_for_template(ChainStateFinality(chain));
}

}  // namespace solvenby
