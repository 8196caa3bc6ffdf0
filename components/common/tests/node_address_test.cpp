/*
 * Checks how resolve_unique_addrs turns node texts into socket addresses, with a table in memory
 * standing in for DNS so that no network is touched. TableResolver answers from its map and logs
 * each question, which lets the tests check both the result and whether a lookup took place. One
 * test feeds single texts through a fresh resolver; the other feeds a list through one resolver to
 * check order, repeats and the exact sequence of lookups.
 */
#include "common/node_address.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace solvenby {
namespace {

const IpAddress kNodeIp = IpAddress::v4(10, 0, 0, 1);
const IpAddress kOtherIp = IpAddress::v4(192, 0, 2, 99);
// The bytes spell 2001:db8::7.
const IpAddress kSixIp =
    IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7});

// Names to addresses (each with the asked port), every question noted.
struct TableResolver final : SeedResolver {
  std::map<std::string, std::vector<IpAddress>> table;
  // Mutable because resolve is const in the interface yet has to log its calls.
  mutable std::vector<std::pair<std::string, std::uint16_t>> asked;
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                   std::uint16_t port) const override {
    // Logged before the lookup, so a name missing from the table still counts as asked.
    asked.emplace_back(host, port);
    auto it = table.find(host);
    // An unknown name gives nullopt, while empty.example gives a list with nothing in it. The
    // function under test has to report both as unresolved.
    if (it == table.end()) return std::nullopt;
    std::vector<SeedEndpoint> out;
    for (const IpAddress& ip : it->second) out.push_back({ip, port, 0, 0});
    return out;
  }
};

// node.example and twin.example share their first address, which makes them repeats of each other
// at equal ports. The second address of node.example must never show up in a result, since the
// first one counts.
TableResolver names() {
  TableResolver r;
  r.table["node.example"] = {kNodeIp, kOtherIp};
  r.table["twin.example"] = {kNodeIp};
  r.table["NODE-2.Example"] = {kOtherIp};
  r.table["six.example"] = {kSixIp};
  r.table["empty.example"] = {};
  return r;
}

SocketAddress v4(IpAddress ip, std::uint16_t port) {
  return SocketAddress::v4(ip, port);
}
// The parse result is dereferenced unchecked, so pass only text that parses, brackets and port
// included.
SocketAddress v6(std::string_view text) {
  return *SocketAddress::parse(text);
}

struct FormCase {
  const char* text;
  std::optional<SocketAddress> address;  // none: unresolved
  bool asked;                            // the resolver was asked
};

TEST(NodeAddress, EachFormResolvesByOneRule) {
  const FormCase cases[] = {
      // Socket addresses stand for themselves.
      {"127.0.0.1:39333", v4(IpAddress::v4(127, 0, 0, 1), 39333), false},
      {"[::1]:5", v6("[::1]:5"), false},
      {"[2001:db8::7]:39333", v6("[2001:db8::7]:39333"), false},
      {"127.0.0.1:+5", v4(IpAddress::v4(127, 0, 0, 1), 5), false},
      {"127.0.0.1:0", std::nullopt, false},
      {"[::1]:0", std::nullopt, false},
      {"[::1]:+5", std::nullopt, false},
      // Names with a port are looked up; the first address counts.
      {"node.example:7", v4(kNodeIp, 7), true},
      {"node.example:+8", v4(kNodeIp, 8), true},
      {"node.example:65535", v4(kNodeIp, 65535), true},
      {"node.example:+0039333", v4(kNodeIp, 39333), true},
      {"NODE-2.Example:9", v4(kOtherIp, 9), true},
      {"six.example:5", SocketAddress{kSixIp, 5, 0, 0}, true},
      {"unknown.example:1", std::nullopt, true},
      {"empty.example:39333", std::nullopt, true},
      // Bad ports.
      {"node.example:0", std::nullopt, false},
      {"node.example:65536", std::nullopt, false},
      {"node.example:7x", std::nullopt, false},
      {"node.example:", std::nullopt, false},
      {"node.example:+", std::nullopt, false},
      {"node.example:++7", std::nullopt, false},
      {"node.example:-7", std::nullopt, false},
      {"node.example: 7", std::nullopt, false},
      // No port at all.
      {"node.example", std::nullopt, false},
      {"192.0.2.7", std::nullopt, false},
      {"[::1]", std::nullopt, false},
      {"::1", std::nullopt, false},
      // An IPv6 address needs its brackets; without them it is not read as
      // a name and a port either.
      {"::1:5", std::nullopt, false},
      {"2001:db8::1:39333", std::nullopt, false},
      {"fe80::1%eth0:5", std::nullopt, false},
      // Junk.
      {"", std::nullopt, false},
      {":5", std::nullopt, false},
      {"-node.example:5", std::nullopt, false},
      {"node.example.:5", std::nullopt, false},
      {"node_example:5", std::nullopt, false},
      {"node example:5", std::nullopt, false},
      {" node.example:5", std::nullopt, false},
      {"[node.example]:5", std::nullopt, false},
      {"user@node.example:5", std::nullopt, false},
  };
  for (const FormCase& c : cases) {
    // Built anew for each case, so that asked holds the lookups of this text alone.
    const TableResolver resolver = names();
    const ResolvedNodes got = resolve_unique_addrs({c.text}, resolver);
    ResolvedNodes want;
    if (c.address)
      want.resolved.emplace_back(c.text, *c.address);
    else
      want.unresolved.push_back(c.text);
    EXPECT_EQ(got, want) << '"' << c.text << '"';
    // Also shows that a bad port is refused before any lookup: "node.example:65536" must leave the
    // log empty.
    EXPECT_EQ(resolver.asked.size(), c.asked ? 1u : 0u) << '"' << c.text << '"';
  }
}

TEST(NodeAddress, AListKeepsItsOrderAndDropsRepeatedAddresses) {
  const TableResolver resolver = names();
  const ResolvedNodes got = resolve_unique_addrs(
      {"node.example:7", "nowhere.example:1", "twin.example:7", "node.example:40000", "10.0.0.1:7",
       "[::1]:5", "[0:0::1]:5", "node.example", "node.example:7"},
      resolver);
  ResolvedNodes want;
  // The same address under another name or form is a repeat; another port
  // is not.
  want.resolved = {{"node.example:7", v4(kNodeIp, 7)},
                   {"node.example:40000", v4(kNodeIp, 40000)},
                   {"[::1]:5", v6("[::1]:5")}};
  want.unresolved = {"nowhere.example:1", "node.example"};
  EXPECT_EQ(got, want);
  // Only names are looked up, the brackets' and the literals' never.
  using Asked = std::vector<std::pair<std::string, std::uint16_t>>;
  // Repeats are found by address, after the lookup, so twin.example is asked although its result
  // is dropped, and node.example with port 7 is asked twice.
  EXPECT_EQ(resolver.asked, (Asked{{"node.example", 7},
                                   {"nowhere.example", 1},
                                   {"twin.example", 7},
                                   {"node.example", 40000},
                                   {"node.example", 7}}));
}

}  // namespace
}  // namespace solvenby
