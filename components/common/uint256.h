// U256 and U512: fixed-width unsigned integers for proof-of-work targets and
// chain work. Values are plain data (little-endian 64-bit words, word 0 least
// significant), copyable and thread-compatible.
//
// + and - wrap modulo 2^N like the built-in unsigned types; the checked_*
// functions report wrap-around as nothing instead. Multiplication never
// truncates silently: mul_wide gives the full product, checked_mul refuses a
// product that does not fit. Division by zero gives nothing, never a trap.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace solvenby {

struct U512;

struct U256 {
  static constexpr int kWords = 4;
  std::array<std::uint64_t, kWords> w{};  // w[0] is the least significant word

  constexpr U256() = default;
  constexpr explicit U256(std::uint64_t v) : w{v, 0, 0, 0} {}

  static U256 max();
  // 32 bytes read as a number: _le with byte 0 least significant, _be with
  // byte 0 most significant.
  static U256 from_le_bytes(const std::array<std::uint8_t, 32>& b);
  static U256 from_be_bytes(const std::array<std::uint8_t, 32>& b);
  std::array<std::uint8_t, 32> to_le_bytes() const;
  std::array<std::uint8_t, 32> to_be_bytes() const;

  // 64 lower-case hex digits, most significant first.
  std::string hex() const;
  // 1 to 64 hex digits of either case, most significant first; no prefix, no
  // whitespace. Nothing for anything else.
  static std::optional<U256> from_hex(std::string_view text);

  bool is_zero() const;
  // Number of significant bits: 0 for zero, 256 when the top bit is set.
  int bit_length() const;
  bool fits_u64() const { return w[1] == 0 && w[2] == 0 && w[3] == 0; }
  std::uint64_t low_u64() const { return w[0]; }

  friend bool operator==(const U256&, const U256&) = default;
  friend std::strong_ordering operator<=>(const U256& a, const U256& b);
};

struct U512 {
  static constexpr int kWords = 8;
  std::array<std::uint64_t, kWords> w{};  // w[0] is the least significant word

  constexpr U512() = default;
  constexpr explicit U512(std::uint64_t v) : w{v, 0, 0, 0, 0, 0, 0, 0} {}
  // Widening; never loses anything.
  constexpr explicit U512(const U256& v) : w{v.w[0], v.w[1], v.w[2], v.w[3], 0, 0, 0, 0} {}

  static U512 max();
  static U512 from_le_bytes(const std::array<std::uint8_t, 64>& b);
  static U512 from_be_bytes(const std::array<std::uint8_t, 64>& b);
  std::array<std::uint8_t, 64> to_le_bytes() const;
  std::array<std::uint8_t, 64> to_be_bytes() const;

  // 128 lower-case hex digits, most significant first.
  std::string hex() const;
  // 1 to 128 hex digits of either case; nothing for anything else.
  static std::optional<U512> from_hex(std::string_view text);

  bool is_zero() const;
  int bit_length() const;
  // The value as a U256 when it is below 2^256; nothing otherwise.
  std::optional<U256> to_u256() const;

  friend bool operator==(const U512&, const U512&) = default;
  friend std::strong_ordering operator<=>(const U512& a, const U512& b);
};

// Wrapping arithmetic (modulo 2^256 / 2^512).
U256 operator+(const U256& a, const U256& b);
U256 operator-(const U256& a, const U256& b);
U512 operator+(const U512& a, const U512& b);
U512 operator-(const U512& a, const U512& b);

// Bitwise operations.
U256 operator~(const U256& a);
U256 operator&(const U256& a, const U256& b);
U256 operator|(const U256& a, const U256& b);
U512 operator~(const U512& a);
U512 operator&(const U512& a, const U512& b);
U512 operator|(const U512& a, const U512& b);

// Logical shifts; a shift by the width or more gives zero.
U256 operator<<(const U256& a, unsigned n);
U256 operator>>(const U256& a, unsigned n);
U512 operator<<(const U512& a, unsigned n);
U512 operator>>(const U512& a, unsigned n);

// Sets out to a + b (or a - b) modulo 2^N and returns true when it wrapped.
bool add_overflow(const U256& a, const U256& b, U256& out);
bool sub_overflow(const U256& a, const U256& b, U256& out);
bool add_overflow(const U512& a, const U512& b, U512& out);
bool sub_overflow(const U512& a, const U512& b, U512& out);

// Nothing on wrap-around.
std::optional<U256> checked_add(const U256& a, const U256& b);
std::optional<U256> checked_sub(const U256& a, const U256& b);
std::optional<U512> checked_add(const U512& a, const U512& b);
std::optional<U512> checked_sub(const U512& a, const U512& b);

// Full products.
U512 mul_wide(const U256& a, const U256& b);
U512 mul_wide(const U256& a, std::uint64_t b);
// Products that must fit their type; nothing when they do not.
std::optional<U256> checked_mul(const U256& a, const U256& b);
std::optional<U256> checked_mul(const U256& a, std::uint64_t b);
std::optional<U512> checked_mul(const U512& a, const U512& b);
std::optional<U512> checked_mul(const U512& a, std::uint64_t b);
// The same, stopping at U512::max() instead (chain work compared by share).
U512 saturating_add(const U512& a, const U512& b);
U512 saturating_mul(const U512& a, std::uint64_t b);

// Quotient and remainder, rounded down; nothing when the divisor is zero.
struct U256DivMod {
  U256 quot;
  U256 rem;
};
struct U512DivMod {
  U512 quot;
  U512 rem;
};
struct U512ByU256DivMod {
  U512 quot;
  U256 rem;
};
std::optional<U256DivMod> divmod(const U256& a, const U256& b);
std::optional<U512DivMod> divmod(const U512& a, const U512& b);
std::optional<U512ByU256DivMod> divmod(const U512& a, const U256& b);

// Quotient or remainder alone; nothing when the divisor is zero.
std::optional<U256> checked_div(const U256& a, const U256& b);
std::optional<U256> checked_rem(const U256& a, const U256& b);
std::optional<U512> checked_div(const U512& a, const U512& b);
std::optional<U512> checked_rem(const U512& a, const U512& b);
std::optional<U512> checked_div(const U512& a, const U256& b);
std::optional<U256> checked_rem(const U512& a, const U256& b);

}  // namespace solvenby
