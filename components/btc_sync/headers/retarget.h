// Litecoin's difficulty rules: compact targets, the work of a header, the
// scrypt proof-of-work check and the retarget every 2,016 blocks (Litecoin's
// window, with its guard against 256-bit overflow); the parameters switch
// the check to SHA-256d and the retarget to Bitcoin's two-week window. Pure functions; none
// fails: invalid bits give nothing, false, zero work or the limit.
#pragma once

#include <cstdint>
#include <optional>

#include "btc_sync/headers/block_header.h"
#include "btc_sync/headers/pow_params.h"
#include "common/uint256.h"

namespace solvenby::ltc_rules {

inline constexpr std::uint32_t kRetargetInterval = 2016;
inline constexpr std::int64_t kTargetTimespan = 302'400;
inline constexpr std::int64_t kMinTimespan = kTargetTimespan / 4;
inline constexpr std::int64_t kMaxTimespan = kTargetTimespan * 4;
inline constexpr std::int64_t kBitcoinTimespan = 1'209'600;

// The target of compact bits; nothing when they are invalid (a set sign bit
// or an exponent too large for 256 bits, with a non-zero mantissa). A zero
// mantissa always decodes to 0.
std::optional<U256> decode_compact(std::uint32_t bits);
// The standard compact form; the sign bit is never set.
std::uint32_t encode_compact(const U256& target);
// 2^256 / (target + 1); 0 for invalid bits or a zero target.
U256 work_from_bits(std::uint32_t bits);
// The proof-of-work hash of the header (scrypt, or SHA-256d by the
// parameters), read little-endian, is at most the header's target, which must be valid, non-zero and within pow_limit.
bool check_proof_of_work(const LtcPowParams& params, const BtcBlockHeader& header);
// The same check for a header whose scrypt hash is already known (computed
// in a batch by the caller).
bool check_proof_of_work_hashed(const LtcPowParams& params, const BtcBlockHeader& header,
                                const Hash256& scrypt_hash);
// The bits of the block after a window whose last block has bits `bits` and
// whose timespan runs from `first_time` to `last_time`.
std::uint32_t next_bits(const LtcPowParams& params, std::uint32_t bits, std::uint32_t first_time,
                        std::uint32_t last_time);

}  // namespace solvenby::ltc_rules
