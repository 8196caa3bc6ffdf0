// Header sync: each open node in turn is asked for the headers after the
// store's locator until it has nothing newer; its headers go to the store's
// acceptance, and a node whose answers are useless or hostile is dropped.
#include "common/codec.h"
#include "light/source/light_client.h"

namespace solvenby {
namespace {

// Whether the node may have more than this reply held.
bool full_reply(const std::vector<HeaderWithProof>& headers) {
  using namespace light_client;
  if (headers.size() >= kFullReplyHeaders) return true;
  std::uint64_t size = 0;
  for (const HeaderWithProof& h : headers) {
    codec::Writer w;
    h.encode(w);
    size += w.size();
  }
  return size + kLargestRecordAndCount > kReplyLimit;
}

}  // namespace

LightResult<void> LightClient::sync_with(const std::shared_ptr<LightPeer>& peer) {
  peer->clear_announced();
  Hash256 last;
  {
    MutexLock lock(store_mutex_);
    last = SOLVENBY_TRY(store_.best());
  }
  for (std::size_t round = 0; round < light_client::kMaxHeaderRounds; ++round) {
    std::vector<Hash256> locator;
    {
      MutexLock lock(store_mutex_);
      locator = SOLVENBY_TRY(store_.locator());
    }
    std::vector<HeaderWithProof> reply =
        SOLVENBY_TRY(peer->get_headers_with_proofs(std::move(locator)));
    if (reply.empty()) break;
    last = Block::id_from_parts(reply.back());
    const bool full = full_reply(reply);
    HeaderBatchOutcome outcome;
    bool last_known = false;
    {
      MutexLock lock(store_mutex_);
      auto accepted = store_.accept_headers(reply, env_.wall->unix_seconds());
      if (!accepted) {
        if (accepted.error().kind == LightError::Kind::Orphan) {
          return fail(
              LightError::network(peer->address_text() + " sent headers that do not connect"));
        }
        return fail(std::move(accepted).error());
      }
      outcome = *accepted;
      if (!full) store_.drop_pending_fork();
      // Stored headers sent again from a point below the best are weighed
      // as a lighter fork; when the reply ends on a stored header the node
      // told nothing new all the same.
      if (full && outcome.stored == 0 && outcome.pending > 0) {
        auto known = store_.header(last);
        if (!known) return fail(std::move(known).error());
        last_known = known->has_value();
      }
    }
    if (full && outcome.stored == 0 && (outcome.pending == 0 || last_known)) {
      return fail(LightError::network(peer->address_text() + " sent only headers already known"));
    }
    if (!full) break;
  }
  MutexLock lock(tips_mutex_);
  peer_tips_[peer->address()] = last;
  return {};
}

LightResult<void> LightClient::sync_headers() {
  maintain_peers();
  const PeerTable peers = open_peers();
  if (peers.empty()) return fail(no_peer_error());
  for (const auto& peer : peers) {
    auto done = sync_with(peer);
    if (!done && !drop_on(peer, done.error())) return done;
  }
  if (open_peers().empty()) {
    return fail(LightError::network("no Solvenby node gave usable headers"));
  }
  MutexLock lock(last_sync_mutex_);
  last_header_sync_ = env_.clock->now();
  return {};
}

}  // namespace solvenby
