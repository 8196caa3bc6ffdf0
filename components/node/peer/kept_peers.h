// The peers the node keeps connected: the nodes the user set (the
// SOLVENBY_CONNECT list, the connection settings' nodes). Whenever one of
// them is not a peer the node dials it again: at the first look after it
// was lost, then after a back-off that doubles from 1 s to at most 4 s
// while dials keep failing, and starts again from 1 s once it is a peer.
// A set node is one the user named, usually on this machine or the local
// network: it is worth a dial every few seconds, so that the wallet is
// back within seconds of the node's return.
// A dial whose socket connected is not repeated before the handshake had
// time to finish, so a slow greeting never makes a second connection.
//
// Not thread-safe by itself (the node keeps it under its own lock); a dial
// runs outside that lock between take_due and dial_ended.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "common/clock.h"
#include "common/socket_address.h"

namespace solvenby {

class KeptPeers {
 public:
  using Duration = Clock::TimePoint::duration;
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kMaxDelay{4};

  // Adds `to` (once); whether it was new. A new entry is due at once.
  bool add(const SocketAddress& to);
  std::vector<SocketAddress> addresses() const;

  // The kept addresses to dial at `now`: neither in `connected` nor being
  // dialled, and due. Each one returned counts as being dialled until
  // dial_ended. An entry found in `connected` starts its back-off afresh
  // and is due as soon as it is gone.
  std::vector<SocketAddress> take_due(Clock::TimePoint now,
                                      const std::set<SocketAddress>& connected);
  // Takes `to` for a dial at `now`, whatever its back-off (an explicit
  // dial: start-up, "Try again"); false when it is not kept, is a peer, is
  // being dialled already or may still be greeting after its last dial.
  bool take_now(const SocketAddress& to, Clock::TimePoint now,
                const std::set<SocketAddress>& connected);
  // The dial of `to` that take_due or take_now handed out has ended at
  // `now`; `socket_connected` when it reached the peer, whose handshake may
  // then take up to `handshake`.
  void dial_ended(const SocketAddress& to, Clock::TimePoint now, bool socket_connected,
                  Duration handshake);

 private:
  struct Entry {
    Duration delay = kFirstDelay;
    Clock::TimePoint next{};      // due at or after this
    Clock::TimePoint greeting{};  // a connected socket may greet until this
    bool dialling = false;
  };
  std::map<SocketAddress, Entry> entries_;
};

}  // namespace solvenby
