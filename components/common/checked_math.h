// Checked and saturating arithmetic on unsigned 64-bit integers, and the
// saturating forms for unsigned 128-bit ones (Ethereum's amounts).
//
// Checked forms return nothing when the exact result does not fit; the
// saturating forms stop at 0 and at the type's maximum. All are constexpr,
// branch-light and safe on any thread. 128-bit and 256-bit forms live with
// their types (common/uint256.h); amounts keep their own mul-div rules
// (common/amount.h).
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace solvenby::checked {

inline constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

constexpr std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
constexpr std::optional<std::uint64_t> sub(std::uint64_t a, std::uint64_t b) {
  if (b > a) return std::nullopt;
  return a - b;
}
constexpr std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return add(a, b).value_or(kMax);
}
constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  return mul(a, b).value_or(kMax);
}

// a * b / d computed in 128 bits; nothing when d is 0 or the quotient does
// not fit in 64 bits.
constexpr std::optional<std::uint64_t> mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t d) {
  if (d == 0) return std::nullopt;
  const unsigned __int128 q = static_cast<unsigned __int128>(a) * b / d;
  if (q > kMax) return std::nullopt;
  return static_cast<std::uint64_t>(q);
}

// The same, saturating at the maximum; a zero divisor counts as 1, as the
// chain rules read a zero step or length.
constexpr std::uint64_t sat_mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t d) {
  const unsigned __int128 q = static_cast<unsigned __int128>(a) * b / (d == 0 ? 1 : d);
  return q > kMax ? kMax : static_cast<std::uint64_t>(q);
}

// Saturating forms on unsigned 128 bits, stopping at 0 and at 2^128 - 1.
// They are taken only when both operands are 128-bit, so a call on narrower
// integers still reaches the 64-bit forms above; a call that mixes a 128-bit
// operand with a narrower one does not compile (convert it first), as the
// 64-bit forms would cut the 128-bit value short.
__extension__ typedef unsigned __int128 U128;
inline constexpr U128 kMax128 = ~U128{0};

template <class A, class B>
concept BothU128 = std::same_as<A, U128> && std::same_as<B, U128>;
template <class A, class B>
concept OneU128 = std::same_as<A, U128> != std::same_as<B, U128>;

template <class A, class B>
  requires BothU128<A, B>
constexpr U128 sat_add(A a, B b) {
  U128 r;
  return __builtin_add_overflow(a, b, &r) ? kMax128 : r;
}
template <class A, class B>
  requires BothU128<A, B>
constexpr U128 sat_sub(A a, B b) {
  return b > a ? 0 : a - b;
}
template <class A, class B>
  requires BothU128<A, B>
constexpr U128 sat_mul(A a, B b) {
  U128 r;
  return __builtin_mul_overflow(a, b, &r) ? kMax128 : r;
}
template <class A, class B>
  requires OneU128<A, B>
void sat_add(A, B) = delete;
template <class A, class B>
  requires OneU128<A, B>
void sat_sub(A, B) = delete;
template <class A, class B>
  requires OneU128<A, B>
void sat_mul(A, B) = delete;

}  // namespace solvenby::checked
