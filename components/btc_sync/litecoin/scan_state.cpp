/*
 * Keeps a restore's position and block lists in step with the header chain, the filter-header list
 * and the wallet views, so that it can go back to an earlier point or be written to the store.
 * Header progress fills in what the chain says about the wallet's known blocks, and the divergence
 * check later reads it. Steps below the checkpoint leave saved points. When enough peer groups
 * dissent, a rewind picks one of those points or restarts from the checkpoint. Both ways first
 * clear the pending work, then set the chain and the filter-header list to the same height.
 */
#include "btc_sync/litecoin/scan_state.h"

#include <algorithm>

#include "btc_sync/litecoin/ltc_start.h"

namespace solvenby {

namespace ltc_source {

// The outer optional says whether an entry is written at all, the inner one whether that entry
// carries a hash.
std::optional<std::optional<Hash256>> anchor_entry(std::uint32_t verified_height,
                                                   std::uint32_t start_height,
                                                   const std::optional<Hash256>& anchor,
                                                   const std::optional<Hash256>& fork_block) {
  using Entry = std::optional<std::optional<Hash256>>;
  if (verified_height != start_height) return Entry(std::in_place, anchor);
  if (fork_block && anchor && *anchor == *fork_block) return std::nullopt;
  if (anchor) return Entry(std::in_place, anchor);
  if (fork_block) return Entry(std::in_place, std::nullopt);
  return std::nullopt;
}

}  // namespace ltc_source

// The fork block begins equal to the anchor, so anchor_entry gives no entry until find_divergence
// or restore moves the fork.
LtcScanState::LtcScanState(std::vector<KnownBlock> known, std::uint32_t start_height,
                           std::optional<Hash256> anchor, const LtcCheckpoint& checkpoint,
                           Clock::TimePoint now)
    : known_blocks_(std::move(known)),
      last_progress_(now),
      start_height_(start_height),
      anchor_(anchor),
      checkpoint_(checkpoint),
      verified_height_(start_height),
      scan_height_(start_height),
      fork_block_(anchor) {}

void LtcScanState::note_header_progress(LtcRestoreContext& ctx, const SocketAddress& peer,
                                        std::uint32_t f) {
  const HeaderChain& chain = ctx.window.chain;
  const std::uint32_t t = chain.tip_height();
  ctx.restore_progress.store(t);
  Bytes key = ltc_source::future_time_key(peer, ctx.only_these_peers);
  // Progress led by another peer group wipes the dissent gathered so far; further progress by the
  // same group leaves it counted.
  if (progress_peer_ != key) dissent_set_.clear();
  progress_peer_ = std::move(key);
  last_progress_ = ctx.clock.now();
  for (KnownBlock& k : known_blocks_) {
    // Blocks at or below F, or above the tip, keep the answer they had.
    if (k.height <= f || k.height > t) continue;
    const HeaderEntry* e = chain.entry_at(k.height);
    if (e != nullptr) {
      k.found = e->hash;
    } else {
      // An empty answer counts as a difference in find_divergence.
      k.found.reset();
    }
  }
}

Result<PeerFault, BtcSyncError> LtcScanState::report_fault(
    LtcRestoreContext& ctx, const SocketAddress& peer, std::span<const SocketAddress> connected) {
  dissent_set_.insert(ltc_source::future_time_key(peer, ctx.only_these_peers));
  std::set<Bytes> all = dissent_set_;
  for (const SocketAddress& a : connected)
    all.insert(ltc_source::future_time_key(a, ctx.only_these_peers));
  const std::size_t d = dissent_set_.size();
  // Two dissenters among three groups rewind (3 < 4); two among four do not (4 < 4 fails). A lone
  // dissenter never does.
  if (d > 1 && all.size() < 2 * d) {
    // A copy, because the rewind clears dissent_set_ through reset_pending.
    const std::set<Bytes> dissenters = dissent_set_;
    SOLVENBY_TRY(rewind(ctx, &dissenters));
  }
  return PeerFault{peer, "its Litecoin history does not check out"};
}

Result<void, BtcSyncError> LtcScanState::rewind(LtcRestoreContext& ctx,
                                                const std::set<Bytes>* dissenters) {
  // Holds the count before this call: 0 and 1 pass, 2 fails. The state is still moved back before
  // the failure is returned. find_divergence calls restart directly and leaves this count alone.
  const std::uint32_t c = start_overs_++;
  const auto finish = [c]() -> Result<void, BtcSyncError> {
    if (c >= 2) return fail(BtcSyncError::of(BtcSyncError::Kind::LitecoinRestoreKeptFailing));
    return {};
  };
  if (dissenters == nullptr || dissenters->empty()) {
    restart(ctx);
    return finish();
  }
  std::erase_if(saved_points_,
                [&](const LtcSavedPoint& p) { return dissenters->contains(p.peer); });
  if (saved_points_.empty()) {
    restart(ctx);
    return finish();
  }
  const LtcSavedPoint point = saved_points_.back();
  // Must come before restore, which refills the fetch queue and sets the scan height that this
  // call clears.
  reset_pending(ctx);
  if (!ctx.watching && !ctx.peers_disagree.load()) {
    save_snapshot(ctx, point.record);
  } else {
    // The bare record leaves out the known and fetched blocks and names the restore's own
    // checkpoint, not the point's.
    LtcSyncSnapshot bare;
    bare.checkpoint = checkpoint_;
    bare.confirmed_blocks = point.record.confirmed_blocks;
    bare.start_height = point.record.start_height;
    bare.anchor = point.record.anchor;
    bare.verified_height = point.record.verified_height;
    bare.fork_block = point.record.fork_block;
    save_snapshot(ctx, bare);
  }
  restore(ctx, point.record);
  return finish();
}

void LtcScanState::restart_chain(LtcRestoreContext& ctx, const LtcCheckpoint& from) {
  ctx.window.list = FilterHeaderList(from.height, from.filter_header);
  ctx.window.chain = HeaderChain::from_checkpoint(ctx.window.chain.params(), from);
}

void LtcScanState::record_confirmed(LtcRestoreContext& ctx) {
  for (const BlockIdEntry& id : confirmed_blocks_) ctx.views.record_block(id);
}

void LtcScanState::restart(LtcRestoreContext& ctx) {
  saved_points_.clear();
  // With the queue emptied here and the chain cut below, snapshot_lists can give a record.
  reset_pending(ctx);
  ctx.restore_progress.store(checkpoint_.height);
  restart_chain(ctx, checkpoint_);
  if (auto record = snapshot_lists(ctx)) save_snapshot(ctx, *record);
}

void LtcScanState::reset_pending(LtcRestoreContext& ctx) {
  // Everything above the verified height is scanned again. Saved points, known blocks and the
  // start-over count stay.
  scan_height_ = verified_height_;
  dissent_set_.clear();
  progress_peer_.reset();
  fetched_blocks_.clear();
  fetch_queue_.clear();
  last_progress_ = ctx.clock.now();
  for (KnownBlock& k : known_blocks_) k.found.reset();
  ctx.views.reset();
  // The views were just emptied, so the confirmed ids have to be put back.
  record_confirmed(ctx);
}

// Example: known blocks 100, 90 and 80, where only 90 differs. The lowest difference is 90, so the
// fork becomes 80; 100 moves to the confirmed blocks and only 80 stays known. With no known block
// below the difference, the fork is the checkpoint's height without a hash.
bool LtcScanState::find_divergence(LtcRestoreContext& ctx) {
  if (known_blocks_.empty()) return false;
  const auto differs = [](const KnownBlock& k) { return !k.found || *k.found != k.hash; };
  std::optional<std::uint32_t> d;
  for (const KnownBlock& k : known_blocks_)
    if (differs(k)) d = d ? std::min(*d, k.height) : k.height;
  if (!d) return false;
  const KnownBlock* fork = nullptr;
  for (const KnownBlock& k : known_blocks_)
    if (k.height < *d && (fork == nullptr || k.height > fork->height)) fork = &k;
  const std::uint32_t fork_height = fork != nullptr ? fork->height : checkpoint_.height;
  if (fork != nullptr) {
    verified_height_ = fork->height;
    fork_block_ = fork->hash;
  } else {
    verified_height_ = checkpoint_.height;
    fork_block_.reset();
  }
  for (const KnownBlock& k : known_blocks_)
    if (k.height > fork_height && !differs(k)) confirmed_blocks_.push_back({k.height, k.hash});
  std::erase_if(known_blocks_, [&](const KnownBlock& k) { return k.height > fork_height; });
  // Comes last: it clears the found hashes that differs reads, and uses the new verified height
  // and confirmed list.
  restart(ctx);
  return true;
}

void LtcScanState::save_sync_state(LtcRestoreContext& ctx, std::uint32_t c) {
  LtcHeaderWindow& w = ctx.window;
  // Cuts the list to start at c, like the chain, keeping the filter headers above c. If c has no
  // filter header or the chain refuses, both stay as they were.
  if (const std::optional<Hash256> fh = w.list.at(c); fh && w.chain.reanchor(c, *fh)) {
    FilterHeaderList cut(c, *fh);
    std::vector<Hash256> rest;
    for (std::uint32_t h = c + 1; h <= w.list.tip_height(); ++h) rest.push_back(*w.list.at(h));
    cut.append(rest);
    w.list = std::move(cut);
  }
  if (auto record = snapshot_lists(ctx); record && progress_peer_) {
    saved_points_.push_back(LtcSavedPoint{*progress_peer_, std::move(*record)});
    if (saved_points_.size() > kMostSavedPoints) saved_points_.erase(saved_points_.begin());
  }
  // Takes a second record, since the first was moved into the saved point. Saved points are kept
  // in memory even when nothing is stored here.
  if (!ctx.watching && !ctx.peers_disagree.load())
    if (auto record = snapshot_lists(ctx)) save_snapshot(ctx, *record);
}

std::optional<LtcSyncSnapshot> LtcScanState::snapshot_lists(const LtcRestoreContext& ctx) const {
  // Queued blocks have no place in the record, so one taken now would lose them.
  if (!fetch_queue_.empty() || ctx.window.chain.size() != 1) return std::nullopt;
  LtcSyncSnapshot s;
  s.fetched_blocks = fetched_blocks_;
  s.known_blocks = known_blocks_;
  s.confirmed_blocks = confirmed_blocks_;
  s.start_height = start_height_;
  s.anchor = ltc_source::anchor_entry(verified_height_, start_height_, anchor_, fork_block_);
  s.verified_height = verified_height_;
  s.fork_block = fork_block_;
  s.checkpoint = ctx.window.chain.checkpoint();
  return s;
}

void LtcScanState::save_snapshot(LtcRestoreContext& ctx, const LtcSyncSnapshot& record) const {
  if (ctx.store == nullptr) return;
  auto bytes = ltc_store::write_sync_state(ctx.network, ctx.builtin, checkpoint_, record);
  // If the full record cannot be written, one without block lists is tried; if that fails too, the
  // store is left untouched.
  if (!bytes) {
    LtcSyncSnapshot bare;
    bare.checkpoint = checkpoint_;
    bare.start_height = record.start_height;
    bare.anchor = record.anchor;
    bare.verified_height = record.verified_height;
    bare.fork_block = record.fork_block;
    bytes = ltc_store::write_sync_state(ctx.network, ctx.builtin, checkpoint_, bare);
    if (!bytes) return;
  }
  ctx.store->save(*bytes);
}

void LtcScanState::restore(LtcRestoreContext& ctx, const LtcSyncSnapshot& record) {
  // The verified height only ever goes down here.
  if (record.verified_height < verified_height_) {
    verified_height_ = record.verified_height;
    fork_block_ = record.fork_block;
    std::erase_if(known_blocks_, [&](const KnownBlock& k) { return k.height > verified_height_; });
  }
  for (KnownBlock& k : known_blocks_) {
    k.found.reset();
    for (const KnownBlock& r : record.known_blocks)
      if (r.hash == k.hash && r.height == k.height) k.found = r.found;
  }
  confirmed_blocks_ = record.confirmed_blocks;
  // Blocks already fetched are queued again, because the views that held them were reset.
  fetch_queue_.assign(record.fetched_blocks.begin(), record.fetched_blocks.end());
  const std::uint32_t g = record.checkpoint.height;
  // With the record's chain at 3,000 and 5,000 verified, scanning resumes at 5,000; with the chain
  // at 7,000, at 7,000.
  scan_height_ = std::max(g, verified_height_);
  ctx.restore_progress.store(g);
  restart_chain(ctx, record.checkpoint);
  record_confirmed(ctx);
}

}  // namespace solvenby
