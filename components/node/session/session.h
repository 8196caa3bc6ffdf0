// The peer session: the life of one registered peer connection after the
// greeting. It registers the peer's serving budget, sends the opening
// messages its direction and role call for, then reads one message at a
// time and hands each to the handler of its kind (handlers.h).
//
// A session returns an error only for a failed read or send; every decision
// to drop the peer ends it with success. It holds at most one node lock at a
// time (the chain lock with the mempool lock while a transaction is
// admitted) and none across a read or a send.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "node/session/answer_serving.h"
#include "node/session/session_node.h"
#include "node/session/sync_session.h"
#include "transport/io_error.h"
#include "wire/message.h"

namespace solvenby {

// Why a handler stops the session: a failed read or send (the session's
// error), or the decision to end it (`io` empty: the session returns
// success).
struct SessionError {
  std::optional<IoError> io;

  static SessionError end() { return {}; }
  static SessionError from_io(IoError e) { return SessionError{std::move(e)}; }
  static SessionError from_wire(const WireError& e);
  bool ends_quietly() const { return !io.has_value(); }
  // The I/O error's text, or "the session ended".
  std::string message() const;
};

using HandlerResult = Result<void, SessionError>;

// A transaction of the peer's queued for admission and not yet settled
// (peer_intake.h).
struct QueuedTransaction {
  std::shared_ptr<AdmissionTicket> ticket;
  Hash256 wtxid;
  Transaction relayed;  // the copy relayed once admitted
};

// The once-per-session flags and the statistics and reachability exchange.
struct PeerExchangeState {
  bool seed_peer = false;
  bool expect_addr = false;
  bool getaddr_answered = false;
  bool listen_port_seen = false;
  std::uint64_t stats_day = 0;
  bool stats_accepted = false;
  bool stats_taken = false;  // a DailyStats was handled in this session
  StatsId stats_id{};        // the identifier of the report the collector counted
  std::optional<std::uint64_t> probe_answered_at;
  bool probe_pending = false;
  std::uint64_t probe_sent_at = 0;
  std::uint16_t probe_port = 0;
};

class Session {
 public:
  explicit Session(SessionContext& ctx);

  SessionNode& node() { return ctx_.node; }
  std::uint64_t peer_number() const { return ctx_.peer_number; }
  PeerHandle& peer() { return *ctx_.peer; }
  const std::shared_ptr<PeerHandle>& peer_ptr() const { return ctx_.peer; }
  PeerBudget& budget() { return *budget_; }
  const noise::Hash& handshake_hash() const { return ctx_.handshake_hash; }
  std::uint32_t magic() const { return magic_; }
  // The current Unix second (0 before 1970).
  std::uint64_t now() const;

  PeerExchangeState exchange;

  // The session's chain sync with the peer and its answers to the peer's
  // requests, both made with the session and dropped with it.
  ChainSync& chain_sync() { return sync_; }
  PeerAnswers& answers() { return answers_; }
  // The peer's transactions queued for admission, oldest first: how many,
  // whether one of a witness id is among them (without a walk), one more at
  // the back, and all of them taken out to be settled.
  std::size_t queued_count() const { return queued_.size(); }
  bool has_queued(const Hash256& wtxid) const { return queued_ids_.contains(wtxid); }
  void queue(QueuedTransaction q) {
    queued_ids_.insert(q.wtxid);
    queued_.push_back(std::move(q));
  }
  std::deque<QueuedTransaction> take_queued() {
    queued_ids_.clear();
    return std::exchange(queued_, {});
  }
  // Whether the session queued a transaction since it last told the node it
  // went back to waiting on its peer.
  bool admission_busy = false;

  // Sends through the peer's queue, waiting for room; a failure is the
  // session's error.
  HandlerResult send(const Message& m);
  // Reads the next message with the loop's bounds.
  Result<Message, IoError> read();

  // Opening (registration and the opening messages), then the loop; the
  // peer's queued transactions are settled whichever way it ends.
  Result<void, IoError> run();

  // The session's own listening port for this peer's address family.
  std::uint16_t own_listen_port() const;

 private:
  // Whether the session goes on to the loop.
  Result<bool, IoError> open();
  Result<void, IoError> loop();
  // Sends today's statistics report when one is due to this peer; whether
  // it was sent.
  Result<bool, IoError> offer_daily_report(std::uint64_t now);
  // A report connection after its report: a reachability probe when one is
  // due, then a Ping whose Pong marks the report delivered; reads at most 64
  // messages.
  Result<void, IoError> finish_report(std::uint64_t t0);

  SessionContext& ctx_;
  std::uint32_t magic_;
  std::shared_ptr<PeerBudget> budget_;
  ChainSync sync_;
  PeerAnswers answers_;
  std::deque<QueuedTransaction> queued_;
  std::unordered_set<Hash256, Hash256Hasher> queued_ids_;
};

// NodeOptions::session for the full node.
Result<void, IoError> run_peer_session(SessionContext& ctx);

}  // namespace solvenby
