/*
 * Sorts addresses into public and not public by ruling out known special ranges; what no rule
 * names is public. IPv4 goes through a table of prefixes, and IPv6 forms that carry an IPv4
 * address are sent to that same table. The byte helpers read the address in network order.
 */
#include "chat_sync/link/public_address.h"

#include <array>
#include <cstdint>

namespace solvenby::chat_sync {

namespace {

struct Range4 {
  std::uint32_t base;
  unsigned prefix;
};

// The parameters are unsigned so that shifting 192 left by 24 does not overflow a signed int.
constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// Ranges that are never a public relay's: "this network", private, shared,
// loopback, link-local, protocol assignments, documentation, benchmarking,
// multicast and reserved (with the broadcast address).
constexpr std::array<Range4, 14> kNotPublic4{{
    {v4(0, 0, 0, 0), 8},
    {v4(10, 0, 0, 0), 8},
    {v4(100, 64, 0, 0), 10},
    {v4(127, 0, 0, 0), 8},
    {v4(169, 254, 0, 0), 16},
    {v4(172, 16, 0, 0), 12},
    {v4(192, 0, 0, 0), 24},
    {v4(192, 0, 2, 0), 24},
    {v4(192, 168, 0, 0), 16},
    {v4(198, 18, 0, 0), 15},
    {v4(198, 51, 100, 0), 24},
    {v4(203, 0, 113, 0), 24},
    {v4(224, 0, 0, 0), 4},
    {v4(240, 0, 0, 0), 4},
}};

bool public4(std::uint32_t a) {
  for (const Range4& r : kNotPublic4) {
    const std::uint32_t mask = r.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - r.prefix);
    // A base must have no bits set beyond its prefix, or it could never match.
    if ((a & mask) == r.base) return false;
  }
  return true;
}

// Reads four bytes, so `at` may be at most 12.
std::uint32_t word32(const std::array<std::uint8_t, 16>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Counts in 16-bit groups, so `i` must stay below 8.
std::uint16_t group(const std::array<std::uint8_t, 16>& b, std::size_t i) {
  return static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
}

bool zero_until(const std::array<std::uint8_t, 16>& b, std::size_t end) {
  for (std::size_t i = 0; i < end; ++i)
    if (b[i] != 0) return false;
  return true;
}

bool public6(const std::array<std::uint8_t, 16>& b) {
  const bool unspecified = zero_until(b, 16);
  const bool loopback = zero_until(b, 15) && b[15] == 1;
  // IPv4-mapped ::ffff:a.b.c.d.
  if (zero_until(b, 10) && b[10] == 0xff && b[11] == 0xff) return public4(word32(b, 12));
  // IPv4-compatible ::a.b.c.d.
  if (zero_until(b, 12) && !unspecified && !loopback) return public4(word32(b, 12));
  // NAT64: 64:ff9b::/96 and 64:ff9b:1::/48.
  if (group(b, 0) == 0x0064 && group(b, 1) == 0xff9b) {
    const bool well_known =
        group(b, 2) == 0 && group(b, 3) == 0 && group(b, 4) == 0 && group(b, 5) == 0;
    if (well_known || group(b, 2) == 1) return public4(word32(b, 12));
  }
  // 6to4: 2002:a.b.c.d::/48.
  if (group(b, 0) == 0x2002) return public4(word32(b, 2));
  if (unspecified || loopback) return false;
  if (b[0] == 0xff) return false;                             // ff00::/8 multicast
  // The mask drops the lowest bit, so both fc and fd match.
  if ((b[0] & 0xfe) == 0xfc) return false;                    // fc00::/7 unique local
  if (b[0] == 0xfe && (b[1] & 0x80) == 0x80) return false;    // fe80::/9 link- and site-local
  if (group(b, 0) == 0x2001 && group(b, 1) == 0x0db8) return false;  // documentation
  if (group(b, 0) == 0x0100 && group(b, 1) == 0 && group(b, 2) == 0 && group(b, 3) == 0)
    return false;  // 100::/64 discard
  return true;
}

}  // namespace

bool is_public_address(const IpAddress& ip) {
  if (ip.is_v4()) return public4(word32(ip.bytes, 0));
  return public6(ip.bytes);
}

}  // namespace solvenby::chat_sync
