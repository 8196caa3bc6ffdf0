/*
 * Decides what to ask a syncing peer for next, and answers the same kind of questions when peers
 * ask them. A peer's header branch is first weighed against the active chain by work or, failing
 * that, by finality; only then is a proof view opened and blocks fetched in batches, with more
 * proven headers requested when the queue runs dry. The serving half reads the chain record, and
 * its locator walk also drives the headers-with-proofs answer.
 */
#include "chain/query/peer_sync.h"

#include <algorithm>

#include "chain/query/chain_queries.h"

namespace solvenby {

namespace {

// Subtraction that stops at zero: 5 minus 8 gives 0 instead of wrapping to a huge height.
std::uint64_t sub0(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

U512 min_chain_work(const NetworkParams& p) {
  return U512::from_le_bytes(p.min_chain_work);
}

const IndexEntry* tip_entry(const ChainRecord& chain) {
  if (chain.active_ids().empty()) return nullptr;
  auto it = chain.block_index().find(chain.tip());
  return it == chain.block_index().end() ? nullptr : &it->second;
}

// Whether `id` is the active chain's block at its height.
bool on_active_chain(const ChainRecord& chain, const Hash256& id) {
  auto it = chain.block_index().find(id);
  if (it == chain.block_index().end()) return false;
  const std::uint64_t h = it->second.height;
  // The index also holds blocks off the active chain, some possibly higher than its tip, so the
  // height is bounded before the id is compared.
  return h < chain.active_ids().size() && chain.active_id_at(h) == id;
}

// [first] followed by the node's locator, at most 64 ids.
std::vector<Hash256> locator_from(const Hash256& first, const ChainRecord& chain) {
  // The first id takes one of the 64 places, leaving at most 63 for the node's own locator.
  std::vector<Hash256> out{first};
  for (const Hash256& id : chain.block_locator()) {
    if (out.size() >= PeerSync::kMaxLocator) break;
    out.push_back(id);
  }
  return out;
}

Result<std::optional<Bytes>, ChainError> serve_get(const ChainRecord& chain, ByteView key) {
  auto v = chain.store().get(ColumnFamily::Serve, key);
  if (!v) return fail(ChainError::store(std::move(v).error()));
  return std::move(*v);
}

// The finality rules under which a branch that does not outweigh the chain
// is still fetched: a short branch with a fair share of the chain's work
// above the start whose peer announces a higher justified value (A), or one
// that starts below the node's final height (B).
bool finality_rule_holds(const PeerSync& s, const ChainFinality& fin) {
  const ChainRecord& chain = fin.record();
  const NetworkParams& p = *s.params;
  // The shares below are meaningful only for a complete branch, so a peer with more headers to
  // send doesn't qualify yet.
  if (s.peer_has_more) return false;
  const std::uint64_t depth = peer_sync::short_fork_depth(p);
  const std::uint64_t branch_height = s.header_view.tip_height;
  if (sub0(branch_height, s.start_height) > depth) return false;
  if (sub0(chain.tip_height(), s.start_height) > depth) return false;
  // Both sides are measured at the lower of the two heights. With the tip at 105 and the branch at
  // 103, the chain's work counts only up to 103.
  const std::uint64_t at = std::min(chain.tip_height(), branch_height);
  auto active = chain.block_index().find(chain.active_id_at(at));
  if (active == chain.block_index().end()) return false;
  const U512 own = active->second.chain_work > s.start_work
                       ? active->second.chain_work - s.start_work
                       : U512(0);
  // Cross-multiplied to avoid rounding. With a share of 5000 and 100 units of own work, a branch
  // needs 50: 50 * 10000 is not below 100 * 5000.
  if (saturating_mul(s.header_view.total_work, 10'000) <
      saturating_mul(own, peer_sync::short_fork_share_bp(p)))
    return false;

  const auto final_height = fin.final_height();
  // Rule A: the announcement counts only if it names the very tip these headers lead to, and the
  // branch must not start below the final height.
  if (s.announced_tip && s.announced_tip->id == s.header_view.tip_id) {
    const auto justified = fin.tip_justified_epoch();
    if (justified && final_height && *justified < s.announced_tip->justified &&
        s.start_height >= *final_height)
      return true;
  }
  // Rule B: the start lies below the final height, so the total work must also reach the network's
  // minimum.
  return final_height && s.start_height < *final_height &&
         saturating_add(s.start_work, s.header_view.total_work) >= min_chain_work(p);
}

}  // namespace

bool PeerSync::branch_is_better(const ChainFinality& fin) const {
  const ChainRecord& chain = fin.record();
  const IndexEntry* tip = tip_entry(chain);
  if (!tip) return false;
  const U512 total = saturating_add(start_work, header_view.total_work);
  if (total < tip->chain_work) return false;
  // On equal work only a taller branch wins; a tie in both keeps the current chain.
  if (total == tip->chain_work && tip->height >= header_view.tip_height) return false;
  // More work alone can't undo a final block. Such a branch can get in only through
  // finality_rule_holds.
  if (auto final_height = fin.final_height(); final_height && start_height < *final_height)
    return false;
  return total >= min_chain_work(*params);
}

SyncRequest PeerSync::next_request(const ChainFinality& fin) {
  const ChainRecord& chain = fin.record();
  // The choice to start is made while there is no proof view; once one exists, later calls go
  // straight to the download steps. A pending checkpoint holds back both ways of starting.
  if (!proof_view) {
    bool begin = false;
    if (branch_is_better(fin)) {
      if (!checkpoint_pending) {
        // Remembers which rule opened the download, because the recheck further down applies only
        // to branches accepted for their work.
        accepted_without_more_work = false;
        begin = true;
      }
    } else if (finality_rule_holds(*this, fin) && !checkpoint_pending) {
      accepted_without_more_work = true;
      begin = true;
    }
    if (!begin) {
      if (peer_has_more) return {SyncRequest::Headers{locator_from(header_view.tip_id, chain)}};
      return {SyncRequest::Nothing{}};
    }
    auto view = presync::branch_view_at(chain, start_id);
    if (!view) return {SyncRequest::Nothing{}};
    proof_view = std::move(*view);
    // Drops what an earlier download left behind, so that its ids aren't requested or awaited for
    // this branch.
    pending_ids.clear();
    download_queue.clear();
    requested_ids.clear();
    known_flags.clear();
  }

  // The active chain may have grown since the start, so the work is compared again on each call. A
  // branch accepted by the finality rule is exempt, as it need not outweigh the chain.
  if (!accepted_without_more_work && !branch_is_better(fin)) return {SyncRequest::Nothing{}};
  // The previous batch must be fully indexed before another is requested, so call this after
  // handling the blocks received. One missing id sets requested_missing and stops the sync step.
  for (const Hash256& id : requested_ids) {
    if (!chain.block_index().contains(id)) {
      requested_missing = true;
      return {SyncRequest::Nothing{}};
    }
  }
  std::vector<Hash256> batch;
  while (!download_queue.empty() && batch.size() < kMaxBlockRequest) {
    const Hash256 id = download_queue.front();
    download_queue.pop_front();
    // Blocks already indexed leave the queue without using up a place in the batch.
    if (!chain.block_index().contains(id)) batch.push_back(id);
  }
  // Copied before the batch is moved into the request; the next call checks these ids.
  requested_ids = batch;
  if (!batch.empty()) return {SyncRequest::Blocks{std::move(batch)}};
  if (proof_view->tip_height < header_view.tip_height)
    return {SyncRequest::HeadersWithProofs{locator_from(proof_view->tip_id, chain)}};
  return {SyncRequest::Nothing{}};
}

bool ChainQueries::reaches_checkpoint(const Hash256& id) const {
  const IndexEntry* tip = tip_entry(rec());
  if (!tip) return false;
  if (tip->chain_work < min_chain_work(rec().params())) return false;
  if (const auto& cp = rec().params().assumed_checkpoint) {
    // The active chain itself must contain the checkpoint, or no block is said to reach it.
    if (cp->height >= rec().active_ids().size() || rec().active_ids()[cp->height] != cp->hash)
      return false;
  }
  Hash256 cur = id;
  for (;;) {
    auto it = rec().block_index().find(cur);
    if (it == rec().block_index().end()) return false;
    // Limits the walk to six blocks below the tip: with the tip at 100, height 94 passes and 93
    // doesn't. It runs before the active-chain test, so a deeper block gives false even when it is
    // active. Adding 6 rather than subtracting it avoids wrapping near height 0.
    if (it->second.height + 6 < tip->height) return false;
    if (on_active_chain(rec(), cur)) return true;
    if (it->second.height == 0) return false;
    cur = it->second.header.prev_id;
  }
}

std::vector<Hash256> ChainQueries::ids_after_locator(std::span<const Hash256> locator,
                                                     std::size_t limit) const {
  // With no locator id on the active chain the answer starts at height 1, just above the first
  // block.
  std::uint64_t start = 1;
  for (const Hash256& id : locator) {
    // The first match decides, so a locator should list its highest ids first.
    if (on_active_chain(rec(), id)) {
      start = rec().block_index().find(id)->second.height + 1;
      break;
    }
  }
  std::vector<Hash256> out;
  for (std::uint64_t h = start; h < rec().active_ids().size() && out.size() < limit; ++h)
    out.push_back(rec().active_ids()[h]);
  return out;
}

Result<std::vector<HeaderWithProof>, ChainError> ChainQueries::headers_with_proofs_after(
    std::span<const Hash256> locator, std::size_t limit, std::size_t byte_budget) const {
  std::vector<HeaderWithProof> out;
  std::size_t total = 0;
  for (const Hash256& id : ids_after_locator(locator, limit)) {
    auto it = rec().block_index().find(id);
    if (it == rec().block_index().end()) break;
    auto proof = SOLVENBY_TRY(stored_proof(id));
    HeaderWithProof item{it->second.header, proof ? std::move(*proof) : PowProof{}};
    const std::size_t size = BlockHeader::kSize + item.proof.encoded_size();
    // The first item is sent even when it is over budget, so a large proof can't stall the peer.
    // Testing size first keeps the subtraction from wrapping: with budget 1000, total 800 and size
    // 300, 800 is above 700 and the loop ends.
    if (!out.empty() && (size > byte_budget || total > byte_budget - size)) break;
    total += size;
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::optional<PowProof>, ChainError> ChainQueries::stored_proof(const Hash256& id) const {
  auto it = rec().block_index().find(id);
  if (it == rec().block_index().end()) return fail(ChainError::orphan());
  // An empty answer means that the block has no proof of its own. If the index says there is one
  // but the record is absent, that is corruption.
  if (!it->second.has_proof) return std::optional<PowProof>{};
  auto bytes = SOLVENBY_TRY(rec().block_record(ColumnFamily::Proofs, id));
  if (!bytes) return fail(ChainError::corrupt("a merged block has no stored proof"));
  auto proof = codec::decode_whole(*bytes, [](codec::Reader& r) { return PowProof::decode(r); });
  if (!proof) return fail(ChainError::from_decode(proof.error()));
  return std::optional<PowProof>(std::move(*proof));
}

Result<std::optional<ServeVotes>, ChainError> ChainQueries::read_block_summary(
    const Hash256& id) const {
  // A block off the active chain and a block with no stored summary give the same empty answer;
  // only a failed read or bytes that don't decode are errors.
  if (!on_active_chain(rec(), id)) return std::optional<ServeVotes>{};
  auto bytes = SOLVENBY_TRY(serve_get(rec(), serve_key::votes(id)));
  if (!bytes) return std::optional<ServeVotes>{};
  auto v = ServeVotes::decode_exact(*bytes);
  if (!v) return fail(ChainError::from_decode(v.error()));
  return std::optional<ServeVotes>(std::move(*v));
}

Result<std::optional<TxPageRecord>, ChainError> ChainQueries::tx_page(const Hash256& id,
                                                                      std::uint32_t page) const {
  if (!on_active_chain(rec(), id)) return std::optional<TxPageRecord>{};
  auto bytes = SOLVENBY_TRY(serve_get(rec(), serve_key::page('d', id, page)));
  if (!bytes) return std::optional<TxPageRecord>{};
  auto p = TxPageRecord::decode_exact(*bytes);
  if (!p) return fail(ChainError::from_decode(p.error()));
  return std::optional<TxPageRecord>(std::move(*p));
}

}  // namespace solvenby
