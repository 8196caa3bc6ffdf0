/*
 * Turns a header's compact bits into a 256-bit target, refuses a target easier than a network
 * limit, and compares hashes with what passes. Both target checks and work_from_bits decode
 * through bits_to_target, so bits that give no target become BadBits in the checks and zero work
 * in work_from_bits. No state is kept between calls.
 */
#include "consensus/pow/pow.h"

#include <algorithm>
#include <vector>

namespace solvenby::pow {

std::optional<U256> bits_to_target(std::uint32_t bits) {
  const std::uint32_t m = bits & 0x007FFFFFu;
  const std::uint32_t e = bits >> 24;
  if (m == 0 || (bits & 0x00800000u) != 0) return std::nullopt;
  U256 t;
  if (e <= 3) {
    // A short exponent drops low mantissa bytes: e = 1 with m = 0x120000 gives 0x12, while e = 0
    // shifts all 23 bits away and leaves the zero that is refused below.
    t = U256(m >> (8 * (3 - e)));
  } else {
    // Refuse before shifting so that no mantissa bit is lost off the top.
    if (e > 34 || (e > 33 && m > 0xFF) || (e > 32 && m > 0xFFFF)) return std::nullopt;
    t = U256(m) << (8 * (e - 3));
  }
  if (t.is_zero()) return std::nullopt;
  return t;
}

std::uint32_t target_to_bits(const U256& target) {
  if (target.is_zero()) return 0;
  std::uint32_t size = static_cast<std::uint32_t>((target.bit_length() + 7) / 8);
  std::uint32_t mantissa;
  if (size <= 3) {
    mantissa = static_cast<std::uint32_t>(target.low_u64() << (8 * (3 - size)));
  } else {
    mantissa = static_cast<std::uint32_t>((target >> (8 * (size - 3))).low_u64());
  }
  // A set bit 23 would read back as the sign flag, so the mantissa gives up its low byte and the
  // size grows by one. Target 0x80 starts as mantissa 0x800000 with size 1 and ends as 0x8000 with
  // size 2; the bits 0x02008000 decode to 0x80 again.
  if ((mantissa & 0x00800000u) != 0) {
    mantissa >>= 8;
    ++size;
  }
  return size << 24 | mantissa;
}

U256 work_of_target(const U256& target) {
  // 2^256 itself does not fit; a zero target is never a valid one anyway.
  if (target.is_zero()) return U256::max();
  U256 plus_one;
  // Only the largest target overflows here, so the division below never meets a zero divisor.
  if (add_overflow(target, U256(1), plus_one)) return U256(1);
  // (2^256 - t - 1) / (t + 1) + 1 = floor(2^256 / (t + 1)) without a 257th bit.
  return *checked_div(~target, plus_one) + U256(1);
}

U256 work_from_bits(std::uint32_t bits) {
  const auto t = bits_to_target(bits);
  if (!t) return U256(0);
  return work_of_target(*t);
}

bool meets_target(const Hash256& hash, bool little_endian, const U256& target) {
  const U256 h = little_endian ? U256::from_le_bytes(hash.bytes) : U256::from_be_bytes(hash.bytes);
  return h <= target;
}

Result<U256, BlockError> lane_target(std::uint32_t bits, std::uint8_t lane,
                                     const NetworkParams& params) {
  // The lane must be tested first, because it indexes lane_limit_bits below.
  if (lane >= kPowAlgoCount) return fail(BlockError::bad_algo(lane));
  const auto target = bits_to_target(bits);
  if (!target) return fail(BlockError::bad_bits());
  const auto limit = bits_to_target(params.lane_limit_bits[lane]);
  if (!limit) return fail(BlockError::bad_bits());
  if (*target > *limit) return fail(BlockError::bad_bits());
  return *target;
}

std::uint64_t median_time_past(std::span<const LaneEntry> recent) {
  if (recent.empty()) return 0;
  const std::size_t take = std::min<std::size_t>(recent.size(), 11);
  std::vector<std::uint64_t> times;
  times.reserve(take);
  for (const LaneEntry& e : recent.subspan(recent.size() - take)) times.push_back(e.time);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

Result<void, BlockError> check_hash_bits(const Hash256& hash, std::uint32_t bits,
                                         const NetworkParams& params) {
  const auto target = bits_to_target(bits);
  if (!target) return fail(BlockError::bad_bits());
  const auto limit = bits_to_target(params.genesis_bits);
  if (!limit) return fail(BlockError::bad_bits());
  if (*target > *limit) return fail(BlockError::bad_bits());
  // InsufficientWork is reported only once the bits have passed, which lets grind_nonce treat any
  // other error as final.
  if (!meets_target(hash, false, *target)) return fail(BlockError::insufficient_work());
  return {};
}

}  // namespace solvenby::pow
