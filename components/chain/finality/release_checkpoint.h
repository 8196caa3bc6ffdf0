// The release checkpoint a running node can vouch for: a voter period's
// start that is final, or at least 100 blocks below the tip, with the block
// id, chain work, stake-root record and issued amount that a release writes
// into its network parameters as the assumed checkpoint.
//
// describe() only reads the chain state and runs under the node's chain
// lock, held by its caller for the whole call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "chain/finality/chain_finality.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/stake/stake_root.h"

namespace solvenby {

struct ReleaseCheckpoint {
  std::string network;  // "mainnet", "testnet" or "regtest"
  std::uint64_t height = 0;
  bool final = false;          // at or below the chain's final height
  Hash256 id{};                // the active block at `height`
  U512 chain_work;             // printed as the parameters' min_chain_work
  StakeRootRecord stake_root;  // the record for height - checkpoint interval
  std::uint64_t issued = 0;    // from the block's undo record
  std::uint64_t tip_height = 0;
  std::uint64_t final_limit = 0;  // min(tip height, final height)
  bool operator==(const ReleaseCheckpoint&) const = default;
};

struct CheckpointError {
  enum class Kind : std::uint8_t { NotAtPeriodStart, BeyondTip, TooShallow, NoneQualifies, Text };
  Kind kind = Kind::Text;
  std::uint64_t height = 0;  // the asked height; NoneQualifies: the tip height
  std::uint64_t other = 0;   // interval, tip height or depth below the tip
  std::string text;          // Text only

  static CheckpointError not_at_period_start(std::uint64_t h, std::uint64_t interval) {
    return {Kind::NotAtPeriodStart, h, interval, {}};
  }
  static CheckpointError beyond_tip(std::uint64_t h, std::uint64_t tip) {
    return {Kind::BeyondTip, h, tip, {}};
  }
  static CheckpointError too_shallow(std::uint64_t h, std::uint64_t depth) {
    return {Kind::TooShallow, h, depth, {}};
  }
  static CheckpointError none_qualifies(std::uint64_t tip) {
    return {Kind::NoneQualifies, tip, 0, {}};
  }
  static CheckpointError from_text(std::string t) { return {Kind::Text, 0, 0, std::move(t)}; }

  // The console's sentence for each kind.
  std::string message() const;
  bool operator==(const CheckpointError&) const = default;
};

// What describe() needs of the finality and stake-root parts of the chain
// state, handed in by the caller:
// - final_height: the chain's final height (ChainState::final_height); its
//   error's text ends the call.
// - stake_root_record: the stake-root record for a height
//   (ChainState::stake_root_record); none when the chain holds none.
struct CheckpointSources {
  std::function<Result<std::uint64_t, ChainError>()> final_height;
  std::function<Result<std::optional<StakeRootRecord>, ChainError>(std::uint64_t height)>
      stake_root_record;
};

namespace release_checkpoint {

// The least depth below the tip of a checkpoint that is not final.
inline constexpr std::uint64_t kMinDepth = 100;

// The checkpoint at `height`, or without one the highest period start that
// is final, else the highest at least 100 blocks below the tip. Periods are
// the network's checkpoint interval (0 counts as 1). Errors: the four
// refusals, and Text for a failing source, a missing block ("active chain
// has a gap") or a failed read of the undo record.
Result<ReleaseCheckpoint, CheckpointError> describe(const ChainFinality& chain,
                                                    const CheckpointSources& sources,
                                                    std::optional<std::uint64_t> height);

}  // namespace release_checkpoint
}  // namespace solvenby
