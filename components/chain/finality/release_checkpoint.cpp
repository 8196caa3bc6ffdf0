/*
 * Picks a block of the active chain that can serve as a checkpoint and gathers its data, or
 * explains why none fits. The final height and the stake-root record come through the caller's
 * CheckpointSources, while the block id, chain work and issued amount are read through the
 * ChainFinality object. A refusal travels as a CheckpointError with its numbers, and message()
 * turns it into text only when asked.
 */
#include "chain/finality/release_checkpoint.h"

#include <algorithm>

#include "chain/state/tip_move.h"

namespace solvenby {

std::string CheckpointError::message() const {
  using std::to_string;
  switch (kind) {
    case Kind::NotAtPeriodStart:
      return "height " + to_string(height) + " isn't at a voter period's start (a multiple of " +
             to_string(other) + " above 0)";
    case Kind::BeyondTip:
      return "height " + to_string(height) + " is beyond the chain tip (" + to_string(other) + ")";
    case Kind::TooShallow:
      return "height " + to_string(height) + " isn't final and is only " + to_string(other) +
             " blocks below the tip; a checkpoint needs finality or at least " +
             to_string(release_checkpoint::kMinDepth);
    case Kind::NoneQualifies:
      return "no voter period's start is final or at least " +
             to_string(release_checkpoint::kMinDepth) + " blocks below the tip (" +
             to_string(height) + ") yet";
    case Kind::Text:
      return text;
  }
  return text;
}

// Reads the undo record with an empty scratch, so a block whose undo is still pending elsewhere is
// not seen here.
Result<std::uint64_t, ChainError> ChainFinality::issued_in_block(const Hash256& id) const {
  auto undo = rec().read_undo(id, FinalityScratch{});
  if (!undo) return fail(std::move(undo.error()));
  return undo->issued;
}

namespace release_checkpoint {

Result<ReleaseCheckpoint, CheckpointError> describe(const ChainFinality& fin,
                                                    const CheckpointSources& sources,
                                                    std::optional<std::uint64_t> height) {
  const ChainRecord& chain = fin.record();
  auto final_height = sources.final_height();
  if (!final_height) return fail(CheckpointError::from_text(final_height.error().message()));
  const std::uint64_t f = *final_height;
  const std::uint64_t tip = chain.tip_height();
  const std::uint64_t configured = chain.params().snapshot_interval;
  // A configured 0 would divide by zero below, so each height counts as a period start.
  const std::uint64_t interval = configured == 0 ? 1 : configured;
  const std::uint64_t final_limit = std::min(tip, f);

  std::uint64_t h = 0;
  bool is_final = false;
  if (height) {
    h = *height;
    if (h == 0 || h % interval != 0) {
      return fail(CheckpointError::not_at_period_start(h, interval));
    }
    if (h > tip) return fail(CheckpointError::beyond_tip(h, tip));
    is_final = h <= f;
    // The tip check above must come first, or tip - h could wrap round and pass as a great depth.
    if (!is_final && tip - h < kMinDepth) {
      return fail(CheckpointError::too_shallow(h, tip - h));
    }
  } else {
    // Integer division rounds down to a period start: with interval 100, tip 950 and final height
    // 730 this gives 700.
    h = final_limit / interval * interval;
    is_final = h > 0;
    if (h == 0) {
      // With nothing final, interval 100 and tip 250, deep is 150 and h becomes 100. A tip under
      // kMinDepth gives 0 instead of underflowing.
      const std::uint64_t deep = tip < kMinDepth ? 0 : tip - kMinDepth;
      h = deep / interval * interval;
    }
    if (h == 0) return fail(CheckpointError::none_qualifies(tip));
  }

  const Hash256 id = chain.active_id_at(h);
  const auto entry = chain.block_index().find(id);
  if (entry == chain.block_index().end()) {
    return fail(CheckpointError::from_text("active chain has a gap"));
  }
  // Here h is a non-zero multiple of interval, so this can't go below 0: 700 asks for the record
  // at 600. With a configured 0 it asks for h itself.
  auto root = sources.stake_root_record(h - configured);
  if (!root) return fail(CheckpointError::from_text(root.error().message()));
  if (!*root) return fail(CheckpointError::from_text("active chain has a gap"));
  auto issued = fin.issued_in_block(id);
  if (!issued) return fail(CheckpointError::from_text(issued.error().message()));

  ReleaseCheckpoint out;
  out.network = std::string(network_name(chain.params().network));
  out.height = h;
  out.final = is_final;
  out.id = id;
  out.chain_work = entry->second.chain_work;
  out.stake_root = **root;
  out.issued = *issued;
  out.tip_height = tip;
  out.final_limit = final_limit;
  return out;
}

}  // namespace release_checkpoint
}  // namespace solvenby
