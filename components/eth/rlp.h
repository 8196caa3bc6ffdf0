// The writing half of Ethereum's RLP encoding, as typed transactions need
// it: byte strings, unsigned integers (big-endian without leading zero
// bytes, zero as the empty string) and lists of already encoded items.
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>

#include "common/amount.h"
#include "common/bytes.h"

namespace solvenby::eth::rlp {

// Appends the encoding of a byte string: a single byte below 0x80 as
// itself, else a length prefix (0x80 + n up to 55 bytes, 0xb7 + the
// length's own size beyond) and the bytes.
void append_bytes(Bytes& out, ByteView data);

// Appends an unsigned integer as the byte string of its big-endian form
// without leading zero bytes.
void append_uint(Bytes& out, amount::U128 value);

// The list whose items' encodings are `payload`, concatenated: a prefix of
// 0xc0 + n up to 55 bytes, 0xf7 + the length's own size beyond.
Bytes list(ByteView payload);

}  // namespace solvenby::eth::rlp
