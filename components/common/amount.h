// Amounts of the chain's coin: unsigned 64-bit counts of base units, 8 decimal
// places to the coin. The text forms for input (parse_amount) and output
// (format_amount, display), the binary form, and the checked multiply-divide
// routines that all reward, fee and split arithmetic goes through so that no
// amount computation can wrap or divide by zero. All functions are pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/codec.h"

namespace solvenby {

struct U256;

using Amount = std::uint64_t;

namespace amount {

__extension__ typedef unsigned __int128 U128;

inline constexpr Amount kCoin = 100'000'000;
// 21,000,000 coins: the parser refuses more, validation refuses output totals
// above it.
inline constexpr Amount kMaxSupply = 2'100'000'000'000'000;

// Binary form: u64 little-endian.
void encode(codec::Writer& w, Amount a);
Decoded<Amount> decode(codec::Reader& r);

// A decimal coin amount ("12.5", ".5", "5.", "0.00000001"), surrounded by any
// Unicode White_Space (UTF-8). Only ASCII digits and at most one "." with at
// most 8 fraction digits; no signs, separators or exponents; at most
// kMaxSupply units. Nothing for anything else.
std::optional<Amount> parse_amount(std::string_view text);

// The shortest decimal text: "1.5", "1", "0.00000001", "0". No unit.
std::string format_amount(Amount units);

// Display text: always 8 decimals and the ticker, e.g. "1.50000000 SLVB".
std::string display(Amount units);

// Amounts of other assets: unsigned 128-bit counts of base units with the
// asset's number of decimals (0 to 38).
// The shortest decimal text: "0", "2.5", "0.000000000000000005"; never a
// lone point or a trailing zero after it.
std::string format_units(U128 value, unsigned decimals);
// How parse_units reads: the coins take a plain positive number; the test
// market also takes a leading "+" and zero, so that its own sentences about
// zero come where its checks order them.
enum class UnitsRule : std::uint8_t { coin, market };
// A decimal text surrounded by any Unicode White_Space: ASCII digits and at
// most one "." (".5" and "5." read), at most 20 digits before the point and
// at most `decimals` after it, and a value that fits 128 bits. Nothing for
// anything else, for zero under the coin rule and for a sign under the coin
// rule.
std::optional<U128> parse_units(std::string_view text, unsigned decimals, UnitsRule rule = UnitsRule::coin);

// floor(a * b / c) on a 128-bit intermediate; nothing when c is 0 or the
// quotient exceeds 64 bits.
std::optional<std::uint64_t> mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c);
// floor(a * b / c) on a 256-bit intermediate; nothing when c is 0 or the
// quotient exceeds 128 bits.
std::optional<U128> mul_div_u128(U128 a, U128 b, U128 c);
// ceil(a * b / c) on a 256-bit intermediate; nothing when c is 0 or the
// result exceeds 128 bits.
std::optional<U128> mul_div_ceil_u128(U128 a, U128 b, U128 c);
// a * b, or the largest U128 when the product does not fit.
U128 saturating_mul_u128(U128 a, U128 b);

// The value widened to 256 bits, and a 256-bit value narrowed back when it
// is below 2^128 (nothing otherwise).
U256 to_u256(U128 v);
std::optional<U128> to_u128(const U256& v);

}  // namespace amount
}  // namespace solvenby
