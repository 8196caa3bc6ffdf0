// Operators that lie about the decoy data, as rewrites of the daemon's epee
// answers for OperatorProxy: one distribution entry changed, two
// commitments swapped (both still points, so only the comparison with
// another operator can tell), three outputs called locked.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "monero_daemon_rpc/testing/scripted_daemon.h"

namespace solvenby::xmr::testing {

// Where the bytes of each epee string field `name` begin, and how many.
inline std::vector<std::pair<std::size_t, std::size_t>> string_fields(const std::string& body, const std::string& name) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::string head = std::string(1, static_cast<char>(name.size())) + name + '\x0a';
  for (std::size_t at = body.find(head); at != std::string::npos; at = body.find(head, at + 1)) {
    std::size_t p = at + head.size();
    if (p >= body.size()) break;
    const std::size_t width = std::size_t{1} << (static_cast<unsigned char>(body[p]) & 3);
    if (p + width > body.size()) break;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{static_cast<unsigned char>(body[p + i])} << (8 * i);
    v >>= 2;
    p += width;
    if (p + v > body.size()) break;
    out.emplace_back(p, static_cast<std::size_t>(v));
  }
  return out;
}

// Lying operators' rewrites of the daemon's answers.
inline std::string one_distribution_entry_changed(const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
  if (r.path != "/get_output_distribution.bin") return body;
  for (auto [at, n] : string_fields(body, "distribution"))
    if (n >= 16) body[at + n - 16] = static_cast<char>(body[at + n - 16] ^ 1);
  return body;
}
inline std::string first_two_commitments_swapped(const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
  if (r.path != "/get_outs.bin") return body;
  const auto f = string_fields(body, "mask");
  if (f.size() >= 2 && f[0].second == 32 && f[1].second == 32) {
    const std::string first = body.substr(f[0].first, 32);
    body.replace(f[0].first, 32, body.substr(f[1].first, 32));
    body.replace(f[1].first, 32, first);
  }
  return body;
}
inline std::string three_called_locked(const monero_daemon_rpc::testing::ScriptedRequest& r, std::string body) {
  if (r.path != "/get_outs.bin") return body;
  const std::string flag = std::string("\x08unlocked\x0b", 10);
  std::size_t at = 0;
  for (int n = 0; n < 3 && (at = body.find(flag, at)) != std::string::npos; ++n) {
    at += flag.size();
    if (at < body.size()) body[at] = '\0';
  }
  return body;
}

}  // namespace solvenby::xmr::testing
