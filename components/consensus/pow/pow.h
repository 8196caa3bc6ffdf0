// Proof-of-work targets and work: compact bits and the 256-bit targets they
// encode, the expected work of a target, the per-lane target check against
// the lane's limit, the hash-to-target comparison in either byte order, and
// the median time of recent headers.
//
// Compact bits: bits 24..31 are the exponent e (the target's byte length),
// bit 23 a sign flag that makes the bits invalid, bits 0..22 the mantissa m;
// the target is m * 256^(e - 3). Bits with a zero mantissa, the sign flag, a
// zero target or a target that would not fit in 256 bits give no target.
//
// All arithmetic is unsigned 256/512-bit integer arithmetic; no floating
// point. Every function is pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"

namespace solvenby {

// The values of one block's header that the lane history keeps: its time,
// its bits and its lane byte.
struct LaneEntry {
  std::uint64_t time = 0;
  std::uint32_t bits = 0;
  std::uint8_t lane = 0;
  bool operator==(const LaneEntry&) const = default;
};

namespace pow {

// The target of `bits`; nothing when the bits are invalid, overflow 256 bits
// or give zero.
std::optional<U256> bits_to_target(std::uint32_t bits);

// The compact encoding of a target t > 0 (the low bytes beyond the mantissa
// are dropped; the result never carries the sign flag). Zero gives 0, which
// decodes to no target.
std::uint32_t target_to_bits(const U256& target);

// floor(2^256 / (target + 1)): the expected number of hashes to meet the
// target; 1 for the largest target, 2^256 - 1 for zero (which no bits give).
U256 work_of_target(const U256& target);

// The work of the target of `bits`; 0 when the bits give no target.
U256 work_from_bits(std::uint32_t bits);

// True when `hash` read as a number is at most `target`; read little-endian
// (byte 0 least significant) when `little_endian` is set, else big-endian.
bool meets_target(const Hash256& hash, bool little_endian, const U256& target);

// The target of a header's bits on lane `lane`, refused when it is easier
// than the lane's limit. Errors: BadAlgo(lane) for a lane above 3; BadBits
// when the bits or the lane's limit bits give no target, or the target is
// above the limit's.
Result<U256, BlockError> lane_target(std::uint32_t bits, std::uint8_t lane,
                                     const NetworkParams& params);

// The median time of the last eleven entries (all of them when fewer),
// oldest first: after sorting, the element at index count / 2 (the upper
// middle for an even count). 0 when there are none.
std::uint64_t median_time_past(std::span<const LaneEntry> recent);

// The development-network check of a hash: the bits must give a target no
// easier than `genesis_bits`'s (else BadBits), and the hash read big-endian
// must be at most the target (else InsufficientWork).
Result<void, BlockError> check_hash_bits(const Hash256& hash, std::uint32_t bits,
                                         const NetworkParams& params);

}  // namespace pow
}  // namespace solvenby
