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
  return "vote refused";
}

bool VoteRefusal::counts_against_peer() const {
  return kind == Kind::NotDrawn || kind == Kind::BadSignature || kind == Kind::BannedKey;
}

Result<VoteContext, ChainError> BlockVotes::vote_context(const ChainState& chain) {
  const Hash256 tip = chain.tip();
  MutexLock lock(context_mutex_);
  if (context_ && context_->tip == tip) return *context_;
  auto snapshot = SOLVENBY_TRY(chain.stake_snapshot_at(tip));
  const Hash256 seed = SOLVENBY_TRY(chain.work_hash_of(tip));
  VoteContext fresh;
  fresh.tip = tip;
  if (snapshot->active) {
    fresh.voters = std::make_shared<const std::vector<StakeEntry>>(
        vote::draw_voters(*snapshot, seed, kDrawnVoters));
  }
  const std::vector<FinalityKey> burned = SOLVENBY_TRY(chain.burned_keys_sorted_at(tip));
  fresh.banned = std::make_shared<const std::set<FinalityKey>>(burned.begin(), burned.end());
  context_ = fresh;
  return fresh;
}

Result<bool, VoteRefusal> BlockVotes::handle_vote(const Vote& vote,
                                                  std::optional<PeerNumber> source) {
  // Under the chain lock: the checks before the signature's, and the drawn
  // voter whose key the signature is checked under.
  std::optional<Result<bool, VoteRefusal>> answer;
  std::optional<StakeEntry> voter;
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
    const std::optional<VoteContext> context = context_on_tip(chain);
    if (!context) return;
    if (!context->voters) return refuse(VoteRefusal::Kind::VotingClosed);
    const auto& voters = *context->voters;
    auto drawn = std::find_if(voters.begin(), voters.end(),
                              [&](const StakeEntry& e) { return e.outpoint == vote.stake; });
    if (drawn == voters.end()) return refuse(VoteRefusal::Kind::NotDrawn);
    voter = *drawn;
    magic = chain.params().magic;
  });
  if (answer) return *answer;
  if (!voter) {
    return std::unexpected(VoteRefusal{VoteRefusal::Kind::Chain, "the chain could not be read"});
  }
  // The block check takes a vote only under the stake's effective key (the
  // helper node's once the stake is delegated), so the pool and every
  // template built from it do the same.
  if (!vote.verify_signature(voter->effective_voting_key, magic)) {
    const bool by_delegator = voter->delegated() && vote.verify_signature(voter->voting_key, magic);
    return std::unexpected(VoteRefusal{
        by_delegator ? VoteRefusal::Kind::SignedByDelegator : VoteRefusal::Kind::BadSignature, {}});
  }
  // Under the chain lock again. The context is a function of the tip, so
  // with the same tip the drawn voter still stands; a new tip refuses the
  // vote as the first pass would have.
  chain_([&](ChainState& chain) {
    const std::optional<VoteContext> context = context_on_tip(chain);
    if (!context) return;
    if (context->banned->contains(voter->finality_key)) return refuse(VoteRefusal::Kind::BannedKey);
    MutexLock lock(pending_mutex_);
    std::erase_if(pending_,
                  [&](const auto& entry) { return entry.second.block_id != context->tip; });
    answer = pending_.try_emplace(vote.stake, vote).second;
  });
  if (!answer) {
    return std::unexpected(VoteRefusal{VoteRefusal::Kind::Chain, "the chain could not be read"});
  }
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
    if (!context->voters) {
      answer = std::move(duties);
      return;
    }
    const IndexEntry* entry = chain.index_entry(context->tip);
    const std::uint64_t tip_time = entry ? entry->header.time : 0;
    const std::vector<StakeEntry>& drawn = *context->voters;
    const std::uint64_t allowance =
        vote::max_votes(tip_time, wall_.unix_seconds(), drawn.size(), chain.params());
    const std::span<const StakeEntry> allowed(drawn.data(),
                                              std::min<std::uint64_t>(allowance, drawn.size()));
    MutexLock lock(pending_mutex_);
    DueVoters due(allowed, pending_, duties.tip, *context->banned);
    while (const StakeEntry* v = due.next_due_voter()) duties.due.push_back(*v);
    answer = std::move(duties);
  });
  if (!answer) return std::unexpected(ChainError::corrupt("the chain could not be read"));
  return std::move(*answer);
}

std::vector<Vote> BlockVotes::pending_on(const Hash256& tip) {
  MutexLock lock(pending_mutex_);
  std::vector<Vote> out;
  for (const auto& [outpoint, vote] : pending_) {
    if (vote.block_id == tip) out.push_back(vote);
  }
  return out;
}

std::pair<Hash256, std::vector<Vote>> BlockVotes::tip_and_pending() {
  std::pair<Hash256, std::vector<Vote>> out;
  chain_([&](ChainState& chain) {
    out.first = chain.tip();
    out.second = pending_on(out.first);
  });
  return out;
}

std::vector<Attestation> NodeFinalityInputs::attestations_for_block(const ChainState& chain) {
  return pools_.attestations_for_block(ChainStateFinality(chain));
}

std::vector<Evidence> NodeFinalityInputs::evidence_for_template(const ChainState& chain) {
  return pools_.evidence_for_template(ChainStateFinality(chain));
}

}  // namespace solvenby
