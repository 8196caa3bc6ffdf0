/*
 * Serves explorer queries from a chain view that is valid only under the node's chain lock.
 * NodeExplorer takes the lock through read_chain and either passes a short-lived source to the
 * caller's function or computes the answer itself. Both routes to a vote count end in
 * stored_vote_count, which counts the votes inside a stored block.
 */
#include "node/api/node_explorer.h"

#include <climits>
#include <utility>

namespace solvenby {

namespace {

// Clamps instead of wrapping: 4,294,967,296 becomes 4,294,967,295, where a bare cast would give 0.
std::uint32_t cap_u32(std::size_t v) {
  return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

}  // namespace

Result<ports::ChainPosition, std::string> ChainViewExplorerSource::position() const {
  // Having no final height yet is reported as 0, the same value as a final block at height 0.
  auto final_height = chain_.final_height();
  return ports::ChainPosition{chain_.tip_height(), final_height ? *final_height : 0};
}

Result<std::optional<ports::BlockFacts>, std::string> ChainViewExplorerSource::block_at(
    std::uint64_t height) const {
  // The range is checked before active_id_at is asked; the tip's own height is still answered.
  if (height > chain_.tip_height()) return std::optional<ports::BlockFacts>();
  const Hash256& id = chain_.active_id_at(height);
  const IndexEntry* entry = chain_.index_entry(id);
  if (entry == nullptr) return std::optional<ports::BlockFacts>();
  return std::optional<ports::BlockFacts>(
      ports::BlockFacts{id, entry->header.algo, entry->has_proof});
}

Result<std::optional<ports::VoteCount>, std::string> ChainViewExplorerSource::tally_after(
    std::uint64_t height) const {
  // The tally is read from the votes carried by the following block. With the tip at 10, height 9
  // reads block 10, and height 10 has no successor yet.
  if (height >= chain_.tip_height()) return std::optional<ports::VoteCount>();
  return stored_vote_count(chain_, chain_.active_id_at(height + 1));
}

// The height is ignored; the verdict depends on the id alone.
Result<bool, std::string> ChainViewExplorerSource::rejected(std::uint64_t,
                                                           const Hash256& id) const {
  auto r = chain_.votes_on_block(id);
  if (!r) return fail(r.error().message());
  return *r;
}

Result<std::optional<std::uint64_t>, std::string> ChainViewExplorerSource::active_height_of(
    const Hash256& id) const {
  const IndexEntry* entry = chain_.index_entry(id);
  // An indexed block may lie off the active chain, even above its tip, so the height is compared
  // before it is used for the lookup. Only an id match at that height proves the block active.
  if (entry == nullptr || entry->height > chain_.tip_height() ||
      chain_.active_id_at(entry->height) != id) {
    return std::optional<std::uint64_t>();
  }
  return std::optional<std::uint64_t>(entry->height);
}

Result<std::optional<ports::VoteCount>, std::string> stored_vote_count(const ChainView& chain,
                                                                       const Hash256& id) {
  auto block = chain.read_block(id);
  if (!block) return fail(block.error().message());
  // Tests the optional before looking inside it; no block and no votes give the same empty answer.
  if (!*block || (*block)->votes.empty()) return std::optional<ports::VoteCount>();
  std::size_t approve = 0;
  for (const Vote& v : (*block)->votes) {
    if (v.approve) ++approve;
  }
  return std::optional<ports::VoteCount>(
      ports::VoteCount{cap_u32(approve), cap_u32((*block)->votes.size())});
}

void NodeExplorer::explore(const std::function<void(const ports::ExplorerSource&)>& f) {
  node_->read_chain([&](const ChainView& c) {
    // The source refers to the view, so `f` must not keep it after returning. `f` runs with the
    // chain lock held.
    const ChainViewExplorerSource source(c);
    f(source);
  });
}

std::vector<std::pair<std::uint64_t, Hash256>> NodeExplorer::next_block_ids(
    const std::vector<std::uint64_t>& heights) {
  return node_->read_chain([&](const ChainView& c) {
    std::vector<std::pair<std::uint64_t, Hash256>> out;
    for (const std::uint64_t h : heights) {
      // Heights without a successor are skipped, so the result can be shorter than the input and
      // each id is paired with its height. With the tip at 10, heights 8 and 10 give only 8 with
      // the id at 9.
      if (h >= c.tip_height()) continue;
      out.emplace_back(h, c.active_id_at(h + 1));
    }
    return out;
  });
}

Result<std::optional<ports::VoteCount>, std::string> NodeExplorer::vote_tally(const Hash256& id) {
  return node_->read_chain([&](const ChainView& c) { return stored_vote_count(c, id); });
}

}  // namespace solvenby
