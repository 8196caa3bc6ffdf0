// What the node knows of its own reachability, per address family, and the
// bookkeeping of connect-backs it makes for peers that ask.
//
// ReachRecords change only through reset, a reachable result and a failed
// result; one failure alone never changes the state. ProbeHistory allows one
// connect-back per requester (IPv4 /16, IPv6 /64) per minute, at most two per
// IPv6 /48 and sixteen per /32, and at most 4,096 requesters, so the node
// cannot be made to dial a crowd of addresses for others. Not thread-safe by
// themselves (the node keeps each under its own lock).
#pragma once

#include <cstdint>
#include <map>

#include "common/bytes.h"
#include "node/peer/addresses.h"

namespace solvenby {

enum class ReachState : std::uint8_t { Unreachable = 0, Reachable = 1, Unknown = 2 };

struct ReachRecord {
  std::uint64_t last_result_at = 0;  // 0: no result since start or reset
  std::uint8_t failures = 0;
  ReachState state = ReachState::Unknown;

  void reset() { *this = ReachRecord{}; }
  void record(bool reachable, std::uint64_t now);
  // Whether a new probe is due for a family whose port is `port`.
  bool probe_due(std::uint16_t port, std::uint64_t now) const;
};

// The outcome of Node::connect_back.
enum class ProbeOutcome : std::uint8_t { Failed = 0, Reached = 1, NotTried = 2 };

class ProbeHistory {
 public:
  static constexpr std::size_t kMaxKeys = 4'096;
  // 9 bytes (100, the /64) for a real IPv6 address, else 3 bytes (4, a, b).
  static Bytes requester_key(const IpAddress& ip);
  // Prunes entries older than 59 s, then records the requester when it may
  // be served now; false when it may not.
  bool try_record(const IpAddress& requester, std::uint64_t now);
  std::size_t size() const { return seen_.size(); }

 private:
  std::map<Bytes, std::uint64_t> seen_;
};

}  // namespace solvenby
