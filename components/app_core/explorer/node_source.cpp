/*
 * Answers the explorer's reads from a full node's chain view, and counts the votes a stored block
 * carries. The votes about a block sit in the next active block, so both the tally read and the
 * history targets look at height + 1. Heights are compared with the tip before an id is asked for
 * by height.
 */
#include "app_core/explorer/node_source.h"

#include "app_core/text/error_text.h"

namespace solvenby::explorer {

namespace {

std::uint32_t cap_u32(std::size_t v) {
  return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

}  // namespace

Result<ChainPosition, std::string> NodeSource::position() const {
  auto final_height = chain_.final_height();
  return ChainPosition{chain_.tip_height(), final_height ? *final_height : 0};
}

Result<std::optional<BlockFacts>, std::string> NodeSource::block_at(std::uint64_t height) const {
  if (height > chain_.tip_height()) return std::optional<BlockFacts>();
  const Hash256& id = chain_.active_id_at(height);
  const IndexEntry* entry = chain_.index_entry(id);
  if (entry == nullptr) return std::optional<BlockFacts>();
  return std::optional<BlockFacts>(BlockFacts{id, entry->header.algo, entry->has_proof});
}

Result<std::optional<app::VoteTally>, std::string> NodeSource::tally_after(
    std::uint64_t height) const {
  // The tip has no next block, hence >= and not >. The test also keeps height + 1 from wrapping at
  // 2^64 - 1.
  if (height >= chain_.tip_height()) return std::optional<app::VoteTally>();
  return vote_tally(chain_, chain_.active_id_at(height + 1));
}

Result<bool, std::string> NodeSource::rejected(std::uint64_t, const Hash256& id) const {
  auto r = chain_.votes_on_block(id);
  if (!r) return fail(app::chain_error_text(r.error()));
  return *r;
}

Result<std::optional<std::uint64_t>, std::string> NodeSource::active_height_of(
    const Hash256& id) const {
  const IndexEntry* entry = chain_.index_entry(id);
  // An index entry alone does not prove that the block is active, so the id at its height must
  // match too. The tip test comes first, so that active_id_at is asked only for heights the chain
  // has.
  if (entry == nullptr || entry->height > chain_.tip_height() ||
      chain_.active_id_at(entry->height) != id) {
    return std::optional<std::uint64_t>();
  }
  return std::optional<std::uint64_t>(entry->height);
}

Result<std::optional<app::VoteTally>, std::string> vote_tally(const ChainView& chain,
                                                              const Hash256& id) {
  auto block = chain.read_block(id);
  if (!block) return fail(app::chain_error_text(block.error()));
  if (!*block || (*block)->votes.empty()) return std::optional<app::VoteTally>();
  std::size_t approve = 0;
  for (const Vote& v : (*block)->votes) {
    if (v.approve) ++approve;
  }
  // The second number is the votes carried, not the five seats a history row shows: three
  // approvals among four votes give {3, 4}.
  return std::optional<app::VoteTally>(
      app::VoteTally{cap_u32(approve), cap_u32((*block)->votes.size())});
}

std::vector<std::pair<std::uint64_t, Hash256>> history_vote_targets(
    const std::vector<app::HistoryItem>& rows, const ChainView& chain) {
  std::vector<std::pair<std::uint64_t, Hash256>> out;
  for (const app::HistoryItem& row : rows) {
    if (!row.mined || row.staking_reward || !row.height) continue;
    if (*row.height >= chain.tip_height()) continue;
    out.emplace_back(*row.height, chain.active_id_at(*row.height + 1));
  }
  return out;
}

}  // namespace solvenby::explorer
