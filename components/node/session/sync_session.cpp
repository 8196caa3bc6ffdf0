/*
 * Runs the chain sync with one peer, driven by the messages the session reads, and answers the
 * peer's own requests out of its serving budget. At most one header request is outstanding; its
 * answer starts or feeds a presync, whose next request decides whether headers, proofs or blocks
 * are asked for, until finish_presync ends it. Arriving blocks are checked and accepted, and the
 * last of a batch asks for the next step. upkeep gives up on what has stalled and asks again. The
 * chain lock is taken for lookups and released before each send.
 */
#include "node/session/sync_session.h"

#include <algorithm>
#include <cstdio>

#include "common/checked_math.h"
#include "node/session/merged_precheck.h"
#include "node/session/peer_intake.h"

namespace solvenby {

// ---- id sets ----

void ExpiringIdSet::insert(const Hash256& id, Clock::TimePoint now) {
  // An id already waiting keeps its first due time, and a new one is dropped while kMax are held,
  // so repeats neither postpone a retry nor grow the set.
  if (due_.contains(id) || due_.size() >= kMax) return;
  due_.emplace(id, now + kDelay);
}

std::vector<Hash256> ExpiringIdSet::take_expired(Clock::TimePoint now) {
  std::vector<std::pair<Clock::TimePoint, Hash256>> due;
  for (auto it = due_.begin(); it != due_.end();) {
    if (it->second <= now) {
      due.emplace_back(it->second, it->first);
      it = due_.erase(it);
    } else {
      ++it;
    }
  }
  // Sorting puts the longest overdue first and breaks ties by id, so the result does not depend on
  // the order in which due_ is walked.
  std::sort(due.begin(), due.end());
  std::vector<Hash256> out;
  out.reserve(due.size());
  for (auto& [t, id] : due) out.push_back(id);
  return out;
}

void IgnoredIds::insert(const Hash256& id) {
  // A full set is emptied rather than trimmed: it stays bounded, but the ids ignored until then
  // can be requested again.
  if (ids_.size() > kMax - 1) ids_.clear();
  ids_.insert(id);
}

// ---- block acceptance ----

Result<AddOutcome, ChainError> accept_peer_block(SessionNode& node, const Block& block,
                                                 std::uint64_t peer_number) {
  return node.accept_block(block, peer_number);
}

namespace {

// Whether a header answer connects: it is empty, or its first header builds
// on one of the request's locator ids or on the first active block.
bool connects(const ChainState& chain, const PendingHeaders& req, const Hash256& prev) {
  // The locator may have been cut to kMaxLocator, so the first active block counts as common
  // ground even when the request did not name it.
  if (prev == chain.genesis_id()) return true;
  return std::find(req.locator.begin(), req.locator.end(), prev) != req.locator.end();
}

// The id that the next header answer has to build on: the tip of the proof pass once there is one,
// otherwise that of the plain header pass.
const Hash256& presync_tip(const PeerSync& s) {
  return s.proof_view ? s.proof_view->tip_id : s.header_view.tip_id;
}

}  // namespace

// ---- the session's sync state ----

ChainSync::ChainSync(SessionNode& node, std::uint64_t peer_number, std::shared_ptr<PeerHandle> peer,
                     std::shared_ptr<PeerBudget> budget, PeerBlockAcceptor accept)
    : node_(node),
      peer_number_(peer_number),
      peer_(std::move(peer)),
      budget_(std::move(budget)),
      accept_(accept ? std::move(accept) : PeerBlockAcceptor(accept_peer_block)),
      presync_engine_(std::make_unique<PowContext>()) {}

std::uint64_t ChainSync::now() const { return node_.wall().unix_seconds(); }
Clock::TimePoint ChainSync::mono() const { return node_.clock().now(); }

bool ChainSync::serve_window_full(std::uint64_t t) { return !budget_->serve_window_open(t); }

SyncStep ChainSync::send(Message m) {
  // A failure that is not an I/O error is wrapped as one of kind Other, because a sync step can
  // carry only an IoError.
  if (auto r = peer_->send(m, node_.magic()); !r) {
    if (r.error().kind == WireError::Kind::Io) return fail(r.error().io);
    return fail(IoError{IoErrorKind::Other, 0, r.error().message()});
  }
  return SyncFlow::Continue;
}

SyncStep ChainSync::open() { return request_headers(); }

SyncStep ChainSync::request_headers() {
  // An outstanding request blocks a new one, so code that gives up on an answer must reset
  // pending_ before calling this, or nothing is sent.
  if (peer_->client() || headers_paused_ || pending_) return SyncFlow::Continue;
  auto locator = node_.read_chain([](const ChainView& c) { return c.block_locator(); });
  return send_header_request(std::move(locator), false);
}

SyncStep ChainSync::send_header_request(std::vector<Hash256> locator, bool with_proofs) {
  // The cut drops the tail, so an id that must reach the peer belongs at the front of the locator.
  if (locator.size() > PeerSync::kMaxLocator) locator.resize(PeerSync::kMaxLocator);
  // Each request gets a fresh number, and an answer carrying an older one is ignored. The locator
  // is copied into pending_ before it is moved into the message, since the answer is checked
  // against it and a retry sends it again.
  const std::uint32_t n = ++request_counter_;
  pending_ = PendingHeaders{locator, now(), n, with_proofs};
  if (with_proofs) return send(Message(Message::GetHeadersWithProofsV2{n, std::move(locator)}));
  return send(Message(Message::GetHeaders{n, std::move(locator)}));
}

SyncStep ChainSync::send_blocks(std::vector<Hash256> ids) {
  if (ids.empty()) return SyncFlow::Continue;
  // The stall clock starts only when nothing was in flight; adding ids to a running batch does not
  // give the peer more time.
  if (in_flight_.empty()) in_flight_since_ = now();
  in_flight_.insert(ids.begin(), ids.end());
  return send(Message(Message::GetBlocks{std::move(ids)}));
}

// ---- answering ----

SyncStep ChainSync::on_get_block_ids(const Message::GetBlockIds& m) {
  const std::uint64_t t = now();
  // The fixed charge pays for the lookup even if nothing is found, and the ids are charged once
  // their number is known: 100 ids cost 1024 + 3200 = 4224. A refused charge means no reply, not
  // the end of the session.
  if (!budget_->charge_serve(t, 1024)) return SyncFlow::Continue;
  auto ids = node_.read_chain(
      [&](const ChainView& c) { return c.ids_after_locator(m.locator, kMaxBlockIds); });
  if (ids.empty()) return SyncFlow::Continue;
  if (!budget_->charge_serve(t, checked::sat_mul(32, ids.size())))
    return SyncFlow::Continue;
  return send(Message(Message::BlockIds{std::move(ids)}));
}

SyncStep ChainSync::on_get_blocks(const Message::GetBlocks& m) {
  for (const Hash256& id : m.ids) {
    // The time is read again for each block, since a long list can take a while to send. A used-up
    // window ends the list, while a block that is not served is only skipped.
    const std::uint64_t t = now();
    if (serve_window_full(t)) break;
    auto served = serve_block(node_, id, *budget_, t);
    if (served.kind == ServedBlock::WindowUsedUp) break;
    if (served.kind == ServedBlock::NotServed) continue;
    if (auto s = send(Message(Message::Block{std::move(*served.block)})); !s) return s;
  }
  return SyncFlow::Continue;
}

SyncStep ChainSync::on_get_headers(const Message::GetHeaders& m) {
  const std::uint64_t t = now();
  if (!budget_->charge_serve(t, 1024)) return SyncFlow::Continue;
  auto headers = node_.read_chain([&](const ChainView& c) {
    return headers_reply(c, c.ids_after_locator(m.locator, kMaxHeaders));
  });
  if (peer_->version < 30) {
    // A peer below protocol 30 reads plain headers of format 4 and older:
    // the list stops before the first header it could not read.
    auto newer = std::find_if(headers.begin(), headers.end(), [](const HeaderWithProofHash& h) {
      return (h.header.version & 0xFF) >= 5;
    });
    // Everything from the first newer header on is cut, not just that header, so the rest stays
    // one unbroken run: formats 4, 4, 5, 4 leave the first two. An emptied list is still sent,
    // which settles the peer's request number.
    headers.erase(newer, headers.end());
  }
  const std::uint64_t each = peer_->version < 30 ? BlockHeader::kSize : HeaderWithProofHash::kSize;
  if (!budget_->charge_serve(t, checked::sat_mul(each, headers.size())))
    return SyncFlow::Continue;
  return send(Message(Message::Headers{m.request, std::move(headers)}));
}

namespace {
Result<std::vector<HeaderWithProof>, ChainError> proofs_after(SessionNode& node,
                                                              std::span<const Hash256> locator) {
  // Both the number of headers and the bytes of their proofs are bounded, so an answer may hold
  // fewer than kMaxHeaders.
  return node.read_chain([&](const ChainView& c) {
    return c.headers_with_proofs_after(locator, ChainSync::kMaxHeaders,
                                       ChainSync::kMaxHeaderProofBytes);
  });
}
}  // namespace

SyncStep ChainSync::on_get_headers_with_proofs(const Message::GetHeadersWithProofs& m) {
  const std::uint64_t t = now();
  if (!budget_->charge_serve(t, 1024)) return SyncFlow::Continue;
  auto list = proofs_after(node_, m.locator);
  if (!list) return SyncFlow::Continue;
  Message reply(Message::HeadersWithProofs{std::move(*list)});
  // The size is known only once the reply is built, so this second charge comes after the work;
  // the first one covered the lookup.
  if (!budget_->charge_serve(t, reply.payload_len())) return SyncFlow::Continue;
  return send(std::move(reply));
}

SyncStep ChainSync::on_get_headers_with_proofs_v2(const Message::GetHeadersWithProofsV2& m) {
  const std::uint64_t t = now();
  if (!budget_->charge_serve(t, 1024)) return SyncFlow::Continue;
  auto list = proofs_after(node_, m.locator);
  if (!list) return SyncFlow::Continue;
  Message reply(Message::HeadersWithProofsV2{m.request, std::move(*list)});
  if (!budget_->charge_serve(t, reply.payload_len())) return SyncFlow::Continue;
  return send(std::move(reply));
}

// ---- announced tip ----

void ChainSync::on_tip(const Message::Tip& m) {
  // Kept for a presync that starts later, and handed at once to one that is already running.
  announced_tip_ = PeerTip{m.tip, m.justified_epoch};
  if (presync_) presync_->announced_tip = AnnouncedTip{m.tip, m.justified_epoch};
}

// ---- header answers ----

SyncStep ChainSync::start_presync(const BlockHeader& first, bool& started) {
  // Continue alone does not tell the caller that a presync exists: an unusable branch start also
  // continues, with header requests paused. Callers must test `started` before they touch
  // presync_.
  started = false;
  auto made = node_.with_chain([&](ChainState& c) {
    return presync::check_branch_start(c, first, presync_limits(), node_.wall());
  });
  if (!made) {
    if (made.error().kind == PresyncFault::Kind::Unusable) {
      headers_paused_ = true;
      return SyncFlow::Continue;
    }
    return SyncFlow::End;
  }
  headers_paused_ = false;
  presync_.emplace(std::move(*made));
  if (announced_tip_)
    presync_->announced_tip = AnnouncedTip{announced_tip_->id, announced_tip_->justified};
  started = true;
  return SyncFlow::Continue;
}

SyncStep ChainSync::feed_headers(std::span<const HeaderWithProofHash> headers, bool full) {
  std::vector<Hash256> ids;
  ids.reserve(headers.size());
  for (const auto& h : headers) ids.push_back(BlockHeader::id_with_proof_hash(h));
  // The ids are hashed before the lock is taken, and the headers are checked after it is released;
  // only the lookup of known invalid blocks needs the chain.
  node_.with_chain([&](ChainState& c) { presync::first_known_invalid(*presync_, c, ids); });
  auto accepted = presync::accept_headers(*presync_, headers, full, node_.wall());
  if (!accepted) return apply_sync_step(fail(accepted.error()));
  return apply_sync_step(sync_step());
}

// Unasked, outdated or wrong-kind answers are ignored. The request is taken out of pending_ first,
// so that the steps below can send the next one.
SyncStep ChainSync::on_headers(const Message::Headers& m) {
  if (!pending_ || pending_->number != m.request || pending_->with_proofs) return SyncFlow::Continue;
  const PendingHeaders req = std::move(*pending_);
  pending_.reset();
  const auto& hs = m.headers;
  const bool full = hs.size() >= kMaxHeaders;

  std::size_t known = 0;
  bool ok = node_.with_chain([&](ChainState& c) {
    if (!hs.empty() && !connects(c, req, hs.front().header.prev_id)) return false;
    // Without a presync, the leading headers already in the index are counted so that the sync can
    // begin at the first new one: with 3 of 5 known, it starts at the fourth and is fed two.
    if (!presync_) {
      while (known < hs.size() &&
             c.block_index().contains(BlockHeader::id_with_proof_hash(hs[known])))
        ++known;
    }
    return true;
  });
  if (!ok) return SyncFlow::End;

  std::span<const HeaderWithProofHash> rest(hs);
  if (!presync_) {
    if (known == hs.size()) {
      // A short answer of known headers, an empty one included, means the peer has nothing new. A
      // full one may have more behind it, so its last id is put ahead of our own locator and the
      // peer continues from there.
      if (hs.size() < kMaxHeaders) return SyncFlow::Continue;
      std::vector<Hash256> locator{BlockHeader::id_with_proof_hash(hs.back())};
      auto mine = node_.read_chain([](const ChainView& c) { return c.block_locator(); });
      locator.insert(locator.end(), mine.begin(), mine.end());
      return send_header_request(std::move(locator), false);
    }
    bool started = false;
    if (auto s = start_presync(hs[known].header, started); !s || !started) return s;
    rest = rest.subspan(known);
  } else if (!hs.empty() && hs.front().header.prev_id != presync_tip(*presync_)) {
    // The answer leaves the branch being followed, so the presync starts over from this answer's
    // first unknown header. The count is read before the drop because a large presync may be
    // abandoned only as often as the peer's budget allows.
    const std::uint64_t held = presync_headers(*presync_);
    drop_presync();
    if (held >= kRestartThreshold && !budget_->allow_restart(now())) return SyncFlow::End;
    std::size_t k = 0;
    node_.with_chain([&](ChainState& c) {
      while (k < hs.size() && c.block_index().contains(BlockHeader::id_with_proof_hash(hs[k]))) ++k;
    });
    if (k == hs.size()) return SyncFlow::Continue;
    bool started = false;
    if (auto s = start_presync(hs[k].header, started); !s || !started) return s;
    rest = rest.subspan(k);
  }
  return feed_headers(rest, full);
}

SyncStep ChainSync::on_headers_with_proofs_v2(const Message::HeadersWithProofsV2& m) {
  if (!pending_ || pending_->number != m.request || !pending_->with_proofs) return SyncFlow::Continue;
  const PendingHeaders req = std::move(*pending_);
  pending_.reset();
  // Proofs make sense only for a presync that has reached its proof pass; one dropped or restarted
  // since the request leaves nothing to add them to.
  if (!presync_ || !presync_->proof_view) return SyncFlow::Continue;
  const auto& items = m.headers;
  if (!items.empty() && items.front().header.prev_id != presync_->proof_view->tip_id) {
    // An answer that builds on another id of the request shows that the peer changed branch, which
    // restarts the sync within its budget. One that connects to nothing asked for ends the
    // session.
    const bool elsewhere = node_.with_chain(
        [&](ChainState& c) { return connects(c, req, items.front().header.prev_id); });
    if (!elsewhere) return SyncFlow::End;
    return apply_sync_step(
        fail(PresyncFault{PresyncFault::Kind::Inconsistent, "its answer forks elsewhere"}));
  }
  std::vector<Hash256> ids;
  ids.reserve(items.size());
  for (const auto& h : items) ids.push_back(h.header.id_from_proof_hash(h.proof.hash()));
  // The chain's proof-of-work context is fetched under the lock so that the costly proof checks
  // below can run without it.
  auto shared = node_.with_chain([&](ChainState& c) {
    presync::first_known_invalid(*presync_, c, ids);
    return c.pow_context();
  });
  auto added =
      presync::add_headers_with_proofs(*presync_, items, *shared, *presync_engine_, node_.wall());
  if (!added) return apply_sync_step(fail(added.error()));
  // Only headers whose proofs were accepted count: a start height of 1000 with 200 of them raises
  // the best peer height to 1200.
  node_.raise_best_peer_height(presync_->start_height + presync_->headers_with_proofs);
  return apply_sync_step(sync_step());
}

// Needs a presync in place, as does feed_headers; the caller checks.
ChainSync::SyncOutcome ChainSync::sync_step() {
  return node_.with_chain([&](ChainState& c) { return presync_->next_request(c); });
}

SyncStep ChainSync::restart_rule(std::uint64_t headers) {
  // Giving up a short presync is free; from kRestartThreshold headers on, the peer's budget
  // decides whether the session goes on.
  if (headers < kRestartThreshold) return SyncFlow::Continue;
  return budget_->allow_restart(now()) ? SyncFlow::Continue : SyncFlow::End;
}

// Carries out what a presync asks for next, or settles its fault. Bad work bans, misbehaviour ends
// the session without a ban, and an inconsistent answer restarts from our own locator. An unusable
// branch is dropped with header requests paused, so that it is not fetched again at once.
SyncStep ChainSync::apply_sync_step(const SyncOutcome& outcome) {
  if (!outcome) {
    const PresyncFault& f = outcome.error();
    switch (f.kind) {
      case PresyncFault::Kind::BadWork:
        node_.ban_for_bad_work(*peer_);
        return SyncFlow::End;
      case PresyncFault::Kind::Misbehaving:
        return SyncFlow::End;
      case PresyncFault::Kind::Inconsistent:
        drop_presync();
        headers_paused_ = true;
        if (!budget_->allow_restart(now())) return SyncFlow::End;
        headers_paused_ = false;
        return request_headers();
      case PresyncFault::Kind::Unusable: {
        if (!presync_) {
          headers_paused_ = true;
          return SyncFlow::Continue;
        }
        const std::uint64_t held = presync_headers(*presync_);
        drop_presync();
        headers_paused_ = true;
        return restart_rule(held);
      }
    }
    return SyncFlow::End;
  }
  return std::visit(
      [&](const auto& req) -> SyncStep {
        using T = std::decay_t<decltype(req)>;
        if constexpr (std::is_same_v<T, SyncRequest::Headers>) {
          return send_header_request(req.locator, false);
        } else if constexpr (std::is_same_v<T, SyncRequest::HeadersWithProofs>) {
          return send_header_request(req.locator, true);
        } else if constexpr (std::is_same_v<T, SyncRequest::Blocks>) {
          return send_blocks(req.ids);
        } else {
          // The remaining kind of request means that the presync has nothing more to ask for.
          return finish_presync();
        }
      },
      outcome->value);
}

SyncStep ChainSync::finish_presync() {
  // Moving out of the optional leaves it engaged, so drop_presync is still needed; the decisions
  // below use the moved copy.
  PeerSync done = std::move(*presync_);
  drop_presync();
  const bool proofs = done.proof_view.has_value();
  // `t` is the tip of the last pass made and `b` that of the header pass. Without a proof pass the
  // two are the same id.
  const Hash256 t = presync_tip(done);
  const Hash256 b = done.header_view.tip_id;
  bool t_active = false, t_known = false, b_known = false;
  node_.with_chain([&](ChainState& c) {
    t_active = c.in_active_chain(t);
    t_known = c.block_index().contains(t);
    b_known = c.block_index().contains(b);
  });
  const bool all_known = done.download_queue.empty() && !done.requested_missing;
  const bool time_ahead = done.stopped_at_future;
  const std::uint64_t held = presync_headers(done);
  auto resume = [&]() -> SyncStep {
    headers_paused_ = false;
    return request_headers();
  };
  // A tip on the active chain means the branch was taken over, so headers are asked for again to
  // find what follows. If the header tip is known but the proof tip is not active, the branch did
  // not win, and asking again would only repeat it.
  if (proofs && b_known && t_active) return resume();
  if (proofs && b_known) {
    headers_paused_ = true;
    return restart_rule(held);
  }
  if (!proofs && t_active) return resume();
  // Here the header tip is still unknown, so the sync goes on if the proof tip is active or some
  // blocks had to be downloaded.
  if (proofs && (t_active || !all_known)) return resume();
  // The branch is stored but not active: requests pause until an unrequested block or an orphan
  // lifts the pause, with no restart charged.
  if (t_known && !time_ahead) {
    headers_paused_ = true;
    return SyncFlow::Continue;
  }
  // A presync that stopped at a header ahead of our clock is not paused, since the same headers
  // may pass later.
  if (!time_ahead) headers_paused_ = true;
  return restart_rule(held);
}

// ---- block ids and blocks ----

SyncStep ChainSync::on_block_ids(const Message::BlockIds& m) {
  std::vector<Hash256> ids = m.ids;
  node_.with_chain([&](ChainState& c) {
    std::size_t kept = 0;
    for (const Hash256& id : ids) {
      // Ids waiting for a retry are left out too, or an announcement would fetch the block before
      // its delay has passed.
      if (c.block_index().contains(id) || in_flight_.contains(id) || ignored_.contains(id) ||
          retry_.contains(id))
        continue;
      ids[kept++] = id;
    }
    ids.resize(kept);
  });
  if (ids.empty()) return SyncFlow::Continue;
  // The limit covers the new ids and those in flight together, and is tested before any is
  // requested.
  if (ids.size() + in_flight_.size() > kMaxInFlight) return SyncFlow::End;
  return send_blocks(std::move(ids));
}

SyncStep ChainSync::on_block(const Message::Block& m) {
  const Block& block = m.block;
  const Hash256 id = block.id();
  const std::uint64_t t = now();
  bool last_of_batch = false;
  // Each requested block restarts the stall clock, so a slow batch survives as long as blocks keep
  // coming. A block not in flight is taken as news and lifts a pause on header requests.
  if (in_flight_.erase(id) != 0) {
    in_flight_since_ = t;
    last_of_batch = in_flight_.empty();
  } else {
    headers_paused_ = false;
  }

  bool process = false;
  if (presync_ && presync_->proof_view &&
      std::find(presync_->requested_ids.begin(), presync_->requested_ids.end(), id) !=
          presync_->requested_ids.end()) {
    presync_->last_progress = t;
    process = true;
  } else {
    // Outside a proof-checked download, a block goes to acceptance if its parent reaches the
    // checkpoint, or if its parent is unknown, where the orphan result leads to a header request.
    // Otherwise headers are asked for, so that its branch goes through a presync first.
    process = node_.with_chain([&](ChainState& c) {
      return !c.block_index().contains(block.header.prev_id) ||
             c.reaches_checkpoint(block.header.prev_id);
    });
    if (!process && !presync_ && !last_of_batch) {
      if (auto s = request_headers(); !s || *s == SyncFlow::End) return s;
    }
  }

  if (process) {
    // A merged-mining proof is checked before acceptance, outside the chain
    // lock; its bad work bans here as it would in acceptance.
    auto inputs =
        node_.with_chain([&](ChainState& c) { return merged_proof_inputs(c, block, now()); });
    if (inputs) {
      // Inbound peers share the node's stamp, while a session with an outbound peer uses its own.
      SeedStamp& stamp = peer_->inbound() ? node_.inbound_seed_stamp() : own_seed_stamp_;
      auto checked = check_merged_proof(block, *inputs, stamp, node_.clock());
      if (!checked) {
        const ChainError e = ChainError::invalid(checked.error());
        // An engine failure says nothing about the block: the first one schedules a retry, a
        // second one ignores the id, and neither hands the block to acceptance. Faults other than
        // bad work fall through, so acceptance gives the verdict.
        if (checked.error().kind == BlockError::Kind::PowEngine) {
          if (!retried_.contains(id)) {
            if (retried_.size() >= IgnoredIds::kMax) retried_.clear();
            retried_.insert(id);
            retry_.insert(id, mono());
          } else {
            ignored_.insert(id);
          }
          process = false;
        } else if (block_error_is_bad_work(e)) {
          node_.ban_for_bad_work(*peer_);
          return SyncFlow::End;
        }
      }
    }
  }

  if (process) {
    auto added = accept_(node_, block, peer_number_);
    if (added) {
      if (added->kind == AddOutcome::Connected) peer_->last_useful_at = now();
    } else {
      const ChainError& e = added.error();
      if (e.kind == ChainError::Kind::Orphan) {
        // A child of an ignored block is ignored as well; asking for headers would lead back to
        // the same parent.
        if (ignored_.contains(block.header.prev_id)) {
          ignored_.insert(id);
        } else {
          headers_paused_ = false;
          if (!presync_) {
            if (auto s = request_headers(); !s || *s == SyncFlow::End) return s;
          }
        }
      } else if (block_error_is_peer_fault(e)) {
        // Both bans end the session; a peer fault that is neither bad work nor an invalid block
        // ends it without a ban.
        if (block_error_is_bad_work(e)) {
          node_.ban_for_bad_work(*peer_);
        } else if (e.kind == ChainError::Kind::Invalid) {
          node_.ban_peer(*peer_, "it sent an invalid block");
        }
        return SyncFlow::End;
      } else if (e.kind != ChainError::Kind::Invalid) {
        // The failure lies in this node, not in the block, so the peer stays and only the presync
        // is given up.
        std::fprintf(stderr, "could not store block from peer %llu: %s\n",
                     static_cast<unsigned long long>(peer_number_), e.message().c_str());
        drop_presync();
        return SyncFlow::Continue;
      } else if (e.block.kind == BlockError::Kind::PowEngine && !retried_.contains(id)) {
        // A failed engine is not the peer's fault: ask again in a minute.
        if (retried_.size() >= IgnoredIds::kMax) retried_.clear();
        retried_.insert(id);
        retry_.insert(id, mono());
        return SyncFlow::Continue;
      } else {
        // An invalid block that is not held against the peer, or one whose engine check failed
        // again, is not requested a second time when announced.
        ignored_.insert(id);
      }
    }
  }

  // An emptied batch is the cue for the next request. A pending one already serves as that, and
  // its answer moves the sync on.
  if (last_of_batch && !pending_) {
    if (!presync_) return request_headers();
    return apply_sync_step(sync_step());
  }
  return SyncFlow::Continue;
}

// ---- upkeep ----

SyncStep ChainSync::upkeep(const Message* incoming) {
  const std::uint64_t t = now();
  // A wall clock set back gives 0 rather than a huge unsigned difference: since 100 and now 90 is
  // 0 seconds, so nothing times out.
  auto elapsed = [t](std::uint64_t since) { return t > since ? t - since : 0; };

  if (!in_flight_.empty() && elapsed(in_flight_since_) > kStallSeconds) {
    in_flight_.clear();
    drop_presync();
    // request_headers does nothing while a request is pending, so the old one must go first.
    pending_.reset();
    if (auto s = request_headers(); !s || *s == SyncFlow::End) return s;
  }

  if (pending_) {
    bool answer = false;
    if (const auto* h = incoming ? incoming->get<Message::Headers>() : nullptr)
      answer = !pending_->with_proofs && h->request == pending_->number;
    if (const auto* h = incoming ? incoming->get<Message::HeadersWithProofsV2>() : nullptr)
      answer = pending_->with_proofs && h->request == pending_->number;
    // The message just read may be the awaited answer, however late; the request then stays for
    // its handler to match.
    if (!answer && elapsed(pending_->sent_at) > kHeaderTimeout) {
      PendingHeaders req = std::move(*pending_);
      pending_.reset();
      // Without a presync, or after kMaxHeaderRetries tries, the sync starts afresh from our
      // current locator. Otherwise the same locator is sent again under a new number, so a late
      // answer to the old request no longer counts.
      if (header_retries_ >= kMaxHeaderRetries || !presync_) {
        drop_presync();
        header_retries_ = 0;
        if (auto s = request_headers(); !s || *s == SyncFlow::End) return s;
      } else {
        ++header_retries_;
        if (auto s = send_header_request(std::move(req.locator), req.with_proofs); !s) return s;
      }
    }
  }

  if (presync_ && elapsed(presync_->last_progress) > presync_->limits.stall_secs) {
    drop_presync();
    // Blocks still on their way now arrive as unrequested ones, which on_block handles without the
    // batch.
    in_flight_.clear();
    pending_.reset();
    if (auto s = request_headers(); !s || *s == SyncFlow::End) return s;
  }

  auto due = retry_.take_expired(mono());
  if (!due.empty()) {
    node_.with_chain([&](ChainState& c) {
      // Blocks that were stored or requested by another path during the delay are not fetched
      // twice. If none remains, send_blocks sends nothing.
      std::erase_if(due, [&](const Hash256& id) {
        return c.block_index().contains(id) || in_flight_.contains(id);
      });
    });
    return send_blocks(std::move(due));
  }
  return SyncFlow::Continue;
}

}  // namespace solvenby
