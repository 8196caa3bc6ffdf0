// LightPeer: one encrypted connection from the wallet to a chain node.
//
// `connect` opens the TCP connection, runs the Noise XX handshake as
// initiator with a fresh key pair, exchanges the greetings and starts the
// connection's reader thread ("light-peer-<address>", wire/light_peer_reader),
// which answers the node's pings itself and queues only what a request on
// this connection waits for. Senders write whole frames under the writer
// lock. One request at a time owns the conversation: it holds the inbox
// lock for its whole exchange (see Exchange). The object owns the reader
// thread: destroying the last handle shuts the socket down and joins it.
//
// Every failure is a LightError whose text names the node by its address.
// Requests fail only with Network. Replies are bounded twice: the reader's
// inbox (1,024 messages, 8,000,000 bytes) and, for the collecting requests,
// one kept reply per wanted key and at most 67,108,864 bytes of kept frames,
// past which the request ends with "{} sent more than was asked".
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "light/light_error.h"
#include "light/peer/node_endpoint.h"
#include "wire/light_peer_reader.h"
#include "wire/message.h"

namespace solvenby {

namespace light_peer {
inline constexpr auto kConnectTimeout = std::chrono::seconds(5);
inline constexpr auto kHandshakeTimeout = std::chrono::seconds(5);
inline constexpr auto kSendTimeout = std::chrono::seconds(30);
inline constexpr auto kRequestTimeout = std::chrono::seconds(15);
// The most bytes of reply frames one collecting request keeps.
inline constexpr std::uint64_t kMaxKeptBytes = 67'108'864;
}  // namespace light_peer

// How a connection is made. The defaults are the product's; tests shorten
// the connect and handshake limits and pass a ManualClock for the request
// deadline.
struct LightPeerOptions {
  const Clock* clock = &steady_clock();  // the request deadline and the handshake's
  std::chrono::milliseconds connect_timeout = light_peer::kConnectTimeout;
  std::chrono::milliseconds handshake_timeout = light_peer::kHandshakeTimeout;
};

class LightPeer {
 public:
  // What a request lets through the reader.
  struct Wants {
    bool replies = false;
    bool transactions = false;
    bool relay_reply = false;
  };

  // A request's hold on the connection: the inbox lock, with the drain done
  // and the wanted flags set; the flags are cleared before the lock goes.
  // It lives on the requester's stack (`Exchange ex(peer, wants)`), so the
  // thread-safety analysis sees the inbox lock held for its scope.
  class SCOPED_CAPABILITY Exchange {
   public:
    // Begins an exchange (waits for the inbox lock).
    Exchange(LightPeer& peer, Wants wants) ACQUIRE(peer.inbox_mutex_);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() RELEASE();

   private:
    LightPeer& peer_;
    MutexLock lock_;
    Wants wants_;
  };

  // The wait for one message of an exchange.
  enum class Wait { Got, TimedOut, Disconnected };
  struct Received {
    Wait wait = Wait::TimedOut;
    std::optional<InboxEntry> entry;  // Got
  };

  // Opens a connection; `nonce` is the caller's random value, of which the
  // low 32 bits go into the greeting. `relay` marks a chat relay connection.
  static LightResult<std::shared_ptr<LightPeer>> connect(const NodeEndpoint& address,
                                                         std::uint32_t magic, std::uint64_t nonce,
                                                         bool relay,
                                                         const LightPeerOptions& options = {});
  static LightResult<std::shared_ptr<LightPeer>> connect_for_relay(
      const NodeEndpoint& address, std::uint32_t magic, std::uint64_t nonce,
      const LightPeerOptions& options = {});

  LightPeer(const LightPeer&) = delete;
  LightPeer& operator=(const LightPeer&) = delete;
  ~LightPeer();

  const NodeEndpoint& address() const { return address_; }
  const std::string& address_text() const { return address_text_; }
  const std::array<std::uint8_t, 32>& peer_key() const { return peer_key_; }
  const std::array<std::uint8_t, 32>& handshake_hash() const { return handshake_hash_; }
  std::uint32_t version() const { return version_; }
  std::uint32_t magic() const { return magic_; }
  bool closed() const { return shared_->closed.load(); }
  // The news flag: raised when the node announced blocks.
  bool announced() const { return shared_->announced.load(); }
  // Reads and clears the news flag in one step.
  bool take_announced() { return shared_->announced.exchange(false); }
  void clear_announced() { shared_->announced.store(false); }
  std::uint64_t queued_bytes() const { return shared_->queued_bytes.load(); }

  // Encodes `m` for the node's version and writes it under the writer lock.
  // A failure sets closed: Network "{address}: {wire error}".
  LightResult<void> send(const Message& m) EXCLUDES(writer_->mutex);
  // Sets closed and shuts the socket down both ways; errors are ignored.
  void shutdown();
  void close() { shutdown(); }

  // Waits at most `timeout` (on the connection's clock) for the next message.
  Received recv_timeout(Exchange& ex, std::chrono::nanoseconds timeout) REQUIRES(inbox_mutex_);
  // Discards what waits in the inbox, and what the reader counted that is
  // still on its way into it (waited for 100 ms at most).
  void drain_inbox(Exchange& ex) REQUIRES(inbox_mutex_);

  // ---- The collecting requests: the requests, then a ping with `nonce`;
  // replies are gathered until the pong with that nonce. Each keeps the
  // first matching reply per wanted key.
  LightResult<std::vector<Transaction>> get_transactions(const Message& request,
                                                         std::uint64_t nonce,
                                                         const std::set<Hash256>& wanted);
  LightResult<std::vector<msg::FinalitySnapshot>> get_finality_snapshot(
      std::span<const Message> requests, std::uint64_t nonce, const Hash256& wanted);
  LightResult<std::vector<msg::BlockSummary>> get_tails(std::span<const Message> requests,
                                                        std::uint64_t nonce, const Hash256& wanted);
  LightResult<std::vector<Hash256>> get_tx_page_roots(std::span<const Message> requests,
                                                      std::uint64_t nonce, const Hash256& wanted);
  LightResult<std::vector<msg::FinalityData>> get_finality_data(std::span<const Message> requests,
                                                                std::uint64_t nonce,
                                                                const Hash256& wanted);
  template <class V>
  LightResult<std::vector<std::pair<Hash256, msg::BlockSummary>>> get_tails_batch(
      std::span<const Message> requests, std::uint64_t nonce, const std::map<Hash256, V>& wanted) {
    std::set<Hash256> keys;
    for (const auto& [id, v] : wanted) keys.insert(keys.end(), id);
    return get_tails_batch_keys(requests, nonce, keys);
  }
  LightResult<std::vector<std::pair<Hash256, msg::BlockSummary>>> get_tails_batch_keys(
      std::span<const Message> requests, std::uint64_t nonce, const std::set<Hash256>& wanted);
  LightResult<std::vector<msg::StatePage>> get_state_page(std::span<const Message> requests,
                                                          std::uint64_t nonce,
                                                          const Hash256& wanted,
                                                          std::uint32_t page);
  LightResult<std::vector<msg::TxPage>> get_tx_page(std::span<const Message> requests,
                                                    std::uint64_t nonce, const Hash256& wanted,
                                                    std::uint32_t page);

  // ---- The single-reply requests: one request, the first matching reply.
  LightResult<std::vector<HeaderWithProof>> get_headers_with_proofs(std::vector<Hash256> locator);
  LightResult<std::vector<Hash256>> get_mempool_txids();
  LightResult<StatusReply> get_status();
  LightResult<Block> get_block(const Hash256& wanted);
  LightResult<msg::BlockSummary> get_tail(const Hash256& wanted);
  LightResult<msg::Filters> get_filters(std::uint64_t start_height, std::uint32_t count);

  // ---- The chat relay exchanges: the caller's request, then the one
  // reply that answers it within 15 s; no ping follows. Failures leave the
  // connection open.
  // The relay's greeting, when it has one.
  LightResult<std::optional<RelayGreeting>> relay_hello(const Message::RelayHello& request);
  // The result of the put whose result names `relay_id` and `envelope_hash`.
  LightResult<PostResult> relay_put(const Message::RelayPut& request, const Hash256& relay_id,
                                    const Hash256& envelope_hash);
  // A page of stored envelopes and whether more follow.
  LightResult<std::pair<std::vector<RelayEnvelope>, bool>> relay_fetch(
      const Message::RelayFetch& request);

 private:
  LightPeer() = default;

  // What a request does with one message: drop it, keep it (its frame
  // counts towards the kept bytes) or end the exchange.
  enum class Take { Drop, Keep, Done };
  // One relay exchange: sends `request` and hands each relay reply to
  // `on_reply` until it answers true.
  template <class F>
  LightResult<void> relay_exchange(const Message& request, F&& on_reply);
  template <class F>
  LightResult<void> run(Wants wants, std::span<const Message> requests,
                        std::optional<std::uint64_t> ping, F&& on_message);

  NodeEndpoint address_;
  std::string address_text_;
  std::array<std::uint8_t, 32> peer_key_{};
  std::array<std::uint8_t, 32> handshake_hash_{};
  std::uint32_t magic_ = 0;
  std::uint32_t version_ = 0;
  const Clock* clock_ = &steady_clock();
  std::shared_ptr<SharedWriter> writer_;
  std::shared_ptr<LightPeerShared> shared_;
  std::shared_ptr<Inbox> inbox_;
  Mutex inbox_mutex_;  // held by a request for its whole exchange
  Socket socket_;      // used only to shut the connection down
  std::jthread reader_;
};

}  // namespace solvenby
