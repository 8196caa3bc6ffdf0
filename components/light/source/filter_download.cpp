// Block filters of the active chain, downloaded from one node and checked
// against the filter-root chain of the stored headers.
#include <fmt/format.h>

#include "consensus/block/block_filter.h"
#include "light/source/light_client.h"

namespace solvenby {
namespace {

// What checking one node's reply came to.
struct FilterCheck {
  // Holds the matched run from the start of the reply, in height order. It reaches the cache only
  // if no fault was found.
  std::vector<std::pair<Hash256, BlockFilter>> accepted;
  std::optional<LightError> node_fault;  // the node is dropped for it
};

}  // namespace

// Returns after the first node whose reply passes, beginning at a random one. Success does not
// promise a cached filter: when the active chain has no block at the start height, nothing is
// accepted and no node is blamed. Callers must look in the cache afterwards.
LightResult<void> LightClient::fetch_filters(std::uint64_t start) {
  maintain_peers();
  const PeerTable peers = open_peers();
  if (peers.empty()) return fail(no_peer_error());
  const std::size_t first = random_start(peers.size());
  std::optional<LightError> last;
  for (std::size_t k = 0; k < peers.size(); ++k) {
    const auto& peer = peers[(first + k) % peers.size()];
    auto reply = peer->get_filters(start, light_client::kFilterBatch);
    if (!reply) {
      // When drop_on answers false the whole download ends with this error and no further node is
      // asked.
      if (!drop_on(peer, reply.error())) return fail(std::move(reply).error());
      last = std::move(reply).error();
      continue;
    }
    if (reply->start_height != start || reply->filters.empty()) {
      last = LightError::network(
          fmt::format("{} has no filters from block {}", peer->address_text(), start));
      drop_peer(peer, false);
      continue;
    }
    FilterCheck check;
    {
      MutexLock lock(store_mutex_);
      for (std::size_t i = 0; i < reply->filters.size(); ++i) {
        FilterEntry& e = reply->filters[i];
        std::uint64_t q = 0;
        if (__builtin_add_overflow(start, i, &q)) break;
        const std::optional<Hash256> active = SOLVENBY_TRY(store_.active_hash_at(q));
        if (!active) break;
        if (e.block_id != *active) {
          // Another block id at the first entry means the node is on a different chain. Later in
          // the reply it only ends the run, and the filters already matched are kept.
          if (!check.accepted.empty()) break;
          check.node_fault = LightError::network(peer->address_text() + " follows another chain");
          break;
        }
        const std::optional<HeaderRecord> rec = SOLVENBY_TRY(store_.header(e.block_id));
        if (!rec) return fail(LightError::corrupt("an active header is missing"));
        Hash256 parent_root{};
        // Block 0 has no parent to look up, so its root is computed over the zero value.
        if (q != 0) {
          const std::optional<HeaderRecord> parent =
              SOLVENBY_TRY(store_.header(rec->header.prev_id));
          if (!parent) return fail(LightError::corrupt("a parent header is missing"));
          parent_root = parent->header.filter_root;
        }
        // The root commits to this filter and the parent's root. Both roots come from stored
        // headers, so each entry is checked independently of the node's other entries.
        if (filter::header(e.filter.id(), parent_root) != rec->header.filter_root) {
          // One bad filter discards the whole reply, including entries that matched before it.
          check.accepted.clear();
          check.node_fault = LightError::invalid(peer->address_text() +
                                                 ", sent a filter that does not match its block");
          break;
        }
        check.accepted.emplace_back(e.block_id, std::move(e.filter));
      }
    }
    if (check.node_fault) {
      drop_peer(peer, check.node_fault->kind == LightError::Kind::Invalid);
      last = std::move(check.node_fault);
      continue;
    }
    MutexLock lock(filters_mutex_);
    // The cache is emptied whole, not trimmed. With a limit of 1000, 800 held and 500 arriving
    // leave just the 500 new ones. Ids already cached are counted twice here, which can only bring
    // the clearing forward.
    if (filters_.size() + check.accepted.size() > light_client::kMaxCachedFilters) filters_.clear();
    for (auto& [id, f] : check.accepted) filters_.insert_or_assign(id, std::move(f));
    return {};
  }
  // An error is always present here: there was at least one peer, and each pass that moves on sets
  // it first.
  return fail(std::move(*last));
}

std::optional<BlockFilter> LightClient::cached_filter(const Hash256& id) const {
  MutexLock lock(filters_mutex_);
  auto it = filters_.find(id);
  if (it == filters_.end()) return std::nullopt;
  return it->second;
}

std::size_t LightClient::cached_filter_count() const {
  MutexLock lock(filters_mutex_);
  return filters_.size();
}

}  // namespace solvenby
