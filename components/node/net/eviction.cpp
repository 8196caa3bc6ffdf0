/*
 * Decides whether a newcomer fits the peer table and, if not, whom it replaces. make_room first
 * asks room_for; a newcomer without room must be inbound and within its group and address limits.
 * It then narrows the inbound peers of the newcomer's kind in steps, each erasing from the
 * candidate list the peers that keep their place, and drops one of what is left. The order
 * matters, since each step picks only among those the earlier ones left.
 */
#include "node/net/eviction.h"

#include <algorithm>
#include <map>

#include "common/hashes.h"

namespace solvenby {
namespace {

std::size_t group_limit(const PeerProfile& p) {
  return p.client ? 16 : 6;
}
std::size_t ip_limit(const PeerProfile& p) {
  return p.second_role ? 8 : 4;
}

std::size_t same_kind_inbound_in_group(const std::vector<PeerProfile>& peers,
                                       const PeerProfile& n) {
  std::size_t c = 0;
  for (const PeerProfile& p : peers) {
    c += (p.inbound && p.client == n.client && p.group == n.group) ? 1 : 0;
  }
  return c;
}

std::size_t clients_of_role_at_ip(const std::vector<PeerProfile>& peers, const PeerProfile& n) {
  std::size_t c = 0;
  for (const PeerProfile& p : peers) {
    c += (p.client && p.second_role == n.second_role && p.ip == n.ip) ? 1 : 0;
  }
  return c;
}

}  // namespace

bool room_for(const std::vector<PeerProfile>& registered, const PeerProfile& n) {
  if (n.client) {
    std::size_t clients = 0;
    for (const PeerProfile& p : registered) clients += p.client ? 1 : 0;
    return clients < kMaxLightClients && clients_of_role_at_ip(registered, n) < ip_limit(n);
  }
  std::size_t full = 0;
  std::size_t inbound_full = 0;
  for (const PeerProfile& p : registered) {
    if (p.client) continue;
    ++full;
    inbound_full += p.inbound ? 1 : 0;
  }
  // Outbound full nodes are held only to the total of 32: with 24 inbound and 3 outbound, an
  // inbound newcomer finds no room but an outbound one does.
  return full < kMaxFullNodes && (!n.inbound || inbound_full < kMaxInboundFullNodes);
}

RoomDecision make_room(const std::vector<EvictionCandidate>& registered, const PeerProfile& n,
                       const std::array<std::uint8_t, 32>& eviction_key) {
  std::vector<PeerProfile> profiles;
  profiles.reserve(registered.size());
  for (const EvictionCandidate& c : registered) profiles.push_back(c.profile);
  const RoomDecision refuse{RoomDecision::Kind::Refuse, 0};

  if (room_for(profiles, n)) {
    // The group limit binds inbound newcomers even in a table with room, so one network cannot
    // take all the free places.
    if (n.inbound && same_kind_inbound_in_group(profiles, n) >= group_limit(n)) return refuse;
    return {RoomDecision::Kind::Accept, 0};
  }
  if (!n.inbound) return refuse;
  if (same_kind_inbound_in_group(profiles, n) >= group_limit(n)) return refuse;
  if (n.client && clients_of_role_at_ip(profiles, n) >= ip_limit(n)) return refuse;

  std::vector<EvictionCandidate> cands;
  for (const EvictionCandidate& c : registered) {
    // Only the newcomer's own kind counts, as dropping a peer of the other kind would free no
    // place under its limit.
    if (c.profile.inbound && c.profile.client == n.client) cands.push_back(c);
  }

  // Four groups chosen by a keyed hash keep their oldest member.
  std::map<ConnectionGroup, Hash256> group_hash;
  for (const EvictionCandidate& c : cands) {
    if (group_hash.contains(c.profile.group)) continue;
    Bytes input(eviction_key.begin(), eviction_key.end());
    const ByteView g = c.profile.group.hash_input();
    input.insert(input.end(), g.begin(), g.end());
    group_hash.emplace(c.profile.group, hashes::sha256(input));
  }
  std::vector<std::pair<Hash256, ConnectionGroup>> ordered;
  for (const auto& [g, h] : group_hash) ordered.emplace_back(h, g);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.first.bytes != b.first.bytes) return a.first.bytes < b.first.bytes;
    return a.second < b.second;
  });
  for (std::size_t i = 0; i < ordered.size() && i < 4; ++i) {
    auto oldest = cands.end();
    for (auto it = cands.begin(); it != cands.end(); ++it) {
      if (it->profile.group == ordered[i].second &&
          (oldest == cands.end() || it->peer_number < oldest->peer_number)) {
        oldest = it;
      }
    }
    // Erasing from the candidates protects this peer; the rest of its group stays open to
    // eviction.
    if (oldest != cands.end()) cands.erase(oldest);
  }

  // Peers that were useful lately keep their place.
  std::stable_sort(cands.begin(), cands.end(), [](const auto& a, const auto& b) {
    return a.last_useful_at > b.last_useful_at;
  });
  std::size_t k = 0;
  // After the descending sort the nonzero times come first, so k counts a prefix: times 90, 40, 0,
  // 0 give k = 2.
  for (std::size_t i = 0; i < cands.size() && i < 4; ++i) k += cands[i].last_useful_at != 0;
  cands.erase(cands.begin(), cands.begin() + static_cast<std::ptrdiff_t>(k));

  // The older half keeps its place.
  std::sort(cands.begin(), cands.end(),
            [](const auto& a, const auto& b) { return a.peer_number < b.peer_number; });
  if (cands.size() < 2) return refuse;
  // Of five candidates the three oldest go and the two with the highest numbers stay; a single one
  // would leave none, hence the refusal above.
  cands.erase(cands.begin(), cands.end() - static_cast<std::ptrdiff_t>(cands.size() / 2));

  struct Tally {
    std::size_t count = 0;
    std::uint64_t youngest = 0;
  };
  std::map<ConnectionGroup, Tally> groups;
  for (const EvictionCandidate& c : cands) {
    Tally& t = groups[c.profile.group];
    ++t.count;
    t.youngest = std::max(t.youngest, c.peer_number);
  }
  const Tally* best = nullptr;
  for (const auto& [_, t] : groups) {
    if (best == nullptr || t.count > best->count ||
        (t.count == best->count && t.youngest > best->youngest)) {
      best = &t;
    }
  }
  // At least one candidate is left here, so best is set.
  return {RoomDecision::Kind::Evict, best->youngest};
}

}  // namespace solvenby
