/*
 * Keeps the light client's node list, key pins and connections in step, and gives locked reads of
 * the header store. A pass of maintain_peers copies the node list, clears out dead connections,
 * dials what is neither open nor held back, and admits a connection only once its key matches the
 * pin or has been saved as one. Failures and bans recorded by drop_peer or by the pass itself
 * decide which nodes the next pass leaves alone. The node-list methods prune the same maps, so a
 * removed node loses its pin, pending mismatch and connection.
 */
#include "light/source/light_client.h"

#include <algorithm>
#include <cstring>

#include "common/checked_math.h"

namespace solvenby {
namespace {

std::uint64_t unix_nanos() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// When the random source cannot fill the buffer, the wall clock's nanoseconds stand in, so callers
// get a number either way and have no failure to handle.
std::uint64_t random_u64(const RandomSource& random) {
  std::array<std::uint8_t, 8> b{};
  if (!random.fill(b)) return unix_nanos();
  std::uint64_t v = 0;
  std::memcpy(&v, b.data(), b.size());
  return v;
}

Hash256 to_hash(const std::array<std::uint8_t, 32>& key) {
  Hash256 h;
  h.bytes = key;
  return h;
}

template <class D>
std::int64_t whole_seconds(D d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

// params_ must be bound to the member store_, since the parameter has been moved from by then;
// this relies on store_ being declared before params_. nodes_ is filled without its lock because
// no other thread can hold the object yet.
LightClient::LightClient(HeaderStore store, const std::vector<NodeEndpoint>& addresses,
                         LightClientEnv env)
    : env_(env), store_(std::move(store)), params_(store_.params()) {
  magic_ = params_.magic;
  next_nonce_.store(random_u64(*env_.random));
  for (const NodeEndpoint& a : addresses) nodes_.push_back({a.to_string(), a});
}

// ---- The node list ----

LightResult<void> LightClient::set_node_addresses(const std::vector<std::string>& texts) {
  {
    MutexLock lock(store_mutex_);
    // A store error returns here, leaving the mismatches and the listed count as they were.
    SOLVENBY_TRY(store_.retain_node_keys(texts));
  }
  {
    MutexLock lock(mismatches_mutex_);
    std::erase_if(key_mismatches_, [&](const auto& e) {
      return std::find(texts.begin(), texts.end(), e.first) == texts.end();
    });
  }
  MutexLock lock(nodes_mutex_);
  listed_texts_ = texts.size();
  return {};
}

std::size_t LightClient::listed_nodes() const {
  MutexLock lock(nodes_mutex_);
  // With three texts listed and only one address resolved so far, this gives 3.
  return std::max(listed_texts_, nodes_.size());
}

// A node is kept only when both its text and its address match, so the same address under a new
// text loses its connection. The list is moved into nodes_ last because the search above still
// reads it.
void LightClient::replace_nodes(std::vector<NodeAddress> nodes) {
  {
    MutexLock accepted(accepted_mutex_);
    std::erase_if(accepted_nodes_, [&](const auto& e) {
      return std::find(nodes.begin(), nodes.end(), NodeAddress{e.second, e.first}) == nodes.end();
    });
    MutexLock peers(peers_mutex_);
    peer_table::keep_addresses(peers_, accepted_nodes_);
  }
  {
    MutexLock lock(last_sync_mutex_);
    last_header_sync_.reset();
  }
  MutexLock lock(nodes_mutex_);
  nodes_ = std::move(nodes);
}

LightResult<bool> LightClient::accept_node_key(const std::string& text,
                                               const std::array<std::uint8_t, 32>& key) {
  MutexLock lock(mismatches_mutex_);
  auto it = key_mismatches_.find(text);
  // The key must equal the one last seen, so a node that has since shown another key is not pinned
  // by an outdated consent. The lock stays held through the save to keep that comparison true.
  if (it == key_mismatches_.end() || it->second != key) return false;
  {
    MutexLock store(store_mutex_);
    SOLVENBY_TRY(store_.save_node_key(text, to_hash(key)));
  }
  // Reached only after the save succeeded; on a store error the mismatch stays pending and can be
  // accepted again.
  key_mismatches_.erase(it);
  return true;
}

// ---- Connection upkeep ----

std::uint64_t LightClient::dial_nonce() const {
  return random_u64(*env_.random);
}

void LightClient::record_failed(const NodeEndpoint& a) {
  const auto now = env_.clock->now();
  MutexLock lock(failed_mutex_);
  auto it = failed_.find(a);
  Clock::TimePoint::duration wait = light_client::kFailFirstWait;
  // Repeated failures give waits of 1, 2, 4 and then 4 s. A last failure 60 s or more ago, or one
  // dated after now, starts again at 1 s.
  if (it != failed_.end() && it->second.at <= now &&
      now - it->second.at < light_client::kFailMemory) {
    wait = std::min<Clock::TimePoint::duration>(it->second.wait * 2,
                                                light_client::kFailMostWait);
  }
  failed_[a] = FailedNode{now, wait};
}

void LightClient::record_banned(const NodeEndpoint& a) {
  const auto now = env_.clock->now();
  MutexLock lock(banned_mutex_);
  banned_[a] = now;
}

void LightClient::maintain_peers() {
  std::vector<NodeAddress> nodes;
  {
    MutexLock lock(nodes_mutex_);
    nodes = nodes_;
  }
  bool gate = false;
  {
    MutexLock lock(store_mutex_);
    if (auto tip = store_.active_tip()) {
      const std::uint64_t next = checked::sat_add(tip->first, 1);
      // The gate looks at the block after the tip: with version5_height 1000 it closes to older
      // peers once the tip is at 999. If the tip can't be read, the gate stays off for this pass.
      gate = next >= store_.params().version5_height;
    }
  }
  std::vector<NodeEndpoint> removed;
  {
    MutexLock lock(peers_mutex_);
    // A closed connection goes without a failure: its node is dialled again
    // in this pass, and waits only when that dial fails. An open one of too
    // old a protocol is a failure.
    std::erase_if(peers_, [&](const std::shared_ptr<LightPeer>& p) {
      const bool old = gate && p->version() < peer_table::kHeaderV5Version;
      if (p->closed() || old) {
        p->shutdown();
        // Addresses are only collected here and recorded after the peers lock is released, so the
        // peers and failure locks are never nested.
        if (old) removed.push_back(p->address());
        return true;
      }
      return false;
    });
  }
  for (const NodeEndpoint& a : removed) record_failed(a);
  std::vector<NodeEndpoint> open;
  {
    MutexLock lock(peers_mutex_);
    open = peer_table::open_addresses(peers_);
  }
  const std::vector<NodeEndpoint> banned = banned_addresses();
  // One time serves the whole pass. A failure recorded during it may be later than this, which is
  // why the wait test below also skips a node whose failure lies after now.
  const auto now = env_.clock->now();
  {
    MutexLock lock(failed_mutex_);
    std::erase_if(failed_, [&](const auto& e) {
      return e.second.at <= now && now - e.second.at >= light_client::kFailMemory;
    });
  }
  const auto contains = [](const std::vector<NodeEndpoint>& v, const NodeEndpoint& a) {
    return std::find(v.begin(), v.end(), a) != v.end();
  };
  for (const NodeAddress& node : nodes) {
    if (contains(open, node.address) || contains(banned, node.address)) continue;
    {
      MutexLock lock(mismatches_mutex_);
      // A node with a pending mismatch is not dialled until accept_node_key or set_node_addresses
      // removes the entry.
      if (key_mismatches_.contains(node.text)) continue;
    }
    {
      MutexLock lock(failed_mutex_);
      auto it = failed_.find(node.address);
      if (it != failed_.end() && (now < it->second.at || now - it->second.at < it->second.wait)) {
        continue;
      }
    }
    auto dialled = LightPeer::connect(node.address, magic_, dial_nonce(), false, env_.peer_options);
    if (!dialled) {
      if (dialled.error().kind == LightError::Kind::Invalid) {
        record_banned(node.address);
      } else {
        record_failed(node.address);
      }
      continue;
    }
    std::shared_ptr<LightPeer> peer = std::move(*dialled);
    if (gate && peer->version() < peer_table::kHeaderV5Version) {
      peer->shutdown();
      record_failed(node.address);
      continue;
    }
    {
      // The dial ran without a lock on a copy of the list, so the user may have removed this node
      // meanwhile.
      MutexLock lock(nodes_mutex_);
      if (std::find(nodes_.begin(), nodes_.end(), node) == nodes_.end()) {
        peer->shutdown();
        continue;
      }
    }
    enum class Verdict { Accept, Mismatch, Failed } verdict = Verdict::Failed;
    {
      MutexLock lock(store_mutex_);
      // The first key a node shows is pinned, and later connections must show the same one. A
      // store that can't be read or written counts as a failure, so no connection is admitted
      // without a stored pin.
      auto pinned = store_.node_key(node.text);
      if (!pinned) {
        verdict = Verdict::Failed;
      } else if (!*pinned) {
        verdict = store_.save_node_key(node.text, to_hash(peer->peer_key())) ? Verdict::Accept
                                                                             : Verdict::Failed;
      } else {
        verdict = (*pinned)->bytes == peer->peer_key() ? Verdict::Accept : Verdict::Mismatch;
      }
    }
    if (verdict == Verdict::Mismatch) {
      peer->shutdown();
      MutexLock lock(mismatches_mutex_);
      key_mismatches_[node.text] = peer->peer_key();
      continue;
    }
    if (verdict == Verdict::Failed) {
      peer->shutdown();
      record_failed(node.address);
      continue;
    }
    {
      MutexLock lock(accepted_mutex_);
      // replace_nodes decides which connections to keep from this map, so the entry goes in before
      // the connection does.
      accepted_nodes_[node.address] = node.text;
    }
    MutexLock lock(peers_mutex_);
    peers_.push_back(std::move(peer));
  }
}

// Other holders of the pointer keep a valid object, but its connection is shut down. The address
// is recorded even when the peer had already left the table.
void LightClient::drop_peer(const std::shared_ptr<LightPeer>& peer, bool banned) {
  peer->shutdown();
  {
    MutexLock lock(peers_mutex_);
    std::erase(peers_, peer);
  }
  if (banned) {
    record_banned(peer->address());
  } else {
    record_failed(peer->address());
  }
}

PeerTable LightClient::open_peers() const {
  MutexLock lock(peers_mutex_);
  return peer_table::open_peers(peers_);
}

bool LightClient::drop_on(const std::shared_ptr<LightPeer>& peer, const LightError& e) {
  if (e.kind == LightError::Kind::Invalid) {
    drop_peer(peer, true);
    return true;
  }
  if (e.kind == LightError::Kind::Network) {
    drop_peer(peer, false);
    return true;
  }
  // Errors of other kinds leave the peer connected and its address unrecorded.
  return false;
}

// ---- Reads ----

LightResult<std::optional<HeaderRecord>> LightClient::header(const Hash256& id) {
  MutexLock lock(store_mutex_);
  return store_.header(id);
}

LightResult<std::pair<bool, std::uint64_t>> LightClient::header_for_view(const Hash256& id) {
  MutexLock lock(store_mutex_);
  auto rec = SOLVENBY_TRY(store_.header(id));
  // The 0 is only a filler here; a stored header at height 0 comes back with true.
  if (!rec) return std::pair<bool, std::uint64_t>{false, 0};
  return std::pair<bool, std::uint64_t>{true, rec->height};
}

LightResult<std::pair<std::uint64_t, Hash256>> LightClient::active_tip() {
  MutexLock lock(store_mutex_);
  return store_.active_tip();
}

LightResult<std::optional<Hash256>> LightClient::active_hash_at(std::uint64_t height) {
  MutexLock lock(store_mutex_);
  return store_.active_hash_at(height);
}

LightResult<std::vector<std::pair<std::uint64_t, Hash256>>> LightClient::uncertain_blocks() {
  MutexLock lock(store_mutex_);
  return store_.uncertain_on_active();
}

std::vector<std::pair<NodeEndpoint, std::array<std::uint8_t, 32>>> LightClient::connected_nodes()
    const {
  MutexLock lock(peers_mutex_);
  return peer_table::open_nodes(peers_);
}

std::vector<NodeEndpoint> LightClient::connected_addresses() const {
  MutexLock lock(peers_mutex_);
  return peer_table::open_addresses(peers_);
}

std::vector<NodeEndpoint> LightClient::banned_addresses() const {
  const auto now = env_.clock->now();
  std::vector<NodeEndpoint> out;
  MutexLock lock(banned_mutex_);
  for (const auto& [a, at] : banned_) {
    const auto age = at > now ? Clock::TimePoint::duration::zero() : now - at;
    // Ages are cut to whole seconds: 3,599.9 s counts as 3,599 and is still banned, while 3,600 s
    // is not. Expired entries stay in the map, and a new ban overwrites their time.
    if (whole_seconds(age) < whole_seconds(light_client::kBanTime)) out.push_back(a);
  }
  return out;
}

std::optional<std::uint64_t> LightClient::upgrade_height() const {
  MutexLock lock(upgrade_mutex_);
  return upgrade_height_;
}

void LightClient::set_upgrade_height(std::optional<std::uint64_t> height) {
  MutexLock lock(upgrade_mutex_);
  upgrade_height_ = height;
}

std::optional<Clock::TimePoint> LightClient::last_header_sync() const {
  MutexLock lock(last_sync_mutex_);
  return last_header_sync_;
}

std::map<NodeEndpoint, Hash256> LightClient::peer_tips() const {
  MutexLock lock(tips_mutex_);
  return peer_tips_;
}

}  // namespace solvenby
