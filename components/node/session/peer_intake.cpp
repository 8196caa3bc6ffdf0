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

HandlerResult take_peer_transaction(Session& s, Transaction tx) {
  SessionNode& node = s.node();
  const Hash256 wtxid = tx.wtxid();
  const Hash256 tip = node.read_chain([](const ChainView& c) { return c.tip(); });
  if (node.with_recent_rejects([&](RecentRejects& r) { return r.contains(tip, wtxid); })) {
    return {};
  }
  if (!s.budget().charge_transactions(s.now(), tx.encoded_size())) return {};
  Transaction relayed = tx;
  auto admitted = submit_transaction(node, node.mempool(), std::move(tx));
  if (admitted) {
    node.relay(Message(Message::Transaction{std::move(relayed)}), s.peer_number());
    s.peer().last_useful_at = s.now();
    return {};
  }
  const MempoolError& e = admitted.error();
  using K = MempoolError::Kind;
  if (e.kind != K::FeeTooLow && e.kind != K::NotRelayed && e.kind != K::Invalid &&
      e.kind != K::BurnedFinalityKey) {
    return {};
  }
  const Hash256 now_tip = node.read_chain([](const ChainView& c) { return c.tip(); });
  node.with_recent_rejects([&](RecentRejects& r) { r.insert(now_tip, wtxid); });
  if (e.kind != K::Invalid) return {};
  using T = TxError::Kind;
  if (e.tx.kind != T::BadPubkey && e.tx.kind != T::BadSignature &&
      e.tx.kind != T::BadDepositSignature) {
    return {};
  }
  if (!s.budget().count_bad_signatures()) return {};
  node.ban_peer(s.peer(), "it sent transactions with broken signatures");
  return fail(SessionError::end());
}

}  // namespace solvenby
