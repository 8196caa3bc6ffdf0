#include "node/session/peer_intake.h"

#include "node/mempool/mempool_submit.h"

namespace solvenby {

namespace {

std::optional<std::uint8_t> rule_code(const ChainError& e) {
  if (e.kind != ChainError::Kind::Invalid) return std::nullopt;
  return e.block.byte();
}

}  // namespace

bool block_error_is_peer_fault(const ChainError& e) {
  switch (e.kind) {
    case ChainError::Kind::InvalidParent:
    case ChainError::Kind::KnownInvalid:
      return true;
    case ChainError::Kind::Invalid: {
      const std::uint8_t code = *rule_code(e);
      return code < 80 && code != 42 && code != 52;
    }
    default:
      return false;
  }
}

bool block_error_is_bad_work(const ChainError& e) {
  const auto code = rule_code(e);
  if (!code) return false;
  switch (*code) {
    case 40:  // insufficient work
    case 50:  // bad mix
    case 53:  // bad merged-mining proof
    case 54:  // bad Monero proof
    case 56:  // proof not allowed
    case 57:  // merged nonce
      return true;
    default:
      return false;
  }
}

HandlerResult refuse_block(Session& s, const ChainError& e) {
  if (!block_error_is_peer_fault(e)) return {};
  if (block_error_is_bad_work(e)) {
    s.node().ban_for_bad_work(s.peer());
  } else if (e.kind == ChainError::Kind::Invalid) {
    s.node().ban_peer(s.peer(), "it sent an invalid block");
  }
  return fail(SessionError::end());
}

namespace {

// Settles one answer; an admitted transaction joins `relayed`.
HandlerResult settle(Session& s, QueuedTransaction q, std::vector<Message>& relayed) {
  SessionNode& node = s.node();
  auto admitted = q.ticket->take();
  if (admitted) {
    relayed.push_back(Message(Message::Transaction{std::move(q.relayed)}));
    return {};
  }
  const MempoolError& e = admitted.error();
  using K = MempoolError::Kind;
  if (e.kind != K::FeeTooLow && e.kind != K::NotRelayed && e.kind != K::Invalid &&
      e.kind != K::BurnedFinalityKey) {
    return {};
  }
  const Hash256 now_tip = node.current_tip();
  node.with_recent_rejects([&](RecentRejects& r) { r.insert(now_tip, q.wtxid); });
  if (!e.broken_signatures()) return {};
  if (!s.budget().count_bad_signatures()) return {};
  node.ban_peer(s.peer(), "it sent transactions with broken signatures");
  return fail(SessionError::end());
}

}  // namespace

HandlerResult take_peer_transaction(Session& s, Transaction tx) {
  SessionNode& node = s.node();
  const Hash256 wtxid = tx.wtxid();
  if (s.queued_count() >= kQueuedPerPeer || s.has_queued(wtxid)) {
    SOLVENBY_TRY(settle_peer_transactions(s));
  }
  const Hash256 tip = node.current_tip();
  if (node.with_recent_rejects([&](RecentRejects& r) { return r.contains(tip, wtxid); })) {
    return {};
  }
  if (!s.budget().charge_transactions(s.now(), tx.encoded_size())) return {};
  Transaction relayed = tx;
  auto ticket = node.queue_transaction(s.peer_number(), std::move(tx),
                                       s.budget().bad_signatures_before_ban());
  s.queue(QueuedTransaction{std::move(ticket), wtxid, std::move(relayed)});
  s.admission_busy = true;
  return {};
}

HandlerResult settle_before_waiting(Session& s) {
  auto settled = settle_peer_transactions(s);
  if (s.admission_busy) {
    s.admission_busy = false;
    s.node().idle_for_admission(s.peer_number());
  }
  return settled;
}

HandlerResult settle_peer_transactions(Session& s) {
  if (s.queued_count() == 0) return {};
  // Everything queued is settled (or dropped) before this returns.
  std::deque<QueuedTransaction> waiting = s.take_queued();
  s.node().hold_for_admission(s.peer_number());
  // The admitted go out together once their answers are in: the peer table
  // is looked at once for the lot, not by every session for every one.
  std::vector<Message> relayed;
  const auto relay = [&] {
    if (relayed.empty()) return;
    s.node().relay_all(relayed, s.peer_number());
    s.peer().last_useful_at = s.now();
  };
  while (!waiting.empty()) {
    QueuedTransaction q = std::move(waiting.front());
    waiting.pop_front();
    if (auto r = settle(s, std::move(q), relayed); !r) {
      // A ban ends the session: what it still had queued is not its to relay.
      relay();
      return r;
    }
  }
  relay();
  return {};
}

}  // namespace solvenby
