/*
 * Weighs a peer's branch from its headers before blocks are fetched. check_branch_start sets up a
 * PeerSync at the fork point, and first_known_invalid loads what each coming message needs from
 * the chain, so that the two message functions can work without the chain record. accept_headers
 * extends header_view and keeps ids as reference points; add_headers_with_proofs replays the same
 * heights on proof_view, checks the work and compares against those points. Ids that agree move
 * from pending_ids to download_queue. A fault's kind separates bad work, broken rules,
 * contradiction and a branch that can't be used here.
 */
#include "chain/accept/presync.h"

#include <algorithm>

#include "chain/index/chain_lookups.h"
#include "chain/state/chain_record.h"
#include "common/mutex.h"
#include "consensus/base/pow_algo.h"
#include "consensus/pow/pow_check.h"
#include "consensus/pow/randomx_seeds.h"

namespace solvenby {

namespace {

PresyncFault fault(PresyncFault::Kind kind, std::string reason) {
  return PresyncFault{kind, std::move(reason)};
}
PresyncFault misbehaving(std::string reason) {
  return fault(PresyncFault::Kind::Misbehaving, std::move(reason));
}
PresyncFault inconsistent(std::string reason) {
  return fault(PresyncFault::Kind::Inconsistent, std::move(reason));
}
PresyncFault unusable(std::string reason) {
  return fault(PresyncFault::Kind::Unusable, std::move(reason));
}

const char* const kDiffers = "headers that differ from the ones it sent before";
const char* const kNotLinked = "headers that don't follow one another";
const char* const kKnownInvalid = "a branch through a block known to be invalid";

// The seeds below the branch, by height.
class SeedMapIds final : public BlockIdSource {
 public:
  // Keeps a reference to the map, so the map must outlive this object. A height that was not
  // loaded beforehand gives nullopt.
  explicit SeedMapIds(const std::map<std::uint64_t, Hash256>& map) : map_(map) {}
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    auto it = map_.find(height);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

 private:
  const std::map<std::uint64_t, Hash256>& map_;
};

// The engine's own text of a PowEngine error.
std::string engine_text(const BlockError& e) {
  return e.text.empty() ? e.message() : e.text;
}

// The time entries of the last 11 blocks through `id`, oldest first.
std::vector<LaneEntry> recent_entries(const ChainRecord& chain, const Hash256& id) {
  std::vector<LaneEntry> out;
  Hash256 cur = id;
  while (out.size() < BranchView::kRecent) {
    auto it = chain.block_index().find(cur);
    if (it == chain.block_index().end()) break;
    const BlockHeader& h = it->second.header;
    out.push_back(LaneEntry{h.time, h.bits, h.algo});
    // The walk ends at height 0, so a block near the start of the chain yields fewer entries: one
    // at height 4 gives five.
    if (it->second.height == 0) break;
    cur = h.prev_id;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The id the header pass took at height g, when it kept one.
std::optional<Hash256> header_pass_id(const PeerSync& s, std::uint64_t g) {
  // Also keeps the subtraction below from wrapping. With start_height 100, height 101 gives d = 1
  // and reads full_ids[0].
  if (g <= s.start_height) return std::nullopt;
  const std::uint64_t d = g - s.start_height;
  if (!s.full_list_overflowed) {
    if (d - 1 < s.full_ids.size()) return s.full_ids[d - 1];
    return std::nullopt;
  }
  // Once the full list is gone, the header pass's tip is still a reference point, which lets the
  // proof pass confirm the headers after the last sample.
  if (g == s.header_view.tip_height) return s.header_view.tip_id;
  const std::uint64_t k = s.limits.sample_interval;
  // With an interval of 1000 and start_height 100, height 2100 gives d = 2000 and reads
  // sampled_ids[1]; height 2101 has no reference.
  if (k != 0 && d % k == 0 && d / k - 1 < s.sampled_ids.size()) return s.sampled_ids[d / k - 1];
  return std::nullopt;
}

}  // namespace

namespace presync {

Result<BranchView, PresyncFault> branch_view_at(const ChainRecord& chain, const Hash256& id) {
  auto it = chain.block_index().find(id);
  if (it == chain.block_index().end()) return fail(unusable("the fork point went missing"));
  auto state = chain.pow_state_at(id);
  if (!state) return fail(unusable(state.error().message()));
  const IndexEntry& e = it->second;
  const std::vector<LaneEntry> recent = recent_entries(chain, id);
  return BranchView(e.header, e.header.id_from_proof_hash(e.proof_hash), e.height,
                    std::move(*state), recent);
}

Result<PeerSync, PresyncFault> check_branch_start(const ChainRecord& chain,
                                                  const BlockHeader& first,
                                                  const PresyncParams& limits,
                                                  const WallClock& clock) {
  auto parent = chain.block_index().find(first.prev_id);
  if (parent == chain.block_index().end())
    return fail(unusable("headers that connect to nothing we have"));
  const IndexEntry& entry = parent->second;
  if (entry.invalid) return fail(misbehaving("headers on an invalid branch"));

  bool pending = false;
  std::uint64_t cp_height = 0;
  Hash256 cp_id{};
  if (const auto& cp = chain.params().assumed_checkpoint) {
    // The branch starts below the checkpoint. If the active chain already holds the checkpoint, a
    // fork beneath it is refused at once. Otherwise the decision waits: with a checkpoint at 500
    // and a parent at 450, accept_headers compares the id when the branch reaches 500.
    if (entry.height < cp->height) {
      if (cp->height < chain.active_ids().size() && chain.active_id_at(cp->height) == cp->hash)
        return fail(PresyncFault::leaves_checkpoint());
      pending = true;
      cp_height = cp->height;
      cp_id = cp->hash;
    } else {
      // The parent is at or above the checkpoint, so the parent's own ancestry settles the matter
      // now and nothing stays pending.
      const auto at = chain_lookup::ancestor_id_at(
          AncestorWalker{chain, first.prev_id, entry.height}, cp->height);
      if (!at || *at != cp->hash) return fail(PresyncFault::leaves_checkpoint());
    }
  }

  BranchView view = SOLVENBY_TRY(branch_view_at(chain, first.prev_id));
  PeerSync s(std::move(view));
  s.checkpoint_pending = pending;
  s.checkpoint_height = cp_height;
  s.checkpoint_id = cp_id;
  s.params = &chain.params();
  s.limits = limits;
  s.start_id = first.prev_id;
  s.start_height = entry.height;
  s.start_work = entry.chain_work;
  s.last_progress = clock.unix_seconds();
  s.peer_has_more = true;
  return s;
}

void first_known_invalid(PeerSync& sync, const ChainRecord& chain, std::span<const Hash256> ids) {
  sync.known_invalid = std::any_of(ids.begin(), ids.end(), [&](const Hash256& id) {
    auto it = chain.block_index().find(id);
    return it != chain.block_index().end() && it->second.invalid;
  });

  // The height the next message extends from: the proof pass's tip once that pass has begun, else
  // the header pass's. Header i of the message then sits at v + i, with i counted from 1.
  const std::uint64_t v =
      sync.proof_view ? sync.proof_view->tip_height : sync.header_view.tip_height;
  for (std::uint64_t i = 1; i <= ids.size(); ++i) {
    const std::uint64_t s = seeds::native_seed_height(v + i);
    // Leaving the loop here, rather than skipping one header, relies on seed heights not falling
    // as block heights rise.
    if (s > sync.start_height) break;  // seeds on the branch itself
    if (sync.seed_map.contains(s)) continue;
    if (auto id = chain_lookup::ancestor_id_at(
            AncestorWalker{chain, sync.start_id, sync.start_height}, s)) {
      sync.seed_map.emplace(s, *id);
    }
  }

  if (sync.proof_view) {
    // Rebuilt for each message, as the flags are matched to headers by position. A flagged header
    // is already in the block index, and the proof pass skips its proof of work.
    sync.known_flags.assign(ids.size(), false);
    for (std::size_t i = 0; i < ids.size(); ++i)
      sync.known_flags[i] = chain.block_index().contains(ids[i]);
  }
}

Result<void, PresyncFault> accept_headers(PeerSync& sync,
                                          std::span<const HeaderWithProofHash> headers, bool more,
                                          const WallClock& clock) {
  if (sync.proof_view) return fail(misbehaving("headers without proofs where proofs were asked for"));
  if (sync.known_invalid) return fail(misbehaving(kKnownInvalid));
  // An empty message changes nothing but peer_has_more; last_progress stays put, so it does not
  // count as progress.
  if (headers.empty()) {
    sync.peer_has_more = more;
    return {};
  }
  const std::uint64_t now = clock.unix_seconds();
  const SeedMapIds ids(sync.seed_map);
  BranchView& view = sync.header_view;
  for (const HeaderWithProofHash& h : headers) {
    if (h.header.prev_id != view.tip_id) return fail(misbehaving(kNotLinked));
    if (view.header_count >= sync.limits.max_headers)
      return fail(misbehaving("a branch longer than a presync weighs"));
    // On success this also advances the view, so tip_id and tip_height below are those of the
    // header just checked. The view is the live one: headers accepted before a failing one stay
    // accepted.
    auto checked = branch::check_header(view, h.header, h.proof_hash, now, *sync.params, ids);
    if (!checked) {
      const BlockError& e = checked.error();
      // A header from the future is not a fault. The headers before it are kept, the rest of the
      // message is ignored, and the pass stops asking for more.
      if (e.kind == BlockError::Kind::TimeTooNew) {
        sync.stopped_at_future = true;
        sync.peer_has_more = false;
        return {};
      }
      if (e.kind == BlockError::Kind::PowEngine)
        return fail(unusable("a header this node can't check"));
      return fail(misbehaving(e.message()));
    }
    sync.last_progress = now;
    const std::uint64_t height = view.tip_height;
    if (sync.checkpoint_pending && height == sync.checkpoint_height) {
      if (view.tip_id != sync.checkpoint_id) return fail(PresyncFault::leaves_checkpoint());
      sync.checkpoint_pending = false;
    }
    const std::uint64_t k = sync.limits.sample_interval;
    // Samples are taken from the start, even while the full list is in use, so they are complete
    // when that list is dropped. Start 100 with interval 1000 samples heights 1100, 2100 and so
    // on. An interval of 0 turns sampling off and avoids a division by zero.
    if (k != 0 && (height - sync.start_height) % k == 0) sync.sampled_ids.push_back(view.tip_id);
    if (!sync.full_list_overflowed) {
      if (sync.full_ids.size() < sync.limits.full_list_cap) {
        sync.full_ids.push_back(view.tip_id);
      } else {
        // With a cap of 2000, the 2001st header lands here: the whole list is discarded, and the
        // flag stops it from being refilled with ids whose positions would no longer match their
        // heights.
        sync.full_ids.clear();
        sync.full_ids.shrink_to_fit();
        sync.full_list_overflowed = true;
      }
    }
  }
  sync.peer_has_more = more;
  return {};
}

Result<void, PresyncFault> add_headers_with_proofs(PeerSync& sync,
                                                   std::span<const HeaderWithProof> items,
                                                   PowContext& shared, PowContext& presync_engine,
                                                   const WallClock& clock,
                                                   unsigned batch_threads) {
  if (!sync.proof_view) return fail(misbehaving("headers with proofs nobody asked for"));
  if (sync.known_invalid) return fail(misbehaving(kKnownInvalid));
  const std::uint64_t have = sync.proof_view->tip_height;
  const std::uint64_t want = sync.header_view.tip_height;
  if (items.empty() && have < want)
    return fail(inconsistent("no more headers of the branch it sent"));
  // Headers beyond the header pass's tip are ignored: with have 1500 and want 1700, a message of
  // 2000 items is cut to 200. The comparison keeps want - have from wrapping.
  const std::size_t m =
      static_cast<std::size_t>(std::min<std::uint64_t>(items.size(), want > have ? want - have : 0));

  const std::uint64_t now = clock.unix_seconds();
  const SeedMapIds ids(sync.seed_map);
  // All checks run on a copy that replaces proof_view at the very end, so a message failing
  // halfway does not move the proof pass.
  BranchView working = *sync.proof_view;
  std::vector<Hash256> new_ids;
  std::vector<Hash256> keys;  // proofs checked by this message
  std::vector<DeferredRandomxCheck> deferred;
  new_ids.reserve(m);
  // Native scrypt headers are hashed a batch at a time, the header at hand
  // with the next ones of the message (at most one batch more than the
  // headers checked when the message fails).
  presync::ScryptAhead scrypt_ahead;
  const auto native_scrypt = [&](std::size_t i) {
    return items[i].header.algo == static_cast<std::uint8_t>(PowAlgo::scrypt) &&
           items[i].proof.is_none() && !(i < sync.known_flags.size() && sync.known_flags[i]);
  };

  for (std::size_t i = 0; i < m; ++i) {
    const HeaderWithProof& item = items[i];
    const Hash256 id = Block::id_from_parts(item);
    if (item.header.prev_id != working.tip_id) return fail(misbehaving(kNotLinked));
    // Compared before any proof of work is checked, so a header that contradicts the header pass
    // costs no hashing.
    if (auto ref = header_pass_id(sync, working.tip_height + 1); ref && *ref != id)
      return fail(inconsistent(kDiffers));

    // Covers the header together with its proof. A key found in the shared verified set spares the
    // proof of work, but the header is still checked in context below.
    const Hash256 key = header_with_proof_digest(item);
    bool needs_pow = !(i < sync.known_flags.size() && sync.known_flags[i]);
    if (needs_pow) {
      MutexLock lock(shared.mu);
      needs_pow = !shared.verified.contains(key);
    }
    std::optional<BranchView> before;
    // check_header moves working on to this header, while check_pow has to judge it against the
    // view at its parent, hence the snapshot.
    if (needs_pow) before = working;

    auto checked =
        branch::check_header(working, item.header, item.proof.hash(), now, *sync.params, ids);
    if (!checked) {
      const BlockError& e = checked.error();
      // Unlike in the header pass, a time too far ahead fails the message here.
      if (e.kind == BlockError::Kind::TimeTooNew || e.kind == BlockError::Kind::PowEngine)
        return fail(unusable("a header this node can't check now"));
      return fail(misbehaving(e.message()));
    }

    if (needs_pow) {
      keys.push_back(key);
      // A KawPoW header without a merged proof whose epoch the shared engine
      // lacks is checked with the presync engine, so a presync never makes
      // the shared engine build epoch data.
      const std::uint64_t height = before->tip_height + 1;
      bool own_engine = false;
      if (item.header.algo == static_cast<std::uint8_t>(PowAlgo::kawpow) && item.proof.is_none()) {
        MutexLock lock(shared.mu);
        own_engine = !shared.engine.holds_epoch(height / pow::kKawpowEpochLength);
      }
      // Hashes ahead when this header has no result yet. The batch starts at j = i, so it contains
      // the header at hand, then takes later native scrypt headers until it is full or the message
      // ends.
      if (native_scrypt(i) && !scrypt_ahead.find(item.header.encode())) {
        std::vector<Bytes> batch;
        for (std::size_t j = i; j < m && batch.size() < presync::ScryptAhead::kBatch; ++j) {
          if (!native_scrypt(j)) continue;
          const auto enc = items[j].header.encode();
          batch.emplace_back(enc.begin(), enc.end());
        }
        scrypt_ahead.hash(std::move(batch));
      }
      PowContext& ctx = own_engine ? presync_engine : shared;
      // The lock lasts for this one check. RandomX work is collected in deferred instead of being
      // hashed here, so success does not yet prove a RandomX header's work.
      Result<PowResult, BlockError> pow = [&] {
        MutexLock lock(ctx.mu);
        ChainPowEngine engine(ctx.engine, ctx.prepared);
        presync::DeferringHooks hooks(engine, deferred);
        hooks.set_block_id(id);
        hooks.set_scrypt_ahead(&scrypt_ahead);
        return branch::check_pow(*before, item.header, item.proof, *sync.params, hooks, ids);
      }();
      if (!pow) {
        const BlockError& e = pow.error();
        if (e.kind == BlockError::Kind::PowEngine) return fail(unusable(engine_text(e)));
        return fail(fault(PresyncFault::Kind::BadWork, e.message()));
      }
    }
    new_ids.push_back(id);
  }

  // The deferred RandomX hashes, seed by seed in order of first occurrence:
  // each seed's cache from the shared engine when it holds it, else from the
  // presync engine.
  std::vector<Hash256> seed_order;
  std::map<Hash256, std::vector<DeferredRandomxCheck>> by_seed;
  for (DeferredRandomxCheck& c : deferred) {
    auto& list = by_seed[c.seed];
    // An empty list marks a seed's first occurrence: checks with seeds A, B, A give the order A,
    // B, with two checks under A. The seed is read before c is moved from.
    if (list.empty()) seed_order.push_back(c.seed);
    list.push_back(std::move(c));
  }
  for (const Hash256& seed : seed_order) {
    const std::vector<DeferredRandomxCheck>& checks = by_seed[seed];
    bool shared_holds = false;
    {
      // Scoped so that the shared lock is released before the batch starts, which may run on the
      // other context.
      MutexLock lock(shared.mu);
      shared_holds = shared.engine.holds_seed(seed);
    }
    auto r = check_randomx_batch(shared_holds ? shared : presync_engine, checks, batch_threads);
    if (!r) {
      const BatchFailure& f = r.error();
      if (f.error.kind == BlockError::Kind::InsufficientWork) {
        return fail(fault(PresyncFault::Kind::BadWork,
                          "header " + checks[f.index].block_id.hex() +
                              ": its proof of work doesn't meet its target"));
      }
      if (f.error.kind == BlockError::Kind::PowEngine) return fail(unusable(engine_text(f.error)));
      return fail(fault(PresyncFault::Kind::BadWork, f.error.message()));
    }
  }

  // Confirm against the header pass, on copies so that a contradiction
  // leaves the lists as they were.
  std::vector<Hash256> pending = sync.pending_ids;
  pending.insert(pending.end(), new_ids.begin(), new_ids.end());
  // The pending ids are consecutive and end at the working tip: with tip 2600 and 1600 ids
  // pending, the first is at height 1001.
  const std::uint64_t first_height = working.tip_height + 1 - pending.size();
  std::size_t confirmed = 0;
  for (std::size_t j = 0; j < pending.size(); ++j) {
    auto ref = header_pass_id(sync, first_height + j);
    if (!ref) continue;
    if (*ref != pending[j]) return fail(inconsistent(kDiffers));
    // A match confirms every pending id up to it, since the headers are linked by prev_id. In that
    // example, with start 0, interval 1000, no full list and a header tip of 5000, the match at
    // height 2000 is j = 999: 1000 ids are confirmed and 600 stay pending.
    confirmed = j + 1;
  }

  // No check can fail from here on, so the state is changed from this point and not earlier. The
  // keys in particular must wait for the RandomX batches, or a header whose hash failed would
  // count as verified.
  sync.headers_with_proofs += m;
  {
    MutexLock lock(shared.mu);
    for (const Hash256& key : keys) shared.verified.insert(key);
  }
  if (m > 0) sync.last_progress = now;
  sync.download_queue.insert(sync.download_queue.end(), pending.begin(),
                             pending.begin() + static_cast<std::ptrdiff_t>(confirmed));
  // What remains is the unconfirmed tail, which a later message extends and compares again.
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(confirmed));
  sync.pending_ids = std::move(pending);
  sync.proof_view = std::move(working);
  return {};
}

}  // namespace presync
}  // namespace solvenby
