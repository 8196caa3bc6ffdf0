/*
 * Extends a list of filter headers to the header chain's tip by a vote among connected peers, then
 * scans chunks of heights for wallet scripts with filters checked against that list. Headers come
 * first, since a height the list lacks is not scanned. A scan uses one peer: it tests each filter
 * as it arrives, then fetches the matching blocks and hands them to the target, whose scripts may
 * grow and cause another pass.
 */
#include "btc_sync/filters/filter_sync.h"

#include <algorithm>
#include <set>

#include "btc_sync/filters/basic_filter.h"

namespace solvenby::ltc_filters {

namespace {

PeerFault fault(const PeerSet& peers, std::size_t i, std::string reason) {
  return PeerFault{peers.address(i), std::move(reason)};
}

}  // namespace

Result<void, FilterSyncFailure> sync_filter_headers(PeerSet& peers, const HeaderChain& chain,
                                                    FilterHeaderList& list, std::size_t target,
                                                    std::atomic<bool>& peers_disagree) {
  bool no_further_peer = false;
  bool disagreement = false;
  for (;;) {
    const std::size_t n = peers.connected_count();
    // The votes needed this round: the target, at least 1, but a single vote suffices once eight
    // peers are connected or no further one could be had; the most common answer then wins.
    const std::size_t r =
        n > kMostPeers - 1 || no_further_peer ? 1 : std::max<std::size_t>(target, 1);
    if (n < r) {
      // r, not a target of 0, which run_peers would meet at once with no
      // peer and this loop would spin on.
      if (!peers.run_peers(r)) return fail(NoPeer{});
      continue;
    }
    if (list.tip_height() >= chain.tip_height()) {
      // An earlier split that still reached the needed votes is published only now, at the tip.
      if (disagreement) peers_disagree.store(true);
      return {};
    }
    const std::uint32_t s = list.tip_height() + 1;
    // With the list at 0 and the chain at 5,000 the batches are 1 to 2,000, 2,001 to 4,000 and
    // 4,001 to 5,000; the sum is 64-bit so that it cannot wrap near the greatest height.
    const std::uint32_t e = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{s} + kHeaderBatch - 1, chain.tip_height()));
    const HeaderEntry* stop = chain.entry_at(e);
    if (stop == nullptr) return fail(MissingHeaders{e});
    const Hash256 previous = *list.at(s - 1);
    const std::size_t count = e - s + 1;

    std::vector<std::optional<std::vector<Hash256>>> answers(n);
    std::vector<std::vector<Hash256>> hashes(n);  // the filter hashes of each answer
    for (std::size_t i = 0; i < n; ++i) {
      auto reply = peers.peer(i).request_filter_headers(s, stop->hash);
      if (!reply) return fail(fault(peers, i, reply.error().message()));
      if (reply->filter_hashes.size() != count)
        return fail(fault(peers, i, "a filter-header reply of the wrong length"));
      if (reply->previous_header != previous) continue;  // set aside: no vote
      std::vector<Hash256> headers;
      headers.reserve(count);
      Hash256 prev = previous;
      for (const Hash256& h : reply->filter_hashes) {
        prev = basic_filter::filter_header(h, prev);
        headers.push_back(prev);
      }
      answers[i] = std::move(headers);
      hashes[i] = std::move(reply->filter_hashes);
    }
    std::optional<std::size_t> winner;
    std::size_t best = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!answers[i]) continue;
      std::size_t c = 0;
      for (std::size_t j = 0; j < n; ++j) c += answers[j] && *answers[j] == *answers[i];
      if (c > best) {  // a tie keeps the earlier peer
        best = c;
        winner = i;
      }
    }
    // A peer set aside still counts in n, so it makes this a disagreement even when the batch is
    // accepted.
    if (best < n) disagreement = true;
    if (winner && best >= r) {
      list.append(*answers[*winner], hashes[*winner]);
      continue;
    }
    disagreement = true;
    peers_disagree.store(true);
    // r was already 1 in this case, so best is 0: no connected peer gave an answer that continues
    // the list.
    if (no_further_peer || n > kMostPeers - 1) return fail(NoPeer{});
    // Failing to add a peer does not end the call: with target 2 and two peers split one to one,
    // the next round needs one vote, and if they answer the same the earlier peer's answer is
    // taken.
    if (!peers.run_peers(n + 1)) no_further_peer = true;
  }
}

namespace {

// One chunk's scan for one set of scripts: the heights whose filters match,
// with their block hashes, in height order.
Result<std::vector<MatchedBlock>, FilterSyncFailure> scan_heights(
    PeerSet& peers, std::size_t index, const HeaderChain& chain, const FilterHeaderList& list,
    std::uint32_t first, std::uint32_t last, const std::vector<Bytes>& scripts,
    basic_filter::FilterMatcher& matcher) {
  LtcPeer& peer = peers.peer(index);
  std::vector<MatchedBlock> found;
  // x is 64-bit so that the loop ends even when last is the greatest 32-bit height. Heights 100 to
  // 1,600 are asked for as 100 to 1,099, then 1,100 to 1,600.
  for (std::uint64_t x = first; x <= last;) {
    const auto y = static_cast<std::uint32_t>(std::min<std::uint64_t>(x + kFilterBatch - 1, last));
    std::vector<Hash256> hashes;
    hashes.reserve(y - x + 1);
    for (std::uint64_t h = x; h <= y; ++h)
      hashes.push_back(chain.entry_at(static_cast<std::uint32_t>(h))->hash);
    auto sent =
        peer.send_message(p2p::GetCFilters{0, static_cast<std::uint32_t>(x), hashes.back()});
    if (!sent) return fail(fault(peers, index, sent.error().message()));
    // Set once per request, so other messages in between do not extend it.
    const Clock::TimePoint deadline = peer.clock().now() + kPeerTimeout;
    std::uint32_t counter = 0;
    // Each filter is checked and matched as it arrives, while the peer
    // sends the ones after it.
    for (std::size_t i = 0; i < hashes.size();) {
      auto m = peer.read_message(deadline);
      if (!m) return fail(fault(peers, index, m.error().message()));
      if (auto* f = std::get_if<p2p::CFilter>(&*m)) {
        if (f->filter_type != 0 || f->block_hash != hashes[i])
          return fail(fault(peers, index, "a filter out of order"));
        const auto z = static_cast<std::uint32_t>(x + i);
        // A header appended with its filter hash was made of that hash: the
        // filter's own hash is compared with it, which is the same check.
        const Hash256 own = basic_filter::filter_hash(f->filter);
        bool fits = false;
        if (const auto given = list.filter_hash_at(z)) {
          fits = own == *given;
        } else {
          // Without a stored hash the header is recomputed from the one below, which the list
          // holds because the caller starts above its first entry.
          const auto below = list.at(z - 1);
          const auto at = list.at(z);
          fits = below && at && basic_filter::filter_header(own, *below) == *at;
        }
        if (!fits)
          return fail(fault(peers, index, "a filter that does not match its filter header"));
        const auto match = matcher.match_any(f->filter, hashes[i], scripts);
        if (!match) return fail(fault(peers, index, "a filter that does not decode"));
        if (*match) found.push_back(MatchedBlock{hashes[i], z});
        ++i;
        continue;
      }
      if (auto ok = peer.handle_other_message(*m, counter); !ok)
        return fail(fault(peers, index, ok.error().message()));
    }
    x = std::uint64_t{y} + 1;
  }
  return found;
}

}  // namespace

Result<ChunkScan, FilterSyncFailure> fetch_filters(PeerSet& peers, const HeaderChain& chain,
                                                   const FilterHeaderList& list,
                                                   std::uint32_t first, std::uint32_t last,
                                                   ScanTarget& target) {
  const std::size_t n = peers.connected_count();
  if (n == 0) return fail(NoPeer{});
  // Chunks with different starts can fall to different peers: with 3 connected, a chunk from 1,001
  // goes to index 2.
  const std::size_t index = first % n;
  ChunkScan out;
  out.last_checked = first - 1;
  // Only heights the chain and the filter-header list both hold, counting
  // from `first`: the chunk stops at the first one missing.
  if (first < chain.first_height() || first <= list.start_height()) return out;
  // With last at 3,000, the chain's tip at 2,800 and the list's at 2,500, the scan ends at 2,500.
  const std::uint32_t end = std::min({last, chain.tip_height(), list.tip_height()});
  if (end < first) return out;
  const SocketAddress address = peers.address(index);

  std::set<Bytes> scanned;
  basic_filter::FilterMatcher matcher;
  for (int pass = 0; pass < kMostPasses; ++pass) {
    std::vector<Bytes> fresh;
    for (Bytes& s : target.wallet_scripts())
      if (!scanned.contains(s)) fresh.push_back(std::move(s));
    // The scanned set catches repeats from earlier passes; this drops those within the current
    // list.
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    // With no new script the chunk counts as checked up to end; a wallet without scripts causes no
    // request at all.
    if (fresh.empty()) break;
    auto found = SOLVENBY_TRY(scan_heights(peers, index, chain, list, first, end, fresh, matcher));
    // A block that a newer script matches in a later pass is fetched and applied again, so matched
    // may hold it twice. Blocks applied before a failure are not taken back here.
    for (const MatchedBlock& m : found) {
      auto block = peers.peer(index).request_block(m.hash);
      if (!block) return fail(PeerFault{address, block.error().message()});
      target.apply_block(*block, m.height);
      out.matched.push_back(m);
    }
    scanned.insert(fresh.begin(), fresh.end());
  }
  out.last_checked = end;
  return out;
}

}  // namespace solvenby::ltc_filters
