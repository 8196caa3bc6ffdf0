// The answering handlers of the peer session: each hands its message to the
// session's PeerAnswers (answer_serving.h), kept in a thread-local slot like
// the session's ChainSync (sync_handlers.cpp).
//
// The listening-port announcement, the statistics report and the
// reachability exchange keep their plain forms here: the port is announced
// as ListenPort, and reports, probes and their results are not taken.
#include "node/session/handlers.h"
#include "node/session/peer_intake.h"
#include "node/session/sync_handlers.h"

namespace solvenby {

namespace {

struct AnswerSlot {
  const Node* node = nullptr;
  std::uint64_t peer_number = 0;
  std::shared_ptr<PeerHandle> peer;  // held, so no later handle shares its address
  std::unique_ptr<PeerAnswers> answers;
};

thread_local AnswerSlot slot;

}  // namespace

PeerAnswers& session_answers(Session& s) {
  if (!slot.answers || slot.node != &s.node() || slot.peer_number != s.peer_number() ||
      slot.peer != s.peer_ptr()) {
    slot.answers.reset();
    slot.node = &s.node();
    slot.peer_number = s.peer_number();
    slot.peer = s.peer_ptr();
    slot.answers =
        std::make_unique<PeerAnswers>(s.node(), s.peer_ptr(), s.node().budget_for(s.peer()));
  }
  return *slot.answers;
}

HandlerResult announce_port(Session& s, std::uint16_t port) {
  return s.send(Message(Message::ListenPort{port}));
}

HandlerResult exchange_upkeep(Session&) {
  return {};
}

HandlerResult handle_transaction(Session& s, Message::Transaction& m) {
  return take_peer_transaction(s, std::move(m.tx));
}
HandlerResult handle_get_filters(Session& s, Message::GetFilters& m) {
  return as_handler_result(session_answers(s).on_get_filters(m));
}
HandlerResult handle_get_block_summary(Session& s, Message::GetBlockSummary& m) {
  return as_handler_result(session_answers(s).on_get_block_summary(m));
}
HandlerResult handle_get_mempool(Session& s, Message::GetMempool&) {
  return as_handler_result(session_answers(s).on_get_mempool());
}
HandlerResult handle_get_txs(Session& s, Message::GetTxs& m) {
  return as_handler_result(session_answers(s).on_get_txs(m));
}
HandlerResult handle_get_status(Session& s, Message::GetStatus&) {
  return as_handler_result(session_answers(s).on_get_status());
}
HandlerResult handle_relay_hello(Session& s, Message::RelayHello&) {
  return as_handler_result(session_answers(s).on_relay_hello());
}
HandlerResult handle_relay_put(Session& s, Message::RelayPut& m) {
  return as_handler_result(session_answers(s).on_relay_put(m));
}
HandlerResult handle_relay_fetch(Session& s, Message::RelayFetch& m) {
  return as_handler_result(session_answers(s).on_relay_fetch(m));
}
HandlerResult handle_relay_drop(Session& s, Message::RelayDrop& m) {
  return as_handler_result(session_answers(s).on_relay_drop(m));
}
HandlerResult handle_get_tx_page(Session& s, Message::GetTxPage& m) {
  return as_handler_result(session_answers(s).on_get_tx_page(m));
}
HandlerResult handle_get_state_page(Session& s, Message::GetStatePage& m) {
  return as_handler_result(session_answers(s).on_get_state_page(m));
}
HandlerResult handle_get_finality_data(Session& s, Message::GetFinalityData& m) {
  return as_handler_result(session_answers(s).on_get_finality_data(m));
}
HandlerResult handle_get_finality_snapshot(Session& s, Message::GetFinalitySnapshot& m) {
  return as_handler_result(session_answers(s).on_get_finality_snapshot(m));
}
HandlerResult handle_listen_port(Session&, Message::ListenPort&) {
  return {};
}
HandlerResult handle_daily_stats(Session&, Message::DailyStats&) {
  return {};
}
HandlerResult handle_reachability_probe(Session&, Message::ReachabilityProbe&) {
  return {};
}
HandlerResult handle_reachability_result(Session&, Message::ReachabilityResult&) {
  return {};
}

}  // namespace solvenby
