/*
 * Presents one light client as the set of ports the app core uses. The object hands out itself for
 * its own interfaces and pointers to its member adapters for the others, so those pointers last
 * only as long as it does. Status calls read through the client and turn its errors into text.
 * Starting and stopping share a mutex and a flag that, once set, is never cleared.
 */
#include "light/source/light_ports.h"

#include <algorithm>

namespace solvenby {

// The signal is fetched from the store once, so later generation reads and waits use this shared
// handle without entering the client.
LightPorts::LightPorts(LightClient& client)
    : client_(client),
      signal_(client.with_store([](HeaderStore& s) { return s.active_changes(); })),
      reads_(client),
      choices_(client),
      door_(client),
      explorer_(client) {}

ports::ChainPorts LightPorts::ports() {
  return ports::ChainPorts{this, this, this, this, this, nullptr, &reads_, &choices_, &door_, &explorer_};
}

// ---- Status ----

Result<ports::TipStatus, std::string> LightPorts::tip() {
  // Both reads happen inside one store call, so the height, id, time and work all describe the
  // same tip.
  auto tip = client_.with_store([](HeaderStore& s) -> LightResult<ports::TipStatus> {
    const auto [height, id] = SOLVENBY_TRY(s.active_tip());
    const std::optional<HeaderRecord> rec = SOLVENBY_TRY(s.header(id));
    if (!rec) return fail(LightError::corrupt("the active tip's header is missing"));
    return ports::TipStatus{id, height, rec->header.time, rec->work};
  });
  if (!tip) return fail(tip.error().message());
  return *tip;
}

Result<std::optional<std::uint64_t>, std::string> LightPorts::final_height() {
  auto h = client_.final_height();
  if (!h) return fail(h.error().message());
  return std::optional<std::uint64_t>(*h);
}

std::size_t LightPorts::peer_count() {
  return client_.connected_addresses().size();
}

std::vector<ports::PeerStatus> LightPorts::peers() {
  std::vector<ports::PeerStatus> out;
  for (const NodeEndpoint& a : client_.connected_addresses()) {
    out.push_back(ports::PeerStatus{a.to_string(), std::nullopt, false});
  }
  return out;
}

Result<ports::SyncState, std::string> LightPorts::sync_state() {
  const std::map<NodeEndpoint, Hash256> announced = client_.peer_tips();
  auto state = client_.with_store([&](HeaderStore& s) -> LightResult<ports::SyncState> {
    ports::SyncState out;
    out.tip_height = SOLVENBY_TRY(s.active_tip()).first;
    for (const auto& [node, id] : announced) {
      const std::optional<std::uint64_t> h = SOLVENBY_TRY(s.height_of(id));
      // A tip whose header is not stored has no height and is skipped. Announced heights of 120,
      // none and 125 give 125; with no known tip the best height stays empty.
      if (h && (!out.best_peer_height || *h > *out.best_peer_height)) out.best_peer_height = h;
    }
    // Heights are unsigned, so the subtraction runs only when a peer is ahead: 125 against a tip
    // of 120 gives 5, while 118 would wrap round.
    if (out.best_peer_height && *out.best_peer_height > out.tip_height) {
      out.behind = *out.best_peer_height - out.tip_height;
    }
    return out;
  });
  if (!state) return fail(state.error().message());
  return *state;
}

// ---- Start and stop ----

Result<void, std::string> LightPorts::start() {
  MutexLock lock(control_mutex_);
  if (stopped_.load()) return fail(std::string(kStopped));
  client_.maintain_peers();
  return {};
}

void LightPorts::stop() {
  MutexLock lock(control_mutex_);
  // Set under the mutex that start also holds, so a start either dials before this point or finds
  // the flag and refuses.
  stopped_.store(true);
  for (const std::shared_ptr<LightPeer>& peer : client_.open_peers()) {
    client_.drop_peer(peer, /*banned=*/false);
  }
}

// ---- Console ----

Result<std::string, std::string> LightPorts::run_line(std::string_view) {
  return fail(std::string(ports::kNotInLightMode));
}

Result<std::string, ports::ConsoleError> LightPorts::call(std::string_view,
                                                          std::span<const std::string>) {
  return fail(
      ports::ConsoleError{std::string(ports::kNotInLightMode), ports::ConsoleError::kFailed});
}

}  // namespace solvenby
