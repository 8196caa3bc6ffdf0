// Admission: the node's connection counts, and ConnectionSlot, the ticket a
// connection holds from admission until its thread ends.
//
// Outbound: at most 16 slots. Inbound: at most 152 in total, 16 per PeerIp
// and 4 not-yet-registered per ConnectionGroup; when 32 not-yet-registered
// inbound connections are held, admitting another first cuts one off (the
// oldest of the best-represented group) through the duplicate handle kept
// for it, so a crowd that never finishes its greeting cannot fill the node.
// A group's fifth is refused while its four are young; once the oldest of
// them has been unfinished for kUnfinishedHold, a newcomer of the group
// takes its place (that one is cut off the same way), so a network whose
// four places a stalling flood keeps filling still lets its honest peers
// in, each within kUnfinishedHold of trying (a handshake and greeting take
// two round trips: well under a second on any working link).
// Thread-safe: one lock, held only inside these calls. Slots must not
// outlive their Admission.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "common/clock.h"
#include "common/mutex.h"
#include "node/peer/addresses.h"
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
  static constexpr std::chrono::seconds kUnfinishedHold{3};

  // `clock` (monotonic) times the unfinished connections; it must outlive
  // the admission.
  explicit Admission(const Clock& clock = steady_clock()) : clock_(clock) {}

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
    Clock::TimePoint since;
  };
  void release(ConnectionSlot& slot);
  void settle(ConnectionSlot& slot);
  void evict_one() REQUIRES(mutex_);
  // Cuts off the group's oldest unfinished connection when it has been held
  // kUnfinishedHold; whether it did.
  bool replace_stale(const ConnectionGroup& group) REQUIRES(mutex_);
  void cut(std::map<std::uint64_t, Unregistered>::iterator it) REQUIRES(mutex_);

  const Clock& clock_;
  mutable Mutex mutex_;  // guards every field below
  std::map<PeerIp, std::uint64_t> inbound_per_ip_ GUARDED_BY(mutex_);
  std::uint64_t outbound_count_ GUARDED_BY(mutex_) = 0;
  std::map<std::uint64_t, Unregistered> evictable_inbound_ GUARDED_BY(mutex_);
  std::uint64_t next_inbound_id_ GUARDED_BY(mutex_) = 0;
};

}  // namespace solvenby
