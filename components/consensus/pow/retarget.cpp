/*
 * Steps the per-lane state forward block by block and derives from it a lane's next bits, the lane
 * cap and the work a block counts for. advance fills the bounded histories that the other
 * functions read: lwma_next_bits takes times and bits from one lane, lane_cap_exceeded looks at
 * the recent lane bytes, and weighted_work compares the medians of the four lanes. counted_work
 * applies the lateness rules before it asks weighted_work. Sums saturate and wide products use 512
 * bits, so extreme inputs reach a clamp instead of wrapping.
 */
#include "consensus/pow/retarget.h"

#include <algorithm>
#include <limits>

#include "common/checked_math.h"

namespace solvenby {

namespace {

// The median of the values padded with `pad` up to the work window.
U256 padded_median(std::vector<U256> values, const U256& pad) {
  // At least 51 real values are needed to lift the median above the pad: with 50 values larger
  // than `pad`, the 51 copies of it still fill index 50.
  values.resize(multi::kWorkWindow, pad);
  std::sort(values.begin(), values.end());
  return values[multi::kWorkWindow / 2];
}

}  // namespace

Result<MultiState, BlockError> MultiState::advance(const BlockHeader& header, std::uint64_t height,
                                                   const Hash256& native_seed) const {
  // All changes go to this copy, so an error return leaves the caller's state as it was.
  MultiState next = *this;
  if (header.algo == static_cast<std::uint8_t>(PowAlgo::randomx) &&
      header.extra != native_seed.bytes) {
    next.seeds = SOLVENBY_TRY(seeds.apply(Hash256{header.extra}, height));
  }
  next.next_height = checked::sat_add(height, 1);
  next.recent_lanes.push_back(header.algo);
  if (next.recent_lanes.size() > multi::kRecentLanes)
    next.recent_lanes.erase(next.recent_lanes.begin());
  // Must come before the lane is used as an index into the array.
  if (header.algo >= kPowAlgoCount) return fail(BlockError::bad_algo(header.algo));
  LaneState& lane = next.lanes[header.algo];
  lane.history.push_back(LaneEntry{header.time, header.bits, header.algo});
  if (lane.history.size() > multi::kLaneHistory) lane.history.erase(lane.history.begin());
  lane.last_height = height;
  return next;
}

namespace pow {

Result<std::uint32_t, BlockError> retarget_lane(std::uint8_t lane,
                                                const std::array<LaneState, kPowAlgoCount>& lanes,
                                                const NetworkParams& params) {
  if (lane >= kPowAlgoCount) return fail(BlockError::bad_algo(lane));
  const std::uint32_t limit = params.lane_limit_bits[lane];
  if (params.fixed_difficulty) return limit;
  return lwma_next_bits(lanes[lane].history, multi::kRetargetWindow, params.lane_spacing, limit);
}

std::uint32_t lwma_next_bits(std::span<const LaneEntry> history, std::size_t window,
                             std::uint64_t spacing, std::uint32_t limit_bits) {
  // N solve times need N + 1 entries; the largest window is kept as it is because adding 1 would
  // wrap to 0.
  const std::size_t want = window == std::numeric_limits<std::size_t>::max() ? window : window + 1;
  const std::size_t take = std::min(history.size(), want);
  if (take < 2) return limit_bits;
  const auto entries = history.subspan(history.size() - take);
  const std::uint64_t n = take - 1;
  const std::uint64_t solve_cap = checked::sat_mul(multi::kSolveTimeCapFactor, spacing);

  // The oldest entry gives only its time; its bits do not enter the sum.
  std::uint64_t prev = entries[0].time;
  std::uint64_t weighted = 0;
  U512 target_sum;
  for (std::uint64_t i = 1; i <= n; ++i) {
    // prev is the adjusted time, not the header's own. Times 100, 90, 130 become 100, 101, 130, so
    // the solve times are 1 and 29 and the weighted sum is 1 * 1 + 2 * 29 = 59.
    const std::uint64_t t = std::max(entries[i].time, checked::sat_add(prev, 1));
    const std::uint64_t solve = std::min(t - prev, solve_cap);
    weighted = checked::sat_add(weighted, checked::sat_mul(i, solve));
    if (const auto target = bits_to_target(entries[i].bits))
      target_sum = target_sum + U512(*target);
    prev = t;
  }

  // n * (n + 1) / 2, halving the even factor first so that it stays exact or saturates.
  const std::uint64_t tri = (n % 2 == 0) ? checked::sat_mul(n / 2, checked::sat_add(n, 1))
                                         : checked::sat_mul(n, checked::sat_add(n, 1) / 2);
  // k is what `weighted` would be if each solve took exactly `spacing`. For n = 60, tri is 30 * 61
  // = 1,830.
  const std::uint64_t k = checked::sat_mul(tri, spacing);
  const U512 d = mul_wide(U256(n), k);
  // A zero spacing ends here, so the division below has a nonzero divisor.
  if (d.is_zero()) return limit_bits;

  const auto limit_target = bits_to_target(limit_bits);
  const U256 limit = limit_target ? *limit_target : U256::max();
  // A quotient beyond 256 bits or the limit is clamped to the limit. (Any
  // history a process can hold sums to under 2^320, so the product with a
  // u64 fits 512 bits; were it ever to overflow, the limit is the answer.)
  U256 next = limit;
  // Average target times weighted / k, done as one division to round only once. With n = 2,
  // spacing 60, targets T and both solve times 30, this is 2T * 90 / (2 * 180) = T / 2.
  if (const auto product = checked_mul(target_sum, weighted)) {
    const U512 quotient = *checked_div(*product, d);
    if (const auto fits = quotient.to_u256(); fits && *fits <= limit) next = *fits;
  }
  // Reached, for example, when the summed entries all have invalid bits and the target sum is
  // zero.
  if (next.is_zero()) return 0x01010000u;
  return target_to_bits(next);
}

}  // namespace pow

namespace multi {

bool lane_cap_exceeded(std::uint8_t lane, const MultiState& state) {
  const auto& recent = state.recent_lanes;
  if (recent.empty()) return false;
  std::array<std::size_t, kPowAlgoCount> counts{};
  const std::size_t from100 = recent.size() > kRecentLanes ? recent.size() - kRecentLanes : 0;
  for (std::size_t i = from100; i < recent.size(); ++i) {
    // An out-of-range lane byte is skipped, since it would index past the array.
    if (recent[i] < kPowAlgoCount) ++counts[recent[i]];
  }
  const auto active =
      std::count_if(counts.begin(), counts.end(), [](std::size_t c) { return c >= kCapTrigger; });
  if (static_cast<std::size_t>(active) < kCapTriggerLanes) return false;
  // The new block takes the last place in the window of 100, so only 99 older ones count with it.
  // With 39 held it becomes the 40th and passes; with 40 held it is refused.
  const std::size_t from99 =
      recent.size() > kRecentLanes - 1 ? recent.size() - (kRecentLanes - 1) : 0;
  const std::size_t held = static_cast<std::size_t>(
      std::count(recent.begin() + static_cast<std::ptrdiff_t>(from99), recent.end(), lane));
  return held + 1 > kCapLimit;
}

Result<U256, BlockError> weighted_work(std::uint8_t lane, std::uint32_t bits,
                                       const MultiState& state, const NetworkParams& params) {
  if (lane >= kPowAlgoCount) return fail(BlockError::bad_algo(lane));
  const U256 w = pow::work_from_bits(bits);
  std::array<U256, kPowAlgoCount> value;
  for (std::uint8_t j = 0; j < kPowAlgoCount; ++j) {
    const U256 minw = pow::work_from_bits(params.lane_limit_bits[j]);
    const LaneState& ls = state.lanes[j];
    std::uint64_t idle = 0;
    std::vector<U256> works;
    works.reserve(kWorkWindow + 1);
    // A lane that has had no block yet stands at its minimum work, without decay.
    if (j != lane && !ls.last_height) {
      value[j] = minw;
      continue;
    }
    const std::size_t from = ls.history.size() > kWorkWindow ? ls.history.size() - kWorkWindow : 0;
    for (std::size_t i = from; i < ls.history.size(); ++i)
      works.push_back(pow::work_from_bits(ls.history[i].bits));
    if (j == lane) {
      // The block joins its own lane's median and pushes out the oldest value once 101 are there.
      works.push_back(w);
      if (works.size() > kWorkWindow) works.erase(works.begin());
    } else {
      idle = checked::sat_sub(state.next_height, *ls.last_height);
    }
    const U256 m = padded_median(std::move(works), minw);
    // The median falls linearly after the grace: at idle 50, x is 25 and a third is gone; from
    // idle 100 on x is 75, all of it is gone and minw remains. As x never passes 75, m - decay
    // cannot go below zero.
    const std::uint64_t x = idle <= kIdleGrace ? 0 : std::min(idle - kIdleGrace, kIdleDecay);
    const U256 decay = *checked_div(mul_wide(m, x), U256(kIdleDecay))->to_u256();
    value[j] = std::max(minw, m - decay);
  }
  const U256 g = geometric_mean4(value[0], value[1], value[2], value[3]);
  const U256 divisor = value[lane].is_zero() ? U256(1) : value[lane];
  const U512 q512 = *checked_div(mul_wide(w, g), divisor);
  const U256 q = q512.to_u256().value_or(U256::max());
  // A block at or above its lane's value counts as g, and an easier one in proportion: half the
  // lane's value gives about g / 2.
  return std::min(g, q);
}

U256 geometric_mean4(const U256& a, const U256& b, const U256& c, const U256& d) {
  // Each root of a 512-bit product fits 256 bits again, so the outer product cannot overflow. For
  // 1, 4, 16, 64 the inner roots are 2 and 32, and the result is 8.
  return isqrt512(mul_wide(isqrt512(mul_wide(a, b)), isqrt512(mul_wide(c, d))));
}

U256 isqrt512(const U512& n) {
  if (n.is_zero()) return U256(0);
  const unsigned half = static_cast<unsigned>((n.bit_length() + 1) / 2);
  // 2^ceil(bits / 2) is at least sqrt(n), so Newton's steps fall toward it.
  U512 x = U512(1) << half;
  // Stops at the first step that no longer falls. For n = 10, x starts at 4, goes to 3, and the
  // next y is 3 again, so the answer is 3.
  for (;;) {
    const U512 y = (x + *checked_div(n, x)) >> 1;
    if (y >= x) break;
    x = y;
  }
  return x.to_u256().value_or(U256::max());
}

}  // namespace multi

namespace stake {

Result<U256, BlockError> counted_work(const BlockHeader& header, const BlockHeader& parent,
                                      std::uint64_t parent_height, const MultiState& state,
                                      const NetworkParams& params) {
  // A zero interval is not a valid parameter; treat it as 1 rather than divide by zero.
  const std::uint64_t interval = params.snapshot_interval == 0 ? 1 : params.snapshot_interval;
  // Rounds down to a multiple of the interval: with interval 100, parent height 250 gives 200, so
  // voting_start 201 is not reached yet.
  const std::uint64_t snapshot = parent_height / interval * interval;
  // A header dated before its parent gives a gap of 0 instead of a huge wrapped one.
  const std::uint64_t gap = checked::sat_sub(header.time, parent.time);
  if (parent_height >= params.stake_epoch && snapshot >= params.voting_start &&
      gap >= params.vote_wait_max) {
    return U256(0);
  }
  // The lateness tests run before the lane is checked, so a late header with a bad lane returns
  // zero work, not BadAlgo.
  if (header.time >= checked::sat_add(parent.time, params.late_block_delay)) return U256(0);
  return multi::weighted_work(header.algo, header.bits, state, params);
}

}  // namespace stake
}  // namespace solvenby
