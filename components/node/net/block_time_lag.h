// The block-time lag check of the full node: are recent blocks all stamped
// well behind real time?
//
// Thread-safety: block_time_lag is pure (the node calls it under its clock
// lock); BlockTimeSamples has none of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace solvenby {

// One accepted block: the local Unix time it arrived and its header time.
struct BlockTimeSample {
  std::uint64_t local_time = 0;
  std::uint64_t block_time = 0;
  bool operator==(const BlockTimeSample&) const = default;
};

// The newest six samples, oldest first.
class BlockTimeSamples {
 public:
  static constexpr std::size_t kKept = 6;
  void add(std::uint64_t local_time, std::uint64_t block_time);
  std::span<const BlockTimeSample> samples() const { return samples_; }

 private:
  std::vector<BlockTimeSample> samples_;
};

struct BlockTimeLag {
  bool trailing = false;
  std::optional<std::uint64_t> smallest_lag;  // seconds; none with fewer than 6 samples
  bool operator==(const BlockTimeLag&) const = default;
};

namespace clock {
inline constexpr std::size_t kLagSamples = 6;
inline constexpr std::uint64_t kLagSampleMaxAge = 7200;
inline constexpr std::uint64_t kLagShrinkAllowance = 60;
inline constexpr std::uint64_t kLagMin = 1801;

// A sample's lag: local time - block time, 0 when the block time is later.
std::uint64_t sample_lag(const BlockTimeSample& s);

// Trailing when there are at least 6 samples, all taken at most 7200 s
// before `now`, the newest lag + 60 is at least the oldest lag, and the
// smallest lag is at least 1801 s; the smallest lag is given whenever there
// are 6 samples.
BlockTimeLag block_time_lag(std::span<const BlockTimeSample> samples, std::uint64_t now);
}  // namespace clock

}  // namespace solvenby
