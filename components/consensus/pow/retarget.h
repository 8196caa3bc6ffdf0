// Difficulty retarget, lane cap and weighted work of the four proof-of-work
// lanes.
//
// MultiState is the lane state a chain carries from block to block: each
// lane's recent headers (at most 101), the lanes of the last 100 blocks, the
// merged RandomX seeds and the next height. The caller owns it and replaces
// it with advance()'s answer after each block, in chain order; it has no
// encoding (callers rebuild it from stored headers and store its seeds).
//
// retarget_lane gives the bits the next block of a lane must carry (a
// linearly weighted moving average over the lane's last 60 solve times);
// lane_cap_exceeded keeps one lane from holding more than 40 of the last
// 100 blocks once three lanes are active; weighted_work puts blocks of
// different lanes on one scale for fork choice; counted_work is what a
// block adds to its chain's total.
//
// Everything is bounded by the window sizes; every function is pure and safe
// from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/primitives/block_header.h"

namespace solvenby {

namespace multi {
inline constexpr std::size_t kRetargetWindow = 60;       // solve times
inline constexpr std::uint64_t kSolveTimeCapFactor = 6;  // of the lane spacing
inline constexpr std::size_t kLaneHistory = 101;
inline constexpr std::size_t kRecentLanes = 100;
inline constexpr std::size_t kCapLimit = 40;
inline constexpr std::size_t kCapTrigger = 10;
inline constexpr std::size_t kCapTriggerLanes = 3;
inline constexpr std::size_t kWorkWindow = 101;
inline constexpr std::uint64_t kIdleGrace = 25;
inline constexpr std::uint64_t kIdleDecay = 75;
}  // namespace multi

struct LaneState {
  std::optional<std::uint64_t> last_height;  // height of the lane's newest block
  std::vector<LaneEntry> history;            // oldest first, at most 101
  bool operator==(const LaneState&) const = default;
};

struct MultiState {
  std::array<LaneState, kPowAlgoCount> lanes;
  std::vector<std::uint8_t> recent_lanes;  // lane byte of each of the last 100 blocks, oldest first
  SeedState seeds;
  std::uint64_t next_height = 0;

  // The state after `header` at `height`, whose native RandomX seed is
  // `native_seed`. A lane-2 header naming another seed applies it to the
  // seed state first. Errors: SeedNotAllowed from SeedState::apply;
  // BadAlgo for a lane above 3.
  Result<MultiState, BlockError> advance(const BlockHeader& header, std::uint64_t height,
                                         const Hash256& native_seed) const;

  bool operator==(const MultiState&) const = default;
};

namespace pow {

// The bits the next block of `lane` must carry: the lane's limit bits with
// fixed difficulty, else lwma_next_bits over its history. Error: BadAlgo.
Result<std::uint32_t, BlockError> retarget_lane(std::uint8_t lane,
                                                const std::array<LaneState, kPowAlgoCount>& lanes,
                                                const NetworkParams& params);

// The average target of the last `window` solve times weighted linearly
// toward the newest, scaled by how their weighted solve time compares with
// `spacing`; never easier than the limit. Fewer than two entries, or a zero
// window or spacing, give the limit bits unchanged. Times are forced to rise
// by at least a second per entry and each solve time is capped at six
// spacings; entries with invalid bits add target 0.
std::uint32_t lwma_next_bits(std::span<const LaneEntry> history, std::size_t window,
                             std::uint64_t spacing, std::uint32_t limit_bits);

}  // namespace pow

namespace multi {

// True when a block on `lane` would exceed the cap: the last 100 blocks hold
// at least 10 of each of three lanes, and `lane` already holds 40 of the
// last 99.
bool lane_cap_exceeded(std::uint8_t lane, const MultiState& state);

// The work a block of `lane` with `bits` adds, on the scale of the
// geometric mean of the four lanes' median works (each decaying once the
// lane has been idle for 25 blocks). `state` is the state before the block.
// Error: BadAlgo.
Result<U256, BlockError> weighted_work(std::uint8_t lane, std::uint32_t bits,
                                       const MultiState& state, const NetworkParams& params);

// isqrt(isqrt(a * b) * isqrt(c * d)), products in 512 bits.
U256 geometric_mean4(const U256& a, const U256& b, const U256& c, const U256& d);

// floor(sqrt(n)).
U256 isqrt512(const U512& n);

}  // namespace multi

namespace stake {

// The work `header` adds to its chain: zero when it comes late after its
// parent (late_block_delay, or vote_wait_max once voting runs at the
// parent's height `parent_height`), else its weighted work. `state` is the
// state before the block. Error: BadAlgo.
Result<U256, BlockError> counted_work(const BlockHeader& header, const BlockHeader& parent,
                                      std::uint64_t parent_height, const MultiState& state,
                                      const NetworkParams& params);

}  // namespace stake
}  // namespace solvenby
