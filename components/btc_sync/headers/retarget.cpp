/*
 * Turns a network byte into Litecoin's parameters and applies them to block headers. Compact bits
 * are decoded to a 256-bit target first, and the work, proof-of-work and retarget functions build
 * on that decoder, each with its own answer for undecodable bits. The retarget scales the target
 * by the window's measured timespan and encodes the result again. Nothing is kept between calls.
 */
#include "btc_sync/headers/retarget.h"

#include <algorithm>

#include "pow_algos/scrypt_hash.h"

namespace solvenby {
namespace ltc_chain {

// Fields not assigned here keep the struct's defaults: scrypt, a 300 s gap and Litecoin's retarget
// window.
LtcPowParams pow_params(LtcNetwork network) {
  LtcPowParams p;
  p.network = static_cast<std::uint8_t>(network);
  if (network == LtcNetwork::Regtest) {
    p.pow_limit = (U256(1) << 255) - U256(1);
    p.min_version = 1;
    p.min_difficulty_allowed = true;
    p.no_retargeting = true;
  } else {
    p.pow_limit = (U256(1) << 236) - U256(1);
    p.min_version = 4;
    p.min_difficulty_allowed = network == LtcNetwork::Test;
  }
  return p;
}

std::optional<LtcNetwork> network_from_byte(std::uint8_t byte) {
  // A cast from a byte would accept 3 to 255 and give a value with no enumerator, so the range is
  // tested first.
  if (byte > 2) return std::nullopt;
  return static_cast<LtcNetwork>(byte);
}

}  // namespace ltc_chain

namespace ltc_rules {

std::optional<U256> decode_compact(std::uint32_t bits) {
  const std::uint32_t e = bits >> 24;
  const std::uint32_t m = bits & 0x007fffff;
  // Must come before the validity test: 0xff800000 has the sign bit and a huge exponent, yet
  // decodes to 0.
  if (m == 0) return U256(0);
  // The exponent limit depends on the mantissa's width: 0xff at exponent 34 is shifted by 248 and
  // just fills 256 bits, while a two-byte mantissa there would overflow.
  if ((bits & 0x00800000) != 0 || e > 34 || (m > 0xff && e > 33) || (m > 0xffff && e > 32))
    return std::nullopt;
  if (e <= 3) return U256(m >> (8 * (3 - e)));
  return U256(m) << (8 * (e - 3));
}

std::uint32_t encode_compact(const U256& target) {
  std::uint32_t size = static_cast<std::uint32_t>((target.bit_length() + 7) / 8);
  std::uint64_t mantissa = 0;
  if (size <= 3)
    mantissa = target.low_u64() << (8 * (3 - size));
  else
    mantissa = (target >> (8 * (size - 3))).low_u64() & 0xffffffff;
  // 0x800000 has size 3 and would read as negative, so it becomes mantissa 0x8000 with size 4,
  // giving 0x04008000.
  if ((mantissa & 0x00800000) != 0) {
    mantissa >>= 8;
    ++size;
  }
  return static_cast<std::uint32_t>(mantissa) | size << 24;
}

U256 work_from_bits(std::uint32_t bits) {
  const auto target = decode_compact(bits);
  // A decoded target has at most three significant bytes, so T + 1 below cannot wrap to zero and
  // the division always has a result.
  if (!target || target->is_zero()) return U256(0);
  // (~T) / (T + 1) + 1 equals 2^256 / (T + 1) without a 257-bit numerator.
  return *checked_div(~*target, *target + U256(1)) + U256(1);
}

bool check_proof_of_work_hashed(const LtcPowParams& params, const BtcBlockHeader& header,
                                const Hash256& scrypt_hash) {
  const auto target = decode_compact(header.bits);
  if (!target || target->is_zero() || *target > params.pow_limit) return false;
  return U256::from_le_bytes(scrypt_hash.bytes) <= *target;
}

bool check_proof_of_work(const LtcPowParams& params, const BtcBlockHeader& header) {
  const auto target = decode_compact(header.bits);
  // Tested before hashing, so a header with unusable bits costs no scrypt run.
  if (!target || target->is_zero() || *target > params.pow_limit) return false;
  if (params.pow_hash == PowHash::Sha256d)
    return check_proof_of_work_hashed(params, header, header.hash());
  const auto bytes = header.serialize();
  return check_proof_of_work_hashed(params, header, pow_algos::scrypt_hash(bytes));
}

std::uint32_t next_bits(const LtcPowParams& params, std::uint32_t bits, std::uint32_t first_time,
                        std::uint32_t last_time) {
  if (params.no_retargeting) return bits;
  const std::int64_t timespan = params.bitcoin_retarget ? kBitcoinTimespan : kTargetTimespan;
  // Signed 64-bit subtraction lets a window that ends before it starts go negative: 1,000,000 to
  // 900,000 gives -100,000, which is raised to 75,600 on Litecoin's timespan.
  const std::int64_t span = std::clamp(std::int64_t{last_time} - std::int64_t{first_time},
                                       timespan / 4, timespan * 4);
  const auto decoded = decode_compact(bits);
  if (!decoded || decoded->is_zero()) return encode_compact(params.pow_limit);
  U256 t = *decoded;
  if (params.bitcoin_retarget) {
    // Bitcoin keeps the product to 256 bits as it is: with its limits a
    // target times four weeks never leaves them.
    const U512 wide = mul_wide(t, static_cast<std::uint64_t>(span));
    U256 kept;
    for (int i = 0; i < U256::kWords; ++i) kept.w[i] = wide.w[i];
    t = *checked_div(kept, U256(static_cast<std::uint64_t>(timespan)));
    if (t > params.pow_limit) t = params.pow_limit;
    return encode_compact(t);
  }
  // Litecoin's guard: a target near the limit is halved first so that the
  // product below cannot leave 256 bits.
  const bool shifted = t.bit_length() > params.pow_limit.bit_length() - 1;
  // A 236-bit target drops to 235 bits, and the longest span, 1,209,600, is below 2^21, so the
  // product stays below 2^256. The lowest bit lost here does not come back with the left shift.
  if (shifted) t = t >> 1;
  const U512 product = mul_wide(t, static_cast<std::uint64_t>(span));
  U256 low;
  for (int i = 0; i < U256::kWords; ++i) low.w[i] = product.w[i];  // kept to 256 bits
  t = *checked_div(low, U256(static_cast<std::uint64_t>(timespan)));
  if (shifted) t = t << 1;
  if (t > params.pow_limit) t = params.pow_limit;
  return encode_compact(t);
}

}  // namespace ltc_rules
}  // namespace solvenby
