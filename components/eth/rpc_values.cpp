/*
 * Converts between JSON-RPC text and fixed-size values, refusing a malformed answer whole instead
 * of giving a partial value. Quantities pass through parse_quantity and are then narrowed if
 * needed; 32-byte words pass through parse_bytes32, after which the caller checks the padding and
 * takes the low bytes. The writers produce the forms that the readers accept.
 */
#include "eth/rpc_values.h"

#include <algorithm>

#include "common/hex.h"

namespace solvenby::eth::rpc {

namespace {

const EthServerError kUnreadable = EthServerError::of(EthServerError::Kind::Unreadable);

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<U128, EthServerError> parse_quantity(const Json& value) {
  if (!value.is_string()) return std::unexpected(kUnreadable);
  const std::string& s = value.get_ref<const std::string&>();
  // The upper bound of 34 characters leaves at most 32 digits of 4 bits, exactly 128 bits, so the
  // shifts below can't push a digit out. Checking the size first also keeps the indexing in range.
  if (s.size() < 3 || s.size() > 2 + 32 || s[0] != '0' || s[1] != 'x') {
    return std::unexpected(kUnreadable);
  }
  // "0x0" has size 3 and passes; "0x01" has size 4 and is refused.
  if (s.size() > 3 && s[2] == '0') return std::unexpected(kUnreadable);
  U128 v = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const int d = digit_value(s[i]);
    if (d < 0) return std::unexpected(kUnreadable);
    // For "0x1a" v becomes 1, then 1 * 16 + 10 = 26.
    v = (v << 4) | static_cast<U128>(d);
  }
  return v;
}

Result<U128, EthServerError> parse_quantity_u128(const Json& value) {
  return parse_quantity(value);
}

Result<std::uint64_t, EthServerError> parse_quantity_u64(const Json& value) {
  const U128 v = SOLVENBY_TRY(parse_quantity(value));
  // Must come before the cast, which would turn 2^64 into 0.
  if (v > std::numeric_limits<std::uint64_t>::max()) return std::unexpected(kUnreadable);
  return static_cast<std::uint64_t>(v);
}

Result<Word, EthServerError> parse_bytes32(const Json& value) {
  if (!value.is_string()) return std::unexpected(kUnreadable);
  const std::string& s = value.get_ref<const std::string&>();
  Word w{};
  if (s.size() != 66 || s[0] != '0' || s[1] != 'x' ||
      !hex::decode_into(std::string_view(s).substr(2), w)) {
    return std::unexpected(kUnreadable);
  }
  return w;
}

Result<std::uint64_t, EthServerError> parse_word_u64(const Json& value) {
  const Word w = SOLVENBY_TRY(parse_bytes32(value));
  // A nonzero byte here means a number of 2^64 or more, which is refused, not cut down.
  if (!std::all_of(w.begin(), w.begin() + 24, [](std::uint8_t b) { return b == 0; })) {
    return std::unexpected(kUnreadable);
  }
  std::uint64_t v = 0;
  for (std::size_t i = 24; i < 32; ++i) v = (v << 8) | w[i];
  return v;
}

Result<EthAddress, EthServerError> address_of_topic(const Json& value) {
  const Word w = SOLVENBY_TRY(parse_bytes32(value));
  if (!std::all_of(w.begin(), w.begin() + 12, [](std::uint8_t b) { return b == 0; })) {
    return std::unexpected(kUnreadable);
  }
  EthAddress a;
  std::copy(w.begin() + 12, w.end(), a.bytes.begin());
  return a;
}

std::string format_quantity(U128 value) {
  // The loop below writes no digit for zero and would leave a bare "0x".
  if (value == 0) return "0x0";
  char buf[32];
  std::size_t n = 0;
  // Digits come out lowest first, 26 as 'a' then '1', so the buffer is read backwards afterwards.
  // Its 32 places are enough for 128 bits.
  for (U128 v = value; v != 0; v >>= 4) buf[n++] = "0123456789abcdef"[static_cast<int>(v & 0xf)];
  std::string out = "0x";
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

std::string hex_0x(ByteView data) { return "0x" + hex::encode(data); }

std::string topic_of_address(const EthAddress& address) {
  Bytes word(12, 0);
  append(word, address.bytes);
  return hex_0x(word);
}

}  // namespace solvenby::eth::rpc
