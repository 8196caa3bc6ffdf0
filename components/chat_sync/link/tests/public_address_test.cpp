// The public-address test of strict relay lookups, as a table of addresses.
#include "chat_sync/link/public_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace solvenby::chat_sync {
namespace {

IpAddress parse(const std::string& text) {
  if (text.find(':') == std::string::npos) {
    std::array<std::uint8_t, 4> b{};
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), b.data()), 1) << text;
    return IpAddress::v4(b[0], b[1], b[2], b[3]);
  }
  std::array<std::uint8_t, 16> b{};
  EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), b.data()), 1) << text;
  return IpAddress::v6(b);
}

TEST(PublicAddress, Table) {
  const struct {
    const char* address;
    bool is_public;
  } cases[] = {
      // Each refused IPv4 range, at its first address and its last.
      {"0.0.0.0", false}, {"0.255.255.255", false},
      {"10.0.0.0", false}, {"10.255.255.255", false},
      {"100.64.0.0", false}, {"100.127.255.255", false}, {"100.63.255.255", true},
      {"100.128.0.0", true},
      {"127.0.0.1", false}, {"127.255.255.255", false},
      {"169.254.0.1", false}, {"169.254.255.255", false},
      {"172.16.0.0", false}, {"172.31.255.255", false}, {"172.15.255.255", true},
      {"172.32.0.0", true},
      {"192.0.0.0", false}, {"192.0.0.9", false}, {"192.0.0.255", false}, {"192.0.1.0", true},
      {"192.0.2.1", false},
      {"192.168.0.1", false}, {"192.168.255.255", false}, {"192.169.0.0", true},
      {"198.18.0.0", false}, {"198.19.255.255", false}, {"198.17.255.255", true},
      {"198.20.0.0", true},
      {"198.51.100.7", false}, {"203.0.113.7", false},
      {"224.0.0.1", false}, {"239.255.255.255", false},
      {"240.0.0.1", false}, {"255.255.255.255", false},
      {"8.8.8.8", true}, {"1.1.1.1", true}, {"223.255.255.255", true},
      // IPv6 forms that carry an IPv4 address are judged by it.
      {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true},
      {"::10.0.0.1", false}, {"::8.8.8.8", true},
      {"64:ff9b::a00:1", false}, {"64:ff9b::808:808", true},
      {"64:ff9b:1::a00:1", false}, {"64:ff9b:1:2::808:808", true},
      {"2002:a00:1::", false}, {"2002:808:808::1", true},
      // The rest of IPv6.
      {"::", false}, {"::1", false},
      {"ff02::1", false}, {"fc00::1", false}, {"fd12::1", false},
      {"fe80::1", false}, {"fec0::1", false}, {"ff00::", false},
      {"2001:db8::1", false}, {"100::1", false}, {"100::ffff:0:0:1", false}, {"100:0:0:1::1", true},
      {"2001:4860::1", true}, {"2a00:1450::1", true}, {"fe00::1", true},
  };
  // EXPECT with the address in the message lets one run name each wrong row.
  for (const auto& c : cases)
    EXPECT_EQ(is_public_address(parse(c.address)), c.is_public) << c.address;
}

}  // namespace
}  // namespace solvenby::chat_sync
