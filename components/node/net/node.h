// Node: the built-in full node's shared networking state — listeners,
// admission, the peer table, connection and writer threads, bans, serving
// budgets, reachability and the maintenance pass.
//
// Built once by Node::create from the opened chain state and the node's key
// pair and held by shared reference; every member is atomic, read-only after
// construction or under its own lock; none is held across a socket read or
// write.
//
// Lock order (common/thread_annotations.h; Clang's -Wthread-safety-beta
// checks it wherever one function takes two of these locks):
//   0. the writer lock (writer_mutex_), taken by every writer before the
//      chain lock for writing;
//   1. the chain lock (chain_mutex_: for writing by with_chain and
//      accept_block, shared by read_chain and accept_block's checks and,
//      while it connects and writes a block, by accept_block again);
//   2. under it at most one of: the mempool lock (LockedMempool), one of the
//      finality pools' two locks, the block votes' context lock or their
//      pending-vote lock, the status cache's lock, the recent-rejects lock;
//   3. last, the work service's issued-template lock (under the chain lock,
//      or the chain and mempool locks).
// Every other lock is taken alone, with none of the above held and nothing
// taken under it: the peer table, pending connects, the set peers,
// reachability records,
// probe history, threads, block times, known node keys, the peer memory
// budget (node/peer/peer_memory.h, also taken by each send queue after its
// own lock is let go), the discovery
// state's locks, the daily statistics (its own two in their order) and the
// helper-node slot (which takes the runtime's locks under it). The analysis
// sees one function at a time: a lock taken inside with_chain's callback, a
// with_pool-style helper or code reached through a ChainRunner is nested out
// of its sight, so those parts state the same order in their headers and
// declare what they can name (the issued-template lock after the mempool's).
//
// Threads: one listener thread per listening socket; per connection a
// connection thread (handshake, greeting, session) and a writer thread it
// owns; short connect threads; the maintenance thread; the optional
// "discovery" thread; "keeper", once a peer is to be kept connected; the transaction admission queue's thread (started by
// Node::create, with the workers of its signature checks). The node keeps a handle to each and Node::stop joins
// them all, so a process can start and stop many nodes; the destructor calls
// stop. A thread that cannot be started is treated as the failed attempt it
// is (the listener and maintenance threads: fatal, "failed to spawn thread").
//
// The peer session (the message loop after the greeting) is
// NodeOptions::session, the full node's own unless a test hands in another;
// the connection thread calls it once per registered peer and removes the
// peer when it returns, whatever way it returns.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "chain/chain_state.h"
#include "chain/chain_view.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/random.h"
#include "common/result.h"
#include "common/stop_signal.h"
#include "common/worker_pool.h"
#include "node/discovery/discovery_node.h"
#include "node/discovery/discovery_state.h"
#include "node/mempool/mempool_submit.h"
#include "node/mempool/tx_admission_queue.h"
#include "node/mempool/work_service.h"
#include "node/net/admission.h"
#include "node/net/block_time_lag.h"
#include "node/net/eviction.h"
#include "node/peer/addresses.h"
#include "node/peer/collector_slot.h"
#include "node/peer/daily_stats.h"
#include "node/peer/kept_peers.h"
#include "node/peer/peer_budget.h"
#include "node/peer/peer_memory.h"
#include "node/peer/peer_row.h"
#include "node/peer/reachability.h"
#include "node/peer/recent_rejects.h"
#include "node/peer/seed_stamp.h"
#include "node/peer/send_queue.h"
#include "node/pools/finality_pools.h"
#include "node/session/session_node.h"
#include "node/session/status_cache.h"
#include "node/votes/helper_node.h"
#include "node/votes/rebroadcast.h"
#include "node/votes/signing_readiness.h"
#include "node/votes/vote_messages.h"
#include "transport/encrypted_stream.h"
#include "transport/io_error.h"
#include "transport/noise_handshake.h"

namespace solvenby {

class Node;

struct NodeOptions {
  const Clock* clock = &steady_clock();
  const WallClock* wall = &system_wall_clock();
  const RandomSource* random = &os_random_source();
  // The session of every registered peer; without one, the full node's
  // (run_peer_session, node/session/session.h).
  PeerSessionRunner session;
  // The finality work at the end of each maintenance pass, if any.
  std::function<void(Node&)> rebroadcast_votes;
  // The discovery loop, run on the thread "discovery" by Node::start, if any.
  std::function<void(DiscoveryNode&, std::stop_token)> discovery;
  // "peers.dat" in the data folder; "anchors.dat" lies beside it. Without
  // one the book starts empty and nothing is read or written.
  std::optional<std::filesystem::path> peers_file;
  // The network's times; tests shorten them.
  std::chrono::milliseconds handshake_timeout{10'000};
  std::chrono::seconds write_deadline_base{30};
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds connect_back_timeout{5'000};
  std::chrono::milliseconds maintenance_interval{30'000};
  // Threads for the checks of a block being connected, the caller's
  // included; 1 checks on the calling thread alone. When the workers cannot
  // start, blocks are checked on the calling thread.
  std::size_t check_threads = 1;
  // Transactions (peers', the wallet's, the console's) go through the
  // admission queue, which admits what waits in batches with the signature
  // checks on `admission_threads` threads (0: one per core). Off, each
  // is admitted alone on its caller's thread.
  bool batch_admission = true;
  std::size_t admission_threads = 0;

  // ---- Signing readiness ----
  // The node keys whose peers count as known nodes; without a set, the
  // network's built-in ones.
  std::optional<std::set<NodeKey>> known_node_keys;
};

class Node final : public SessionNode, public DiscoveryNode {
 public:
  static constexpr std::uint64_t kSilenceLimit = 120;
  static constexpr std::uint64_t kBadWorkBan = 86'400;
  static constexpr std::uint64_t kPeerBan = 600;
  static constexpr std::uint64_t kMaxProbesInFlight = 16;

  // Fails only when the random source fails (kind Other); the key's secret
  // is then wiped and the chain state dropped.
  static Result<std::shared_ptr<Node>, IoError> create(ChainState chain, StaticKeypair key,
                                                       NodeOptions options = {});
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Bind, listen (backlog 128) and start the listener thread; the bound
  // address. listen_ipv6 refuses an address that is not real IPv6 (kind
  // Other, "not an IPv6 address") and records the port in listen_port_v6.
  Result<SocketAddress, IoError> listen_ipv4(const SocketAddress& at);
  Result<SocketAddress, IoError> listen_ipv6(const SocketAddress& at);
  void spawn_maintenance() EXCLUDES(threads_mutex_);
  // With a peers file: clears leftover temporaries of "peers.dat" and
  // "anchors.dat", gives the daily statistics "stats-day.dat" beside them,
  // loads the address book, reads (and empties) the anchors file. Then
  // dials those anchors and `anchors` when not banned and not already a
  // set peer, and starts "discovery" when set. Call once.
  void start(std::span<const SocketAddress> anchors = {}) EXCLUDES(threads_mutex_, kept_mutex_);
  // Sets the stop flag, drops every peer, shuts every connection down and
  // joins every node thread. Called on a node thread, that thread is left
  // for the next stop() (the destructor's at the latest) to join.
  // Idempotent.
  void stop() EXCLUDES(peers_mutex_, threads_mutex_);
  bool stopping() const override { return stop_flag_.load(); }

  // Dials `to` (10 s) and starts its connection thread. "that peer is
  // banned", "connection limit reached", the socket's error, or "the node
  // couldn't start a connection thread".
  Result<void, IoError> connect(const SocketAddress& to);
  // connect on a short-lived thread of its own; errors are dropped. The
  // address is in pending_connects() meanwhile; one with a report attempt
  // under way is left alone.
  void start_connection(const SocketAddress& to) override EXCLUDES(pending_mutex_);
  // A feeler: the caller has put `to` into the feeler attempts; a failed
  // attempt (or a thread that cannot start) takes it out again.
  void start_feeler(const SocketAddress& to) override;
  // Records a report attempt on `to` and dials it; a failure takes it out.
  void start_report_connection(const SocketAddress& to) override;
  std::set<SocketAddress> pending_connects() override EXCLUDES(pending_mutex_);

  // ---- Set peers (node/peer/kept_peers.h) ----
  // How often the keeper thread looks for a set peer that is gone.
  static constexpr std::chrono::seconds kKeepCheck{1};
  // Keeps `to` connected: dials it now (as connect) unless it is a peer or
  // being dialled already, and from then on, on the thread "keeper", again
  // whenever it is not a peer, with the back-off of KeptPeers on the
  // node's clock. The outcome of this dial; nothing when none was needed.
  Result<void, IoError> keep_connected(const SocketAddress& to) EXCLUDES(kept_mutex_, threads_mutex_);
  // The peers kept connected, in address order.
  std::vector<SocketAddress> kept_peers() override EXCLUDES(kept_mutex_);
  // Marks `to` as a set peer the program was told of from outside its own
  // settings (the SOLVENBY_CONNECT list), so the settings' screen can show
  // it as such; those marked, in address order.
  void mark_set_outside(const SocketAddress& to) EXCLUDES(kept_mutex_);
  std::vector<SocketAddress> set_outside() EXCLUDES(kept_mutex_);
  // Writes the address book to "peers.dat" now, for a process that ends
  // without stopping the node (the discovery thread saves it every 600 s
  // and when it ends). A failed write is dropped: the last file stays.
  void save_address_book();
  // Whether the node has anyone to dial: set peers, the anchors it started
  // with, an address book with entries, or seeds (noted, or a built-in list
  // its discovery uses). Without a peer and without any of these a node is
  // a network of its own, which only a regtest node may be.
  bool has_peers_to_dial() EXCLUDES(kept_mutex_);
  // How many nodes of its network the node knows by address: the set
  // peers, the last anchors, the address book's entries and the seeds it
  // looked up, each address counted once.
  std::uint64_t known_node_count() EXCLUDES(kept_mutex_);

  bool is_banned(const PeerKey& key);
  void ban_for_bad_work(const PeerHandle& peer) override;
  void ban_peer(const PeerHandle& peer, std::string_view reason) override;
  // The peer's shared serving budget, registered on first use of its key.
  std::shared_ptr<PeerBudget> budget_for(const PeerHandle& peer) override;

  void configure_inbound(bool accept, std::uint16_t port) override EXCLUDES(reach_mutex_);
  ReachState reachability_state() EXCLUDES(reach_mutex_);
  void recheck_reachability() EXCLUDES(reach_mutex_);
  ReachRecord reach_record(IpAddress::Family family) override EXCLUDES(reach_mutex_);
  void record_reachability(IpAddress::Family family, bool reachable, std::uint64_t now) override
      EXCLUDES(reach_mutex_);
  // Tries a TCP connection back to the peer's address at `port` (5 s),
  // within the per-requester limits; blocks the caller meanwhile.
  ProbeOutcome connect_back(const SocketAddress& peer, std::uint16_t port, std::uint64_t now) override
      EXCLUDES(probe_mutex_);

  // One maintenance pass: pings every peer heard from within 120 s, drops
  // the silent ones, those whose queue can't take the ping and those whose
  // frame is overdue (PeerMemoryAccount::overdue).
  void maintenance_pass() EXCLUDES(peers_mutex_);

  bool needs_peers() const { return params_->network != Network::regtest; }
  std::vector<PeerRow> peer_list() override EXCLUDES(peers_mutex_);
  std::shared_ptr<PeerHandle> peer(std::uint64_t number) EXCLUDES(peers_mutex_);
  void remove_peer(std::uint64_t number) EXCLUDES(peers_mutex_);

  // Runs `f(ChainState&)` under the chain lock, then publishes the tip
  // record (chain/state/tip_board.h) before letting go of it, so whatever
  // `f` changed of the chain's status is seen by readers without the lock
  // once with_chain returns.
  // What `f` writes is synced once the lock is let go, so readers never wait
  // for the disk (DeferredSyncs); a failed sync is told on
  // standard error and the chain refuses later writes.
  template <class F>
  decltype(auto) with_chain(F&& f) EXCLUDES(writer_mutex_, chain_mutex_) {
    OwedSync owed;
    return hold_chain(owed, std::forward<F>(f));
  }
  // Runs `f(const ChainView&)` under the shared side of the chain lock, for
  // readers: any number run at once, and beside the checks of a block being
  // accepted; they wait only while a writer changes the chain. `f` cannot
  // change the chain, so no tip record is published after it.
  template <class F>
  decltype(auto) read_chain(F&& f) EXCLUDES(chain_mutex_) {
    ReaderLock lock(chain_mutex_);
    return std::forward<F>(f)(ChainView(chain_));
  }

  // The published tip record (chain/state/tip_board.h), read without the
  // chain lock; the same board for the node's whole life.
  std::shared_ptr<const TipBoard> tip_board() const { return tip_board_; }
  Hash256 current_tip() override { return tip_board_->read()->id; }

  const NetworkParams& params() const override { return *params_; }
  // The address book and discovery bookkeeping, each under its own lock.
  DiscoveryState& discovery_state() override { return discovery_state_; }
  // The only peer port the book accepts: the network's, or any (0) on regtest.
  std::uint16_t required_peer_port() const;
  const std::optional<std::filesystem::path>& peers_file() const override {
    return options_.peers_file;
  }
  std::optional<std::filesystem::path> anchors_file() const override;
  const RandomSource& random() const override { return *options_.random; }
  std::uint32_t magic() const override { return params_->magic; }
  std::uint64_t hello_nonce() const { return hello_nonce_; }
  const noise::PublicKey& public_key() const { return static_key_.public_key(); }
  std::uint16_t announced_port() const override { return announced_port_.load(); }
  std::uint16_t listen_port_v6() const override { return listen_port_v6_.load(); }
  bool ipv6_reachable() const override { return ipv6_reachable_.load(); }
  void raise_best_peer_height(std::uint64_t height) override;
  std::uint64_t best_peer_height() const { return best_peer_height_.load(); }
  Admission& admission() { return admission_; }
  // The budget of the bytes the node holds on its peers' behalf
  // (node/peer/peer_memory.h); every peer's account draws on it.
  PeerMemory& peer_memory() { return *peer_memory_; }
  const Clock& clock() const override { return *options_.clock; }
  const WallClock& wall() const override { return *options_.wall; }
  // Threads started and not yet joined (connection and connect threads, and
  // a node thread that called stop() until the owner's stop() joins it).
  std::size_t live_threads() EXCLUDES(threads_mutex_);

  // ---- Mempool, finality pools, block work, acceptance and relay ----
  // Lock order: as in the header comment (the chain lock first).
  LockedMempool& mempool() override { return mempool_; }
  FinalityPools& pools() { return pools_; }
  WorkService& work() { return *work_; }
  // The one road of a new block into the chain: checks it under the shared
  // side of the chain lock (ChainState::check_new_block, beside readers),
  // then adds it under the writer lock and the lock for writing, which it
  // trades for the shared side while it connects the block and writes it
  // (run_beside_readers; readers see the old tip until the new one is in
  // memory and published), brings the mempool and the pools up to date,
  // files the evidence its votes complete and, when the tip moved,
  // announces it to every peer but `source`. The chain's outcome or error
  // unchanged.
  Result<AddOutcome, ChainError> accept_block(const Block& block,
                                              std::optional<std::uint64_t> source = std::nullopt)
      override EXCLUDES(writer_mutex_, chain_mutex_, peers_mutex_, block_times_mutex_);
  // Admits a transaction to the mempool (signatures checked with no lock
  // held) and relays it to every full-node peer but `source`.
  Result<Hash256, MempoolError> submit_transaction(
      Transaction tx, std::optional<std::uint64_t> source = std::nullopt);
  // Admits a transaction through the node's admission queue (or alone when
  // it has none), relaying nothing; what submit_transaction of it alone
  // answers.
  Result<Hash256, MempoolError> admit_transaction(Transaction tx);
  // SessionNode's queue: a peer's transactions under its peer number.
  std::shared_ptr<AdmissionTicket> queue_transaction(std::uint64_t peer_number, Transaction tx,
                                                     std::uint64_t strikes) override;
  void hold_for_admission(std::uint64_t peer_number) override;
  void idle_for_admission(std::uint64_t peer_number) override;
  // Runs `f(ChainState&)` under the chain lock only if no one holds it, and
  // says whether it ran: for the batch admission's inserts, which must never
  // wait for the lock. `f` only reads the chain (nothing is published or
  // synced after it) and must not throw.
  template <class F>
  bool try_with_chain(F&& f) EXCLUDES(writer_mutex_, chain_mutex_) {
    if (!writer_mutex_.try_lock()) return false;
    if (!chain_mutex_.try_lock()) {
      writer_mutex_.unlock();
      return false;
    }
    std::forward<F>(f)(chain_);
    chain_mutex_.unlock();
    writer_mutex_.unlock();
    return true;
  }
  // Queues one frame of `m` on every peer but `source`: full-node peers get
  // every kind, light clients only BlockIds. A message that can't be framed
  // is sent to no one.
  void relay(const Message& m, std::optional<std::uint64_t> source) override
      EXCLUDES(peers_mutex_);
  // relay of each of `ms` in order, the peers looked up once for all.
  void relay_all(std::span<const Message> ms, std::optional<std::uint64_t> source) override
      EXCLUDES(peers_mutex_);
  // An Addr with `addresses` to at most two random full-node peers but
  // `source`.
  void relay_addresses(std::vector<PeerAddress> addresses, std::uint64_t source) override
      EXCLUDES(peers_mutex_);
  // JustifiedTip with the tip and its justified checkpoint; none when the
  // chain can't say.
  std::optional<Message> justified_tip_message() override;
  template <class F>
  decltype(auto) with_recent_rejects(F&& f) EXCLUDES(rejects_mutex_) {
    MutexLock lock(rejects_mutex_);
    return std::forward<F>(f)(recent_rejects_);
  }
  // The node's own daily statistics report: on or off, today's value and
  // the peers already told.
  DailyStatsState& daily_stats() override { return daily_stats_; }
  // How far the blocks of the last tip changes trail real time, in seconds,
  // while the node warns of it; none otherwise.
  std::optional<std::uint64_t> block_time_lag() EXCLUDES(block_times_mutex_);
  // The warning about the recorded conflicting final branch, if any, from
  // the published tip record (no chain lock).
  std::optional<std::string> conflict_warning();
  // Feeler connections that completed since the node started.
  std::uint64_t feelers_completed() const { return feelers_completed_.load(); }
  void count_feeler() override { feelers_completed_.fetch_add(1); }

  // ---- Serving peers ----
  // The last status answer, reused while the tip stays (answer_serving.h).
  StatusCache& status_cache() override { return status_cache_; }

  // ---- Merged-mining proof checks of peers' blocks ----
  // The new-seed RandomX cache allowance that every inbound session shares
  // (each outbound session keeps its own; node/session/merged_precheck.h).
  // Its lock is its own.
  SeedStamp& inbound_seed_stamp() override { return inbound_seed_stamp_; }

  // ---- Statistics reports and reachability probes from peers ----
  // The network statistics collector; empty unless whoever builds the node
  // sets one, once (node/peer/collector_slot.h, which has its own lock).
  CollectorSlot& stats_collector() override { return stats_collector_; }

  // ---- The chat relay store ----
  // Empty unless whoever builds the node fills it, once (false, and the
  // store dropped, when it is already filled). The store lives as long as
  // the node; its own lock guards it.
  bool set_relay_store(std::unique_ptr<RelayStore> store) EXCLUDES(relay_store_mutex_);
  RelayStore* relay_store() override { return relay_store_.load(std::memory_order_acquire); }

 private:
  // SessionNode's with_chain, read_chain and with_recent_rejects.
  void run_with_chain(const std::function<void(ChainState&)>& f) override;
  void run_read_chain(const std::function<void(const ChainView&)>& f) override;
  void run_with_recent_rejects(const std::function<void(RecentRejects&)>& f) override;

  // with_chain, handing the sync that `f`'s writes owe to `owed` to run
  // once the lock is let go.
  template <class F>
  decltype(auto) hold_chain(OwedSync& owed, F&& f) EXCLUDES(writer_mutex_, chain_mutex_) {
    MutexLock writer(writer_mutex_);
    WriterLock lock(chain_mutex_);
    struct Republish {
      ChainState& chain;
      ~Republish() {
        chain.chain_lock().assert_held();  // destroyed before the lock is let go
        chain.publish_tip();
      }
    } republish{chain_};
    DeferredSyncs defer(chain_, owed);
    return std::forward<F>(f)(chain_);
  }
  SeedStamp inbound_seed_stamp_;
  CollectorSlot stats_collector_;

  Node(ChainState chain, StaticKeypair key, NodeOptions options);

  Result<SocketAddress, IoError> start_listener(Socket listener) EXCLUDES(threads_mutex_);
  void run_listener(const Socket& listener, std::stop_token stop);
  bool spawn_connection(ConnectionSlot slot, Socket socket, Direction direction);
  bool spawn_thread(std::function<void()> body, std::optional<Socket> watched)
      EXCLUDES(threads_mutex_);
  void finish_thread(std::uint64_t id) EXCLUDES(threads_mutex_);
  void connection_thread(ConnectionSlot& slot, Socket socket, Direction direction);
  Result<void, IoError> run_connection(Socket socket, Direction direction, ConnectionSlot& slot);
  RoomDecision room_decision(const PeerHandle& newcomer) REQUIRES(peers_mutex_);
  std::uint64_t now_unix() const { return options_.wall->unix_seconds(); }

  NodeOptions options_;
  StaticKeypair static_key_;
  const NetworkParams* params_;
  std::array<std::uint8_t, 32> eviction_key_{};
  std::uint64_t hello_nonce_ = 0;

  // Taken by every writer of the chain before the chain lock for writing and
  // kept while it holds that, so one writer at a time: accept_block keeps it
  // through the stretches of its add_block that let readers back in
  // (run_beside_readers), and no other writer gets in meanwhile.
  Mutex writer_mutex_;
  // First of every lock it nests with but the writer lock (the order in the
  // header comment). The chain state's writing operations name it as its
  // ChainLock (chain/state/chain_lock.h): code holding it for writing says
  // so with chain_.chain_lock().assert_held() before it calls them.
  SharedMutex chain_mutex_ ACQUIRED_AFTER(writer_mutex_) ACQUIRED_BEFORE(mempool_.mutex, pools_.evidence_lock(),
                                     pools_.attestation_lock(), status_cache_.lock(),
                                     rejects_mutex_);
  ChainState chain_ GUARDED_BY(chain_mutex_);
  // The chain's published tip record, read without the chain lock (set at
  // construction; the chain never replaces its board).
  const std::shared_ptr<const TipBoard> tip_board_;

  const std::shared_ptr<PeerMemory> peer_memory_;
  Mutex peers_mutex_;
  std::map<std::uint64_t, std::shared_ptr<PeerHandle>> peers_ GUARDED_BY(peers_mutex_);

  Mutex pending_mutex_;
  std::set<SocketAddress> pending_connects_ GUARDED_BY(pending_mutex_);

  Mutex kept_mutex_;
  KeptPeers kept_ GUARDED_BY(kept_mutex_);
  std::set<SocketAddress> set_outside_ GUARDED_BY(kept_mutex_);
  StopSignal keep_stop_;  // ends the keeper's pause at stop()
  // The addresses of the registered peers.
  std::set<SocketAddress> peer_addresses() EXCLUDES(peers_mutex_);
  void run_keeper() EXCLUDES(kept_mutex_, peers_mutex_);

  Mutex reach_mutex_;
  std::array<ReachRecord, 2> reach_records_ GUARDED_BY(reach_mutex_){};
  Mutex probe_mutex_;
  ProbeHistory probe_history_ GUARDED_BY(probe_mutex_);
  std::atomic<std::uint64_t> probes_in_flight_{0};

  DiscoveryState discovery_state_;
  Admission admission_;
  BanList bans_;
  BudgetTable budgets_;

  std::atomic<std::uint64_t> next_peer_number_{1};
  std::atomic<std::uint64_t> best_peer_height_{0};
  std::atomic<std::uint16_t> announced_port_{0};
  std::atomic<std::uint16_t> listen_port_v6_{0};
  std::atomic<bool> stop_flag_{false};
  std::atomic<bool> ipv6_reachable_{false};
  std::atomic<bool> started_with_anchors_{false};

  // Threads. threads_mutex_ guards the fields of this group marked so.
  Mutex threads_mutex_;
  bool threads_closed_ GUARDED_BY(threads_mutex_) = false;
  std::uint64_t next_thread_id_ GUARDED_BY(threads_mutex_) = 0;
  std::map<std::uint64_t, std::jthread> threads_ GUARDED_BY(threads_mutex_);
  std::map<std::uint64_t, Socket> watched_sockets_  // shut down by stop
      GUARDED_BY(threads_mutex_);
  std::vector<std::uint64_t> finished_ GUARDED_BY(threads_mutex_);
  std::vector<std::jthread> listeners_ GUARDED_BY(threads_mutex_);
  std::jthread maintenance_ GUARDED_BY(threads_mutex_);
  std::jthread discovery_ GUARDED_BY(threads_mutex_);
  std::jthread keeper_ GUARDED_BY(threads_mutex_);
  // Node threads that called stop(), for the owner's next stop() to join.
  std::vector<std::jthread> reaped_ GUARDED_BY(threads_mutex_);

  // Mempool, pools, work and acceptance (node_accept.cpp).
  void init_work();
  // ChainState's stretch beside readers (ChainState::set_beside_readers),
  // run from inside accept_block's add_block, which holds the writer lock and
  // the chain lock for writing: lets the lock for writing go for its shared
  // side while `stretch` runs, then takes it again. The analysis can't see
  // the locks held through the chain state's hook.
  void run_beside_readers(const std::function<void()>& stretch) NO_THREAD_SAFETY_ANALYSIS;
  // Builds and starts the admission queue (Node::create).
  void start_admission();
  void drop_old_protocol_peers() EXCLUDES(peers_mutex_);
  void note_block_time(std::uint64_t now, std::uint64_t header_time) EXCLUDES(block_times_mutex_);
  void check_upgrade_signals();

  std::unique_ptr<WorkerPool> check_pool_;  // chain_'s parallel loop, if any
  LockedMempool mempool_;
  // The admission queue and its signature checks' workers, when batching
  // (stopped by stop(), before the threads that queue into it are joined).
  std::unique_ptr<WorkerPool> admission_pool_;
  std::unique_ptr<TxAdmissionQueue> admission_queue_;
  // The source number of the node's own submits (peers' are 1 and up).
  static constexpr std::uint64_t kOwnSource = 0;
  FinalityPools pools_;
  std::unique_ptr<FinalityInputs> finality_inputs_;
  std::unique_ptr<WorkService> work_;
  StatusCache status_cache_;
  Mutex rejects_mutex_;
  RecentRejects recent_rejects_ GUARDED_BY(rejects_mutex_);
  Mutex block_times_mutex_;
  BlockTimeSamples block_times_ GUARDED_BY(block_times_mutex_);
  bool lag_warned_ GUARDED_BY(block_times_mutex_) = false;
  std::atomic<std::uint64_t> last_upgrade_window_{0};
  std::atomic<std::uint64_t> feelers_completed_{0};
  DailyStatsState daily_stats_;
  Mutex relay_store_mutex_;
  std::unique_ptr<RelayStore> relay_store_owned_ GUARDED_BY(relay_store_mutex_);
  std::atomic<RelayStore*> relay_store_{nullptr};

  // ---- The long-offline warning (node_status.cpp) ----
 public:
  // Whether the node has been offline so long that a newer release's
  // checkpoint should settle which chain is real: on the published tip
  // record (no chain lock), the larger of the tip height and the best peer height lies more than
  // the tip's withdrawal horizon (the blocks in which the stake that made
  // the final checkpoint could have left) above the final height. False
  // while either cannot be read or the final height is 0. Once true it
  // stays true.
  bool offline_too_long();

 private:
  std::atomic<bool> checkpoint_warned_{false};

  // ---- Block votes, finality votes and evidence (node_votes.cpp) ----
  // The votes' relay is the node's own fan-out; without a rebroadcast_votes
  // option the maintenance pass ends with the node's own re-send of votes.
 public:
  BlockVotes& block_votes() { return *block_votes_; }
  FinalityIntake& finality() { return *finality_; }
  // What the peer session's vote, finality-vote and evidence handlers use.
  VoteServices vote_services() override { return VoteServices{*block_votes_, *finality_}; }
  // The maintenance round's re-send of pending votes and evidence.
  RebroadcastRound rebroadcast_votes();
  // Starts the helper-node runtime over this node's votes when none runs
  // (else `key` is wiped and the running one returned); none when its
  // thread could not start. Its thread ends once the node stops; the
  // node's destructor waits for it.
  std::shared_ptr<HelperNode> start_helper_node(std::unique_ptr<HelperKey> key);
  HelperNodeSlot& helper_node() { return helper_slot_; }
  // The console's choosefinal: switches to the branch of the conflicting
  // final checkpoint that holds `id` (the chain's error unchanged), brings
  // the mempool, the recent-rejects filter and the pools along under the
  // chain lock, then re-checks the evidence and announces the new tip.
  Result<void, ChainError> choose_final(const Hash256& id);

  // Signing readiness over the peer table and the chain, each snapshot
  // taken under its own lock: the known keys, the peer table (with each
  // peer's announced tip), then the chain. Only outbound full-node peers
  // count.
  SigningReadiness signing_readiness(const ReadinessFlags& flags);
  bool branch_conflict();
  std::uint64_t in_step_groups();
  std::uint64_t in_step_known_keys();
  bool has_known_keys() EXCLUDES(known_keys_mutex_);
  std::uint64_t known_key_peers();

 private:
  class VoteFanOut;
  class HelperPeers;
  // Run by the constructor (through init_work), before any other thread
  // can reach the node: it reads the chain and sets the known keys without
  // their locks.
  void init_votes() NO_THREAD_SAFETY_ANALYSIS;
  std::vector<PeerView> peer_views() EXCLUDES(peers_mutex_);
  std::set<NodeKey> known_keys() EXCLUDES(known_keys_mutex_);
  ChainRunner chain_runner();

  std::unique_ptr<VoteRelay> vote_relay_;
  std::unique_ptr<BlockVotes> block_votes_;
  std::unique_ptr<FinalityIntake> finality_;
  std::unique_ptr<HelperHost> helper_host_;
  Mutex known_keys_mutex_;
  std::set<NodeKey> known_node_keys_ GUARDED_BY(known_keys_mutex_);
  HelperNodeSlot helper_slot_;  // last: stopped before the votes it uses go
};

}  // namespace solvenby
