/*
 * Builds the replies to a peer's data requests and pays for them from that peer's PeerBudget. A
 * handler usually takes a fixed charge first, reads through read_chain, the mempool or the relay
 * store, then charges the payload length and sends. Charges are not returned when a later step
 * fails, so a fruitless request still costs the peer. Most refusals end in SyncFlow::Continue,
 * which keeps the session going without a reply; errors come from send. serve_block is the shared
 * way to a decoded block, and status_reply caches its result by tip.
 */
#include "node/session/answer_serving.h"

#include "common/checked_math.h"
#include "consensus/block/block_filter.h"
#include "relay_store/relay_store.h"
#include "wire/relay_records.h"

namespace solvenby {

// Three stages: copy the bytes out under read_chain, charge their length, then decode. Charging
// comes before decoding, so a peer with a used-up window cannot make the node decode blocks.
ServedBlock serve_block(SessionNode& node, const Hash256& id, PeerBudget& budget, std::uint64_t now) {
  auto bytes = node.read_chain([&](const ChainView& c) -> std::optional<Bytes> {
    if (!c.in_active_chain(id)) return std::nullopt;
    auto read = c.read_block_bytes(id);
    // Two separate cases end here: the read failed, or it succeeded and found no bytes.
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
  });
  if (!bytes) return {};
  budget.touch(now);
  if (!budget.charge_serve(now, bytes->size())) return {ServedBlock::WindowUsedUp, std::nullopt};
  codec::Reader r(*bytes);
  auto block = Block::decode(r);
  // Bytes left over after a block mean the record is not exactly one block, so it is not served;
  // the charge stands.
  if (!block || r.remaining() != 0) return {};
  return {ServedBlock::Served, std::move(*block)};
}

// Stopping at the first unknown id, rather than skipping it, keeps positions aligned: entry i of
// the reply belongs to ids[i].
std::vector<HeaderWithProofHash> headers_reply(const ChainView& chain,
                                               std::span<const Hash256> ids) {
  std::vector<HeaderWithProofHash> out;
  out.reserve(ids.size());
  for (const Hash256& id : ids) {
    const IndexEntry* e = chain.index_entry(id);
    if (!e) break;
    out.push_back(HeaderWithProofHash{e->header, e->proof_hash});
  }
  return out;
}

// Cache lookup, computation and store all run inside one read_chain call, so the amounts belong to
// the tip they are filed under. A failing SOLVENBY_TRY returns before the put, so errors are not
// cached.
Result<StatusReply, ChainError> status_reply(SessionNode& node) {
  StatusCache& cache = node.status_cache();
  return node.read_chain([&](const ChainView& c) -> Result<StatusReply, ChainError> {
    const Hash256 tip = c.tip();
    if (auto hit = cache.get(tip)) return *hit;
    const auto info = SOLVENBY_TRY(c.staking_info());
    const bool active = SOLVENBY_TRY(c.snapshot_active_at(tip));
    StatusReply r;
    r.tip = tip;
    r.height = c.tip_height();
    r.amount_a = c.fund_totals().dev_fund;
    r.amount_b = c.fund_totals().liquidity_pool;
    // The rate is reported as 0 until the snapshot at the tip is active, matching rewards_live.
    r.yield_bps = active ? info.rate_bp : 0;
    r.total_stake = info.total_weight;
    r.rewards_live = active;
    r.extra = StatusAmounts{c.totals().issued, c.fund_totals().staked};
    cache.put(tip, r);
    return r;
  });
}

// ---- PeerAnswers ----

SyncStep PeerAnswers::send(Message m) {
  // An I/O error is passed on as it is; any other wire error, such as a message that cannot be
  // framed, is wrapped as kind Other with its text, because SyncStep carries only IoError.
  if (auto r = peer_->send(m, node_.magic()); !r) {
    if (r.error().kind == WireError::Kind::Io) return fail(r.error().io);
    return fail(IoError{IoErrorKind::Other, 0, r.error().message()});
  }
  return SyncFlow::Continue;
}

// A refused charge returns Continue, so the caller cannot tell a dropped answer from a sent one.
SyncStep PeerAnswers::charge_and_send(Message m, std::uint64_t now) {
  if (!budget_->charge_serve(now, m.payload_len())) return SyncFlow::Continue;
  return send(std::move(m));
}

SyncStep PeerAnswers::on_get_status() {
  // The large charge applies on a cache hit too, as it is taken before the lookup.
  if (!budget_->charge_serve(node_.wall().unix_seconds(), kLargeCharge)) return SyncFlow::Continue;
  auto reply = status_reply(node_);
  if (!reply) return SyncFlow::Continue;
  return send(Message(Message::StatusReply{*reply}));
}

// Costs the peer twice: the small charge for the lookup, then the payload length. The votes are
// moved out of the local record, not copied.
SyncStep PeerAnswers::on_get_block_summary(const Message::GetBlockSummary& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  if (!budget_->charge_serve(now, kSmallCharge)) return SyncFlow::Continue;
  auto read =
      node_.read_chain([&](const ChainView& c) { return c.read_block_summary(m.block_id); });
  if (!read || !*read) return SyncFlow::Continue;
  ServeVotes& v = **read;
  return charge_and_send(
      Message(Message::BlockSummary{m.block_id, std::move(v.votes), v.summary, v.cancels_parent}),
      now);
}

SyncStep PeerAnswers::on_get_tx_page(const Message::GetTxPage& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  if (!budget_->charge_serve(now, kSmallCharge)) return SyncFlow::Continue;
  auto read = node_.read_chain([&](const ChainView& c) { return c.tx_page(m.block_id, m.page); });
  if (!read || !*read) return SyncFlow::Continue;
  TxPageRecord& p = **read;
  return charge_and_send(
      Message(Message::TxPage{m.block_id, m.page, p.last, p.state_hash, std::move(p.entries)}),
      now);
}

// Same path as the transaction page, but with the large charge up front, 5120 against 1024.
SyncStep PeerAnswers::on_get_state_page(const Message::GetStatePage& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  if (!budget_->charge_serve(now, kLargeCharge)) return SyncFlow::Continue;
  auto read =
      node_.read_chain([&](const ChainView& c) { return c.stake_chunk(m.block_id, m.page); });
  if (!read || !*read) return SyncFlow::Continue;
  StatePageRecord& p = **read;
  return charge_and_send(Message(Message::StatePage{m.block_id, m.page, p.last,
                                                    std::move(p.voting_stakes),
                                                    std::move(p.other_stakes),
                                                    std::move(p.delegation), std::move(p.ffg)}),
                         now);
}

SyncStep PeerAnswers::on_get_finality_snapshot(const Message::GetFinalitySnapshot& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  if (!budget_->charge_serve(now, kLargeCharge)) return SyncFlow::Continue;
  // The request's id names a stake root, as a state page's does.
  auto read =
      node_.read_chain([&](const ChainView& c) { return c.finality_snapshot_of_root(m.block_id); });
  if (!read || !*read) return SyncFlow::Continue;
  Message reply(Message::FinalitySnapshot{m.block_id, std::move(**read)});
  // A snapshot too big for one frame is replaced by a reply with no snapshot, so the peer gets an
  // answer for this root instead of silence. The smaller reply is what gets charged.
  if (reply.payload_len() > frame::kDefaultLimit)
    reply = Message(Message::FinalitySnapshot{m.block_id, std::nullopt});
  return charge_and_send(std::move(reply), now);
}

SyncStep PeerAnswers::on_get_finality_data(const Message::GetFinalityData& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  if (!budget_->charge_serve(now, kSmallCharge)) return SyncFlow::Continue;
  // Checked before serve_block so that no block is read for a window that is already closed.
  if (!budget_->serve_window_open(now)) return SyncFlow::Continue;
  // The peer pays for the whole stored block here, although only its attestations and evidence are
  // sent; those are charged again by charge_and_send.
  auto served = serve_block(node_, m.block_id, *budget_, now);
  if (served.kind != ServedBlock::Served) return SyncFlow::Continue;
  Block& b = *served.block;
  return charge_and_send(Message(Message::FinalityData{m.block_id, std::move(b.attestations),
                                                       std::move(b.evidence)}),
                         now);
}

// Builds filters for consecutive active heights from start_height. The reply is sent even when
// empty, for instance for count 0 or a start above the tip.
SyncStep PeerAnswers::on_get_filters(const Message::GetFilters& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  if (!budget_->charge_serve(now, kSmallCharge)) return SyncFlow::Continue;
  const std::uint64_t n =
      node_.read_chain([](const ChainView& c) { return c.active_ids().size(); });
  Message::Filters reply{m.start_height, {}};
  if (m.count != 0 && m.start_height < n) {
    const std::uint64_t take = std::min<std::uint64_t>(m.count, kMaxFiltersPerAnswer);
    // count is at least 1 here, so take - 1 cannot wrap. With n 1000, start 900 and count 500,
    // last is min(999, 1399) = 999.
    const std::uint64_t last = std::min(n - 1, checked::sat_add(m.start_height, take - 1));
    std::uint64_t total = 0;
    for (std::uint64_t h = m.start_height; h <= last; ++h) {
      if (!budget_->serve_window_open(now)) break;
      // The chain lock is released between heights, so the chain may have become shorter since n
      // was read; the height is checked again each round.
      auto id = node_.read_chain([&](const ChainView& c) -> std::optional<Hash256> {
        if (h >= c.active_ids().size()) return std::nullopt;
        return c.active_id_at(h);
      });
      if (!id) break;
      auto served = serve_block(node_, *id, *budget_, now);
      // Breaking instead of skipping keeps the filters free of gaps. Those already built are still
      // sent.
      if (served.kind != ServedBlock::Served) break;
      BlockFilter f = filter::block_filter(*served.block);
      total = checked::sat_add(total, f.bytes.size());
      reply.filters.push_back(FilterEntry{served.block->id(), std::move(f)});
      // Tested after the filter is added, so the answer can exceed the limit by part of one
      // filter, and a single large filter still goes out.
      if (total > kFilterAnswerBytes) break;
    }
  }
  return send(Message(std::move(reply)));
}

SyncStep PeerAnswers::on_get_mempool() {
  const std::uint64_t now = node_.wall().unix_seconds();
  if (!budget_->charge_serve(now, kSmallCharge)) return SyncFlow::Continue;
  auto ids = node_.mempool().with_pool([&](Mempool& pool) -> std::optional<std::vector<Hash256>> {
    // Priced at 32 bytes for each pooled transaction, before the list is built: 200 transactions
    // cost 6,400. The price follows the pool size even when the answer is capped at
    // kMaxMempoolIds.
    if (!budget_->charge_serve(now, checked::sat_mul(32, pool.size()))) return std::nullopt;
    return pool.ids_for_peer(kMaxMempoolIds);
  });
  if (!ids) return SyncFlow::Continue;
  return send(Message(Message::MempoolIds{std::move(*ids)}));
}

// Sends one Transaction message per id found. Unknown ids are passed over, while a used-up window
// ends the loop with the earlier transactions already sent.
SyncStep PeerAnswers::on_get_txs(const Message::GetTxs& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  if (!budget_->charge_serve(now, kSmallCharge)) return SyncFlow::Continue;
  for (const Hash256& id : m.txids) {
    if (!budget_->serve_window_open(now)) break;
    auto tx = node_.mempool().with_pool([&](Mempool& pool) { return pool.get_transaction(id); });
    if (!tx) continue;
    budget_->touch(now);
    if (!budget_->charge_serve(now, tx->encoded_size())) break;
    if (auto s = send(Message(Message::Transaction{std::move(*tx)})); !s) return s;
  }
  return SyncFlow::Continue;
}

SyncStep PeerAnswers::on_relay_hello() {
  if (!budget_->charge_serve(node_.wall().unix_seconds(), kSmallCharge)) return SyncFlow::Continue;
  RelayStore* store = node_.relay_store();
  if (store == nullptr) return send(Message(Message::RelayHelloReply{std::nullopt}));
  return send(Message(Message::RelayHelloReply{store->hello(handshake_hash_)}));
}

// Always replies, even when refused: a failed charge gives RateLimited, and a node without a store
// gives NotRelay. The envelope's hash in the reply tells the peer which put it answers.
SyncStep PeerAnswers::on_relay_put(const Message::RelayPut& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  const bool allowed = budget_->charge_serve(now, checked::sat_add(m.envelope.size(), kSmallCharge));
  RelayStore* store = node_.relay_store();
  PostResult result = PostResult::RateLimited;
  if (allowed && store == nullptr) {
    result = PostResult::NotRelay;
  } else if (allowed) {
    result = store->put_envelope(peer_->address.ip.unmapped(), m.relay_id, m.envelope,
                                 m.stamp_nonce, now);
  }
  return send(Message(Message::RelayPutResult{m.relay_id, wire::sha256(m.envelope), result}));
}

SyncStep PeerAnswers::on_relay_fetch(const Message::RelayFetch& m) {
  const std::uint64_t now = node_.wall().unix_seconds();
  // The price rises with the number of refs: two cost 2 * 16,384 + 1,024 = 33,792. It is taken
  // before the store is asked.
  const std::uint64_t cost =
      checked::sat_add(checked::sat_mul(16'384, m.refs.size()), kSmallCharge);
  // An empty page with more set tells the peer that items may remain, so a refused fetch is not
  // mistaken for the end.
  if (!budget_->charge_serve(now, cost)) return send(Message(Message::RelayItems{{}, true}));
  Message::RelayItems reply{{}, false};
  if (RelayStore* store = node_.relay_store()) {
    auto page = store->fetch(m.refs, handshake_hash_, m.cursor, now);
    if (!page) return SyncFlow::Continue;
    std::uint64_t size = 0;
    // The true size is known only after the fetch, so it is charged on top of the advance price,
    // and the page is sent whatever that charge returns.
    for (const RelayEnvelope& e : page->items) size = checked::sat_add(size, e.envelope.size());
    reply.items = std::move(page->items);
    reply.more = page->more;
    (void)budget_->charge_serve(now, size);
  } else {
    (void)budget_->charge_serve(now, 0);
  }
  return send(Message(std::move(reply)));
}

// Sends no reply in any case, so the peer does not learn whether the drop was carried out. Three
// hashes cost 3 * 64 + 17,408 = 17,600.
SyncStep PeerAnswers::on_relay_drop(const Message::RelayDrop& m) {
  const bool allowed =
      budget_->charge_serve(node_.wall().unix_seconds(),
                            checked::sat_add(checked::sat_mul(64, m.hashes.size()), 17'408));
  RelayStore* store = node_.relay_store();
  if (allowed && store != nullptr) (void)store->drop_envelope(m.ref, handshake_hash_, m.hashes);
  return SyncFlow::Continue;
}

}  // namespace solvenby
