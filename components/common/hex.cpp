/*
 * Converts bytes to lower-case hex and back. Both encoders share put_digits, and decode() sizes a
 * buffer and leaves the parsing to decode_into().
 */
#include "common/hex.h"

namespace solvenby::hex {
namespace {
constexpr char kDigits[] = "0123456789abcdef";

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename Out>
void put_digits(ByteView data, Out* out) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    out[2 * i] = static_cast<Out>(kDigits[data[i] >> 4]);
    out[2 * i + 1] = static_cast<Out>(kDigits[data[i] & 0x0f]);
  }
}
}  // namespace

std::string encode(ByteView data) {
  std::string out;
  out.resize(data.size() * 2);
  put_digits(data, out.data());
  return out;
}

bool encode_into(ByteView data, std::span<std::uint8_t> out) {
  // Both tests are needed: for 2 data bytes a 5-byte buffer also halves to 2, and only the
  // remainder rejects it. Halving also avoids an overflow that doubling data.size() could have.
  if (out.size() / 2 != data.size() || out.size() % 2 != 0) return false;
  put_digits(data, out.data());
  return true;
}

bool decode_into(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = nibble(text[2 * i]);
    int lo = nibble(text[2 * i + 1]);
    // nibble() gives -1 for a non-digit. Bytes decoded before the bad pair are already in `out`.
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

std::optional<Bytes> decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  if (!decode_into(text, out)) return std::nullopt;
  return out;
}

}  // namespace solvenby::hex
