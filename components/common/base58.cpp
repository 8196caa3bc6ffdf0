/*
 * Converts bytes to base-58 text and back by long multiplication on a digit array kept least
 * significant first, then reversed for output. Leading zero bytes are counted apart, as they add
 * nothing to the number. The check forms append the first four bytes of a double SHA-256 and
 * verify them on reading.
 */
#include "common/base58.h"

#include <algorithm>

#include "common/hashes.h"

namespace solvenby::base58 {
namespace {

// Each character makes decode walk all bytes so far, so its work grows with the square of the
// length; this bounds it.
constexpr std::size_t kMaxText = 1000;

}  // namespace

int digit_of(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string encode(ByteView data) {
  std::size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // Base-58 digits, least significant first.
  std::vector<std::uint8_t> digits;
  // A byte needs about 1.366 base-58 digits, so 138/100 avoids regrowth.
  digits.reserve(data.size() * 138 / 100 + 1);
  for (std::size_t i = zeros; i < data.size(); ++i) {
    std::uint32_t carry = data[i];
    for (std::uint8_t& d : digits) {
      // Multiplies the number so far by 256 and adds the new byte: for bytes 1, 0 the digits go
      // from 1 to 24, 4, which is 4 * 58 + 24 = 256.
      carry += static_cast<std::uint32_t>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kAlphabet[*it]);
  return out;
}

std::optional<Bytes> decode(std::string_view text) {
  if (text.size() > kMaxText) return std::nullopt;
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  // Bytes, least significant first.
  std::vector<std::uint8_t> bytes;
  // A base-58 digit carries about 0.7322 of a byte, rounded up here.
  bytes.reserve(text.size() * 733 / 1000 + 1);
  for (std::size_t i = ones; i < text.size(); ++i) {
    const int v = digit_of(text[i]);
    if (v < 0) return std::nullopt;
    std::uint32_t carry = static_cast<std::uint32_t>(v);
    for (std::uint8_t& b : bytes) {
      carry += static_cast<std::uint32_t>(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  Bytes out(ones, 0);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return out;
}

std::string encode_check(ByteView payload) {
  Bytes data(payload.begin(), payload.end());
  const Hash256 check = hashes::sha256d(payload);
  data.insert(data.end(), check.bytes.begin(), check.bytes.begin() + 4);
  return encode(data);
}

std::optional<Bytes> decode_check(std::string_view text) {
  std::optional<Bytes> data = decode(text);
  // Four check bytes and at least one payload byte; this also keeps the subtraction below from
  // wrapping.
  if (!data || data->size() < 5) return std::nullopt;
  const ByteView payload(data->data(), data->size() - 4);
  const Hash256 check = hashes::sha256d(payload);
  if (!std::equal(check.bytes.begin(), check.bytes.begin() + 4, data->end() - 4))
    return std::nullopt;
  // Cut only after the comparison, since payload and the check bytes are read from this same
  // buffer.
  data->resize(data->size() - 4);
  return data;
}

}  // namespace solvenby::base58
