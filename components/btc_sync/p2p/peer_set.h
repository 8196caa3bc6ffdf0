// PeerSet: the peer fields of a light client's source state (listed peers,
// the connected peers with their addresses, candidates still to try, the
// addresses that failed) and run_peers, which connects peers until a target
// is met: candidates first, then one discovery pass per call (the listed
// peers, then unless only these are wanted the DNS seeds of the network,
// shuffled by a keyed hash and cut to 200).
//
// Failures of single candidates stay inside run_peers: their addresses go
// to the failed set, which is emptied only when a discovery pass leaves no
// usable candidate. Used by one thread (the client's sync loop), but for
// shutdown_all.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "btc_sync/p2p/network.h"
#include "btc_sync/p2p/peer_link.h"
#include "btc_sync/p2p/resolver.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/siphash.h"
#include "common/socket_address.h"
#include "common/thread_annotations.h"

namespace solvenby {

// No further peer can be had (or no agreement among those that can).
struct NoPeer {
  bool operator==(const NoPeer&) const = default;
};

struct PeerSetOptions {
  std::vector<SocketAddress> peers;  // listed by the user, tried first in order
  bool only_these_peers = false;
  p2p::NetworkTable network;
  std::string user_agent = "/solvenby:0.1/";
  siphash::Key hash_key{};  // random per state: orders DNS results, makes nonces
};

struct PeerSetEnv {
  const Clock* clock = &steady_clock();
  const WallClock* wall = &system_wall_clock();
  p2p::Resolver* resolver = nullptr;  // needed only when seeds are looked up
};

class PeerSet {
 public:
  static constexpr std::size_t kMaxDiscovered = 200;
  static constexpr auto kLookupLimit = std::chrono::seconds(30);

  PeerSet(PeerSetOptions options, PeerSetEnv env);

  // Connects peers until at least `target` are connected; NoPeer when no
  // further candidate can be found in this call.
  Result<void, NoPeer> run_peers(std::size_t target);

  std::size_t connected_count() const { return peers_.size(); }
  LtcPeer& peer(std::size_t i) { return *peers_[i]; }
  const LtcPeer& peer(std::size_t i) const { return *peers_[i]; }
  const SocketAddress& address(std::size_t i) const { return addresses_[i]; }
  // The index of a connected address.
  std::optional<std::size_t> index_of(const SocketAddress& a) const;
  // Closes a peer's connection and puts its address into the failed set.
  void drop(const SocketAddress& a);
  // Shuts every connection down, ending a read or write blocked on one,
  // and connects nothing from then on. The one call another thread may
  // make (a client stopping its sync thread).
  void shutdown_all();

  const std::set<SocketAddress>& failed_addresses() const { return failed_; }
  const std::vector<SocketAddress>& candidate_addresses() const { return candidates_; }
  const p2p::NetworkTable& network() const { return options_.network; }

  // The version message sent to a peer at `address` (its nonce keyed by the
  // address and the time).
  p2p::Version version_for(const SocketAddress& address) const;

 private:
  void connect(const SocketAddress& a);
  void discover();
  std::uint64_t address_hash(const SocketAddress& a) const;

  PeerSetOptions options_;
  PeerSetEnv env_;
  // The connections shutdown_all reaches: exactly the peers below, added
  // after their handshake and removed before they close. Boxed so that the
  // set moves.
  struct Live {
    Mutex mutex;
    bool shut GUARDED_BY(mutex) = false;
    std::vector<LtcPeer*> peers GUARDED_BY(mutex);
  };
  std::unique_ptr<Live> live_ = std::make_unique<Live>();
  std::vector<std::unique_ptr<LtcPeer>> peers_;  // in handshake order
  std::vector<SocketAddress> addresses_;         // addresses_[i] belongs to peers_[i]
  std::vector<SocketAddress> candidates_;        // a stack: the next is the last
  std::set<SocketAddress> failed_;
};

}  // namespace solvenby
