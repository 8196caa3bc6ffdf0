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

HandlerResult handle_vote(Session& s, Message::Vote&) {
  // Block votes reach the node once it keeps them; the token is taken so a
  // flood costs the same either way.
  (void)s.budget().take(Bucket::Votes);
  return {};
}

HandlerResult handle_attestation(Session& s, Message::Attestation&) {
  (void)s.budget().take(Bucket::Attestations);
  return {};
}

// Evidence within the peer's allowance goes to the evidence pool, judged
// against the tip; what backs a new or better entry is passed on to the
// other peers.
HandlerResult handle_evidence(Session& s, Message::Evidence& m) {
  if (!s.budget().take_evidence_token()) return {};
  Node& node = s.node();
  const FinalityTip tip =
      node.with_chain([](ChainState& c) { return FinalityTip::read(ChainStateFinality(c)); });
  Evidence kept = m.evidence;
  if (node.pools().handle_evidence(std::move(m.evidence), tip)) {
    node.relay(Message(Message::Evidence{std::move(kept)}), s.peer_number());
  }
  return {};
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
