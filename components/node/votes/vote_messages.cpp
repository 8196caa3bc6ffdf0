/*
 * Passes votes and evidence received from a peer to the node's vote services and reduces each
 * result to a PeerFault, for which drop_reason gives the wording.
 */
#include "node/votes/vote_messages.h"

namespace solvenby {

std::string_view drop_reason(PeerFault fault) {
  switch (fault) {
    case PeerFault::None:
      return {};
    case PeerFault::InvalidVote:
      return "it sent too many invalid votes";
    case PeerFault::InvalidFinalityVote:
      return "it sent too many invalid finality votes";
    case PeerFault::InvalidEvidence:
      return "it sent too much invalid evidence";
  }
  // Reached only by a value outside the enumerators above; like None, it yields an empty view.
  return {};
}

PeerFault on_block_vote(VoteServices& services, const Message& m, PeerNumber from) {
  const Message::Vote* v = m.get<Message::Vote>();
  if (!v) return PeerFault::None;
  auto r = services.block_votes.handle_vote(v->vote, from);
  // The error is read only when the call failed. A refusal that doesn't count against the peer,
  // such as a vote on the previous tip, gives None, just as success does.
  return !r && r.error().counts_against_peer() ? PeerFault::InvalidVote : PeerFault::None;
}

PeerFault on_finality_vote(VoteServices& services, const Message& m, PeerNumber from,
                           const Allowance& allowance) {
  const Message::Attestation* a = m.get<Message::Attestation>();
  if (!a) return PeerFault::None;
  // The allowance is handed on without being called here, so a None result doesn't show whether it
  // was used.
  auto r = services.finality.handle_finality_vote(a->attestation, a->signer, from, allowance);
  return !r && r.error().counts_against_peer() ? PeerFault::InvalidFinalityVote : PeerFault::None;
}

PeerFault on_evidence(VoteServices& services, const Message& m, PeerNumber from,
                      const Allowance& allowance) {
  const Message::Evidence* e = m.get<Message::Evidence>();
  if (!e) return PeerFault::None;
  auto r = services.finality.handle_evidence(e->evidence, from, allowance);
  return !r && r.error().counts_against_peer() ? PeerFault::InvalidEvidence : PeerFault::None;
}

}  // namespace solvenby
