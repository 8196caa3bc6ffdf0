/*
 * Writes RLP by appending to the caller's buffer. append_uint reduces a number to its shortest
 * big-endian bytes and passes them to append_bytes; append_bytes and list both get their prefix
 * from append_length.
 */
#include "eth/rlp.h"

namespace solvenby::eth::rlp {

namespace {

// The length prefix of a string (short = 0x80) or a list (short = 0xc0).
void append_length(Bytes& out, std::size_t n, std::uint8_t short_base) {
  if (n <= 55) {
    out.push_back(static_cast<std::uint8_t>(short_base + n));
    return;
  }
  std::uint8_t be[sizeof(std::size_t)];
  std::size_t len = 0;
  // Collects the length low byte first, then writes it reversed: 1024 gives 00, 04, so a string
  // gets 0xb9 04 00.
  for (std::size_t v = n; v != 0; v >>= 8) be[len++] = static_cast<std::uint8_t>(v & 0xff);
  out.push_back(static_cast<std::uint8_t>(short_base + 55 + len));
  while (len > 0) out.push_back(be[--len]);
}

}  // namespace

void append_bytes(Bytes& out, ByteView data) {
  if (data.size() == 1 && data[0] < 0x80) {
    out.push_back(data[0]);
    return;
  }
  append_length(out, data.size(), 0x80);
  append(out, data);
}

void append_uint(Bytes& out, amount::U128 value) {
  std::uint8_t be[16];
  std::size_t len = 0;
  // Zero skips the loop, so append_bytes gets no bytes and writes 0x80.
  for (amount::U128 v = value; v != 0; v >>= 8) be[len++] = static_cast<std::uint8_t>(v & 0xff);
  std::uint8_t big[16];
  for (std::size_t i = 0; i < len; ++i) big[i] = be[len - 1 - i];
  append_bytes(out, ByteView(big, len));
}

Bytes list(ByteView payload) {
  Bytes out;
  // Nine covers one prefix byte and up to eight length bytes.
  out.reserve(payload.size() + 9);
  append_length(out, payload.size(), 0xc0);
  append(out, payload);
  return out;
}

}  // namespace solvenby::eth::rlp
