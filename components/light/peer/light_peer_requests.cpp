// The request operations of a LightPeer: one frame (lock, drain, flags,
// send, receive under a 15-second deadline, clear) shared by the collecting
// requests, which gather replies until their ping's pong, and the
// single-reply requests, which take the first reply that matches.
#include "light/peer/light_peer.h"

#include "common/checked_math.h"

namespace solvenby {

// Runs one whole exchange and hands each received message to `on_message`, whose answer decides
// whether to go on. With a ping, success comes from the matching pong, even if nothing was kept;
// without one, only Take::Done gives success. A timeout, a disconnect or too many kept bytes fails
// the request but doesn't shut the connection down, so a late reply is left for the next exchange
// to drain.
template <class F>
LightResult<void> LightPeer::run(Wants wants, std::span<const Message> requests,
                                 std::optional<std::uint64_t> ping, F&& on_message) {
  // Must come before the first send: it drains the inbox and raises the flags, so a quick reply is
  // neither discarded nor missed. Its destructor undoes the flags on every return below, including
  // a failed send.
  Exchange ex(*this, wants);
  for (const Message& m : requests) SOLVENBY_TRY(send(m));
  if (ping) SOLVENBY_TRY(send(Message::Ping{*ping}));
  // The clock starts after the last send, so time spent writing isn't charged to the node. The
  // deadline is for the whole exchange, not for each message: a reply after 14 s leaves 1 s for
  // the rest.
  const Clock::TimePoint deadline = clock_->now() + light_peer::kRequestTimeout;
  std::uint64_t kept = 0;
  while (true) {
    const auto left = deadline - clock_->now();
    if (left <= std::chrono::nanoseconds::zero()) {
      return fail(LightError::network(address_text_ + " did not answer in time"));
    }
    Received got = recv_timeout(ex, left);
    if (got.wait == Wait::TimedOut) {
      return fail(LightError::network(address_text_ + " did not answer in time"));
    }
    if (got.wait == Wait::Disconnected) {
      return fail(LightError::network(address_text_ + " disconnected"));
    }
    Message& m = got.entry->message;
    if (ping) {
      const auto* pong = m.get<Message::Pong>();
      // A pong with another nonce doesn't end the exchange; it goes on to `on_message` like any
      // other message.
      if (pong != nullptr && pong->nonce == *ping) return {};
    }
    switch (on_message(m)) {
      case Take::Drop:
        break;
      case Take::Keep:
        // The size sits in the entry beside the message, so it still holds after `on_message` has
        // moved the contents out. Dropped messages cost nothing. Exactly 67,108,864 bytes pass:
        // with frames of 30,000,000 bytes, two are kept (60,000,000) and the third (90,000,000)
        // ends the request. The saturating sum can't wrap round to a small total.
        kept = checked::sat_add(kept, got.entry->size);
        if (kept > light_peer::kMaxKeptBytes) {
          return fail(LightError::network(address_text_ + " sent more than was asked"));
        }
        break;
      case Take::Done:
        return {};
    }
  }
}

namespace {
constexpr LightPeer::Wants kReplies{true, false, false};
}  // namespace

// ---- The collecting family ----

LightResult<std::vector<Transaction>> LightPeer::get_transactions(const Message& request,
                                                                  std::uint64_t nonce,
                                                                  const std::set<Hash256>& wanted) {
  std::vector<Transaction> out;
  std::set<Hash256> seen;
  // Raises the transactions flag as well as the replies flag; the other requests below use
  // kReplies, which leaves it down.
  SOLVENBY_TRY(
      run({true, true, false}, std::span<const Message>(&request, 1), nonce, [&](Message& m) {
        auto* t = std::get_if<Message::Transaction>(&m.value);
        if (t == nullptr) return Take::Drop;
        const Hash256 id = t->tx.txid();
        // The order of the tests matters: an id enters `seen` only if it was wanted, so the set
        // never outgrows `wanted`. The id is taken from the transaction received, and before the
        // move below empties it.
        if (!wanted.contains(id) || !seen.insert(id).second) return Take::Drop;
        out.push_back(std::move(t->tx));
        return Take::Keep;
      }));
  return out;
}

// Returns a list of one, or an empty list when the pong arrives before a match, so an empty result
// means the node answered without the wanted snapshot. After the first match, `out` is no longer
// empty and later copies are dropped. The next few requests work the same way.
LightResult<std::vector<msg::FinalitySnapshot>> LightPeer::get_finality_snapshot(
    std::span<const Message> requests, std::uint64_t nonce, const Hash256& wanted) {
  std::vector<msg::FinalitySnapshot> out;
  SOLVENBY_TRY(run(kReplies, requests, nonce, [&](Message& m) {
    auto* r = std::get_if<Message::FinalitySnapshot>(&m.value);
    if (r == nullptr || r->block_id != wanted || !out.empty()) return Take::Drop;
    out.push_back(std::move(*r));
    return Take::Keep;
  }));
  return out;
}

LightResult<std::vector<msg::BlockSummary>> LightPeer::get_tails(std::span<const Message> requests,
                                                                 std::uint64_t nonce,
                                                                 const Hash256& wanted) {
  std::vector<msg::BlockSummary> out;
  SOLVENBY_TRY(run(kReplies, requests, nonce, [&](Message& m) {
    auto* r = std::get_if<Message::BlockSummary>(&m.value);
    if (r == nullptr || r->block_id != wanted || !out.empty()) return Take::Drop;
    out.push_back(std::move(*r));
    return Take::Keep;
  }));
  return out;
}

LightResult<std::vector<Hash256>> LightPeer::get_tx_page_roots(std::span<const Message> requests,
                                                               std::uint64_t nonce,
                                                               const Hash256& wanted) {
  std::vector<Hash256> out;
  SOLVENBY_TRY(run(kReplies, requests, nonce, [&](Message& m) {
    auto* r = std::get_if<Message::TxPage>(&m.value);
    // Page 0 alone is accepted, so replies for other pages of the block are ignored. Just the root
    // is kept, yet the whole frame's size counts towards the kept bytes.
    if (r == nullptr || r->page != 0 || r->block_id != wanted || !out.empty()) return Take::Drop;
    out.push_back(r->root);
    return Take::Keep;
  }));
  return out;
}

LightResult<std::vector<msg::FinalityData>> LightPeer::get_finality_data(
    std::span<const Message> requests, std::uint64_t nonce, const Hash256& wanted) {
  std::vector<msg::FinalityData> out;
  SOLVENBY_TRY(run(kReplies, requests, nonce, [&](Message& m) {
    auto* r = std::get_if<Message::FinalityData>(&m.value);
    if (r == nullptr || r->block_id != wanted || !out.empty()) return Take::Drop;
    out.push_back(std::move(*r));
    return Take::Keep;
  }));
  return out;
}

// Results come in order of arrival, and ids without a reply are simply absent. For wanted {A, B,
// C} and replies B, B, A, the result is B, A.
LightResult<std::vector<std::pair<Hash256, msg::BlockSummary>>> LightPeer::get_tails_batch_keys(
    std::span<const Message> requests, std::uint64_t nonce, const std::set<Hash256>& wanted) {
  std::vector<std::pair<Hash256, msg::BlockSummary>> out;
  std::set<Hash256> seen;
  SOLVENBY_TRY(run(kReplies, requests, nonce, [&](Message& m) {
    auto* r = std::get_if<Message::BlockSummary>(&m.value);
    if (r == nullptr || !wanted.contains(r->block_id) || !seen.insert(r->block_id).second) {
      return Take::Drop;
    }
    // Copied first because the reply that holds the id is moved from in the next statement.
    const Hash256 id = r->block_id;
    out.emplace_back(id, std::move(*r));
    return Take::Keep;
  }));
  return out;
}

LightResult<std::vector<msg::StatePage>> LightPeer::get_state_page(
    std::span<const Message> requests, std::uint64_t nonce, const Hash256& wanted,
    std::uint32_t page) {
  std::vector<msg::StatePage> out;
  SOLVENBY_TRY(run(kReplies, requests, nonce, [&](Message& m) {
    auto* r = std::get_if<Message::StatePage>(&m.value);
    // Both the block and the page must match, so a reply for another page of the same block can't
    // take the single place.
    if (r == nullptr || r->block_id != wanted || r->page != page || !out.empty()) {
      return Take::Drop;
    }
    out.push_back(std::move(*r));
    return Take::Keep;
  }));
  return out;
}

LightResult<std::vector<msg::TxPage>> LightPeer::get_tx_page(std::span<const Message> requests,
                                                             std::uint64_t nonce,
                                                             const Hash256& wanted,
                                                             std::uint32_t page) {
  std::vector<msg::TxPage> out;
  SOLVENBY_TRY(run(kReplies, requests, nonce, [&](Message& m) {
    auto* r = std::get_if<Message::TxPage>(&m.value);
    if (r == nullptr || r->block_id != wanted || r->page != page || !out.empty()) {
      return Take::Drop;
    }
    out.push_back(std::move(*r));
    return Take::Keep;
  }));
  return out;
}

// ---- The single-reply family ----

LightResult<std::vector<HeaderWithProof>> LightPeer::get_headers_with_proofs(
    std::vector<Hash256> locator) {
  // There is no ping here, so a node that never sends a matching reply costs the full 15 s and
  // ends in an error. Success comes only through Take::Done, which the lambda returns after
  // filling `out`; that is why dereferencing `out` at the end is valid. A new handler in this
  // family must keep that order.
  const Message req = Message::GetHeadersWithProofs{std::move(locator)};
  std::optional<std::vector<HeaderWithProof>> out;
  SOLVENBY_TRY(run(kReplies, std::span<const Message>(&req, 1), std::nullopt, [&](Message& m) {
    auto* r = std::get_if<Message::HeadersWithProofs>(&m.value);
    if (r == nullptr) return Take::Drop;
    out.emplace(std::move(r->headers));
    return Take::Done;
  }));
  return std::move(*out);
}

LightResult<std::vector<Hash256>> LightPeer::get_mempool_txids() {
  const Message req = Message::GetMempool{};
  std::optional<std::vector<Hash256>> out;
  SOLVENBY_TRY(run(kReplies, std::span<const Message>(&req, 1), std::nullopt, [&](Message& m) {
    auto* r = std::get_if<Message::MempoolIds>(&m.value);
    // The message type is the whole test, as the reply has nothing here to compare with the
    // request. This relies on the drain at the start of the exchange to remove an earlier reply of
    // the same type.
    if (r == nullptr) return Take::Drop;
    out.emplace(std::move(r->txids));
    return Take::Done;
  }));
  return std::move(*out);
}

LightResult<StatusReply> LightPeer::get_status() {
  const Message req = Message::GetStatus{};
  std::optional<StatusReply> out;
  SOLVENBY_TRY(run(kReplies, std::span<const Message>(&req, 1), std::nullopt, [&](Message& m) {
    auto* r = std::get_if<Message::StatusReply>(&m.value);
    if (r == nullptr) return Take::Drop;
    out.emplace(std::move(r->reply));
    return Take::Done;
  }));
  return std::move(*out);
}

LightResult<Block> LightPeer::get_block(const Hash256& wanted) {
  const Message req = Message::GetBlocks{{wanted}};
  std::optional<Block> out;
  SOLVENBY_TRY(run(kReplies, std::span<const Message>(&req, 1), std::nullopt, [&](Message& m) {
    auto* r = std::get_if<Message::Block>(&m.value);
    // A block other than the wanted one is dropped and the wait goes on, within the same deadline.
    if (r == nullptr || r->block.id() != wanted) return Take::Drop;
    out.emplace(std::move(r->block));
    return Take::Done;
  }));
  return std::move(*out);
}

// Unlike get_tails, which returns an empty list once the pong arrives, this waits for the matching
// summary and fails if none comes in time.
LightResult<msg::BlockSummary> LightPeer::get_tail(const Hash256& wanted) {
  const Message req = Message::GetBlockSummary{wanted};
  std::optional<msg::BlockSummary> out;
  SOLVENBY_TRY(run(kReplies, std::span<const Message>(&req, 1), std::nullopt, [&](Message& m) {
    auto* r = std::get_if<Message::BlockSummary>(&m.value);
    if (r == nullptr || r->block_id != wanted) return Take::Drop;
    out.emplace(std::move(*r));
    return Take::Done;
  }));
  return std::move(*out);
}

LightResult<msg::Filters> LightPeer::get_filters(std::uint64_t start_height, std::uint32_t count) {
  const Message req = Message::GetFilters{start_height, count};
  std::optional<msg::Filters> out;
  SOLVENBY_TRY(run(kReplies, std::span<const Message>(&req, 1), std::nullopt, [&](Message& m) {
    auto* r = std::get_if<Message::Filters>(&m.value);
    // The first Filters message ends the exchange; its contents aren't compared with
    // `start_height` or `count` here.
    if (r == nullptr) return Take::Drop;
    out.emplace(std::move(*r));
    return Take::Done;
  }));
  return std::move(*out);
}

}  // namespace solvenby
