/*
 * Carries chat requests over one relay connection. lookup_relay filters the resolved addresses,
 * tries them in order and wraps the first peer that connects in a LightRelayLink, whose methods
 * turn their arguments into wire messages and the peer's failures into SyncError. The peer is the
 * state they share: status() shuts it down when the greeting doesn't match, so callers ask for the
 * status before they rely on the link. read_pages works on top of list_page and feeds the last
 * sequence it accepted back in as the next cursor.
 */
#include "chat_sync/link/relay_link.h"

#include <algorithm>
#include <set>

#include "chat_sync/link/public_address.h"

namespace solvenby::chat_sync {

namespace {

SyncError light_failure(const LightError& e) {
  return SyncError::other(e.kind == LightError::Kind::Network ? e.detail : e.message());
}

}  // namespace

LightRelayLink::~LightRelayLink() {
  if (peer_) peer_->shutdown();
}

Result<RelayStatus, SyncError> LightRelayLink::status() {
  auto hello = peer_->relay_hello(Message::RelayHello{});
  if (!hello) return fail(light_failure(hello.error()));
  RelayStatus out;
  // An empty answer is a success: the peer keeps no relay store, and the default status with
  // `relays` false says so.
  if (!*hello) return out;
  const RelayGreeting& g = **hello;
  // The handshake hash ties the greeting to this connection, so one copied from another connection
  // fails even with the right key. Nothing is copied into `out` before both match.
  if (g.binding.bytes != peer_->handshake_hash() || g.relay_key.bytes != peer_->peer_key()) {
    peer_->shutdown();
    return fail(SyncError::other(peer_->address_text() + ": the relay's answer isn't for this connection"));
  }
  out.relays = true;
  out.relay_id = g.relay_key;
  out.client_key = g.binding;
  out.retention = g.retention_secs;
  out.max_envelope = g.max_envelope;
  out.difficulty = g.difficulty;
  return out;
}

Result<RelayPostResult, SyncError> LightRelayLink::post(const Hash256& id, ByteView item,
                                                        std::uint64_t stamp) {
  Message::RelayPut put;
  put.relay_id = id;
  put.envelope.assign(item.begin(), item.end());
  put.stamp_nonce = stamp;
  // The hash goes along with the id so that the reply can be matched to this very item.
  const Hash256 item_hash = wire::sha256(item);
  auto r = peer_->relay_put(put, id, item_hash);
  if (!r) return fail(light_failure(r.error()));
  return *r;
}

Result<RelayPage, SyncError> LightRelayLink::list_page(std::span<const MailboxRef> refs,
                                                       std::uint64_t after) {
  Message::RelayFetch fetch;
  const std::size_t n = std::min(refs.size(), kMaxRefsPerFetch);
  fetch.refs.assign(refs.begin(), refs.begin() + static_cast<std::ptrdiff_t>(n));
  fetch.cursor = after;
  // The ids the references may open here: a mailbox's id on this relay, or
  // a public room's own id.
  const Hash256 relay = Hash256{peer_->peer_key()};
  // Built from the clipped fetch.refs, so items of a reference past the 64th are left out as well.
  std::set<Hash256> named;
  for (const MailboxRef& ref : fetch.refs)
    named.insert(ref.is_public_room()
                     ? ref.key
                     : chat_relay::relay_id(relay, chat_relay::mailbox_address(ref.key)));
  auto r = peer_->relay_fetch(fetch);
  if (!r) return fail(light_failure(r.error()));
  RelayPage page;
  // Taken as the relay sent it, before filtering, so a page may hold no items and still say there
  // is more.
  page.more = r->second;
  for (RelayItem& item : r->first)
    if (named.contains(item.relay_id)) page.items.push_back(std::move(item));
  return page;
}

Result<void, SyncError> LightRelayLink::send_batch(const MailboxRef& ref,
                                                   std::span<const Hash256> ids) {
  Message::RelayDrop drop;
  drop.ref = ref;
  // Ids past the limit are left out without an error, so callers with more must split them.
  // Success means the message was sent, not that anything was deleted.
  const std::size_t n = std::min(ids.size(), kMaxIdsPerDrop);
  drop.hashes.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
  auto s = peer_->send(Message(std::move(drop)));
  if (!s) return fail(light_failure(s.error()));
  return {};
}

std::optional<Hash256> LightRelayLink::relay_key() const {
  return Hash256{peer_->peer_key()};
}

Result<std::uint64_t, SyncError> random_u64(const RandomSource& random) {
  std::array<std::uint8_t, 8> b{};
  if (!random.fill(b)) return fail(SyncError::no_random());
  std::uint64_t v = 0;
  // Going from b[7] down to b[0] leaves b[0] lowest: bytes 1, 2 and six zeros give 2 * 256 + 1 =
  // 513.
  for (int i = 7; i >= 0; --i) v = v << 8 | b[static_cast<std::size_t>(i)];
  return v;
}

Result<std::unique_ptr<RelayLink>, SyncError> lookup_relay(const LookupSettings& settings,
                                                           RelayResolver& resolver,
                                                           std::string_view address, bool strict,
                                                           const LinkOptions& options) {
  auto resolved = resolver.resolve(address);
  if (!resolved) return fail(SyncError::other(resolved.error()));
  if (!*resolved) return fail(SyncError::other(std::string(kNotFoundText)));
  std::vector<SocketAddress> kept;
  for (const SocketAddress& a : **resolved) {
    // Skipped addresses don't count towards the limit: two private ones followed by five public
    // ones still leave four to try.
    if (strict && !settings.local_network && !is_public_address(a.ip)) continue;
    kept.push_back(a);
    if (kept.size() == kMaxLookupAddresses) break;
  }
  if (kept.empty()) return fail(SyncError::other(std::string(kNotPublicText)));
  for (const SocketAddress& a : kept) {
    // Each attempt gets a nonce of its own. A failing random source ends the lookup, while a
    // failed connection just moves on to the next address.
    const std::uint64_t nonce = SOLVENBY_TRY(random_u64(*options.random));
    auto peer = LightPeer::connect_for_relay(a, settings.magic, nonce, options.peer);
    if (peer) return std::unique_ptr<RelayLink>(std::make_unique<LightRelayLink>(std::move(*peer)));
  }
  return fail(SyncError::other(std::string(kNoAnswerText)));
}

Result<ReadItems, SyncError> read_pages(RelayLink& link, std::span<const MailboxRef> refs,
                                        std::uint64_t after, std::size_t max_pages) {
  ReadItems out;
  std::uint64_t cursor = after;
  for (std::size_t page = 0; page < max_pages; ++page) {
    // An error here drops the items of earlier pages too.
    RelayPage got = SOLVENBY_TRY(link.list_page(refs, cursor));
    bool moved = false;
    // With the cursor at 5, sequences 6, 4, 6, 9 yield 6 and 9, and the next page is asked for
    // after 9.
    for (RelayItem& item : got.items) {
      if (item.sequence <= cursor) continue;  // out of order: never read twice
      cursor = item.sequence;
      moved = true;
      out.items.push_back(std::move(item));
    }
    out.more = got.more;
    if (!got.more || !moved) return out;
  }
  return out;
}

}  // namespace solvenby::chat_sync
