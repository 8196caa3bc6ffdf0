// The answering handlers of the peer session: each hands its message to the
// session's PeerAnswers (answer_serving.h).
//
// The listening-port announcements and the reachability exchange live here
// too, with the statistics reports and reachability probes that peers send
// a node with a statistics collector.
#include "node/session/handlers.h"
#include "node/session/peer_intake.h"
#include "node/session/sync_handlers.h"

namespace solvenby {

// Gives the forwarding handlers below one place to reach the session's PeerAnswers, which carries
// the budget they are charged to.
PeerAnswers& session_answers(Session& s) { return s.answers(); }

namespace {

constexpr std::uint64_t kProbeWait = 15;
constexpr std::uint64_t kProbeInterval = 599;
constexpr std::uint64_t kProbeAnswerInterval = 600;

// An address that is not real v6 counts as v4, so reachability is kept and looked up per family
// under the same rule everywhere in this code.
IpAddress::Family family_of(const SocketAddress& a) {
  return a.is_real_v6() ? IpAddress::Family::v6 : IpAddress::Family::v4;
}

// Unsigned subtraction would wrap to a huge age if the clock stepped back. Here now 100 and then
// 130 give 0, which reads as "just happened".
std::uint64_t since(std::uint64_t now, std::uint64_t then) {
  return now > then ? now - then : 0;
}

}  // namespace

// Port 0 means there is no listening port to test; otherwise the record of the peer's address
// family decides.
bool probe_due(SessionNode& node, const SocketAddress& peer, std::uint16_t port, std::uint64_t now) {
  if (port == 0) return false;
  return node.reach_record(family_of(peer)).probe_due(port, now);
}

// An untested v4 port may be announced on the chance that it works, while v6 must have been proven
// reachable first.
bool may_announce_port(SessionNode& node, IpAddress::Family family) {
  const ReachState state = node.reach_record(family).state;
  return state == ReachState::Reachable ||
         (family == IpAddress::Family::v4 && state == ReachState::Unknown);
}

namespace {

// The pending state is written only once the probe has been sent. probe_port remembers which port
// was asked about, so that a later answer can be matched against the port in use by then.
HandlerResult send_probe(Session& s, std::uint16_t port) {
  SOLVENBY_TRY(s.send(Message(Message::ReachabilityProbe{port})));
  s.exchange.probe_pending = true;
  s.exchange.probe_sent_at = s.now();
  s.exchange.probe_port = port;
  return {};
}

}  // namespace

// With a seed peer a due probe takes the place of the announcement. The ListenPort message then
// follows from handle_reachability_result, or from exchange_upkeep if no answer comes.
HandlerResult announce_port(Session& s, std::uint16_t port) {
  if (s.exchange.seed_peer && probe_due(s.node(), s.peer().address, port, s.now()))
    return send_probe(s, port);
  if (may_announce_port(s.node(), family_of(s.peer().address)))
    return s.send(Message(Message::ListenPort{port}));
  return {};
}

// The periodic step of the exchange: it either settles a probe that is still outstanding or starts
// a new one, never both in one call.
HandlerResult exchange_upkeep(Session& s) {
  PeerExchangeState& x = s.exchange;
  const std::uint64_t now = s.now();
  const std::uint16_t port = s.own_listen_port();
  if (x.probe_pending) {
    // At 14 seconds the probe is still awaited; at 15 it is given up, and a result arriving after
    // that is ignored because probe_pending is false.
    if (since(now, x.probe_sent_at) < kProbeWait) return {};
    x.probe_pending = false;
    // Without an answer the record decides: the port is announced if it is still the one probed
    // and its family may be announced, for example v4 in state Unknown.
    if (port != 0 && port == x.probe_port &&
        may_announce_port(s.node(), family_of(s.peer().address)))
      return s.send(Message(Message::ListenPort{port}));
    return {};
  }
  // The comparison is strict, so 599 seconds after the last probe is too early and 600 is enough.
  if (since(now, x.probe_sent_at) > kProbeInterval && probe_due(s.node(), s.peer().address, port, now))
    return send_probe(s, port);
  return {};
}

// Moves the transaction out of the message, so m.tx must not be read after this call.
HandlerResult handle_transaction(Session& s, Message::Transaction& m) {
  return take_peer_transaction(s, std::move(m.tx));
}
// This and the other forwarding handlers leave charging, reading and sending to PeerAnswers;
// as_handler_result turns its SyncStep into the session's result type.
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
// Acts on the first announcement of an inbound, non-client session and ignores the rest. The flag
// is set before the book is asked, so an address the book does not take also uses up the one
// chance.
HandlerResult handle_listen_port(Session& s, Message::ListenPort& m) {
  PeerHandle& peer = s.peer();
  if (!peer.inbound() || peer.client() || s.exchange.listen_port_seen) return {};
  s.exchange.listen_port_seen = true;
  const std::uint64_t now = s.now();
  SocketAddress at = peer.address;
  // An inbound connection comes from a temporary source port, so the announced port replaces it to
  // form an address others can dial.
  at.port = m.port;
  auto stored = s.node().discovery_state().with_book(
      [&](AddrBook& book) { return book.add({TimedAddress{at, now}}, peer.address, now); });
  std::vector<PeerAddress> relay;
  for (const TimedAddress& t : stored) relay.push_back(addrbook::to_peer_address(t.address, t.time));
  s.node().relay_addresses(std::move(relay), s.peer_number());
  return {};
}
// Takes one report per session and calendar day. Day numbers are compared, not elapsed time, so a
// report just before the day boundary and another just after it both count.
HandlerResult handle_daily_stats(Session& s, Message::DailyStats& m) {
  PeerHandle& peer = s.peer();
  if (!peer.inbound() || peer.client()) return {};
  PeerExchangeState& x = s.exchange;
  const std::uint64_t now = s.now();
  const std::uint64_t day = now / kSecsPerDay;
  if (x.stats_taken && day == x.stats_day) return {};
  const std::shared_ptr<StatsCollector> collector = s.node().stats_collector().get();
  if (collector) {
    collector->handle_report(peer.address.ip, m.head, m.tail, now);
    x.stats_id = m.head;
  }
  // Without a collector the day is still marked as taken, but stats_accepted stays false, which
  // keeps handle_reachability_probe from recording under an id no report supplied.
  x.stats_accepted = collector != nullptr;
  x.stats_taken = true;
  x.stats_day = day;
  return {};
}
// Dials the peer back on the port it names and reports the outcome. Only a node with a statistics
// collector does this.
HandlerResult handle_reachability_probe(Session& s, Message::ReachabilityProbe& m) {
  PeerHandle& peer = s.peer();
  if (!peer.inbound() || peer.client()) return {};
  const std::shared_ptr<StatsCollector> collector = s.node().stats_collector().get();
  if (!collector) return {};
  PeerExchangeState& x = s.exchange;
  const std::uint64_t now = s.now();
  // The optional tells "never answered" apart from an answer at time 0. A repeat 599 seconds after
  // the last answer is dropped; at 600 it is served.
  if (x.probe_answered_at && since(now, *x.probe_answered_at) < kProbeAnswerInterval) return {};
  const ProbeOutcome outcome = s.node().connect_back(peer.address, m.port, now);
  // An attempt that was not made sends no reply and leaves the interval unspent, so the peer may
  // ask again at once.
  if (outcome == ProbeOutcome::NotTried) return {};
  // Stamped before the send, so the dial counts against the interval even if the reply fails to go
  // out.
  x.probe_answered_at = now;
  const bool reached = outcome == ProbeOutcome::Reached;
  SOLVENBY_TRY(s.send(Message(Message::ReachabilityResult{reached})));
  if (reached && x.stats_accepted) collector->record_reachable(peer.address.ip, x.stats_id, now);
  return {};
}
// Accepts a result only while a probe is pending and only once, since the flag is cleared first.
HandlerResult handle_reachability_result(Session& s, Message::ReachabilityResult& m) {
  PeerExchangeState& x = s.exchange;
  if (!x.probe_pending) return {};
  x.probe_pending = false;
  const std::uint16_t port = s.own_listen_port();
  // If the listening port changed while the probe was out, the result describes the old port and
  // must not be recorded for the new one.
  if (port == 0 || port != x.probe_port) return {};
  s.node().record_reachability(family_of(s.peer().address), m.reachable, s.now());
  if (m.reachable) return s.send(Message(Message::ListenPort{port}));
  return {};
}

}  // namespace solvenby
