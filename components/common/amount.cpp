/*
 * Converts between decimal text and integer counts of base units, using whole-number arithmetic
 * throughout so that no digit is lost to rounding. The 64-bit coin functions fix the scale at
 * kCoin, while the 128-bit ones take the number of decimals from the caller. Both parsers trim,
 * split at the first point, check the digits and only then accumulate, returning nothing on
 * failure. The 128-bit multiply-divide routines widen through to_u256, divide with divmod and
 * narrow the quotient with to_u128.
 */
#include "common/amount.h"

#include <fmt/format.h>

#include "common/uint256.h"
#include "common/uint256_text.h"
#include "common/unicode_props.h"

namespace solvenby::amount {
namespace {

// An empty view passes, which is what lets ".5" and "5." through; the parsers rule out both sides
// being empty beforehand.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Decimal digits (already checked) as a u64; nothing on overflow. Empty is 0.
std::optional<std::uint64_t> read_u64(std::string_view digits) {
  std::uint64_t v = 0;
  for (char c : digits) {
    if (__builtin_mul_overflow(v, 10u, &v)) return std::nullopt;
    if (__builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v)) return std::nullopt;
  }
  return v;
}

}  // namespace

void encode(codec::Writer& w, Amount a) {
  codec::write_u64(w, a);
}

// Applies no supply cap, unlike parse_amount.
Decoded<Amount> decode(codec::Reader& r) {
  return codec::read_u64(r);
}

std::optional<Amount> parse_amount(std::string_view text) {
  // Whatever is left must be ASCII digits and a point, so a malformed byte
  // (never white space) makes the parse fail.
  text = unicode::trim_white_space(text);
  std::string_view int_part = text;
  std::string_view frac_part;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    int_part = text.substr(0, dot);
    frac_part = text.substr(dot + 1);
  }
  // Stops blank text and a lone ".", which would otherwise both read as 0.
  if (int_part.empty() && frac_part.empty()) return std::nullopt;
  // A second "." lands in the fraction part and fails here.
  if (!all_digits(int_part) || !all_digits(frac_part)) return std::nullopt;
  // A ninth fraction digit is refused even when it is zero, never rounded.
  if (frac_part.size() > 8) return std::nullopt;
  auto coins = read_u64(int_part);
  if (!coins) return std::nullopt;
  std::uint64_t units;
  // The cap below cannot replace this check: a wrapped product could land under kMaxSupply.
  if (__builtin_mul_overflow(*coins, kCoin, &units)) return std::nullopt;
  std::uint64_t frac = *read_u64(frac_part);  // at most 8 digits: no overflow
  // Scales the fraction to 8 places: "12.5" gives frac 5, multiplied by ten seven times to
  // 50,000,000, for 1,250,000,000 units in total.
  for (std::size_t i = frac_part.size(); i < 8; ++i) frac *= 10;
  if (__builtin_add_overflow(units, frac, &units)) return std::nullopt;
  if (units > kMaxSupply) return std::nullopt;
  return units;
}

std::string format_amount(Amount units) {
  std::string out = fmt::format("{}", units / kCoin);
  Amount frac = units % kCoin;
  if (frac == 0) return out;
  // The padding keeps the zeros after the point: 5 units give "00000005", not "5".
  std::string digits = fmt::format("{:08}", frac);
  digits.erase(digits.find_last_not_of('0') + 1);
  out += '.';
  out += digits;
  return out;
}

std::string display(Amount units) {
  return fmt::format("{}.{:08} SLVB", units / kCoin, units % kCoin);
}

std::string format_units(U128 value, unsigned decimals) {
  // 10^38 is the largest power of ten that fits 128 bits. A larger count is clamped here, but
  // refused by parse_units.
  if (decimals > 38) decimals = 38;
  U128 unit = 1;
  for (unsigned i = 0; i < decimals; ++i) unit *= 10;
  std::string out = decimal_text(to_u256(value / unit));
  const U128 frac = value % unit;
  if (frac == 0) return out;
  std::string digits = decimal_text(to_u256(frac));
  // The remainder is below 10^decimals, so it has at most `decimals` digits and the subtraction
  // cannot go below zero. With value 2050 and 3 decimals, "50" becomes "050", then "05", giving
  // "2.05".
  digits.insert(0, decimals - digits.size(), '0');
  digits.erase(digits.find_last_not_of('0') + 1);
  out += '.';
  out += digits;
  return out;
}

std::optional<U128> parse_units(std::string_view text, unsigned decimals, UnitsRule rule) {
  if (decimals > 38) return std::nullopt;
  text = unicode::trim_white_space(text);
  // Drops a single sign after trimming; "++5" and "+ 5" still fail the digit check.
  if (rule == UnitsRule::market && !text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string_view int_part = text;
  std::string_view frac_part;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    int_part = text.substr(0, dot);
    frac_part = text.substr(dot + 1);
  }
  if (int_part.empty() && frac_part.empty()) return std::nullopt;
  if (!all_digits(int_part) || !all_digits(frac_part)) return std::nullopt;
  // Counts characters, so leading zeros use up the 20 as well.
  if (frac_part.size() > decimals || int_part.size() > 20) return std::nullopt;
  U128 value = 0;
  // 20 integer digits and 38 decimals can pass 128 bits, so every step is
  // checked.
  auto push = [&value](char digit) {
    return !__builtin_mul_overflow(value, U128{10}, &value) &&
           !__builtin_add_overflow(value, static_cast<U128>(digit - '0'), &value);
  };
  for (char ch : int_part) {
    if (!push(ch)) return std::nullopt;
  }
  for (char ch : frac_part) {
    if (!push(ch)) return std::nullopt;
  }
  // Missing places are pushed as zeros: "2.5" with 3 decimals becomes 25, then 2500.
  for (std::size_t i = frac_part.size(); i < decimals; ++i) {
    if (!push('0')) return std::nullopt;
  }
  if (value == 0 && rule == UnitsRule::coin) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  if (c == 0) return std::nullopt;
  // Two 64-bit factors cannot overflow 128 bits, and multiplying first keeps the precision: 7 * 3
  // / 2 gives 10.
  U128 q = static_cast<U128>(a) * b / c;
  if (q > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(q);
}

U256 to_u256(U128 v) {
  U256 out;
  out.w[0] = static_cast<std::uint64_t>(v);
  out.w[1] = static_cast<std::uint64_t>(v >> 64);
  return out;
}

std::optional<U128> to_u128(const U256& v) {
  if (v.w[2] != 0 || v.w[3] != 0) return std::nullopt;
  return (static_cast<U128>(v.w[1]) << 64) | v.w[0];
}

std::optional<U128> mul_div_u128(U128 a, U128 b, U128 c) {
  // An empty divmod result is the only test for a zero c here.
  auto qr = divmod(*mul_wide(to_u256(a), to_u256(b)).to_u256(), to_u256(c));
  if (!qr) return std::nullopt;
  return to_u128(qr->quot);
}

std::optional<U128> mul_div_ceil_u128(U128 a, U128 b, U128 c) {
  // a, b < 2^128, so the product fits in 256 bits.
  auto qr = divmod(*mul_wide(to_u256(a), to_u256(b)).to_u256(), to_u256(c));
  if (!qr) return std::nullopt;
  auto q = to_u128(qr->quot);
  if (!q) return std::nullopt;
  // An exact division needs no rounding: 6 * 3 / 2 stays 9, while 7 * 3 / 2 leaves remainder 1 and
  // goes from 10 to 11.
  if (qr->rem.is_zero()) return q;
  // Adding 1 to the largest value would wrap to 0.
  if (*q == ~U128{0}) return std::nullopt;
  return *q + 1;
}

U128 saturating_mul_u128(U128 a, U128 b) {
  U128 p;
  // On overflow p holds the wrapped product, so it is returned only when it fits.
  if (__builtin_mul_overflow(a, b, &p)) return ~U128{0};
  return p;
}

}  // namespace solvenby::amount
