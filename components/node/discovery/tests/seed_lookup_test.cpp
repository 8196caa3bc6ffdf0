/*
 * Checks how seed hosts become endpoints, using a resolver that answers from a map and logs what
 * it was asked, so that most cases need no name lookup. One test requires that no network lists
 * seeds or asks the resolver, and another covers picking and removing duplicates. The last one
 * gives literal addresses to the system resolver.
 */
#include "node/discovery/seed_lookup.h"

#include <gtest/gtest.h>

#include <map>

namespace solvenby {
namespace {

class MapResolver final : public SeedResolver {
 public:
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                   std::uint16_t port) const override {
    // Logged before the search, so an unknown host counts as asked too. The list is mutable
    // because resolve is const.
    asked.push_back(host);
    auto it = names.find(host);
    if (it == names.end()) return std::nullopt;
    auto out = it->second;
    for (auto& e : out) e.port = port;
    return out;
  }
  std::map<std::string, std::vector<SeedEndpoint>> names;
  mutable std::vector<std::string> asked;
};

SeedEndpoint v4(std::uint8_t last) {
  return {IpAddress::v4(192, 0, 2, last), 0, 0, 0};
}
SeedEndpoint v6(std::uint8_t last, std::uint32_t scope = 0) {
  std::array<std::uint8_t, 16> b{};
  b[0] = 0x20;
  b[1] = 0x01;
  b[15] = last;
  return {IpAddress::v6(b), 0, 0, scope};
}
// An IPv4 address in IPv6 form: ten zero bytes, two of 0xff, then the four IPv4 bytes.
SeedEndpoint mapped(std::uint8_t last) {
  std::array<std::uint8_t, 16> b{};
  b[10] = b[11] = 0xff;
  b[12] = 192;
  b[15] = last;
  return {IpAddress::v6(b), 0, 0, 0};
}
SeedEndpoint at(SeedEndpoint e, std::uint16_t port) {
  e.port = port;
  return e;
}

// No network names a seed it cannot vouch for: the test network has no
// published seed node yet, so nothing is looked up or shown anywhere.
TEST(SeedList, NoNetworkHasMadeUpSeeds) {
  for (const Network net : {Network::mainnet, Network::testnet, Network::regtest}) {
    SCOPED_TRACE(static_cast<int>(net));
    MapResolver r;
    EXPECT_TRUE(seeds::seed_list(net).empty());
    EXPECT_TRUE(seeds::seed_peer_texts(net).empty());
    EXPECT_TRUE(seeds::resolve_seed_hosts(true, net, r).empty());
    EXPECT_TRUE(seeds::resolve_seed_hosts(false, net, r).empty());
    EXPECT_TRUE(r.asked.empty());
  }
}

TEST(SeedList, KeepsOneAddressPerFamilyOnce) {
  MapResolver r;
  r.names["both"] = {v6(1), v4(1), v4(2), v6(2)};
  r.names["same"] = {v4(1)};
  r.names["mapped"] = {mapped(5), v4(6)};
  r.names["scoped"] = {v6(1, 3)};
  const SeedHost hosts[] = {{"both", 29333},   {"nowhere", 29333}, {"same", 29333},
                            {"mapped", 29333}, {"scoped", 29333},  {"same", 1}};
  // "both" gives its first address of each family, IPv4 in front although IPv6 was listed first.
  // "nowhere" adds nothing, and the first "same" repeats an endpoint already taken. The mapped
  // address counts as IPv4 and so shuts out v4(6). A different scope or port makes a distinct
  // endpoint, which keeps "scoped" and the last "same".
  EXPECT_EQ(seeds::resolve_hosts(hosts, r),
            (std::vector<SeedEndpoint>{at(v4(1), 29333), at(v6(1), 29333), at(mapped(5), 29333),
                                       at(v6(1, 3), 29333), at(v4(1), 1)}));
}

TEST(SeedList, SystemResolverTakesLiterals) {
  const auto four = system_seed_resolver().resolve("127.0.0.1", 29333);
  ASSERT_TRUE(four);
  ASSERT_FALSE(four->empty());
  EXPECT_EQ((*four)[0], (SeedEndpoint{IpAddress::v4(127, 0, 0, 1), 29333, 0, 0}));
  const auto six = system_seed_resolver().resolve("::1", 7);
  ASSERT_TRUE(six);
  ASSERT_FALSE(six->empty());
  std::array<std::uint8_t, 16> loop{};
  loop[15] = 1;
  EXPECT_EQ((*six)[0], (SeedEndpoint{IpAddress::v6(loop), 7, 0, 0}));
}

}  // namespace
}  // namespace solvenby
