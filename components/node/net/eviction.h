// Who may join the peer table: the full-node and light-client limits and,
// when the table is full, the choice of an inbound peer to drop for an
// inbound newcomer. Peers keep their place by network group (four groups
// picked by a keyed hash an outsider cannot aim at), by recent usefulness
// and by age; of the rest, the youngest of the best-represented group goes.
// Pure functions of their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "node/peer/addresses.h"

namespace solvenby {

struct PeerProfile {
  bool client = false;
  bool second_role = false;
  bool inbound = false;
  PeerIp ip;
  ConnectionGroup group;
};

struct EvictionCandidate {
  std::uint64_t peer_number = 0;
  std::uint64_t last_useful_at = 0;
  PeerProfile profile;
};

struct RoomDecision {
  enum class Kind { Accept, Evict, Refuse };
  Kind kind = Kind::Refuse;
  std::uint64_t evict = 0;  // Evict: the peer number to drop
};

inline constexpr std::size_t kMaxFullNodes = 32;
inline constexpr std::size_t kMaxInboundFullNodes = 24;
inline constexpr std::size_t kMaxLightClients = 64;

bool room_for(const std::vector<PeerProfile>& registered, const PeerProfile& newcomer);

// `registered` holds every peer of the table (number, usefulness, profile).
RoomDecision make_room(const std::vector<EvictionCandidate>& registered,
                       const PeerProfile& newcomer,
                       const std::array<std::uint8_t, 32>& eviction_key);

}  // namespace solvenby
