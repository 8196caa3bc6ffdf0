// Byte strings: Bytes owns, ByteView borrows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace solvenby {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, borrowed (no terminator).
inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The bytes of a text, copied.
inline Bytes to_bytes(std::string_view s) {
  ByteView v = as_bytes(s);
  return Bytes(v.begin(), v.end());
}

// Appends `tail` to `out`.
inline void append(Bytes& out, ByteView tail) {
  out.insert(out.end(), tail.begin(), tail.end());
}

}  // namespace solvenby
