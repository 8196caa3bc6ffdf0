/*
 * Keeps the newest block arrival samples and judges from them whether blocks are steadily stamped
 * behind local time; too few samples give an empty result.
 */
#include "node/net/block_time_lag.h"

#include <algorithm>

namespace solvenby {

void BlockTimeSamples::add(std::uint64_t local_time, std::uint64_t block_time) {
  samples_.push_back({local_time, block_time});
  if (samples_.size() > kKept) samples_.erase(samples_.begin());
}

namespace clock {

std::uint64_t sample_lag(const BlockTimeSample& s) {
  return s.local_time > s.block_time ? s.local_time - s.block_time : 0;
}

BlockTimeLag block_time_lag(std::span<const BlockTimeSample> samples, std::uint64_t now) {
  if (samples.size() < kLagSamples) return {};
  std::uint64_t smallest = UINT64_MAX;
  bool recent = true;
  for (const BlockTimeSample& s : samples) {
    smallest = std::min(smallest, sample_lag(s));
    const std::uint64_t age = now > s.local_time ? now - s.local_time : 0;
    if (age > kLagSampleMaxAge) recent = false;
  }
  // A lag shrinking by more than a minute means the clock is catching up.
  const bool not_shrinking =
      sample_lag(samples.back()) + kLagShrinkAllowance >= sample_lag(samples.front());
  // With an oldest lag of 2000 s, a newest of 1940 still passes (1940 + 60 = 2000) and 1939 does
  // not. The smallest lag is returned even when trailing is false.
  return {recent && not_shrinking && smallest >= kLagMin, smallest};
}

}  // namespace clock

}  // namespace solvenby
