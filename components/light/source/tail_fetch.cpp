// Tails (a block's votes and stake changes) fetched from the nodes: in
// batches for a run of a branch's blocks, or one block's on demand.
#include "consensus/block/merkle.h"
#include "light/source/light_client.h"

namespace solvenby {

// Fills the store with missing tails for heights from through end, both included. Tails no node
// delivered are passed over without an error, so success doesn't mean that all of them are stored.
LightResult<void> LightClient::fetch_tails(const HeaderBranch& branch, std::uint64_t from) {
  // The sum wraps when from is near the 64-bit maximum; the result is then smaller than from, and
  // the maximum is used instead.
  const std::uint64_t far = from + light_client::kVotePairsPerCall < from
                                ? ~std::uint64_t{0}
                                : from + light_client::kVotePairsPerCall;
  const std::uint64_t end = std::min(far, branch.tip_height);
  std::uint64_t h = from;
  bool done = from > end;
  while (!done) {
    std::map<Hash256, std::pair<std::uint64_t, BlockHeader>> wanted;
    {
      // Held for the scan only and released before the nodes are asked, so slow replies don't
      // block the store.
      MutexLock lock(store_mutex_);
      while (!done && wanted.size() < light_client::kTailsPerRound) {
        const std::optional<Hash256> id = SOLVENBY_TRY(branch::hash_at(branch, store_, h));
        if (id && !SOLVENBY_TRY(store_.tail(*id))) {
          const std::optional<BlockHeader> header = SOLVENBY_TRY(store_.block_header(*id));
          if (header) wanted.emplace(*id, std::pair{h, *header});
        }
        // Tested before the increment, so h never passes end and can't wrap when end is the 64-bit
        // maximum.
        if (h == end) {
          done = true;
        } else {
          ++h;
        }
      }
    }
    // Empty here means the scan ran out of heights, so done is set and the outer loop ends.
    if (wanted.empty()) continue;
    maintain_peers();
    std::size_t failures = 0;
    for (const auto& peer : open_peers()) {
      if (wanted.empty()) break;
      std::vector<Message> asks;
      asks.reserve(wanted.size());
      for (const auto& [id, entry] : wanted) asks.push_back(Message::GetBlockSummary{id});
      auto replies = peer->get_tails_batch(asks, take_nonce(), wanted);
      if (!replies) {
        if (replies.error().kind != LightError::Kind::Network)
          return fail(std::move(replies).error());
        drop_peer(peer, false);
        continue;
      }
      // One bad tail rejects the whole reply. The lookup also refuses ids that weren't asked for,
      // which lets the row building below dereference its find unchecked.
      const bool proven = std::all_of(replies->begin(), replies->end(), [&](const auto& r) {
        const auto it = wanted.find(r.first);
        return it != wanted.end() &&
               merkle::verify_body_proof(it->second.second, r.second.votes, r.second.summary);
      });
      if (!proven) {
        drop_peer(peer, true);
        ++failures;
        continue;
      }
      // The reply's tails land together, in one transaction.
      std::vector<TailRow> rows;
      rows.reserve(replies->size());
      for (auto& [id, tail] : *replies) {
        rows.push_back(TailRow{id, wanted.find(id)->second.first,
                               BlockTail{std::move(tail.votes), std::move(tail.summary)}});
      }
      MutexLock lock(store_mutex_);
      SOLVENBY_TRY(store_.save_tails(rows));
      // Erased only after the save, so the next node is asked just for what is still missing.
      for (const TailRow& r : rows) wanted.erase(r.id);
    }
    if (failures > 0 && open_peers().empty()) {
      return fail(
          LightError::invalid("every node sent votes or stake changes that are not in the block"));
    }
  }
  return {};
}

LightResult<msg::BlockSummary> LightClient::ask_votes(const Hash256& id,
                                                      const BlockHeader& header) {
  maintain_peers();
  const PeerTable peers = open_peers();
  if (peers.empty()) return fail(no_peer_error());
  const std::size_t first = random_start(peers.size());
  std::optional<LightError> last;
  for (std::size_t k = 0; k < peers.size(); ++k) {
    const auto& peer = peers[(first + k) % peers.size()];
    auto tail = fetch_tail(peer, id, header);
    if (tail) return tail;
    if (!drop_on(peer, tail.error())) return tail;
    last = std::move(tail).error();
  }
  // Always set here: peers isn't empty, and each turn that doesn't return stores its error.
  return fail(std::move(*last));
}

}  // namespace solvenby
