/*
 * Does fixed-width unsigned arithmetic on arrays of 64-bit words, written once as templates over
 * the word count and then wrapped for the two public types. The wrappers pass their w arrays
 * straight to the templates, or turn a returned array into a value with from_words. Checked
 * products are formed at full width and narrowed only after the high words prove to be zero.
 * Quotients and remainders go through divmod, which turns away a zero divisor before the long
 * division runs.
 */
#include "common/uint256.h"
#include "common/uint256_text.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace solvenby {
namespace {

// __extension__ keeps pedantic builds from warning about this non-standard type.
__extension__ typedef unsigned __int128 u128;
using Word = std::uint64_t;

// Every routine below works on little-endian word arrays of one fixed length
// N, so U256 and U512 share one implementation.

template <std::size_t N>
using Words = std::array<Word, N>;

template <std::size_t N>
bool is_zero_words(const Words<N>& a) {
  for (Word x : a)
    if (x != 0) return false;
  return true;
}

template <std::size_t N>
int bit_length_words(const Words<N>& a) {
  // The highest non-zero word decides. The zero test also keeps __builtin_clzll from a zero
  // argument, for which its result is undefined. If a[1] is 1 and the words above are zero, the
  // result is 64 + 64 - 63 = 65.
  for (std::size_t i = N; i-- > 0;)
    if (a[i] != 0) return static_cast<int>(i * 64 + 64 - __builtin_clzll(a[i]));
  return 0;
}

template <std::size_t N>
std::strong_ordering compare_words(const Words<N>& a, const Words<N>& b) {
  // The highest word that differs settles the order whatever lies below it, so {0, 1} is greater
  // than {5, 0}.
  for (std::size_t i = N; i-- > 0;)
    if (a[i] != b[i])
      return a[i] < b[i] ? std::strong_ordering::less : std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

// out may be the same array as a or b, because both words at an index are read before out is
// written there.
template <std::size_t N>
bool add_words(const Words<N>& a, const Words<N>& b, Words<N>& out) {
  Word carry = 0;
  for (std::size_t i = 0; i < N; ++i) {
    // The sum is at most 2 * (2^64 - 1) + 1, so the carry is 0 or 1.
    u128 s = static_cast<u128>(a[i]) + b[i] + carry;
    out[i] = static_cast<Word>(s);
    carry = static_cast<Word>(s >> 64);
  }
  return carry != 0;
}

template <std::size_t N>
bool sub_words(const Words<N>& a, const Words<N>& b, Words<N>& out) {
  Word borrow = 0;
  for (std::size_t i = 0; i < N; ++i) {
    Word d = a[i] - b[i];
    Word b1 = a[i] < b[i];
    Word d2 = d - borrow;
    // b1 and b2 cannot both be 1: when a[i] < b[i], the wrapped d is at least 1 and so not below
    // the borrow. For {0, 1} - {1, 0} the low word becomes 2^64 - 1 with a borrow, and the high
    // word 1 - 0 - 1 = 0.
    Word b2 = d < borrow;
    out[i] = d2;
    borrow = b1 | b2;
  }
  return borrow != 0;
}

template <std::size_t N>
Words<N> shl_words(const Words<N>& a, unsigned n) {
  Words<N> out{};
  if (n >= N * 64) return out;
  std::size_t ws = n / 64;
  unsigned bs = n % 64;
  // Moves by ws whole words, then by bs bits. With n = 68, ws is 1 and bs is 4: out[1] is a[0] <<
  // 4, out[2] takes a[1] << 4 with the top four bits of a[0], and out[0] stays zero.
  for (std::size_t i = N; i-- > ws;) {
    Word v = a[i - ws] << bs;
    // bs == 0 must stay out of this line, since shifting a 64-bit word by 64 is undefined.
    if (bs != 0 && i - ws > 0) v |= a[i - ws - 1] >> (64 - bs);
    out[i] = v;
  }
  return out;
}

template <std::size_t N>
Words<N> shr_words(const Words<N>& a, unsigned n) {
  Words<N> out{};
  if (n >= N * 64) return out;
  std::size_t ws = n / 64;
  unsigned bs = n % 64;
  for (std::size_t i = 0; i + ws < N; ++i) {
    Word v = a[i + ws] >> bs;
    // The mirror of shl_words: the low bits of the next higher word fill the top of this one. The
    // top word has no such neighbour, so zeros enter there.
    if (bs != 0 && i + ws + 1 < N) v |= a[i + ws + 1] << (64 - bs);
    out[i] = v;
  }
  return out;
}

// Schoolbook product of a (NA words) and b (NB words) into NA + NB words.
template <std::size_t NA, std::size_t NB>
Words<NA + NB> mul_words(const Words<NA>& a, const Words<NB>& b) {
  Words<NA + NB> out{};
  for (std::size_t i = 0; i < NA; ++i) {
    // Skipping the row is sound because out[i + NB] still holds its initial zero: earlier rows
    // reach index i + NB - 1 at most. That is also why the final carry below is assigned and not
    // added.
    if (a[i] == 0) continue;
    Word carry = 0;
    for (std::size_t j = 0; j < NB; ++j) {
      // Cannot overflow: (2^64 - 1)^2 plus two more words of 2^64 - 1 is exactly 2^128 - 1.
      u128 p = static_cast<u128>(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<Word>(p);
      carry = static_cast<Word>(p >> 64);
    }
    out[i + NB] = carry;
  }
  return out;
}

// Gives the index of the highest non-zero word plus one, or 0 for zero. The pointer carries no
// length, so the caller must name N.
template <std::size_t N>
std::size_t used_words(const Word* a) {
  std::size_t n = N;
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

// Long division of u (NU words) by v (NV words, not zero): Knuth's algorithm D
// on 64-bit digits with 128-bit intermediates.
template <std::size_t NU, std::size_t NV>
void divmod_words(const Words<NU>& u, const Words<NV>& v, Words<NU>& q, Words<NV>& r) {
  // The paths below write only the digits they reach, so both outputs start at zero. For the same
  // reason q and r must not be the arrays u or v, which would be wiped before they are read.
  q = {};
  r = {};
  const std::size_t n = used_words<NV>(v.data());
  const std::size_t ulen = used_words<NU>(u.data());
  if (ulen < n) {  // u < v
    for (std::size_t i = 0; i < ulen; ++i) r[i] = u[i];
    return;
  }
  // A one-word divisor needs its own path, because the general one reads a second divisor digit,
  // vn[n - 2].
  if (n == 1) {
    const Word d = v[0];
    Word rem = 0;
    for (std::size_t i = ulen; i-- > 0;) {
      u128 cur = (static_cast<u128>(rem) << 64) | u[i];
      // rem is below d before each step, so the quotient fits one word. For 2^64 / 3 the first
      // step gives 0 with rem 1, and the second gives 0x5555555555555555 with rem 1.
      q[i] = static_cast<Word>(cur / d);
      rem = static_cast<Word>(cur % d);
    }
    r[0] = rem;
    return;
  }
  const std::size_t m = ulen - n;
  // Normalise so that the divisor's top digit has its high bit set; this
  // keeps each estimated quotient digit at most 2 above the true one.
  const unsigned s = static_cast<unsigned>(__builtin_clzll(v[n - 1]));
  Word vn[NV];
  // One digit longer than u, to catch the bits that the shift by s pushes out of the top.
  Word un[NU + 1];
  for (std::size_t i = n; i-- > 1;) vn[i] = (v[i] << s) | (s ? v[i - 1] >> (64 - s) : 0);
  vn[0] = v[0] << s;
  // This digit is below 2^63 and so below the normalised vn[n - 1], which keeps the first quotient
  // digit within one word.
  un[ulen] = s ? u[ulen - 1] >> (64 - s) : 0;
  for (std::size_t i = ulen; i-- > 1;) un[i] = (u[i] << s) | (s ? u[i - 1] >> (64 - s) : 0);
  un[0] = u[0] << s;

  const u128 base = static_cast<u128>(1) << 64;
  // Each pass divides the window un[j .. j+n] by vn for one quotient digit, highest first, and
  // leaves the partial remainder in the window for the next pass. For 2^128 by 2^64 + 1, s is 63
  // and both vn digits are 2^63. The pass for j = 1 estimates 1 and corrects it to 0; the pass for
  // j = 0 estimates 2^64 and corrects it to 2^64 - 1, with remainder 1.
  for (std::size_t j = m + 1; j-- > 0;) {
    u128 num = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
    u128 qhat = num / vn[n - 1];
    u128 rhat = num % vn[n - 1];
    // The estimate uses only the divisor's top digit; testing it against the second digit leaves
    // it exact or one too high.
    while (qhat >= base || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      // From here on rhat << 64 would lose its top bit, and the test could not ask for another
      // decrement anyway.
      if (rhat >= base) break;
    }
    // un[j .. j+n] -= qhat * vn
    Word mul_carry = 0;
    Word borrow = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Two chains run side by side: mul_carry takes the high half of the product to the next
      // digit, and borrow belongs to the subtraction.
      u128 p = qhat * vn[i] + mul_carry;
      mul_carry = static_cast<Word>(p >> 64);
      Word lo = static_cast<Word>(p);
      Word d = un[i + j] - lo;
      Word b1 = un[i + j] < lo;
      Word d2 = d - borrow;
      Word b2 = d < borrow;
      un[i + j] = d2;
      borrow = b1 | b2;
    }
    Word top = un[j + n];
    Word d = top - mul_carry;
    Word b1 = top < mul_carry;
    Word d2 = d - borrow;
    Word b2 = d < borrow;
    un[j + n] = d2;
    Word qd = static_cast<Word>(qhat);
    if (b1 | b2) {  // estimated one too high: add the divisor back
      --qd;
      Word carry = 0;
      for (std::size_t i = 0; i < n; ++i) {
        u128 sum = static_cast<u128>(un[i + j]) + vn[i] + carry;
        un[i + j] = static_cast<Word>(sum);
        carry = static_cast<Word>(sum >> 64);
      }
      // The window had gone negative, with its top digit wrapped to 2^64 - 1; the carry brings
      // that digit back to 0.
      un[j + n] += carry;
    }
    q[j] = qd;
  }
  // Scaling both operands by 2^s left the quotient unchanged but scaled the remainder, so it is
  // shifted back here.
  for (std::size_t i = 0; i < n; ++i)
    r[i] = (un[i] >> s) | (s ? un[i + 1] << (64 - s) : 0);  // un[n] is 0 here
}

template <std::size_t N>
std::array<std::uint8_t, N * 8> to_le(const Words<N>& a) {
  // Built with shifts, so the result does not depend on the host's byte order. Byte 9 is a[1] >>
  // 8, cut to eight bits.
  std::array<std::uint8_t, N * 8> out{};
  for (std::size_t i = 0; i < N * 8; ++i)
    out[i] = static_cast<std::uint8_t>(a[i / 8] >> (8 * (i % 8)));
  return out;
}

template <std::size_t N>
Words<N> from_le(const std::array<std::uint8_t, N * 8>& b) {
  Words<N> out{};
  // The cast must come before the shift: a byte would otherwise be promoted to int, which is too
  // narrow for shifts up to 56.
  for (std::size_t i = 0; i < N * 8; ++i) out[i / 8] |= static_cast<Word>(b[i]) << (8 * (i % 8));
  return out;
}

// N cannot be deduced from an array length of N * 8, so callers name it.
template <std::size_t N>
std::array<std::uint8_t, N * 8> reversed(std::array<std::uint8_t, N * 8> b) {
  std::reverse(b.begin(), b.end());
  return b;
}

template <std::size_t N>
std::string hex_words(const Words<N>& a) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(N * 16, '0');
  for (std::size_t i = 0; i < N * 16; ++i) {
    // digit i counts from the most significant end
    std::size_t nib = N * 16 - 1 - i;
    // For four words, i = 0 gives nib 63, which is the top four bits of a[3].
    out[i] = kDigits[(a[nib / 16] >> (4 * (nib % 16))) & 0xf];
  }
  return out;
}

template <std::size_t N>
std::optional<Words<N>> parse_hex_words(std::string_view text) {
  // The length limit keeps i / 16 below N in the loop. Leading zeros count towards it, so 65
  // digits are refused for four words even when the first is 0.
  if (text.empty() || text.size() > N * 16) return std::nullopt;
  Words<N> out{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[text.size() - 1 - i];  // i-th least significant digit
    Word d;
    if (c >= '0' && c <= '9')
      d = static_cast<Word>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<Word>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<Word>(c - 'A' + 10);
    else
      return std::nullopt;
    // Each digit has its own four bits, so OR into the zeroed array is enough. Digit 17 goes to
    // out[1], shifted left by 4.
    out[i / 16] |= d << (4 * (i % 16));
  }
  return out;
}

template <class T>
T from_words(const Words<T::kWords>& w) {
  T out;
  out.w = w;
  return out;
}

// Check this before low_words when narrowing, since low_words drops high words without notice.
template <std::size_t NOut, std::size_t NIn>
bool fits_words(const Words<NIn>& a) {
  for (std::size_t i = NOut; i < NIn; ++i)
    if (a[i] != 0) return false;
  return true;
}

// Also widens: when NIn is smaller than NOut, the remaining words stay zero.
template <std::size_t NOut, std::size_t NIn>
Words<NOut> low_words(const Words<NIn>& a) {
  Words<NOut> out{};
  for (std::size_t i = 0; i < NOut && i < NIn; ++i) out[i] = a[i];
  return out;
}

}  // namespace

// ---- U256 ----

U256 U256::max() {
  U256 v;
  v.w.fill(~Word{0});
  return v;
}
U256 U256::from_le_bytes(const std::array<std::uint8_t, 32>& b) {
  return from_words<U256>(from_le<4>(b));
}
U256 U256::from_be_bytes(const std::array<std::uint8_t, 32>& b) {
  return from_words<U256>(from_le<4>(reversed<4>(b)));
}
std::array<std::uint8_t, 32> U256::to_le_bytes() const {
  return to_le<4>(w);
}
std::array<std::uint8_t, 32> U256::to_be_bytes() const {
  return reversed<4>(to_le<4>(w));
}
std::string U256::hex() const {
  return hex_words<4>(w);
}
std::optional<U256> U256::from_hex(std::string_view text) {
  auto v = parse_hex_words<4>(text);
  if (!v) return std::nullopt;
  return from_words<U256>(*v);
}
std::string decimal_text(const U256& value) {
  // Nineteen digits at a time: 10^19 is the largest power of ten in a word.
  constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000u;
  std::vector<std::uint64_t> chunks;
  U256 rest = value;
  // Splits off the low 19 digits until the rest fits one word. The value divided is at least 2^64,
  // which is above 10^19, so the quotient is never zero and the text gets no leading zero.
  while (!rest.fits_u64()) {
    // d is used untested because kChunk is not zero, the one case in which divmod gives nothing.
    const auto d = divmod(rest, U256(kChunk));
    chunks.push_back(d->rem.low_u64());
    rest = d->quot;
  }
  std::string out = std::to_string(rest.low_u64());
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    const std::string part = std::to_string(*it);
    // Groups after the first need their inner zeros back. For 10^20 + 7 the rest is 10 and the one
    // chunk is 7, so 18 zeros go between them.
    out.append(19 - part.size(), '0');
    out += part;
  }
  return out;
}
bool U256::is_zero() const {
  return is_zero_words<4>(w);
}
int U256::bit_length() const {
  return bit_length_words<4>(w);
}
std::strong_ordering operator<=>(const U256& a, const U256& b) {
  return compare_words<4>(a.w, b.w);
}

// ---- U512 ----

U512 U512::max() {
  U512 v;
  v.w.fill(~Word{0});
  return v;
}
U512 U512::from_le_bytes(const std::array<std::uint8_t, 64>& b) {
  return from_words<U512>(from_le<8>(b));
}
U512 U512::from_be_bytes(const std::array<std::uint8_t, 64>& b) {
  return from_words<U512>(from_le<8>(reversed<8>(b)));
}
std::array<std::uint8_t, 64> U512::to_le_bytes() const {
  return to_le<8>(w);
}
std::array<std::uint8_t, 64> U512::to_be_bytes() const {
  return reversed<8>(to_le<8>(w));
}
std::string U512::hex() const {
  return hex_words<8>(w);
}
std::optional<U512> U512::from_hex(std::string_view text) {
  auto v = parse_hex_words<8>(text);
  if (!v) return std::nullopt;
  return from_words<U512>(*v);
}
bool U512::is_zero() const {
  return is_zero_words<8>(w);
}
int U512::bit_length() const {
  return bit_length_words<8>(w);
}
std::optional<U256> U512::to_u256() const {
  if (!fits_words<4, 8>(w)) return std::nullopt;
  return from_words<U256>(low_words<4, 8>(w));
}
std::strong_ordering operator<=>(const U512& a, const U512& b) {
  return compare_words<8>(a.w, b.w);
}

// ---- arithmetic ----

#define SOLVENBY_UINT_OPS(T, N)                             \
  T operator+(const T& a, const T& b) {                     \
    T out;                                                  \
    add_words<N>(a.w, b.w, out.w);                          \
    return out;                                             \
  }                                                         \
  T operator-(const T& a, const T& b) {                     \
    T out;                                                  \
    sub_words<N>(a.w, b.w, out.w);                          \
    return out;                                             \
  }                                                         \
  T operator~(const T& a) {                                 \
    T out;                                                  \
    for (int i = 0; i < N; ++i) out.w[i] = ~a.w[i];         \
    return out;                                             \
  }                                                         \
  T operator&(const T& a, const T& b) {                     \
    T out;                                                  \
    for (int i = 0; i < N; ++i) out.w[i] = a.w[i] & b.w[i]; \
    return out;                                             \
  }                                                         \
  T operator|(const T& a, const T& b) {                     \
    T out;                                                  \
    for (int i = 0; i < N; ++i) out.w[i] = a.w[i] | b.w[i]; \
    return out;                                             \
  }                                                         \
  T operator<<(const T& a, unsigned n) {                    \
    return from_words<T>(shl_words<N>(a.w, n));             \
  }                                                         \
  T operator>>(const T& a, unsigned n) {                    \
    return from_words<T>(shr_words<N>(a.w, n));             \
  }                                                         \
  bool add_overflow(const T& a, const T& b, T& out) {       \
    return add_words<N>(a.w, b.w, out.w);                   \
  }                                                         \
  bool sub_overflow(const T& a, const T& b, T& out) {       \
    return sub_words<N>(a.w, b.w, out.w);                   \
  }                                                         \
  std::optional<T> checked_add(const T& a, const T& b) {    \
    T out;                                                  \
    if (add_words<N>(a.w, b.w, out.w)) return std::nullopt; \
    return out;                                             \
  }                                                         \
  std::optional<T> checked_sub(const T& a, const T& b) {    \
    T out;                                                  \
    if (sub_words<N>(a.w, b.w, out.w)) return std::nullopt; \
    return out;                                             \
  }

// The number must equal the type's kWords, as it sets both the template length and the loop
// bounds. The plain operators discard the carry or borrow that the checked forms test.
SOLVENBY_UINT_OPS(U256, 4)
SOLVENBY_UINT_OPS(U512, 8)
#undef SOLVENBY_UINT_OPS

U512 mul_wide(const U256& a, const U256& b) {
  return from_words<U512>(mul_words<4, 4>(a.w, b.w));
}

U512 mul_wide(const U256& a, std::uint64_t b) {
  // Five words hold the whole product of four words by one, so nothing is lost before it is padded
  // to eight.
  Words<5> p = mul_words<4, 1>(a.w, Words<1>{b});
  return from_words<U512>(low_words<8, 5>(p));
}

std::optional<U256> checked_mul(const U256& a, const U256& b) {
  return mul_wide(a, b).to_u256();
}

std::optional<U256> checked_mul(const U256& a, std::uint64_t b) {
  return mul_wide(a, b).to_u256();
}

std::optional<U512> checked_mul(const U512& a, const U512& b) {
  Words<16> p = mul_words<8, 8>(a.w, b.w);
  if (!fits_words<8, 16>(p)) return std::nullopt;
  return from_words<U512>(low_words<8, 16>(p));
}

std::optional<U512> checked_mul(const U512& a, std::uint64_t b) {
  Words<9> p = mul_words<8, 1>(a.w, Words<1>{b});
  // p[8] is the only word above the 512 bits. 2^511 times 2 sets it to 1 and is refused.
  if (p[8] != 0) return std::nullopt;
  return from_words<U512>(low_words<8, 9>(p));
}

U512 saturating_add(const U512& a, const U512& b) {
  return checked_add(a, b).value_or(U512::max());
}

U512 saturating_mul(const U512& a, std::uint64_t b) {
  return checked_mul(a, b).value_or(U512::max());
}

std::optional<U256DivMod> divmod(const U256& a, const U256& b) {
  // Must come before divmod_words, which would index v[n - 1] with n = 0 for a zero divisor.
  if (b.is_zero()) return std::nullopt;
  U256DivMod out;
  divmod_words<4, 4>(a.w, b.w, out.quot.w, out.rem.w);
  return out;
}

std::optional<U512DivMod> divmod(const U512& a, const U512& b) {
  if (b.is_zero()) return std::nullopt;
  U512DivMod out;
  divmod_words<8, 8>(a.w, b.w, out.quot.w, out.rem.w);
  return out;
}

// The remainder is smaller than b and so fits a U256, while the quotient may need all 512 bits, as
// when b is 1.
std::optional<U512ByU256DivMod> divmod(const U512& a, const U256& b) {
  if (b.is_zero()) return std::nullopt;
  U512ByU256DivMod out;
  divmod_words<8, 4>(a.w, b.w, out.quot.w, out.rem.w);
  return out;
}

// The whole division runs and one half is dropped, so a caller that needs both should call divmod
// once.
std::optional<U256> checked_div(const U256& a, const U256& b) {
  auto r = divmod(a, b);
  if (!r) return std::nullopt;
  return r->quot;
}
std::optional<U256> checked_rem(const U256& a, const U256& b) {
  auto r = divmod(a, b);
  if (!r) return std::nullopt;
  return r->rem;
}
std::optional<U512> checked_div(const U512& a, const U512& b) {
  auto r = divmod(a, b);
  if (!r) return std::nullopt;
  return r->quot;
}
std::optional<U512> checked_rem(const U512& a, const U512& b) {
  auto r = divmod(a, b);
  if (!r) return std::nullopt;
  return r->rem;
}
std::optional<U512> checked_div(const U512& a, const U256& b) {
  auto r = divmod(a, b);
  if (!r) return std::nullopt;
  return r->quot;
}
std::optional<U256> checked_rem(const U512& a, const U256& b) {
  auto r = divmod(a, b);
  if (!r) return std::nullopt;
  return r->rem;
}

}  // namespace solvenby
