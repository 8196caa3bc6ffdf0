// Admission: the node's connection counts, and ConnectionSlot, the ticket a
// connection holds from admission until its thread ends.
//
// Outbound: at most 16 slots. Inbound: at most 152 in total, 16 per PeerIp
// and 4 not-yet-registered per ConnectionGroup; when 32 not-yet-registered
// inbound connections are held, admitting another first cuts one off (the
// oldest of the best-represented group) through the duplicate handle kept
// for it, so a crowd that never finishes its greeting cannot fill the node.
// Thread-safe: one lock, held only inside these calls. Slots must not
// outlive their Admission.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "node/net/addresses.h"
#include "transport/peer_socket.h"

namespace solvenby {

class Admission;

class ConnectionSlot {
 public:
  enum class Kind { Outbound, Unregistered, Settled };

  ConnectionSlot(ConnectionSlot&& o) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ~ConnectionSlot() { release(); }

  // The connection is registered in the peer table: admission may no longer
  // cut it off, but it still counts for its address.
  void settle();
  // Gives the counts back; runs once (also from the destructor).
  void release();

  Kind kind() const { return kind_; }
  const PeerIp& ip() const { return ip_; }

 private:
  friend class Admission;
  ConnectionSlot(Admission* owner, Kind kind, std::uint64_t id, PeerIp ip)
      : owner_(owner), kind_(kind), id_(id), ip_(ip) {}
  Admission* owner_;
  Kind kind_;
  std::uint64_t id_;
  PeerIp ip_;
};

class Admission {
 public:
  static constexpr std::uint64_t kMaxOutbound = 16;
  static constexpr std::uint64_t kMaxInbound = 152;
  static constexpr std::uint64_t kMaxInboundPerIp = 16;
  static constexpr std::size_t kMaxUnregisteredPerGroup = 4;
  static constexpr std::size_t kMaxUnregistered = 32;

  // An outbound slot when `inbound` is null; else an inbound one for the
  // accepted socket. None when refused.
  std::optional<ConnectionSlot> admit(const IpAddress& address, const Socket* inbound);

  std::uint64_t outbound_count() const;
  std::uint64_t inbound_count() const;
  std::size_t unregistered_count() const;

 private:
  friend class ConnectionSlot;
  struct Unregistered {
    Socket handle;
    ConnectionGroup group;
  };
  void release(ConnectionSlot& slot);
  void settle(ConnectionSlot& slot);
  void evict_one();  // mutex_ held

  mutable std::mutex mutex_;  // guards every field below
  std::map<PeerIp, std::uint64_t> inbound_per_ip_;
  std::uint64_t outbound_count_ = 0;
  std::map<std::uint64_t, Unregistered> evictable_inbound_;
  std::uint64_t next_inbound_id_ = 0;
};

}  // namespace solvenby
