// Hash256: 32 bytes kept exactly as produced (never byte-reversed), shown as
// 64 lower-case hex digits, ordered byte-wise. Serves for hashes, ids, roots
// and 32-byte keys alike.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/codec.h"

namespace solvenby {

struct Hash256 {
  std::array<std::uint8_t, 32> bytes{};

  static Hash256 from(ByteView data32);  // data32 must be exactly 32 bytes
  static Decoded<Hash256> decode(codec::Reader& r);
  void encode(codec::Writer& w) const { codec::write_raw(w, bytes); }

  std::string hex() const;
  bool is_zero() const;
  ByteView view() const { return bytes; }
  const std::uint8_t* data() const { return bytes.data(); }

  auto operator<=>(const Hash256&) const = default;
  bool operator==(const Hash256&) const = default;
};

namespace hashes {
// The Hash256 that 64 hex digits spell (either case); nothing otherwise.
std::optional<Hash256> parse_hash_hex(std::string_view text);
// The 64-digit lower-case text.
inline std::string write_hash_hex(const Hash256& h) {
  return h.hex();
}
}  // namespace hashes

struct Hash256Hasher {
  std::size_t operator()(const Hash256& h) const noexcept {
    std::size_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | h.bytes[i];
    return v;
  }
};

}  // namespace solvenby
