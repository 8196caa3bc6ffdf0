// RelayLink: one open connection to one relay, and the relay lookup that
// opens it.
//
// A relay is named "host:port". `lookup_relay` resolves the name through a
// RelayResolver, keeps at most the first four addresses (only public ones
// for a strict lookup off the regression-test network) and opens the light
// client's relay connection to the first that answers. The link owns that
// connection; destroying the link closes it.
//
// The link checks one thing by itself: the relay's greeting must name this
// very connection (its handshake hash) and the server key of its encrypted
// handshake; otherwise the connection is shut down and every later request
// fails. Which relays and keys are accepted is the callers' choice.
//
// Requests run one at a time per link (the connection's request lock) and
// wait at most 15 s each for their reply; `send_batch` only sends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_sync/link/resolver.h"
#include "chat_sync/link/sync_error.h"
#include "common/hash256.h"
#include "common/random.h"
#include "common/result.h"
#include "light/peer/light_peer.h"
#include "wire/relay_records.h"

namespace solvenby::chat_sync {

// Fixed for the life of the app.
struct LookupSettings {
  bool local_network = false;  // the regression-test network
  std::uint32_t magic = 0;
};

// The relay's answer to a greeting.
struct RelayStatus {
  bool relays = false;  // false: no relay store; the rest carries nothing
  Hash256 relay_id;     // the relay store's own key
  Hash256 client_key;   // the connection the answer is for
  std::uint64_t retention = 0;
  std::uint32_t max_envelope = 0;
  std::uint8_t difficulty = 0;
};

using RelayPostResult = PostResult;
using MailboxRef = RelayRef;
using RelayItem = RelayEnvelope;

// One page of stored items in ascending sequence, and whether the relay
// holds more after the last.
struct RelayPage {
  std::vector<RelayItem> items;
  bool more = false;
};

inline constexpr std::size_t kMaxRefsPerFetch = 64;
inline constexpr std::size_t kMaxIdsPerDrop = 500;
inline constexpr std::size_t kMaxLookupAddresses = 4;

class RelayLink {
 public:
  virtual ~RelayLink() = default;
  virtual Result<RelayStatus, SyncError> status() = 0;
  // Posts one item under `id` with its stamp and answers the relay's result
  // for exactly that item.
  virtual Result<RelayPostResult, SyncError> post(const Hash256& id, ByteView item,
                                                  std::uint64_t stamp) = 0;
  // The items after `after` that the first 64 references open. Items filed
  // under an id none of the references names are left out.
  virtual Result<RelayPage, SyncError> list_page(std::span<const MailboxRef> refs,
                                                 std::uint64_t after) = 0;
  // Asks the relay to delete the first 500 `ids` of the reference's items;
  // no answer is awaited.
  virtual Result<void, SyncError> send_batch(const MailboxRef& ref,
                                             std::span<const Hash256> ids) = 0;
  // The key the relay's server showed in the encrypted handshake.
  virtual std::optional<Hash256> relay_key() const = 0;
};

// The link over one light client relay connection. Made by lookup_relay;
// tests also wrap a connection of their own.
class LightRelayLink final : public RelayLink {
 public:
  explicit LightRelayLink(std::shared_ptr<LightPeer> peer) : peer_(std::move(peer)) {}
  ~LightRelayLink() override;
  LightRelayLink(const LightRelayLink&) = delete;
  LightRelayLink& operator=(const LightRelayLink&) = delete;

  Result<RelayStatus, SyncError> status() override;
  Result<RelayPostResult, SyncError> post(const Hash256& id, ByteView item,
                                          std::uint64_t stamp) override;
  Result<RelayPage, SyncError> list_page(std::span<const MailboxRef> refs,
                                         std::uint64_t after) override;
  Result<void, SyncError> send_batch(const MailboxRef& ref, std::span<const Hash256> ids) override;
  std::optional<Hash256> relay_key() const override;

  const LightPeer& peer() const { return *peer_; }

 private:
  std::shared_ptr<LightPeer> peer_;
};

// Texts of the lookup, each an Other error.
inline constexpr std::string_view kNotFoundText =
    "couldn't be found: check it is typed correctly, and that this computer is online";
inline constexpr std::string_view kNotPublicText =
    "is not a public address, so it can't be a contact's relay";
inline constexpr std::string_view kNoAnswerText =
    "didn't answer: it may be offline for now, or the address or port may be wrong";

// How connections are made; tests shorten the light client's limits.
struct LinkOptions {
  LightPeerOptions peer;
  const RandomSource* random = &os_random_source();
};

Result<std::unique_ptr<RelayLink>, SyncError> lookup_relay(const LookupSettings& settings,
                                                           RelayResolver& resolver,
                                                           std::string_view address, bool strict,
                                                           const LinkOptions& options = {});

// Eight bytes of the random source as one number, least significant first.
Result<std::uint64_t, SyncError> random_u64(const RandomSource& random = os_random_source());

// What a paged read gathered, and whether it stopped with more to read.
struct ReadItems {
  std::vector<RelayItem> items;
  bool more = false;
};
inline constexpr std::size_t kMaxReadPages = 20;

// Reads page after page from `after` while the relay says there is more,
// at most `max_pages` pages; a page whose items do not move past the last
// sequence read ends the read.
Result<ReadItems, SyncError> read_pages(RelayLink& link, std::span<const MailboxRef> refs,
                                        std::uint64_t after, std::size_t max_pages = kMaxReadPages);

}  // namespace solvenby::chat_sync
