// SessionNode: what the peer session needs of the node it runs on (the
// node, node/net/node.h, implements it), and SessionContext, what the
// session of one registered peer gets.
//
// The session sits below the node: it reaches the chain, the pools, the
// peer table's bans and budgets, the relay fan-outs and the node's shared
// records only through this. Each call keeps the meaning of the node's
// member of the same name, locks included: none is held when it returns,
// and with_chain, read_chain and with_recent_rejects run their callback
// under the node's lock as the node's own do (the chain lock first, as in
// the node's lock order).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "chain/chain_state.h"
#include "chain/chain_view.h"
#include "chain/state/acceptance.h"
#include "chain/store/chain_error.h"
#include "common/clock.h"
#include "common/ip_address.h"
#include "common/random.h"
#include "common/result.h"
#include "common/socket_address.h"
#include "node/discovery/discovery_state.h"
#include "node/mempool/mempool_submit.h"
#include "node/mempool/tx_admission_queue.h"
#include "node/peer/collector_slot.h"
#include "node/peer/daily_stats.h"
#include "node/peer/peer_budget.h"
#include "node/peer/reachability.h"
#include "node/peer/recent_rejects.h"
#include "node/peer/seed_stamp.h"
#include "node/peer/send_queue.h"
#include "node/session/status_cache.h"
#include "node/votes/vote_messages.h"
#include "transport/encrypted_stream.h"
#include "transport/io_error.h"
#include "transport/noise_handshake.h"
#include "wire/message.h"
#include "wire/payload_records.h"

namespace solvenby {

class RelayStore;

class SessionNode {
 public:
  // ---- Clocks, randomness, the network ----
  virtual const Clock& clock() const = 0;
  virtual const WallClock& wall() const = 0;
  virtual const RandomSource& random() const = 0;
  virtual std::uint32_t magic() const = 0;

  // ---- The chain, under the node's chain lock ----
  // `f(ChainState&)`; the tip record is published and the writes synced as
  // by the node's with_chain.
  template <class F>
  auto with_chain(F&& f) -> std::invoke_result_t<F&, ChainState&> {
    return call_with<ChainState&>(
        [this](const std::function<void(ChainState&)>& g) { run_with_chain(g); }, f);
  }
  // `f(const ChainView&)`, for readers.
  template <class F>
  auto read_chain(F&& f) -> std::invoke_result_t<F&, const ChainView&> {
    return call_with<const ChainView&>(
        [this](const std::function<void(const ChainView&)>& g) { run_read_chain(g); }, f);
  }
  // The tip's id, as read_chain would read it; the node answers from its
  // published tip record, without the chain lock, so a session taking
  // transactions does not wait behind an admission batch's hold of it.
  virtual Hash256 current_tip() {
    return read_chain([](const ChainView& c) { return c.tip(); });
  }
  // `f(RecentRejects&)` under the recent-rejects lock.
  template <class F>
  auto with_recent_rejects(F&& f) -> std::invoke_result_t<F&, RecentRejects&> {
    return call_with<RecentRejects&>(
        [this](const std::function<void(RecentRejects&)>& g) { run_with_recent_rejects(g); }, f);
  }

  // ---- Acceptance and relay ----
  virtual LockedMempool& mempool() = 0;
  // Queues a peer's transaction for admission under the peer's number; the
  // ticket answers what submit_transaction of it alone answers. `strikes`:
  // the transactions with broken signatures that bring the peer's ban, as
  // its budget counts them now; nothing queued after the one that brings
  // it is admitted. A node without an admission queue admits it here and
  // now.
  virtual std::shared_ptr<AdmissionTicket> queue_transaction(std::uint64_t /*peer_number*/,
                                                             Transaction tx,
                                                             std::uint64_t /*strikes*/) {
    return AdmissionTicket::answered(submit_transaction(*this, mempool(), std::move(tx)));
  }
  // The peer's session sends nothing more for admission until its queued
  // transactions are answered.
  virtual void hold_for_admission(std::uint64_t /*peer_number*/) {}
  // The peer's session has settled everything and goes back to waiting on
  // its peer: admission need not wait for its next transactions.
  virtual void idle_for_admission(std::uint64_t /*peer_number*/) {}
  virtual Result<AddOutcome, ChainError> accept_block(
      const Block& block, std::optional<std::uint64_t> source = std::nullopt) = 0;
  virtual void relay(const Message& m, std::optional<std::uint64_t> source) = 0;
  // relay of each message in order, choosing the peers once for all.
  virtual void relay_all(std::span<const Message> ms, std::optional<std::uint64_t> source) {
    for (const Message& m : ms) relay(m, source);
  }
  virtual void relay_addresses(std::vector<PeerAddress> addresses, std::uint64_t source) = 0;
  virtual std::optional<Message> justified_tip_message() = 0;
  virtual VoteServices vote_services() = 0;
  virtual void raise_best_peer_height(std::uint64_t height) = 0;

  // ---- Peers: bans, serving budgets, reachability ----
  virtual void ban_for_bad_work(const PeerHandle& peer) = 0;
  virtual void ban_peer(const PeerHandle& peer, std::string_view reason) = 0;
  virtual std::shared_ptr<PeerBudget> budget_for(const PeerHandle& peer) = 0;
  virtual std::uint16_t announced_port() const = 0;
  virtual std::uint16_t listen_port_v6() const = 0;
  virtual ReachRecord reach_record(IpAddress::Family family) = 0;
  virtual void record_reachability(IpAddress::Family family, bool reachable,
                                   std::uint64_t now) = 0;
  virtual ProbeOutcome connect_back(const SocketAddress& peer, std::uint16_t port,
                                    std::uint64_t now) = 0;
  virtual void count_feeler() = 0;

  // ---- The node's shared records, each under its own lock ----
  virtual DiscoveryState& discovery_state() = 0;
  virtual DailyStatsState& daily_stats() = 0;
  virtual StatusCache& status_cache() = 0;
  virtual SeedStamp& inbound_seed_stamp() = 0;
  virtual CollectorSlot& stats_collector() = 0;
  // The chat relay store this node keeps for others, if any; set once and
  // kept for the node's life, so a session may hold the pointer.
  virtual RelayStore* relay_store() { return nullptr; }

 protected:
  ~SessionNode() = default;

  virtual void run_with_chain(const std::function<void(ChainState&)>& f) = 0;
  virtual void run_read_chain(const std::function<void(const ChainView&)>& f) = 0;
  virtual void run_with_recent_rejects(const std::function<void(RecentRejects&)>& f) = 0;

 private:
  // Runs `f` through `run` (which calls its callback once) and hands back
  // what `f` returned.
  template <class Arg, class Run, class F>
  static auto call_with(Run run, F& f) -> std::invoke_result_t<F&, Arg> {
    using R = std::invoke_result_t<F&, Arg>;
    if constexpr (std::is_void_v<R>) {
      run([&](Arg a) { f(a); });
    } else {
      static_assert(!std::is_reference_v<R>, "the callback returns a value");
      std::optional<R> out;
      run([&](Arg a) { out.emplace(f(a)); });
      return std::move(*out);
    }
  }
};

// What the session of one registered peer gets. `reader` is the reading
// half of the encrypted stream, without a deadline; replies go through
// `peer->send`.
struct SessionContext {
  SessionNode& node;
  std::uint64_t peer_number;
  std::shared_ptr<PeerHandle> peer;
  EncryptedReader& reader;
  const noise::Hash& handshake_hash;
};
// Returns an error only for a failed read or send. Runs on the peer's
// connection thread.
using PeerSessionRunner = std::function<Result<void, IoError>(SessionContext&)>;

}  // namespace solvenby
