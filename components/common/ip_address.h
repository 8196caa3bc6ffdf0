// An IP address without its port: 4 bytes for IPv4, 16 for IPv6. An
// IPv4-mapped IPv6 address (::ffff:a.b.c.d) stays IPv6 here; callers that
// want to treat it as IPv4 ask for `unmapped()`. Ordered by family, then
// bytewise, so it can key ordered sets. A plain value, safe on any thread.
#pragma once

#include <array>
#include <compare>
#include <cstdint>

#include "common/bytes.h"

namespace solvenby {

struct IpAddress {
  enum class Family : std::uint8_t { v4 = 0, v6 = 1 };

  Family family = Family::v4;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4, the rest zero

  static constexpr IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress ip;
    ip.bytes[0] = a;
    ip.bytes[1] = b;
    ip.bytes[2] = c;
    ip.bytes[3] = d;
    return ip;
  }
  static constexpr IpAddress v6(const std::array<std::uint8_t, 16>& b) {
    IpAddress ip;
    ip.family = Family::v6;
    ip.bytes = b;
    return ip;
  }

  bool is_v4() const { return family == Family::v4; }
  // The address bytes: 4 or 16 of them.
  ByteView view() const { return ByteView(bytes.data(), is_v4() ? 4 : 16); }

  // Whether this is ::ffff:a.b.c.d.
  constexpr bool is_v4_mapped() const {
    if (family != Family::v6) return false;
    for (int i = 0; i < 10; ++i)
      if (bytes[i] != 0) return false;
    return bytes[10] == 0xff && bytes[11] == 0xff;
  }
  // a.b.c.d for ::ffff:a.b.c.d; the address itself otherwise.
  constexpr IpAddress unmapped() const {
    return is_v4_mapped() ? v4(bytes[12], bytes[13], bytes[14], bytes[15]) : *this;
  }

  auto operator<=>(const IpAddress&) const = default;
  bool operator==(const IpAddress&) const = default;
};

}  // namespace solvenby
