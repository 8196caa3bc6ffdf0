/*
 * Drives one peer connection: run performs the opening, then loops over reading a message, doing
 * the due upkeep and dispatching it. Handlers and sends report a HandlerResult, which verdict
 * turns into go on, end quietly or fail, and every step of the loop obeys that answer.
 * Transactions are the exception to one-at-a-time handling: they may stay queued across reads and
 * are settled before a wait, before another kind of message and at the end.
 */
#include "node/session/session.h"

#include <algorithm>

#include "node/peer/daily_stats.h"
#include "node/session/handlers.h"
#include "node/session/peer_intake.h"
#include "wire/frame_reader.h"

namespace solvenby {

// read dereferences the io of this result without a test, so a wire error that is not an I/O error
// is wrapped as InvalidData rather than left without io.
SessionError SessionError::from_wire(const WireError& e) {
  if (e.kind == WireError::Kind::Io) return from_io(e.io);
  return from_io(IoError{IoErrorKind::InvalidData, 0, e.message()});
}

std::string SessionError::message() const {
  return io ? io->message() : std::string("the session ended");
}

// budget_ is passed on to sync_ and answers_, so the class must declare it ahead of both: members
// are initialised in declaration order.
Session::Session(SessionContext& ctx)
    : ctx_(ctx),
      magic_(ctx.node.magic()),
      budget_(ctx.node.budget_for(*ctx.peer)),
      sync_(ctx.node, ctx.peer_number, ctx.peer, budget_),
      answers_(ctx.node, ctx.peer, budget_, Hash256{ctx.handshake_hash}) {}

std::uint64_t Session::now() const {
  return ctx_.node.wall().unix_seconds();
}

HandlerResult Session::send(const Message& m) {
  if (auto ok = ctx_.peer->send(m, magic_); !ok) return fail(SessionError::from_wire(ok.error()));
  return {};
}

Result<Message, IoError> Session::read() {
  auto m = frame::read(ctx_.reader, magic_, frame::kEstablishedCap, ctx_.peer->version,
                       &ctx_.peer->memory);
  if (!m) return fail(*SessionError::from_wire(m.error()).io);
  return std::move(*m);
}

std::uint16_t Session::own_listen_port() const {
  const SessionNode& node = ctx_.node;
  if (!ctx_.peer->address.is_real_v6()) return node.announced_port();
  // An announced port of 0 silences the v6 port too: with 0 announced and a v6 port of 9000, the
  // result is 0.
  return node.announced_port() == 0 ? 0 : node.listen_port_v6();
}

namespace {

// A handler's verdict as the session's: go on (true), end quietly (false),
// or the error.
Result<bool, IoError> verdict(HandlerResult r) {
  if (r) return true;
  if (r.error().ends_quietly()) return false;
  return fail(std::move(*r.error().io));
}

}  // namespace

// False means the session is over without an error, which loop turns into a plain return.
Result<bool, IoError> Session::open() {
  SessionNode& node = ctx_.node;
  PeerHandle& peer = *ctx_.peer;
  budget_->touch(now());

  if (auto tip = node.justified_tip_message()) {
    if (!SOLVENBY_TRY(verdict(send(*tip)))) return false;
  }
  if (!peer.inbound() && !peer.client()) {
    DiscoveryState& discovery = node.discovery_state();
    exchange.seed_peer = peer.version >= 31 && discovery.is_seed(peer.address);
    discovery.with_book([&](AddrBook& book) { book.mark_good(peer.address, now()); });
    const bool report = discovery.erase_report(peer.address);
    const std::uint64_t t0 = now();
    if (peer.version > 30 && discovery.is_seed(peer.address)) {
      const bool sent = SOLVENBY_TRY(offer_daily_report(t0));
      // On a report connection finish_report notes the report when the pong arrives; on an
      // ordinary one a successful send is enough.
      if (report) {
        SOLVENBY_TRY(finish_report(t0));
      } else if (sent) {
        netstats::note_reported(node.daily_stats(), peer.static_key, t0);
      }
    }
    // A report or feeler connection has done its work once the peer is known
    // good.
    if (report) return false;
    if (discovery.erase_feeler(peer.address)) {
      node.count_feeler();
      return false;
    }
    if (!SOLVENBY_TRY(verdict(send(Message(Message::GetAddr{}))))) return false;
    exchange.expect_addr = true;
    if (const std::uint16_t port = own_listen_port(); port != 0) {
      if (!SOLVENBY_TRY(verdict(announce_port(*this, port)))) return false;
    }
  }
  if (!peer.client()) {
    if (!SOLVENBY_TRY(verdict(request_headers(*this)))) return false;
  }
  return true;
}

// True only when a report was sent. Noting it is left to the caller, since the moment differs
// between callers.
Result<bool, IoError> Session::offer_daily_report(std::uint64_t now) {
  DailyStatsState& stats = ctx_.node.daily_stats();
  if (!netstats::should_report_to(stats, ctx_.peer->static_key, now)) return false;
  const std::optional<DailyReport> report = netstats::daily_report(stats, now);
  if (!report) return false;
  Message::DailyStats m;
  m.head = report->value;
  // At most 16 bytes of the version go out: a 20-byte one is cut to its first 16, a shorter one is
  // sent whole.
  m.tail.assign(report->version.begin(),
                report->version.begin() + std::min<std::size_t>(report->version.size(), 16));
  if (auto sent = send(Message(std::move(m))); !sent) return fail(*sent.error().io);
  return true;
}

// Reads here bypass dispatch, so messages other than the awaited pong and probe result are
// dropped. It ends when both awaited answers are in, when time runs out after the pong, or after
// 64 messages.
Result<void, IoError> Session::finish_report(std::uint64_t t0) {
  SessionNode& node = ctx_.node;
  PeerHandle& peer = *ctx_.peer;
  std::array<std::uint8_t, 8> draw{};
  std::uint64_t nonce = 0;
  if (node.random().fill(draw)) {
    // The first byte drawn ends up highest: six zero bytes followed by 1 and 2 give 258. If the
    // draw fails, the ping goes out with nonce 0.
    for (std::uint8_t b : draw) nonce = (nonce << 8) | b;
  }
  const IpAddress::Family family =
      peer.address.is_real_v6() ? IpAddress::Family::v6 : IpAddress::Family::v4;
  const std::uint16_t port = own_listen_port();
  bool probing = false;
  if (port != 0 && node.reach_record(family).probe_due(port, t0)) {
    if (auto sent = send(Message(Message::ReachabilityProbe{port})); !sent) {
      return fail(*sent.error().io);
    }
    probing = true;
  }
  if (auto sent = send(Message(Message::Ping{nonce})); !sent) return fail(*sent.error().io);
  bool ponged = false;
  for (int i = 0; i < 64; ++i) {
    Message m = SOLVENBY_TRY(read());
    const std::uint64_t t = now();
    if (const auto* pong = m.get<Message::Pong>(); pong && pong->nonce == nonce && !ponged) {
      netstats::note_reported(node.daily_stats(), peer.static_key, t);
      ponged = true;
      if (!probing) return {};
    } else if (const auto* result = m.get<Message::ReachabilityResult>(); result && probing) {
      // The result counts only while the port is still the one probed; after a change it would
      // describe a port no longer in use.
      if (own_listen_port() == port) node.record_reachability(family, result->reachable, t);
      probing = false;
      if (ponged) return {};
    }
    // Tested only when a message arrives and only after the pong: 14 seconds go on, 15 end it. A
    // clock that stepped back counts as 0 elapsed, avoiding unsigned wraparound.
    if (ponged && (t > t0 ? t - t0 : 0) > 14) return {};
  }
  return {};
}

Result<void, IoError> Session::run() {
  auto ended = loop();
  // Whatever ended the session, the transactions it took are settled as
  // they would have been before the next read.
  (void)settle_before_waiting(*this);
  return ended;
}

Result<void, IoError> Session::loop() {
  if (!SOLVENBY_TRY(open())) return {};
  for (;;) {
    // Queued transactions wait for nothing the peer has yet to send.
    if (ctx_.reader.buffered() == 0) {
      if (!SOLVENBY_TRY(verdict(settle_before_waiting(*this)))) return {};
    }
    Message m = SOLVENBY_TRY(read());
    // Three transactions followed by a ping are settled here, before the ping is dispatched.
    if (m.get<Message::Transaction>() == nullptr) {
      if (!SOLVENBY_TRY(verdict(settle_before_waiting(*this)))) return {};
    }
    // Tested after the read, which may have waited long; the message just read is then dropped.
    if (ctx_.peer->queue.closed()) return {};
    ctx_.peer->last_message_at = now();
    if (exchange.seed_peer) {
      const std::uint64_t t = now();
      if (SOLVENBY_TRY(offer_daily_report(t))) {
        netstats::note_reported(ctx_.node.daily_stats(), ctx_.peer->static_key, t);
      }
      if (!SOLVENBY_TRY(verdict(exchange_upkeep(*this)))) return {};
    }
    if (!SOLVENBY_TRY(verdict(sync_upkeep(*this, m)))) return {};
    // Comes last because a handler may move parts out of m, which sync_upkeep must see whole.
    if (!SOLVENBY_TRY(verdict(dispatch(*this, m)))) return {};
  }
}

Result<void, IoError> run_peer_session(SessionContext& ctx) {
  Session session(ctx);
  return session.run();
}

}  // namespace solvenby
