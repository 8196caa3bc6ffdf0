/*
 * Answers block lookups from the light client's active chain and headers; a failed read generally
 * becomes error text. A height is turned into the active block's id and then into its header,
 * while the reverse lookup goes from id to height and back again to confirm the match. Absence is
 * an ordinary answer, given as an empty optional or false.
 */
#include "light/source/light_explorer.h"

#include <utility>

namespace solvenby {

namespace {

// The vote-check outcome of a block whose votes cancel its parent.
constexpr std::uint8_t kOutcomeRejected = 2;

}  // namespace

Result<ports::ChainPosition, std::string> LightExplorer::position() const {
  auto tip = client_.active_tip();
  if (!tip) return fail(LightClient::error_text(std::move(tip).error()));
  auto final_height = client_.final_height();
  // A final height that cannot be read is shown as 0 and does not fail the call; only the tip is
  // essential.
  return ports::ChainPosition{tip->first, final_height ? *final_height : 0};
}

Result<std::optional<ports::BlockFacts>, std::string> LightExplorer::block_at(
    std::uint64_t height) const {
  auto id = client_.active_hash_at(height);
  if (!id) return fail(LightClient::error_text(std::move(id).error()));
  if (!*id) return std::optional<ports::BlockFacts>();
  auto header = client_.header(**id);
  if (!header) return fail(LightClient::error_text(std::move(header).error()));
  if (!*header) return std::optional<ports::BlockFacts>();
  return std::optional<ports::BlockFacts>(
      ports::BlockFacts{**id, (*header)->header.algo, std::nullopt});
}

Result<bool, std::string> LightExplorer::rejected(std::uint64_t height, const Hash256&) const {
  // The outcome is kept under the child, so a question about height 100 reads the check of block
  // 101. The tip has no child yet and is therefore not rejected.
  auto child = client_.active_hash_at(height + 1);
  if (!child) return fail(LightClient::error_text(std::move(child).error()));
  if (!*child) return false;
  auto outcome = client_.vote_check(**child);
  if (!outcome) return fail(LightClient::error_text(std::move(outcome).error()));
  return *outcome && **outcome == kOutcomeRejected;
}

Result<std::optional<std::uint64_t>, std::string> LightExplorer::active_height_of(
    const Hash256& id) const {
  auto found = client_.header_for_view(id);
  if (!found) return fail(LightClient::error_text(std::move(found).error()));
  if (!found->first) return std::optional<std::uint64_t>();
  const std::uint64_t height = found->second;
  // A failing read here counts as not on the active chain.
  auto at = client_.active_hash_at(height);
  // A stored header may sit on a side branch, so its height counts only if the active chain holds
  // this same id there.
  if (!at || !*at || **at != id) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(height);
}

}  // namespace solvenby
