/*
 * Turns probe results into a reachability state and decides when to probe again, and separately
 * limits connect-backs by the requester's network prefix.
 */
#include "node/peer/reachability.h"

#include <algorithm>
#include <cstring>

#include "common/checked_math.h"

namespace solvenby {

void ReachRecord::record(bool reachable, std::uint64_t now) {
  // 0 is kept for "no result", so a result at time 0 is stored as 1.
  last_result_at = now == 0 ? 1 : now;
  if (reachable) {
    failures = 0;
    state = ReachState::Reachable;
    return;
  }
  // Stops at 255, since a wrap to 0 would look like no failures.
  if (failures < 255) ++failures;
  if (failures >= 2) state = ReachState::Unreachable;
}

bool ReachRecord::probe_due(std::uint16_t port, std::uint64_t now) const {
  if (port == 0) return false;
  if (last_result_at == 0) return true;
  const std::uint64_t elapsed = checked::sat_sub(now, last_result_at);
  // A single failure is tested again after 10 minutes; a success or repeated failures wait an
  // hour.
  return elapsed >= 3'600 || (elapsed >= 600 && failures == 1);
}

Bytes ProbeHistory::requester_key(const IpAddress& address) {
  const IpAddress ip = address.unmapped();
  if (ip.is_v4()) return Bytes{4, ip.bytes[0], ip.bytes[1]};
  Bytes key{100};
  key.insert(key.end(), ip.bytes.begin(), ip.bytes.begin() + 8);
  return key;
}

bool ProbeHistory::try_record(const IpAddress& requester, std::uint64_t now) {
  std::erase_if(seen_, [&](const auto& kv) { return checked::sat_sub(now, kv.second) > 59; });
  Bytes key = requester_key(requester);
  // A refused requester's time is not renewed, so asking again early does not lengthen its wait.
  if (seen_.contains(key) || seen_.size() >= kMaxKeys) return false;
  if (key.size() == 9) {
    std::size_t same32 = 0;
    std::size_t same48 = 0;
    for (const auto& [k, _] : seen_) {
      if (k.size() != 9) continue;
      // Skips the leading 100 and compares 4 bytes for the /32; the next line compares 6 for the
      // /48.
      same32 += std::equal(k.begin() + 1, k.begin() + 5, key.begin() + 1) ? 1 : 0;
      same48 += std::equal(k.begin() + 1, k.begin() + 7, key.begin() + 1) ? 1 : 0;
    }
    if (same32 >= 16 || same48 >= 2) return false;
  }
  seen_.emplace(std::move(key), now);
  return true;
}

}  // namespace solvenby
