// The three request/reply exchanges the chat's relay link runs on a node
// connection. Each holds the connection's request lock for its whole run,
// so the light client's own requests and the relay's take turns.
#include "light/peer/light_peer.h"

namespace solvenby {

// Sends one request, then hands each message that arrives to `on_reply` until it returns true. The
// three public exchanges differ only in that callback, which recognises its own reply type and
// moves the payload into a local of the caller.
template <class F>
LightResult<void> LightPeer::relay_exchange(const Message& request, F&& on_reply) {
  Exchange ex(*this, Wants{false, false, true});
  SOLVENBY_TRY(send(request));
  // Set once, so messages that don't match use up the same time instead of extending it.
  const Clock::TimePoint deadline = clock_->now() + light_peer::kRequestTimeout;
  while (true) {
    const auto left = deadline - clock_->now();
    if (left <= std::chrono::nanoseconds::zero()) {
      return fail(LightError::network(address_text_ + " did not answer in time"));
    }
    Received got = recv_timeout(ex, left);
    if (got.wait == Wait::TimedOut) {
      return fail(LightError::network(address_text_ + " did not answer in time"));
    }
    if (got.wait == Wait::Disconnected) {
      return fail(LightError::network(address_text_ + " disconnected"));
    }
    // False discards this message and keeps waiting.
    if (on_reply(got.entry->message)) return {};
  }
}

LightResult<std::optional<RelayGreeting>> LightPeer::relay_hello(
    const Message::RelayHello& request) {
  std::optional<RelayGreeting> out;
  SOLVENBY_TRY(relay_exchange(request, [&](Message& m) {
    auto* r = std::get_if<Message::RelayHelloReply>(&m.value);
    if (r == nullptr) return false;
    out = std::move(r->greeting);
    return true;
  }));
  // Reached only after a reply was taken; a timeout or disconnect has already returned as an
  // error.
  return out;
}

LightResult<PostResult> LightPeer::relay_put(const Message::RelayPut& request,
                                             const Hash256& relay_id,
                                             const Hash256& envelope_hash) {
  // A placeholder: success always overwrites it, failure returns before it is read.
  PostResult out = PostResult::Stored;
  SOLVENBY_TRY(relay_exchange(request, [&](Message& m) {
    auto* r = std::get_if<Message::RelayPutResult>(&m.value);
    // Both must match, so a result for the same id but other bytes is passed over.
    if (r == nullptr || r->relay_id != relay_id || r->envelope_hash != envelope_hash) return false;
    out = r->result;
    return true;
  }));
  return out;
}

LightResult<std::pair<std::vector<RelayEnvelope>, bool>> LightPeer::relay_fetch(
    const Message::RelayFetch& request) {
  std::pair<std::vector<RelayEnvelope>, bool> out;
  SOLVENBY_TRY(relay_exchange(request, [&](Message& m) {
    auto* r = std::get_if<Message::RelayItems>(&m.value);
    if (r == nullptr) return false;
    // One reply ends the exchange; `more` goes to the caller and no further request is sent here.
    out = {std::move(r->items), r->more};
    return true;
  }));
  return out;
}

}  // namespace solvenby
