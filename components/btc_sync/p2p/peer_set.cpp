/*
 * Brings a set of connected peers up to a wanted size: run_peers dials candidate addresses one by
 * one and refills the list at most once per call, from the configured peers and the DNS seeds.
 * Refills leave out addresses that failed or were dropped. Live peers are also listed as raw
 * pointers under a mutex, so that another thread can shut them down.
 */
#include "btc_sync/p2p/peer_set.h"

#include <algorithm>

#include "common/codec.h"
#include "transport/tcp_dial.h"

namespace solvenby {

namespace {

// A stable encoding of a socket address for the keyed hash.
void put_address(codec::Writer& w, const SocketAddress& a) {
  w.put_byte(a.ip.is_v4() ? 4 : 6);
  w.put(a.ip.view());
  codec::write_u16(w, a.port);
  codec::write_u32(w, a.flow_info);
  codec::write_u32(w, a.scope_id);
}

}  // namespace

PeerSet::PeerSet(PeerSetOptions options, PeerSetEnv env)
    : options_(std::move(options)), env_(env) {}

std::uint64_t PeerSet::address_hash(const SocketAddress& a) const {
  codec::Writer w;
  put_address(w, a);
  return siphash::hash13(options_.hash_key, w.view());
}

p2p::Version PeerSet::version_for(const SocketAddress& address) const {
  p2p::Version v;
  v.version = static_cast<std::int32_t>(p2p::kProtocolVersion);
  v.services = 0;
  codec::Writer w;
  put_address(w, address);
  codec::write_u64(w, env_.wall->unix_seconds());
  // The nonce is a keyed hash of the address and the current second, so it needs no random source.
  v.nonce = siphash::hash13(options_.hash_key, w.view());
  v.timestamp = static_cast<std::int64_t>(env_.wall->unix_seconds());
  // ::ffff:0.0.0.0, port 0, no services, for both addresses.
  v.receiver.ip[10] = 0xff;
  v.receiver.ip[11] = 0xff;
  v.sender = v.receiver;
  v.user_agent = options_.user_agent;
  v.start_height = 0;
  v.relay = false;
  return v;
}

std::optional<std::size_t> PeerSet::index_of(const SocketAddress& a) const {
  auto it = std::find(addresses_.begin(), addresses_.end(), a);
  if (it == addresses_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - addresses_.begin());
}

void PeerSet::drop(const SocketAddress& a) {
  failed_.insert(a);
  auto i = index_of(a);
  if (!i) return;
  {
    MutexLock lock(live_->mutex);
    // The raw pointer leaves the shared list before the peer is destroyed below; in the other
    // order shutdown_all could call into a freed object.
    std::erase(live_->peers, peers_[*i].get());
  }
  peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(*i));
  addresses_.erase(addresses_.begin() + static_cast<std::ptrdiff_t>(*i));
}

void PeerSet::shutdown_all() {
  MutexLock lock(live_->mutex);
  live_->shut = true;
  for (LtcPeer* p : live_->peers) p->shutdown();
}

void PeerSet::connect(const SocketAddress& a) {
  {
    MutexLock lock(live_->mutex);
    if (live_->shut) {
      failed_.insert(a);
      return;
    }
  }
  const p2p::Version ours = version_for(a);
  auto socket =
      transport::dial(a, std::chrono::duration_cast<std::chrono::milliseconds>(kPeerTimeout));
  if (!socket) {
    failed_.insert(a);
    return;
  }
  auto peer = LtcPeer::handshake(std::move(*socket), options_.network.magic, ours, *env_.clock);
  if (!peer) {
    failed_.insert(a);
    return;
  }
  {
    MutexLock lock(live_->mutex);
    // Looked at again because no lock is held while dialling and shaking hands, and a shutdown_all
    // in that time could not see this peer. Testing and listing under one lock leaves no gap
    // between them.
    if (live_->shut) {
      failed_.insert(a);
      return;  // the connection closes with the peer
    }
    live_->peers.push_back(peer->get());
  }
  peers_.push_back(std::move(*peer));
  addresses_.push_back(a);
}

void PeerSet::discover() {
  candidates_ = options_.peers;
  if (!options_.only_these_peers && env_.resolver != nullptr) {
    std::vector<SocketAddress> found;
    for (const std::string& seed : options_.network.seeds) {
      auto got = env_.resolver->resolve(seed, options_.network.default_port, kLookupLimit);
      found.insert(found.end(), got.begin(), got.end());
    }
    std::vector<std::pair<std::uint64_t, SocketAddress>> keyed;
    keyed.reserve(found.size());
    for (const auto& a : found) keyed.emplace_back(address_hash(a), a);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size() && i < kMaxDiscovered; ++i)
      candidates_.push_back(keyed[i].second);
  }
  std::erase_if(candidates_, [&](const SocketAddress& a) {
    return failed_.contains(a) || index_of(a).has_value();
  });
  // run_peers takes from the back: configured A and B and found C become C, B, A, so A is tried
  // first and seed addresses last, by ascending hash.
  std::reverse(candidates_.begin(), candidates_.end());
}

Result<void, NoPeer> PeerSet::run_peers(std::size_t target) {
  bool discovered = false;
  for (;;) {
    if (peers_.size() >= target) return {};
    if (!candidates_.empty()) {
      const SocketAddress a = candidates_.back();
      candidates_.pop_back();
      if (!index_of(a)) connect(a);
      continue;
    }
    if (discovered) return fail(NoPeer{});
    discovered = true;
    discover();
    if (candidates_.empty()) {
      // Lets later calls try the failed addresses again. With a single address that never answers,
      // the first call dials it and fails, the second finds it filtered out and clears the set,
      // and the third dials it again.
      failed_.clear();
      return fail(NoPeer{});
    }
  }
}

}  // namespace solvenby
