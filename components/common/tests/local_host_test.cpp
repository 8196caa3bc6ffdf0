/*
 * Pins down which host strings and node URLs count as this computer, by running two tables of text
 * and expected answer through is_local_host and is_own_node_url. Accepted spellings stand beside
 * near misses: a suffix, a port, a user part, a missing bracket or a shortened number turns a
 * match into a refusal. The URL table leans on the same idea of a local host, because plain http
 * passes there for loopback hosts while https passes for a remote name too.
 */
#include "common/local_host.h"

#include <gtest/gtest.h>

#include <string_view>

namespace solvenby {
namespace {

using namespace std::string_view_literals;

struct HostCase {
  std::string_view host;
  bool local;
};

const HostCase kHosts[] = {
    // The name, in any letter case, and nothing that merely contains it.
    {"localhost", true},
    {"LocalHost", true},
    {"LOCALHOST", true},
    {"localhost.", false},
    {"localhost.evil", false},
    {"evil.localhost", false},
    {"localhost:80", false},
    {"user@localhost", false},
    {"localhost\0.evil"sv, false},
    {" localhost", false},
    // IPv4: the whole of 127.0.0.0/8, only in four plain decimal parts.
    {"127.0.0.1", true},
    {"127.255.255.254", true},
    {"127.0.0.0", true},
    {"128.0.0.1", false},
    {"126.255.255.255", false},
    {"10.0.0.1", false},
    {"0.0.0.0", false},
    {"127.0.0.1.example.com", false},
    {"127.0.0.1.", false},
    {"127.0.0.1:8080", false},
    {"127.0.0.1@evil.example", false},
    {"evil.example@127.0.0.1", false},
    {"127.0.0.1\0.evil"sv, false},
    {"127.1", false},
    {"127.0.1", false},
    {"2130706433", false},
    {"0x7f.0.0.1", false},
    {"0127.0.0.1", false},
    {"127.0.0.256", false},
    {"127.0.0.1 ", false},
    // IPv6: ::1 in any spelling, bare or bracketed; nothing else.
    {"::1", true},
    {"[::1]", true},
    {"0:0:0:0:0:0:0:1", true},
    {"0000:0000:0000:0000:0000:0000:0000:0001", true},
    {"[0::1]", true},
    {"::2", false},
    {"::", false},
    {"::ffff:127.0.0.1", false},
    {"[::ffff:127.0.0.1]", false},
    {"::1%lo", false},
    {"[::1%25lo]", false},
    {"[::1", false},
    {"::1]", false},
    {"[[::1]]", false},
    {"[127.0.0.1]", false},
    {"[localhost]", false},
    {"[::1]:80", false},
    {"", false},
    {"[]", false},
};

TEST(LocalHost, TellsThisComputerFromLookAlikes) {
  for (const auto& [host, local] : kHosts) {
    EXPECT_EQ(is_local_host(host), local) << '"' << host << '"';
  }
}

TEST(LocalHost, OwnNodeUrls) {
  const std::pair<const char*, bool> urls[] = {
      {"https://node.example", true},
      {"HTTPS://node.example/rpc", true},
      {"http://127.0.0.1:8545", true},
      {"http://localhost/", true},
      {"HTTP://LOCALHOST:8545/rpc?x=1", true},
      {"http://[::1]:8545", true},
      {"http://[::1]", true},
      {"http://127.0.0.1.example.com:8545", false},
      {"http://node.example", false},
      {"http://user@127.0.0.1:8545", false},   // a user part hides the real host
      {"http://127.0.0.1@evil.example", false},
      {"http://[::1]x", false},
      {"http://[::1", false},
      {"http://", false},
      {"https://", false},
      {"ftp://127.0.0.1", false},
      {"127.0.0.1:8545", false},
      {"", false},
  };
  for (const auto& [url, ok] : urls) {
    EXPECT_EQ(is_own_node_url(url), ok) << url;
  }
}

}  // namespace
}  // namespace solvenby
