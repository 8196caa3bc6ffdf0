/*
 * Runs the node's threads and its table of connected peers. Accepted and dialled sockets both need
 * a slot from admission_, then go to spawn_connection, whose thread does the handshake, exchanges
 * greetings, registers the peer and runs the session callback until the connection ends. The peer
 * table, the thread handles, the set peers and the reachability records each have their own mutex,
 * and dials run with none of these held. stop() raises stop_flag_, disconnects the peers, closes
 * the thread list to newcomers, shuts the watched sockets and joins what it took.
 */
#include "node/net/node.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/checked_math.h"
#include "common/files.h"
#include "common/stop_signal.h"
#include "node/discovery/anchors.h"
#include "node/discovery/seed_lookup.h"
#include "node/peer/sockets.h"
#include "node/session/session.h"
#include "relay_store/relay_store.h"
#include "wire/frame_reader.h"

namespace solvenby {
namespace {

IoError other(std::string_view text) {
  return IoError{IoErrorKind::Other, 0, std::string(text)};
}

// An I/O failure passes through unchanged, keeping its os_error; any other wire error becomes
// InvalidData with its message as text.
IoError to_io(const WireError& e) {
  if (e.kind == WireError::Kind::Io) return e.io;
  return IoError{IoErrorKind::InvalidData, 0, e.message()};
}

[[noreturn]] void fatal_spawn() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

// Waits `d` or until a stop is requested.
void pause_for(std::stop_token stop, std::chrono::milliseconds d) {
  (void)wait_for_stop(std::move(stop), d);
}

// The newline is joined on first so that the line goes out in one fwrite; stdio locks the stream
// per call, so lines from different threads do not mix.
void write_line(const std::string& line) {
  const std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
}

PeerProfile profile_of(const PeerHandle& p) {
  return PeerProfile{p.client(), p.second_role(), p.inbound(), PeerIp::of(p.address.ip),
                     ConnectionGroup::of(p.address.ip)};
}

}  // namespace

Node::Node(ChainState chain, StaticKeypair key, NodeOptions options)
    : options_(std::move(options)),
      static_key_(std::move(key)),
      params_(&chain.params()),
      chain_(std::move(chain)),
      tip_board_(chain_.tip_board()),
      peer_memory_(std::make_shared<PeerMemory>(*options_.clock)),
      discovery_state_(AddrBook::fresh(required_peer_port(), *options_.random)),
      admission_(*options_.clock),
      budgets_(*options_.clock),
      pools_(*params_, chain_.genesis_id()),
      daily_stats_(*options_.random) {
  init_work();
}

// Draws the random bytes before the node exists, so a failure has only the key to wipe. The clock
// and random source in the options are used without a null check and must be set.
Result<std::shared_ptr<Node>, IoError> Node::create(ChainState chain, StaticKeypair key,
                                                    NodeOptions options) {
  std::array<std::uint8_t, 8> nonce_bytes{};
  std::array<std::uint8_t, 32> eviction_key{};
  if (!options.random->fill(nonce_bytes) || !options.random->fill(eviction_key)) {
    key.wipe();
    return fail(other("the system's random source failed"));
  }
  if (!options.session) options.session = run_peer_session;
  std::shared_ptr<Node> node(new Node(std::move(chain), std::move(key), std::move(options)));
  node->eviction_key_ = eviction_key;
  std::uint32_t low = 0;
  // Reads the first four bytes as little-endian: 01 02 03 04 gives 0x04030201. The resulting word
  // goes out in each greeting, and run_connection compares it to notice a connection to itself.
  for (int i = 3; i >= 0; --i) low = (low << 8) | nonce_bytes[static_cast<std::size_t>(i)];
  node->hello_nonce_ = protocol::version_word(low, protocol::kCurrentVersion);
  // With one check thread there is no pool and check_pool_ stays null, the same state as when the
  // pool's threads cannot start.
  if (node->options_.check_threads > 1) {
    try {
      node->check_pool_ = std::make_unique<WorkerPool>(node->options_.check_threads, "block-check");
    } catch (const std::system_error&) {
      node->check_pool_.reset();  // checked on the calling thread instead
    }
  }
  // The chain gets a plain pointer; check_pool_ keeps the ownership.
  if (WorkerPool* pool = node->check_pool_.get()) {
    node->with_chain([pool](ChainState& c) { c.run_moves_on(pool); });
  }
  if (node->options_.batch_admission) node->start_admission();
  return node;
}

Node::~Node() {
  stop();
}

// Takes a store once: a null store or a second call returns false and the store passed in is
// destroyed. As the first is not replaced here, a pointer loaded from relay_store_ is not
// invalidated by a later call. The release order lets a reader that loads with acquire see the
// store fully built.
bool Node::set_relay_store(std::unique_ptr<RelayStore> store) {
  MutexLock lock(relay_store_mutex_);
  if (relay_store_owned_ || !store) return false;
  relay_store_owned_ = std::move(store);
  relay_store_.store(relay_store_owned_.get(), std::memory_order_release);
  return true;
}

// ---- listening -------------------------------------------------------------

Result<SocketAddress, IoError> Node::start_listener(Socket listener) {
  // Read back from the socket, because a request for port 0 leaves the choice of port to the
  // system.
  SocketAddress local = SOLVENBY_TRY(net::local_address(listener));
  // A connection can vanish between poll and accept4; on a blocking socket accept4 would then wait
  // for the next one and the thread would not notice a stop.
  SOLVENBY_TRY(net::set_blocking(listener, false));
  MutexLock lock(threads_mutex_);
  if (threads_closed_) return fail(other("the node is stopping"));
  try {
    // The socket moves into the thread's closure, so the reference that run_listener holds stays
    // valid for the whole run.
    listeners_.emplace_back(
        [this, s = std::move(listener)](std::stop_token st) { run_listener(s, st); });
  } catch (const std::system_error&) {
    fatal_spawn();
  }
  return local;
}

Result<SocketAddress, IoError> Node::listen_ipv4(const SocketAddress& at) {
  Socket s = SOLVENBY_TRY(net::open_listener(at));
  SocketAddress local = SOLVENBY_TRY(start_listener(std::move(s)));
  // The address passed in is not checked for its family here, so an IPv6 one also sets the IPv6
  // port.
  if (local.is_real_v6()) listen_port_v6_ = local.port;
  return local;
}

Result<SocketAddress, IoError> Node::listen_ipv6(const SocketAddress& at) {
  if (!at.is_real_v6()) {
    return fail(IoError{IoErrorKind::Other, EINVAL, "not an IPv6 address"});
  }
  Socket s = SOLVENBY_TRY(net::open_listener(at));
  SocketAddress local = SOLVENBY_TRY(start_listener(std::move(s)));
  listen_port_v6_ = local.port;
  return local;
}

void Node::run_listener(const Socket& listener, std::stop_token stop) {
  while (!stop_flag_.load() && !stop.stop_requested()) {
    pollfd p{listener.fd(), POLLIN, 0};
    // The 50 ms limit bounds how long a stop request can go unnoticed while nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    Socket s(::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC));
    if (!s.valid()) {
      // With an error such as running out of descriptors the connection stays queued and poll
      // returns at once, so without the pause this loop would spin. A stop ends the pause early.
      if (errno != EAGAIN && errno != EWOULDBLOCK) pause_for(stop, std::chrono::milliseconds(200));
      continue;
    }
    auto from = SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&ss), len);
    if (!from) continue;
    // Checked before admission, so a banned address neither uses a slot nor causes another
    // connection to be cut off.
    if (is_banned(PeerKey::inbound(from->ip))) continue;
    if (from->is_real_v6()) ipv6_reachable_ = true;
    auto slot = admission_.admit(from->ip, &s);
    if (!slot) continue;
    // Leaving the loop body destroys the slot, which gives its counts back, and the same holds
    // when spawn_connection fails.
    if (!net::set_blocking(s, true)) continue;
    (void)spawn_connection(std::move(*slot), std::move(s), Direction::Inbound);
  }
}

// ---- threads ---------------------------------------------------------------

bool Node::spawn_thread(std::function<void()> body, std::optional<Socket> watched) {
  std::vector<std::jthread> done;
  MutexLock lock(threads_mutex_);
  if (threads_closed_) return false;
  for (std::uint64_t id : finished_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    done.push_back(std::move(it->second));
    threads_.erase(it);
  }
  finished_.clear();
  // An id is listed under this lock as the last step of its thread, so none of these still needs
  // the lock and the join is short.
  for (std::jthread& t : done) t.join();  // they have left their bodies already
  const std::uint64_t id = next_thread_id_++;
  if (watched) watched_sockets_.emplace(id, std::move(*watched));
  try {
    // A short body may reach finish_thread before emplace returns. It waits there for the lock
    // held here, so its handle is in threads_ before its id is listed as finished.
    threads_.emplace(id, std::jthread([this, id, body = std::move(body)] {
                       body();
                       finish_thread(id);
                     }));
  } catch (const std::system_error&) {
    watched_sockets_.erase(id);
    return false;
  }
  return true;
}

void Node::finish_thread(std::uint64_t id) {
  MutexLock lock(threads_mutex_);
  watched_sockets_.erase(id);
  // After the close stop() has taken the handles itself, so there is nothing left for spawn_thread
  // to reap.
  if (!threads_closed_) finished_.push_back(id);
}

std::size_t Node::live_threads() {
  MutexLock lock(threads_mutex_);
  // Finished threads stay in threads_ until the next spawn_thread, so they are subtracted: 5
  // handles with 2 finished and 1 reaped give 4.
  return threads_.size() - finished_.size() + reaped_.size();
}

bool Node::spawn_connection(ConnectionSlot slot, Socket socket, Direction direction) {
  // The thread owns the socket itself; this duplicate lets stop() shut the connection down even
  // before the peer is in the table.
  auto watched = socket.duplicate();
  if (!watched) return false;
  // Shared so that a thread that cannot start still releases the slot and
  // closes the socket here.
  auto state =
      std::make_shared<std::pair<ConnectionSlot, Socket>>(std::move(slot), std::move(socket));
  // std::function needs a copyable closure and a slot can only be moved, so the closure holds the
  // shared pointer.
  return spawn_thread(
      [this, state, direction] {
        connection_thread(state->first, std::move(state->second), direction);
      },
      std::move(*watched));
}

// stop() may run on one of the node's own threads (a session or the
// discovery callback asking the node to stop). That thread cannot join
// itself and is never detached: stop() hands its handle to `reaped_`, which
// the owner's stop() (at the latest the destructor's, which never runs on a
// node thread) joins. Everything is taken under one lock, so a later or
// concurrent stop() sees either the thread itself or its handle there.
void Node::stop() {
  // Raised before peers_mutex_ is taken. run_connection reads it under that mutex before
  // registering, so a peer is either in the table for the loop below to disconnect or sees the
  // flag and is not added.
  stop_flag_ = true;
  keep_stop_.stop();
  {
    MutexLock lock(peers_mutex_);
    for (auto& [_, p] : peers_) p->disconnect();
  }
  // Sessions waiting for their transactions' outcomes get them (or the
  // stop's refusal) before they are joined.
  if (admission_queue_) admission_queue_->stop();
  const auto self = std::this_thread::get_id();
  std::vector<std::jthread> taken;
  {
    MutexLock lock(threads_mutex_);
    threads_closed_ = true;
    // Wakes connection threads still in their handshake or greeting, which are not in peers_ and
    // so were missed by the loop above.
    for (auto& [_, s] : watched_sockets_) net::shutdown_both(s.fd());
    // Skips empty handles, which makes a second stop() harmless, and requests the stop before
    // sorting the handle into the list to join or, for the calling thread, into reaped_.
    const auto take = [&](std::jthread& t) {
      if (!t.joinable()) return;
      t.request_stop();
      (t.get_id() == self ? reaped_ : taken).push_back(std::move(t));
    };
    for (std::jthread& t : listeners_) take(t);
    take(maintenance_);
    take(discovery_);
    take(keeper_);
    for (auto& [_, t] : threads_) take(t);
    // The list is swapped out first because take may push the calling thread's own handle back
    // into reaped_ during the loop.
    for (std::jthread& t : std::exchange(reaped_, {})) take(t);
    listeners_.clear();
    threads_.clear();
    finished_.clear();
  }
  // Joined after the lock is dropped: a thread on its way out takes threads_mutex_ in
  // finish_thread, and joining it under the lock would deadlock.
  for (std::jthread& t : taken) t.join();
}

// Does nothing when the thread already exists or the node is stopping. The thread waits before it
// works, so the first pass comes one interval after the start.
void Node::spawn_maintenance() {
  MutexLock lock(threads_mutex_);
  if (threads_closed_ || maintenance_.joinable()) return;
  try {
    maintenance_ = std::jthread([this](std::stop_token st) {
      while (!stop_flag_.load() && !st.stop_requested()) {
        pause_for(st, options_.maintenance_interval);
        // Checked again because the pause may have ended through a stop, and no pass should start
        // after one.
        if (stop_flag_.load() || st.stop_requested()) break;
        maintenance_pass();
      }
    });
  } catch (const std::system_error&) {
    fatal_spawn();
  }
}

std::uint16_t Node::required_peer_port() const {
  return params_->network == Network::regtest ? 0 : params_->p2p_port;
}

std::optional<std::filesystem::path> Node::anchors_file() const {
  if (!options_.peers_file) return std::nullopt;
  // Sits next to the peers file: /data/peers.dat gives /data/anchors.dat.
  return std::filesystem::path(*options_.peers_file).replace_filename("anchors.dat");
}

void Node::run_with_chain(const std::function<void(ChainState&)>& f) {
  with_chain([&](ChainState& c) { f(c); });
}

void Node::run_read_chain(const std::function<void(const ChainView&)>& f) {
  read_chain([&](const ChainView& c) { f(c); });
}

void Node::run_with_recent_rejects(const std::function<void(RecentRejects&)>& f) {
  with_recent_rejects([&](RecentRejects& r) { f(r); });
}

// Loads the saved address book and anchors, dials the anchors and then starts discovery. The
// caller's anchors come before those from the file. With no peers file nothing is loaded from
// disk, and with no discovery callback the work ends after the dials.
void Node::start(std::span<const SocketAddress> anchors) {
  std::vector<SocketAddress> dial(anchors.begin(), anchors.end());
  if (options_.peers_file) {
    // Only this node writes these files, so any temporary is a dead write's.
    const auto anchors_path = *anchors_file();
    (void)files::remove_leftover_temps(*options_.peers_file, ".new", std::chrono::seconds(0));
    (void)files::remove_leftover_temps(anchors_path, ".new", std::chrono::seconds(0));
    netstats::set_day_file(daily_stats_,
                           std::filesystem::path(*options_.peers_file).replace_filename(netstats::kDayFileName));
    discovery_state_.replace_book(
        AddrBook::load(*options_.peers_file, required_peer_port(), now_unix(), *options_.random));
    for (const SocketAddress& a : anchors::load(anchors_path)) dial.push_back(a);
  }
  if (!dial.empty()) {
    started_with_anchors_ = true;
    discovery_state_.set_anchors(dial);
  }
  // A set peer is its keeper's to dial: a second dial would make a second
  // connection to the same node.
  const std::vector<SocketAddress> kept = kept_peers();
  // Seeding the set with the kept peers lets one insert test skip both them and repeats: with A
  // kept and the list A, B, B, only the first B is dialled.
  std::set<SocketAddress> dialled(kept.begin(), kept.end());
  for (const SocketAddress& a : dial) {
    if (!dialled.insert(a).second) continue;
    if (!is_banned(PeerKey::outbound(a))) start_connection(a);
  }
  if (!options_.discovery) return;
  // Taken only after the dials, since start_connection takes the same lock through spawn_thread.
  MutexLock lock(threads_mutex_);
  if (threads_closed_ || discovery_.joinable()) return;
  try {
    discovery_ = std::jthread([this](std::stop_token st) {
      pthread_setname_np(pthread_self(), "discovery");
      options_.discovery(*this, st);
    });
  } catch (const std::system_error&) {
    // Dropped silently: the node still runs on its other connections.
  }
}

// ---- dialling --------------------------------------------------------------

Result<void, IoError> Node::connect(const SocketAddress& to) {
  if (is_banned(PeerKey::outbound(to))) return fail(other("that peer is banned"));
  // Taken before the dial, so dials under way count towards the outbound limit too. Each early
  // return below gives the slot back through its destructor.
  auto slot = admission_.admit(to.ip, nullptr);
  if (!slot) return fail(other("connection limit reached"));
  auto s = net::dial(to, options_.connect_timeout, &stop_flag_);
  if (!s) {
    const int e = s.error().os_error;
    // These errors say that this host has no IPv6 route or address. A refusal or a timeout
    // concerns the other end and leaves the flag as it was.
    if (to.is_real_v6() && (e == EHOSTUNREACH || e == ENETUNREACH || e == EADDRNOTAVAIL)) {
      ipv6_reachable_ = false;
    }
    return fail(std::move(s).error());
  }
  if (to.is_real_v6()) ipv6_reachable_ = true;
  if (!spawn_connection(std::move(*slot), std::move(*s), Direction::Outbound)) {
    return fail(other("the node couldn't start a connection thread"));
  }
  return {};
}

// Dials in the background and drops the result. The address stays in pending_connects_ from before
// the thread starts until connect returns, and an address with an open report is left alone.
void Node::start_connection(const SocketAddress& to) {
  if (discovery_state_.has_report(to)) return;
  {
    MutexLock lock(pending_mutex_);
    // Inserted before the thread starts; otherwise a quick failure could erase the address first
    // and leave it pending for good.
    pending_connects_.insert(to);
  }
  const bool started = spawn_thread(
      [this, to] {
        (void)connect(to);
        MutexLock lock(pending_mutex_);
        pending_connects_.erase(to);
      },
      std::nullopt);
  if (!started) {
    MutexLock lock(pending_mutex_);
    pending_connects_.erase(to);
  }
}

// Adds no feeler entry itself and erases the one for this address when the dial or the thread
// fails. After a successful dial the entry stays.
void Node::start_feeler(const SocketAddress& to) {
  const bool started = spawn_thread(
      [this, to] {
        if (!connect(to)) discovery_state_.erase_feeler(to);
      },
      std::nullopt);
  if (!started) discovery_state_.erase_feeler(to);
}

void Node::start_report_connection(const SocketAddress& to) {
  // Set before the thread starts, because that thread erases the report when its dial fails. While
  // the report stands, start_connection skips this address.
  discovery_state_.set_report(to, now_unix());
  const bool started = spawn_thread(
      [this, to] {
        if (!connect(to)) discovery_state_.erase_report(to);
      },
      std::nullopt);
  if (!started) discovery_state_.erase_report(to);
}

std::set<SocketAddress> Node::pending_connects() {
  MutexLock lock(pending_mutex_);
  return pending_connects_;
}

// ---- set peers -------------------------------------------------------------

std::set<SocketAddress> Node::peer_addresses() {
  MutexLock lock(peers_mutex_);
  std::set<SocketAddress> out;
  for (const auto& [_, p] : peers_) out.insert(p->address);
  return out;
}

// Adds the address to the set peers, starts the keeper thread if it is not running, and dials at
// once when take_now says so. Otherwise it returns success without dialling.
Result<void, IoError> Node::keep_connected(const SocketAddress& to) {
  // Collected before kept_mutex_ is taken, so the peer table's lock and this one are not held
  // together.
  const std::set<SocketAddress> connected = peer_addresses();
  bool dial = false;
  {
    MutexLock lock(kept_mutex_);
    kept_.add(to);
    dial = kept_.take_now(to, options_.clock->now(), connected);
  }
  {
    MutexLock lock(threads_mutex_);
    if (!threads_closed_ && !keeper_.joinable()) {
      try {
        keeper_ = std::jthread([this] {
          pthread_setname_np(pthread_self(), "keeper");
          run_keeper();
        });
      } catch (const std::system_error&) {
        // Dropped: the peer is still dialled now and by "Try again".
      }
    }
  }
  if (!dial) return {};
  Result<void, IoError> r = connect(to);
  MutexLock lock(kept_mutex_);
  // Closes the dial that take_now opened, whether it succeeded or not. The handshake timeout goes
  // along because a successful connect still has its handshake to come.
  kept_.dial_ended(to, options_.clock->now(), r.has_value(), options_.handshake_timeout);
  return r;
}

std::vector<SocketAddress> Node::kept_peers() {
  MutexLock lock(kept_mutex_);
  return kept_.addresses();
}

void Node::mark_set_outside(const SocketAddress& to) {
  MutexLock lock(kept_mutex_);
  set_outside_.insert(to);
}

std::vector<SocketAddress> Node::set_outside() {
  MutexLock lock(kept_mutex_);
  return {set_outside_.begin(), set_outside_.end()};
}

void Node::save_address_book() {
  if (!options_.peers_file) return;
  discovery_state_.with_book([&](AddrBook& book) { (void)book.save(*options_.peers_file); });
}

bool Node::has_peers_to_dial() {
  if (!kept_peers().empty() || started_with_anchors_.load() || discovery_state_.has_seeds()) return true;
  // Built-in seeds count only when there is a discovery callback to use them.
  if (options_.discovery && !seeds::seed_list(params_->network).empty()) return true;
  return discovery_state_.with_book([](AddrBook& book) { return !book.entries().empty(); });
}

std::uint64_t Node::known_node_count() {
  // A set, so an address found in several of the lists below counts once.
  std::set<SocketAddress> known;
  for (const SocketAddress& a : kept_peers()) known.insert(a);
  for (const SocketAddress& a : discovery_state_.anchors()) known.insert(a);
  for (const SocketAddress& a : discovery_state_.seeds()) known.insert(a);
  discovery_state_.with_book([&](AddrBook& book) {
    for (const auto& [a, _] : book.entries()) known.insert(a);
  });
  return known.size();
}

// One dial at a time: a set peer that does not answer holds the others back
// by the connect timeout at most.
void Node::run_keeper() {
  const Clock& clock = *options_.clock;
  // Only a wait that runs to its deadline goes on to a round of dials; stop() ends the wait
  // through keep_stop_, and with it the loop.
  while (keep_stop_.wait_until(clock.now() + kKeepCheck, clock) == StopSignal::Wake::deadline) {
    if (stop_flag_.load()) return;
    const std::set<SocketAddress> connected = peer_addresses();
    std::vector<SocketAddress> due;
    {
      MutexLock lock(kept_mutex_);
      due = kept_.take_due(clock.now(), connected);
    }
    for (const SocketAddress& a : due) {
      // After a stop the remaining addresses are not dialled but still get their dial_ended below,
      // so each address taken as due is also closed. The lock is not held while connect blocks.
      const bool reached = !stop_flag_.load() && connect(a).has_value();
      MutexLock lock(kept_mutex_);
      kept_.dial_ended(a, clock.now(), reached, options_.handshake_timeout);
    }
  }
}

// ---- the connection thread -------------------------------------------------

void Node::connection_thread(ConnectionSlot& slot, Socket socket, Direction direction) {
  try {
    (void)run_connection(std::move(socket), direction, slot);
  } catch (const std::exception&) {
    // Ends only this connection; its guard has already removed the peer.
  }
  // Given back here, not when the thread's closure is destroyed; the destructor's later release
  // then finds no owner and does nothing.
  slot.release();
}

// The caller must hold peers_mutex_, and the answer holds only as long as that lock is kept, since
// the table may change afterwards.
RoomDecision Node::room_decision(const PeerHandle& newcomer) {
  std::vector<EvictionCandidate> registered;
  registered.reserve(peers_.size());
  for (const auto& [n, p] : peers_) {
    registered.push_back({n, p->last_useful_at.load(), profile_of(*p)});
  }
  return make_room(registered, profile_of(newcomer), eviction_key_);
}

// Takes a connected socket through handshake, greeting, room check and registration, then runs the
// session on this thread. Errors are returned for failed steps; a peer that is merely unsuitable,
// such as the node itself, an unsupported version or one the table has no room for, ends with
// plain success.
Result<void, IoError> Node::run_connection(Socket socket, Direction direction,
                                           ConnectionSlot& slot) {
  const std::uint32_t magic = params_->magic;
  const SocketAddress address = SOLVENBY_TRY(net::peer_address(socket));
  SOLVENBY_TRY(net::set_no_delay(socket));
  Socket handle = SOLVENBY_TRY(socket.duplicate());
  Socket write_handle = SOLVENBY_TRY(socket.duplicate());

  const Clock& clock = *options_.clock;
  // One deadline covers the handshake and both greetings. It is not renewed per message, so a peer
  // sending a byte at a time gains no extra time.
  const Clock::TimePoint handshake_deadline = clock.now() + options_.handshake_timeout;
  auto write_deadline = std::make_shared<WriteDeadline>(clock);
  write_deadline->set(handshake_deadline);
  DeadlineStream reader(std::move(socket), handshake_deadline, clock);
  PeerSocket writer(std::move(write_handle), write_deadline);

  // A placeholder error; both branches below replace it or return.
  Result<EncryptedStream, HandshakeError> hs = fail(HandshakeError::randomness());
  if (direction == Direction::Inbound) {
    hs = transport::accept_handshake(std::move(reader), std::move(writer), static_key_, magic,
                                     transport::kTransportVersion);
  } else {
    // A fresh key per outbound connection: dialling never shows the node's own.
    auto fresh = StaticKeypair::generate();
    if (!fresh) return fail(other(fresh.error().message()));
    hs = transport::connect_handshake(std::move(reader), std::move(writer), *fresh, magic,
                                      transport::kTransportVersion);
    fresh->wipe();
  }
  if (!hs) return fail(other(hs.error().message()));
  EncryptedStream stream = std::move(*hs);
  // A node that dials itself meets its own static key on the dialling end. The accepting end sees
  // only the fresh key, so there the greeting's version word has to tell.
  if (stream.peer_key() == static_key_.public_key()) return {};

  const std::uint64_t tip_height = with_chain([](ChainState& c) { return c.tip_height(); });
  Message::Hello hello;
  hello.version = protocol::kHelloVersionField;
  hello.best_height = tip_height;
  hello.version_word = hello_nonce_;
  hello.role = ClientRole::None;
  {
    auto f = frame::encode(Message(hello), magic, protocol::kCurrentVersion);
    if (!f) return fail(to_io(f.error()));
    SOLVENBY_TRY(stream.write_all(*f));
  }
  auto first = frame::read(stream.reader(), magic, frame::kGreetingCap, protocol::kCurrentVersion);
  if (!first) return fail(to_io(first.error()));
  const Message::Hello* theirs = first->get<Message::Hello>();
  if (theirs == nullptr || theirs->version_word == hello_nonce_) return {};
  const std::uint32_t version = protocol::effective_version(theirs->version, theirs->version_word);
  if (!protocol::is_supported(version)) return {};
  if (version == protocol::kMinVersion) {
    const std::size_t blocks = with_chain([](ChainState& c) { return c.active_ids().size(); });
    // Peers of the lowest version are kept only while the chain is short: with version5_height at
    // 100, they pass at 99 active blocks and are dropped at 100.
    if (blocks >= params_->version5_height) return {};
  }
  // Dialled peers must be full nodes, so one that greets with a client role is left.
  if (direction == Direction::Outbound && theirs->role != ClientRole::None) return {};

  PeerHandleInit init;
  init.address = address;
  init.shutdown_handle = std::move(handle);
  init.static_key = stream.peer_key();
  init.version = version;
  init.direction = direction;
  init.role = theirs->role;
  init.height = theirs->best_height;
  init.now = now_unix();
  auto peer = std::make_shared<PeerHandle>(std::move(init), peer_memory_);
  {
    MutexLock lock(peers_mutex_);
    // An early look that saves starting a writer thread for a peer without a place. An Evict
    // answer drops nobody yet: the lock is released after this, so the decision is made again at
    // registration.
    if (room_decision(*peer).kind == RoomDecision::Kind::Refuse) return {};
  }

  // Whatever way this function is left from here on, the peer is removed,
  // disconnected and its writer joined.
  struct Teardown {
    Node& node;
    std::shared_ptr<PeerHandle> peer;
    std::optional<std::uint64_t> registered;
    std::jthread writer;
    // Removal comes first, so lookups no longer find the peer. The disconnect must come before the
    // join, as it is what makes a waiting writer return.
    ~Teardown() {
      if (registered) node.remove_peer(*registered);
      peer->disconnect();
      if (writer.joinable()) writer.join();
    }
  } teardown{*this, peer, std::nullopt, {}};

  try {
    // The writer uses `stream` by reference. teardown is declared after stream and so is destroyed
    // first, joining the writer while the stream still exists.
    teardown.writer = std::jthread([peer, &stream, base = options_.write_deadline_base] {
      peer->run_writer(stream.writer(), base);
    });
  } catch (const std::system_error& e) {
    return fail(other(e.what()));
  }
  if (auto ok = peer->send(Message(Message::HelloAck{}), magic); !ok) {
    return fail(to_io(ok.error()));
  }
  // The handshake deadline would otherwise cut off the session that follows.
  SOLVENBY_TRY(stream.clear_deadline());

  // Numbers only grow, so a lower one means an older peer, which is how make_room judges age. A
  // number is used up even when the peer is then refused.
  const std::uint64_t number = next_peer_number_.fetch_add(1);
  {
    MutexLock lock(peers_mutex_);
    if (stop_flag_.load()) return {};
    // Decided and carried out under one hold of the lock, so two newcomers cannot both take the
    // last place.
    const RoomDecision d = room_decision(*peer);
    if (d.kind == RoomDecision::Kind::Refuse) return {};
    if (d.kind == RoomDecision::Kind::Evict) {
      if (auto it = peers_.find(d.evict); it != peers_.end()) {
        write_line("dropping peer " + it->second->address.to_string() + " to make room for " +
                   address.to_string());
        // The dropped peer's own thread notices the disconnect and runs its teardown, whose
        // remove_peer then finds nothing to erase.
        it->second->disconnect();
        peers_.erase(it);
      }
    }
    peers_.emplace(number, peer);
    teardown.registered = number;
  }
  // Comes after registration: until here admission may still cut the connection off to admit
  // another. For an outbound slot this changes nothing.
  slot.settle();
  SessionContext ctx{*this, number, peer, stream.reader(), stream.handshake_hash()};
  return options_.session(ctx);
}

void Node::remove_peer(std::uint64_t number) {
  MutexLock lock(peers_mutex_);
  peers_.erase(number);
}

// The shared pointer keeps the handle alive for the caller even if the peer leaves the table
// meanwhile; an unknown number gives null.
std::shared_ptr<PeerHandle> Node::peer(std::uint64_t number) {
  MutexLock lock(peers_mutex_);
  auto it = peers_.find(number);
  return it == peers_.end() ? nullptr : it->second;
}

std::vector<PeerRow> Node::peer_list() {
  MutexLock lock(peers_mutex_);
  std::vector<PeerRow> rows;
  rows.reserve(peers_.size());
  for (const auto& [n, p] : peers_) {
    rows.push_back({p->address, n, p->height.load(), p->static_key, p->version, p->inbound(),
                    p->client(), p->second_role()});
  }
  return rows;
}

void Node::raise_best_peer_height(std::uint64_t height) {
  std::uint64_t cur = best_peer_height_.load();
  // A failed exchange reloads cur, so the loop ends once someone else has stored at least this
  // height. From 100, with 105 and 103 arriving together, 105 remains whichever comes first.
  while (height > cur && !best_peer_height_.compare_exchange_weak(cur, height)) {
  }
}

// ---- bans and budgets ------------------------------------------------------

bool Node::is_banned(const PeerKey& key) {
  return bans_.is_banned(key, now_unix());
}

void Node::ban_for_bad_work(const PeerHandle& peer) {
  write_line("banning " + peer.address.to_string() +
             " for 24 hours: it sent a block whose proof of work failed");
  // The key is built from address and direction, like the ones that run_listener and connect look
  // up. The ban affects later connections; the current one is not ended here.
  bans_.ban_replace(PeerKey::of(peer.address, peer.direction), now_unix(), kBadWorkBan);
}

void Node::ban_peer(const PeerHandle& peer, std::string_view reason) {
  write_line("banning " + peer.address.to_string() + " for 10 minutes: " + std::string(reason));
  bans_.ban_extend(PeerKey::of(peer.address, peer.direction), now_unix(), kPeerBan);
}

std::shared_ptr<PeerBudget> Node::budget_for(const PeerHandle& peer) {
  return budgets_.budget_for(PeerKey::of(peer.address, peer.direction), now_unix());
}

// ---- reachability ----------------------------------------------------------

void Node::configure_inbound(bool accept, std::uint16_t port) {
  const std::uint16_t next = accept ? port : 0;
  const std::uint16_t old = announced_port_.exchange(next);
  if (next == old) return;
  MutexLock lock(reach_mutex_);
  reach_records_[0].reset();
  if (next == 0 || old == 0) reach_records_[1].reset();
}

ReachState Node::reachability_state() {
  MutexLock lock(reach_mutex_);
  // Being reachable over IPv6 is enough; otherwise the IPv4 record decides.
  if (reach_records_[1].state == ReachState::Reachable) return ReachState::Reachable;
  return reach_records_[0].state;
}

void Node::recheck_reachability() {
  MutexLock lock(reach_mutex_);
  for (ReachRecord& r : reach_records_) r.reset();
}

ReachRecord Node::reach_record(IpAddress::Family family) {
  MutexLock lock(reach_mutex_);
  return reach_records_[family == IpAddress::Family::v4 ? 0 : 1];
}

void Node::record_reachability(IpAddress::Family family, bool reachable, std::uint64_t now) {
  MutexLock lock(reach_mutex_);
  reach_records_[family == IpAddress::Family::v4 ? 0 : 1].record(reachable, now);
}

// Dials the peer's address on the given port, at most once per allowed turn in probe_history_.
// NotTried says nothing about the peer, while Failed means that the port was 0 or the dial did not
// succeed.
ProbeOutcome Node::connect_back(const SocketAddress& peer, std::uint16_t port, std::uint64_t now) {
  if (port == 0) return ProbeOutcome::Failed;
  {
    MutexLock lock(probe_mutex_);
    if (!probe_history_.try_record(peer.ip, now)) return ProbeOutcome::NotTried;
  }
  // Adding first and testing the old value keeps two threads from both taking the last place; the
  // loser takes its own count back. Its turn in the history stays used.
  if (probes_in_flight_.fetch_add(1) >= kMaxProbesInFlight) {
    probes_in_flight_.fetch_sub(1);
    return ProbeOutcome::NotTried;
  }
  SocketAddress to = peer;
  to.port = port;
  const bool reached = net::dial(to, options_.connect_back_timeout, &stop_flag_).has_value();
  probes_in_flight_.fetch_sub(1);
  return reached ? ProbeOutcome::Reached : ProbeOutcome::Failed;
}

// ---- maintenance -----------------------------------------------------------

void Node::maintenance_pass() {
  const std::uint64_t now = now_unix();
  std::vector<std::shared_ptr<PeerHandle>> peers;
  {
    MutexLock lock(peers_mutex_);
    for (const auto& [_, p] : peers_) peers.push_back(p);
  }
  auto ping = frame::encode_current(Message(Message::Ping{now}), params_->magic);
  if (!ping) return;
  for (const auto& p : peers) {
    // Saturating, because a message may arrive after `now` was read: a plain subtraction would
    // wrap and make that peer look silent for ages.
    if (checked::sat_sub(now, p->last_message_at.load()) > kSilenceLimit ||
        p->memory.overdue()) {
      p->disconnect();
      continue;
    }
    if (p->queue.push_control(*ping) == PushResult::OverBudget) p->disconnect();
  }
  // Lets go of the handles before the callback, so peers that have left are not kept alive while
  // it runs.
  peers.clear();
  if (options_.rebroadcast_votes) options_.rebroadcast_votes(*this);
}

}  // namespace solvenby
