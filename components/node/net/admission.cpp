/*
 * Hands out connection slots and takes their counts back, all under one mutex. A slot goes through
 * admit, then for inbound connections settle once the peer is registered, then release, which its
 * destructor also calls. Inbound connections are counted per address until release, while a second
 * map holds a duplicate socket for each one that can still be cut off. Cutting one off removes it
 * only from that second map; its address count stays until the slot is released.
 */
#include "node/net/admission.h"

#include <utility>
#include <vector>

#include "node/peer/sockets.h"

namespace solvenby {

// The moved-from slot loses its owner, so its destructor gives nothing back and the counts drop
// once.
ConnectionSlot::ConnectionSlot(ConnectionSlot&& o) noexcept
    : owner_(std::exchange(o.owner_, nullptr)), kind_(o.kind_), id_(o.id_), ip_(o.ip_) {}

void ConnectionSlot::settle() {
  if (owner_ != nullptr) owner_->settle(*this);
}

void ConnectionSlot::release() {
  if (owner_ != nullptr) owner_->release(*this);
  owner_ = nullptr;
}

std::optional<ConnectionSlot> Admission::admit(const IpAddress& address, const Socket* inbound) {
  const PeerIp ip = PeerIp::of(address);
  const ConnectionGroup group = ConnectionGroup::of(address);
  MutexLock lock(mutex_);
  if (inbound == nullptr) {
    if (outbound_count_ >= kMaxOutbound) return std::nullopt;
    ++outbound_count_;
    return ConnectionSlot(this, ConnectionSlot::Kind::Outbound, 0, ip);
  }
  std::uint64_t total = 0;
  for (const auto& [_, n] : inbound_per_ip_) total += n;
  const auto mine_it = inbound_per_ip_.find(ip);
  const std::uint64_t mine = mine_it == inbound_per_ip_.end() ? 0 : mine_it->second;
  std::size_t same = 0;
  for (const auto& [_, u] : evictable_inbound_) same += u.group == group ? 1 : 0;
  if (total >= kMaxInbound || mine >= kMaxInboundPerIp) return std::nullopt;
  // The caps above come first, so a newcomer over them costs no held connection its place.
  if (same >= kMaxUnregisteredPerGroup && !replace_stale(group)) return std::nullopt;
  auto dup = inbound->duplicate();
  if (!dup) return std::nullopt;
  if (evictable_inbound_.size() >= kMaxUnregistered) evict_one();
  const std::uint64_t id = next_inbound_id_++;
  evictable_inbound_.emplace(id, Unregistered{std::move(*dup), group, clock_.now()});
  inbound_per_ip_[ip] = mine + 1;
  return ConnectionSlot(this, ConnectionSlot::Kind::Unregistered, id, ip);
}

void Admission::evict_one() {
  struct Tally {
    std::size_t count = 0;
    std::uint64_t smallest_id = 0;
  };
  std::map<ConnectionGroup, Tally> groups;
  for (const auto& [id, u] : evictable_inbound_) {
    Tally& t = groups[u.group];
    if (t.count == 0 || id < t.smallest_id) t.smallest_id = id;
    ++t.count;
  }
  const Tally* best = nullptr;
  for (const auto& [_, t] : groups) {
    // With ids 3 and 9 in one group and 5 and 6 in another, the tie at two goes to id 3.
    if (best == nullptr || t.count > best->count ||
        (t.count == best->count && t.smallest_id < best->smallest_id)) {
      best = &t;
    }
  }
  if (best == nullptr) return;
  cut(evictable_inbound_.find(best->smallest_id));
}

bool Admission::replace_stale(const ConnectionGroup& group) {
  // Ids only grow, so the group's first entry in id order is its oldest.
  for (auto it = evictable_inbound_.begin(); it != evictable_inbound_.end(); ++it) {
    if (it->second.group != group) continue;
    // An oldest entry held for 2 s returns false, as later ones are younger still; at exactly 3 s
    // it is cut.
    if (clock_.now() - it->second.since < kUnfinishedHold) return false;
    cut(it);
    return true;
  }
  return false;
}

void Admission::cut(std::map<std::uint64_t, Unregistered>::iterator it) {
  // Shutdown acts on the connection behind both descriptors, so the owning thread's socket ends
  // too; erasing alone would only drop the duplicate.
  net::shutdown_both(it->second.handle.fd());
  evictable_inbound_.erase(it);
}

void Admission::release(ConnectionSlot& slot) {
  MutexLock lock(mutex_);
  // No entry is left if the connection was cut off, and erasing a missing id does nothing.
  if (slot.kind_ == ConnectionSlot::Kind::Unregistered) evictable_inbound_.erase(slot.id_);
  if (slot.kind_ == ConnectionSlot::Kind::Outbound) {
    if (outbound_count_ > 0) --outbound_count_;
    return;
  }
  auto it = inbound_per_ip_.find(slot.ip_);
  if (it == inbound_per_ip_.end()) return;
  if (it->second <= 1) {
    inbound_per_ip_.erase(it);
  } else {
    --it->second;
  }
}

void Admission::settle(ConnectionSlot& slot) {
  if (slot.kind_ != ConnectionSlot::Kind::Unregistered) return;
  MutexLock lock(mutex_);
  slot.kind_ = ConnectionSlot::Kind::Settled;
  evictable_inbound_.erase(slot.id_);
}

std::uint64_t Admission::outbound_count() const {
  MutexLock lock(mutex_);
  return outbound_count_;
}

std::uint64_t Admission::inbound_count() const {
  MutexLock lock(mutex_);
  std::uint64_t total = 0;
  for (const auto& [_, n] : inbound_per_ip_) total += n;
  return total;
}

std::size_t Admission::unregistered_count() const {
  MutexLock lock(mutex_);
  return evictable_inbound_.size();
}

}  // namespace solvenby
