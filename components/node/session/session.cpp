#include "node/session/session.h"

#include "node/session/handlers.h"
#include "wire/frame_reader.h"

namespace solvenby {

SessionError SessionError::from_wire(const WireError& e) {
  if (e.kind == WireError::Kind::Io) return from_io(e.io);
  return from_io(IoError{IoErrorKind::InvalidData, 0, e.message()});
}

std::string SessionError::message() const {
  return io ? io->message() : std::string("the session ended");
}

Session::Session(SessionContext& ctx) : ctx_(ctx), magic_(ctx.node.magic()) {}

std::uint64_t Session::now() const {
  return ctx_.node.wall().unix_seconds();
}

HandlerResult Session::send(const Message& m) {
  if (auto ok = ctx_.peer->send(m, magic_); !ok) return fail(SessionError::from_wire(ok.error()));
  return {};
}

Result<Message, IoError> Session::read() {
  auto m = frame::read(ctx_.reader, magic_, frame::kEstablishedCap, ctx_.peer->version);
  if (!m) return fail(*SessionError::from_wire(m.error()).io);
  return std::move(*m);
}

std::uint16_t Session::own_listen_port() const {
  const Node& node = ctx_.node;
  if (!ctx_.peer->address.is_real_v6()) return node.announced_port();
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

Result<bool, IoError> Session::open() {
  Node& node = ctx_.node;
  PeerHandle& peer = *ctx_.peer;
  budget_ = node.budget_for(peer);
  budget_->touch(now());

  if (auto tip = node.justified_tip_message()) {
    if (!SOLVENBY_TRY(verdict(send(*tip)))) return false;
  }
  if (!peer.inbound() && !peer.client()) {
    DiscoveryState& discovery = node.discovery_state();
    exchange.seed_peer = peer.version >= 31 && discovery.is_seed(peer.address);
    const std::uint64_t t0 = now();
    discovery.with_book([&](AddrBook& book) { book.mark_good(peer.address, t0); });
    // A report or feeler connection has done its work once the peer is known
    // good.
    if (discovery.erase_report(peer.address)) return false;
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

Result<void, IoError> Session::run() {
  if (!SOLVENBY_TRY(open())) return {};
  for (;;) {
    Message m = SOLVENBY_TRY(read());
    if (ctx_.peer->queue.closed()) return {};
    ctx_.peer->last_message_at = now();
    if (exchange.seed_peer && !SOLVENBY_TRY(verdict(exchange_upkeep(*this)))) return {};
    if (!SOLVENBY_TRY(verdict(sync_upkeep(*this)))) return {};
    if (!SOLVENBY_TRY(verdict(dispatch(*this, m)))) return {};
  }
}

Result<void, IoError> run_peer_session(SessionContext& ctx) {
  Session session(ctx);
  return session.run();
}

}  // namespace solvenby
