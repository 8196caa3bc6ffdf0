// What the chat's relay link needs of one relay connection: the three
// exchanges, behind an interface so the link can be tested without a node.
// LightPeerRelayChannel runs them on a node connection.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "light/peer/light_peer.h"

namespace solvenby {

class RelayChannel {
 public:
  virtual ~RelayChannel() = default;
  virtual LightResult<std::optional<RelayGreeting>> hello(const Message::RelayHello& request) = 0;
  // `relay_id` is the envelope's id, `envelope_hash` the SHA-256 of its bytes.
  virtual LightResult<PostResult> put(const Message::RelayPut& request, const Hash256& relay_id,
                                      const Hash256& envelope_hash) = 0;
  virtual LightResult<std::pair<std::vector<RelayEnvelope>, bool>> fetch(
      const Message::RelayFetch& request) = 0;
};

class LightPeerRelayChannel final : public RelayChannel {
 public:
  explicit LightPeerRelayChannel(std::shared_ptr<LightPeer> peer) : peer_(std::move(peer)) {}
  LightResult<std::optional<RelayGreeting>> hello(const Message::RelayHello& request) override {
    return peer_->relay_hello(request);
  }
  LightResult<PostResult> put(const Message::RelayPut& request, const Hash256& relay_id,
                              const Hash256& envelope_hash) override {
    return peer_->relay_put(request, relay_id, envelope_hash);
  }
  LightResult<std::pair<std::vector<RelayEnvelope>, bool>> fetch(
      const Message::RelayFetch& request) override {
    return peer_->relay_fetch(request);
  }
  const std::shared_ptr<LightPeer>& peer() const { return peer_; }

 private:
  std::shared_ptr<LightPeer> peer_;
};

}  // namespace solvenby
