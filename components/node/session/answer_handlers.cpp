// Stand-in answers: transactions are taken in (peer_intake.h); every request
// is dropped unanswered.
#include "node/session/handlers.h"
#include "node/session/peer_intake.h"

namespace solvenby {

HandlerResult announce_port(Session& s, std::uint16_t port) {
  return s.send(Message(Message::ListenPort{port}));
}

HandlerResult exchange_upkeep(Session&) {
  return {};
}

HandlerResult handle_transaction(Session& s, Message::Transaction& m) {
  return take_peer_transaction(s, std::move(m.tx));
}
HandlerResult handle_get_filters(Session&, Message::GetFilters&) {
  return {};
}
HandlerResult handle_get_block_summary(Session&, Message::GetBlockSummary&) {
  return {};
}
HandlerResult handle_get_mempool(Session&, Message::GetMempool&) {
  return {};
}
HandlerResult handle_get_txs(Session&, Message::GetTxs&) {
  return {};
}
HandlerResult handle_get_status(Session&, Message::GetStatus&) {
  return {};
}
HandlerResult handle_relay_hello(Session&, Message::RelayHello&) {
  return {};
}
HandlerResult handle_relay_put(Session&, Message::RelayPut&) {
  return {};
}
HandlerResult handle_relay_fetch(Session&, Message::RelayFetch&) {
  return {};
}
HandlerResult handle_relay_drop(Session&, Message::RelayDrop&) {
  return {};
}
HandlerResult handle_get_tx_page(Session&, Message::GetTxPage&) {
  return {};
}
HandlerResult handle_get_state_page(Session&, Message::GetStatePage&) {
  return {};
}
HandlerResult handle_get_finality_data(Session&, Message::GetFinalityData&) {
  return {};
}
HandlerResult handle_get_finality_snapshot(Session&, Message::GetFinalitySnapshot&) {
  return {};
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
