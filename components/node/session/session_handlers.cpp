// The session's own handlers: the second greeting, Ping, the votes and
// finality records it feeds to the node, and the replies meant for light
// clients, which a full node reads and drops at no cost to the peer.
#include "node/session/handlers.h"

namespace solvenby {

HandlerResult handle_hello(Session&, Message::Hello&) {
  return fail(SessionError::end());
}

HandlerResult handle_ping(Session& s, Message::Ping& m) {
  return s.send(Message(Message::Pong{m.nonce}));
}

// A refused vote, finality vote or piece of evidence that counts against
// the sender; the peer is banned, ending the session, when its invalid
// count says so.
static HandlerResult count_fault(Session& s, PeerFault fault) {
  if (fault == PeerFault::None || !s.budget().count_invalid()) return {};
  s.node().ban_peer(s.peer(), drop_reason(fault));
  return fail(SessionError::end());
}

// A block vote within the peer's vote tokens goes to the node's block votes.
HandlerResult handle_vote(Session& s, Message::Vote& m) {
  if (!s.budget().take(Bucket::Votes)) return {};
  VoteServices services = s.node().vote_services();
  return count_fault(s, on_block_vote(services, Message(std::move(m)), s.peer_number()));
}

// A single finality vote within the peer's attestation tokens; its costly
// checks are paid from the peer's finality-vote tokens.
HandlerResult handle_attestation(Session& s, Message::Attestation& m) {
  if (!s.budget().take(Bucket::Attestations)) return {};
  VoteServices services = s.node().vote_services();
  PeerBudget& budget = s.budget();
  const Allowance allowance = [&budget] { return budget.take_finality_vote_token(); };
  return count_fault(
      s, on_finality_vote(services, Message(std::move(m)), s.peer_number(), allowance));
}

// Evidence is checked against the tip when the peer's evidence tokens allow;
// what is new and admissible is passed on to the other peers.
HandlerResult handle_evidence(Session& s, Message::Evidence& m) {
  VoteServices services = s.node().vote_services();
  PeerBudget& budget = s.budget();
  const Allowance allowance = [&budget] { return budget.take_evidence_token(); };
  return count_fault(s,
                     on_evidence(services, Message(std::move(m)), s.peer_number(), allowance));
}

// Replies the full node never asked for.
HandlerResult handle_hello_ack(Session&, Message::HelloAck&) { return {}; }
HandlerResult handle_pong(Session&, Message::Pong&) { return {}; }
HandlerResult handle_headers_with_proofs(Session&, Message::HeadersWithProofs&) { return {}; }
HandlerResult handle_filters(Session&, Message::Filters&) { return {}; }
HandlerResult handle_block_summary(Session&, Message::BlockSummary&) { return {}; }
HandlerResult handle_mempool_ids(Session&, Message::MempoolIds&) { return {}; }
HandlerResult handle_status_reply(Session&, Message::StatusReply&) { return {}; }
HandlerResult handle_relay_hello_reply(Session&, Message::RelayHelloReply&) { return {}; }
HandlerResult handle_relay_put_result(Session&, Message::RelayPutResult&) { return {}; }
HandlerResult handle_relay_items(Session&, Message::RelayItems&) { return {}; }
HandlerResult handle_tx_page(Session&, Message::TxPage&) { return {}; }
HandlerResult handle_state_page(Session&, Message::StatePage&) { return {}; }
HandlerResult handle_finality_data(Session&, Message::FinalityData&) { return {}; }
HandlerResult handle_finality_snapshot(Session&, Message::FinalitySnapshot&) { return {}; }

}  // namespace solvenby
