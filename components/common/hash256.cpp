/*
 * Builds Hash256 values from raw bytes, a codec reader or hex text, keeping the byte order as it
 * comes. A wrong length aborts the process in from(), while decode() and parse_hash_hex() hand bad
 * input back to the caller as a failure.
 */
#include "common/hash256.h"

#include <algorithm>
#include <cstdlib>

#include "common/hex.h"

namespace solvenby {

Hash256 Hash256::from(ByteView data32) {
  if (data32.size() != 32) std::abort();
  Hash256 h;
  std::copy(data32.begin(), data32.end(), h.bytes.begin());
  return h;
}

Decoded<Hash256> Hash256::decode(codec::Reader& r) {
  auto a = codec::read_array<32>(r);
  if (!a) return fail(a.error());
  return Hash256{*a};
}

std::string Hash256::hex() const {
  return hex::encode(bytes);
}

bool Hash256::is_zero() const {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

namespace hashes {
std::optional<Hash256> parse_hash_hex(std::string_view text) {
  Hash256 h;
  if (!hex::decode_into(text, h.bytes)) return std::nullopt;
  return h;
}
}  // namespace hashes

}  // namespace solvenby
