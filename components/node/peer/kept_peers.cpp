/*
 * Decides when each kept address may be dialled; the caller does the dialling. An address handed
 * out by take_due or take_now is marked as dialling and is not handed out again until dial_ended
 * clears the mark and sets the next due time.
 */
#include "node/peer/kept_peers.h"

#include <algorithm>

namespace solvenby {

bool KeptPeers::add(const SocketAddress& to) {
  // Adding an address twice leaves its running back-off untouched.
  return entries_.try_emplace(to).second;
}

std::vector<SocketAddress> KeptPeers::addresses() const {
  std::vector<SocketAddress> out;
  out.reserve(entries_.size());
  for (const auto& [a, _] : entries_) out.push_back(a);
  return out;
}

std::vector<SocketAddress> KeptPeers::take_due(Clock::TimePoint now,
                                               const std::set<SocketAddress>& connected) {
  std::vector<SocketAddress> out;
  for (auto& [a, e] : entries_) {
    if (e.dialling) continue;
    if (connected.contains(a)) {
      e.delay = kFirstDelay;
      e.next = now;
      continue;
    }
    if (now < e.next) continue;
    e.dialling = true;
    out.push_back(a);
  }
  return out;
}

bool KeptPeers::take_now(const SocketAddress& to, Clock::TimePoint now,
                         const std::set<SocketAddress>& connected) {
  auto it = entries_.find(to);
  if (it == entries_.end() || it->second.dialling || connected.contains(to)) return false;
  if (now < it->second.greeting) return false;
  // If this dial fails too, the wait starts again from the first delay.
  it->second.delay = kFirstDelay;
  it->second.dialling = true;
  return true;
}

void KeptPeers::dial_ended(const SocketAddress& to, Clock::TimePoint now, bool socket_connected,
                           Duration handshake) {
  auto it = entries_.find(to);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  e.dialling = false;
  if (socket_connected) e.greeting = now + handshake;
  // With a delay of 2 s and a handshake of 5 s, a connected socket waits 5 s and a failed dial 2
  // s.
  e.next = now + (socket_connected ? std::max(e.delay, handshake) : e.delay);
  e.delay = std::min<Duration>(e.delay * 2, kMaxDelay);
}

}  // namespace solvenby
