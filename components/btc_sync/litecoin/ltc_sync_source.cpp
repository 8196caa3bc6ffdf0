/*
 * Runs a Litecoin light client on one background thread and gives callers a handle to it. Handle
 * methods post a Command with a shared Reply into the Channel and wait there; the Loop takes
 * commands between and during its passes and answers each through that Reply. A pass connects
 * peers, then either restores old history up to the built-in checkpoint or follows the chain
 * forward, matching block filters and feeding blocks to the wallet views. The Channel's mutex
 * guards queue and replies, its atomics carry the status flags, and the rest of the Loop belongs
 * to its thread once start() has run. The order is make(), start(), requests, stop().
 */
#include "btc_sync/litecoin/ltc_sync_source.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <variant>

#include "btc_sync/bitcoin/btc_sync_client.h"
#include "btc_sync/driver/command_box.h"
#include "btc_sync/driver/contract_updates.h"
#include "btc_sync/driver/driver_thread.h"
#include "btc_sync/filters/basic_filter.h"
#include "btc_sync/filters/filter_sync.h"
#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/litecoin/ltc_support.h"
#include "btc_sync/litecoin/scan_state.h"
#include "btc_sync/litecoin/wallet_view.h"
#include "btc_sync/p2p/network.h"
#include "btc_sync/p2p/peer_set.h"
#include "common/mutex.h"
#include "common/random.h"
#include "common/thread_annotations.h"
#include "common/worker_pool.h"

namespace solvenby {

namespace {

using btc_sync::kRecheck;
constexpr std::uint32_t kFilterBatch = 2000;

// Shared by the waiting caller and the loop, and filled under the channel's mutex. A reply with
// neither error nor value still means something: success for a broadcast, nothing new for an
// update request.
struct Reply {
  bool done = false;
  bool abandoned = false;  // the waiter gave up: the reply is not taken
  std::optional<BtcSyncError> error;
  std::optional<LtcWalletUpdate> update;
  std::vector<std::uint64_t> samples;  // FeeSamples
  std::optional<std::uint64_t> floor;  // PeerFeeFloor
};

struct Command {
  enum class Kind { NextUpdate, Broadcast, FeeSamples, PeerFeeFloor };
  Kind kind = Kind::NextUpdate;
  btc::Transaction tx;
  std::shared_ptr<Reply> reply;
  std::uint32_t count = 0;  // FeeSamples
};

// One pass ends in one of five ways, and run() treats each differently: Done waits idle_wait, a
// PeerFault drops that peer and tries again at once, NoPeer and ClockSuspect wait retry_wait, and
// a BtcSyncError ends the passes for good.
struct Done {
  bool changed = false;
};
using PassOutcome = std::variant<Done, PeerFault, NoPeer, ClockSuspect, BtcSyncError>;

}  // namespace

// The only state callers and the loop's thread share. Both sides hold it by shared_ptr, and
// callers read the atomics without taking the mutex.
struct LtcSyncSource::Channel : btc_sync::CommandBox<Command, Reply, kCommandCapacity> {
  bool senders_gone GUARDED_BY(mutex) = false;
  // Set once by start(); `stop` is set once by stop(). Read by any caller
  // thread.
  std::atomic<bool> started{false};
  // The height a restore has reached; 0 means that no restore is running, which is how progress()
  // tells the two apart.
  std::atomic<std::uint32_t> restore_progress{0};
  std::atomic<bool> peers_disagree{false};
  std::atomic<bool> clock_looks_wrong{false};
  std::atomic<bool> connected{false};
  std::uint32_t checkpoint_height = 0;  // the built-in checkpoint's; set once when made

  // Answers once; false when the waiter is gone.
  bool answer(const std::shared_ptr<Reply>& r, Reply value) EXCLUDES(mutex) {
    if (!r) return false;
    MutexLock lock(mutex);
    // An abandoned reply is refused so that the loop learns the value was not taken;
    // apply_wallet_update then keeps its update for the next request.
    if (r->done || r->abandoned) return false;
    value.done = true;
    *r = std::move(value);
    changed.notify_all();
    return true;
  }
  // The next command, waiting until `deadline` (none: until one comes or the
  // channel closes).
  std::optional<Command> take(std::optional<Clock::TimePoint> deadline, const Clock& clock)
      EXCLUDES(mutex) {
    MutexLock lock(mutex);
    for (;;) {
      // The queue is looked at before the closing flags and the deadline. Commands already queued
      // are thus still handed out after closing, and a deadline of now turns the call into a poll.
      if (!commands.empty()) {
        Command c = std::move(commands.front());
        commands.pop_front();
        changed.notify_all();  // room for a waiting sender
        return c;
      }
      if (senders_gone || stop.load() || (deadline && clock.now() >= *deadline))
        return std::nullopt;
      // The wait is cut into short slices because the deadline is judged by the given clock, which
      // the condition variable knows nothing about.
      changed.wait_for(lock, kRecheck);
    }
  }
  // The queue counts too, so a command posted before the senders closed is not passed over.
  bool closed_and_empty() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    return (senders_gone || stop.load()) && commands.empty();
  }
  // Must come after the loop's last answer: callers who find the loop ended report Stopped instead
  // of waiting further.
  void end_loop() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    loop_ended = true;
    changed.notify_all();
  }
  void close_senders() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    senders_gone = true;
    changed.notify_all();
  }
};

// The state of the background thread. It is also the ScanTarget handed to fetch_filters, which is
// how the filter scan gets at the wallet's scripts and delivers blocks to the views.
struct LtcSyncSource::Loop final : ScanTarget {
  LtcNetwork network = LtcNetwork::Regtest;
  LtcPowParams params;
  LtcSourceSettings settings;
  LtcSourceEnv env;
  std::shared_ptr<Channel> channel;
  LtcCheckpoint builtin;
  LtcHeaderWindow window;
  LtcWalletViewSet views;
  // Present only while a restore runs. Its presence picks the kind of pass, and restore_pass
  // clears it when the restore is finished.
  std::optional<LtcScanState> scan_state;
  std::unique_ptr<PeerSet> peers;
  ltc_source::FutureTimePeers future_peers;
  // The highest height already scanned by forward passes, so scanning goes on one above it. Empty
  // until a restore finishes or the first forward pass works out the start.
  std::optional<std::uint32_t> scan_from;
  // The single parked update request; it waits here until update_ready is set.
  std::shared_ptr<Reply> update_requester;
  // Stays set until a waiter has really taken the update, so a caller that timed out doesn't lose
  // it.
  bool update_ready = false;
  bool first_pass_done = false;
  std::optional<BtcSyncError> failure;
  // Broadcasts no peer could take, waiting for one to connect again.
  struct Held {
    Command command;
    // When the hold runs out and the caller is told BroadcastFailed.
    Clock::TimePoint until;
  };
  std::vector<Held> held;
  // Set when retry_held connected a peer to none: the wait ends, so that a
  // pass follows the chain over the new connection at once.
  bool reconnected = false;
  // The proof-of-work hashes of header batches, on every core; made by
  // the loop's thread when it starts, gone with the loop.
  std::unique_ptr<WorkerPool> pow_pool;

  // Reads only the peer rules from the settings. make() fills in the other members afterwards,
  // before the thread exists.
  Loop(LtcHeaderWindow w, LtcWalletViewSet v, const LtcSourceSettings& s)
      : window(std::move(w)),
        views(std::move(v)),
        future_peers(s.only_these_peers, s.peers.size(), s.agreeing_peers) {}

  // ScanTarget
  std::vector<Bytes> wallet_scripts() override { return views.collect_scripts(); }
  void apply_block(const BtcBlock& block, std::uint32_t height) override {
    views.apply_block(block, height);
  }

  // At least one peer, and with listed peers only no more than are listed: five agreeing peers
  // with two listed gives 2.
  std::size_t wanted_peers() const {
    std::size_t wanted = std::max<std::size_t>(settings.agreeing_peers, 1);
    if (settings.only_these_peers) wanted = std::min(wanted, settings.peers.size());
    return wanted;
  }
  bool stopping(const std::stop_token& stop) const {
    return stop.stop_requested() || channel->stop.load();
  }
  bool watching() const { return !views.watches().empty(); }
  LtcRestoreContext restore_context() {
    return LtcRestoreContext{window,          channel->restore_progress, views,
                             settings.snapshot_store.get(), watching(),  channel->peers_disagree,
                             params.network,  builtin,  settings.only_these_peers,
                             *env.clock};
  }

  void run(const std::stop_token& stop);
  PassOutcome pass();
  PassOutcome forward_pass();
  // The restore pass; a finished restore goes on with a forward pass.
  PassOutcome restore_pass();
  // Fetches the restore's queued blocks (step A).
  std::optional<PassOutcome> fetch_queued();
  // Follows the headers up to the checkpoint height (step B).
  std::optional<PassOutcome> follow_headers(LtcRestoreContext& ctx);
  // The filter headers at the checkpoint height, cross-checked when they
  // are not the checkpoint's (step C).
  std::optional<PassOutcome> check_filter_headers(LtcRestoreContext& ctx);
  // Scans the restore's filters from its scan height up to the filter-header
  // tip; nothing on success.
  std::optional<PassOutcome> filters_step();
  // A peer offered nothing that helps: its fault, or the rewind's failure.
  PassOutcome dissent(LtcRestoreContext& ctx, const SocketAddress& peer);
  // Handles every command waiting now, without waiting for more.
  void take_commands();
  std::vector<std::uint64_t> fee_samples(std::uint32_t n);
  std::optional<std::uint64_t> peer_fee_floor() const;
  void after_done(bool changed);
  void apply_wallet_update();
  // Waits until `deadline`, handling commands; false when the loop is to end.
  void wait(std::chrono::milliseconds length, const std::stop_token& stop);
  void handle_event(Command& c);
  void answer_stopped(Command& c);
  bool hand_over(const btc::Transaction& tx);
  // Connects peers again when none is left and hands the held broadcasts
  // over; one whose hold ran out is answered BroadcastFailed.
  void retry_held();
  // Drops the peers whose connection ended; whether there was one.
  bool drop_ended_peers();
  // Connects peers again now, the failed addresses included.
  void connect_again();
  void answer_held_stopped();
  void note_connected() { channel->connected.store(peers->connected_count() > 0); }
  // A parked update request keeps the loop going even when the senders are gone and the queue is
  // empty.
  bool end_check() {
    return channel->closed_and_empty() && update_requester == nullptr;
  }
};

void LtcSyncSource::Loop::run(const std::stop_token& stop) {
  // hardware_concurrency may return 0 when the count is unknown, so at least one worker is asked
  // for.
  pow_pool = std::make_unique<WorkerPool>(std::max(1u, std::thread::hardware_concurrency()),
                                          "ltc-pow");
  // Without a restore the stored header window is loaded. With one, a stored restore state that
  // loads for this wallet's checkpoint, verified height and fork block is taken up again.
  if (!scan_state) {
    ltc_source::load_header_window(settings.snapshot_store.get(), window, builtin,
                                   env.wall->unix_seconds(), pow_pool.get());
  } else if (auto record = ltc_source::load_sync_snapshot(
                 settings.snapshot_store.get(), watching(), params, builtin,
                 scan_state->checkpoint(), scan_state->verified_height(),
                 scan_state->fork_block())) {
    LtcRestoreContext ctx = restore_context();
    scan_state->restore(ctx, *record);
  }
  while (!stopping(stop)) {
    PassOutcome outcome = pass();
    note_connected();
    if (stopping(stop)) break;
    if (auto* done = std::get_if<Done>(&outcome)) {
      after_done(done->changed);
      wait(env.idle_wait, stop);
      if (end_check()) break;
    } else if (auto* fault = std::get_if<PeerFault>(&outcome)) {
      // There is no wait after a drop: the next pass begins at once and run_peers can look for a
      // replacement.
      peers->drop(fault->peer);
      note_connected();
      if (end_check()) break;
    } else if (std::holds_alternative<NoPeer>(outcome) ||
               std::holds_alternative<ClockSuspect>(outcome)) {
      wait(env.retry_wait, stop);
      if (end_check()) break;
    } else {
      // Kept so that answer_stopped can tell later update requests why the source gave up.
      failure = std::get<BtcSyncError>(outcome);
      channel->restore_progress.store(0);
      if (update_requester) {
        Command parked{Command::Kind::NextUpdate, {}, std::move(update_requester)};
        update_requester.reset();
        answer_stopped(parked);
      }
      answer_held_stopped();
      // After a failure the thread stays to answer commands until the channel closes. Callers thus
      // get the reason at once instead of running into their time limits.
      while (!stopping(stop)) {
        auto c = channel->take(std::nullopt, *env.clock);
        if (!c) break;
        answer_stopped(*c);
      }
      break;
    }
  }
  // Held broadcasts are answered before end_loop announces the end. A second call after the
  // failure branch finds the list already empty.
  answer_held_stopped();
  channel->connected.store(false);
  channel->end_loop();
}

PassOutcome LtcSyncSource::Loop::pass() {
  if (auto r = peers->run_peers(wanted_peers()); !r) return NoPeer{};
  if (scan_state) return restore_pass();
  return forward_pass();
}

// A deadline of now makes take() return at once when the queue is empty, so long restore steps can
// call this between peer requests without stalling.
void LtcSyncSource::Loop::take_commands() {
  while (auto c = channel->take(env.clock->now(), *env.clock)) handle_event(*c);
}

// Each step returns nothing to go on, or the outcome that ends the pass. An ended pass keeps
// scan_state, so the next one resumes from the queue, chain and scan height reached.
PassOutcome LtcSyncSource::Loop::restore_pass() {
  LtcRestoreContext ctx = restore_context();
  for (;;) {
    if (auto ended = fetch_queued()) return *ended;
    if (auto ended = follow_headers(ctx)) return *ended;
    if (auto ended = check_filter_headers(ctx)) return *ended;
    // Work is left when the wallet's own old blocks disagree with the
    // restored chain: the scan starts again below the fork.
    if (!scan_state->find_divergence(ctx)) break;
  }
  // Read before scan_state is reset below, since the value lives in it.
  const std::uint32_t verified = scan_state->verified_height();
  // The restored headers and filter headers are replaced by a window that starts at the
  // checkpoint, and the forward pass goes on from there.
  window.chain = HeaderChain::from_checkpoint(params, builtin);
  window.list = FilterHeaderList(builtin.height, builtin.filter_header);
  views.record_block({builtin.height, builtin.header.hash()});
  scan_state.reset();
  channel->restore_progress.store(0);
  // The new window holds nothing below the checkpoint, so scanning cannot resume lower: a
  // checkpoint at 3,000 with 2,900 verified gives 3,000, while 3,100 verified gives 3,100.
  scan_from = std::max(builtin.height, verified);
  return forward_pass();
}

std::optional<PassOutcome> LtcSyncSource::Loop::fetch_queued() {
  LtcScanState& st = *scan_state;
  while (!st.fetch_queue().empty()) {
    const BlockIdEntry id = st.fetch_queue().front();
    take_commands();
    if (channel->stop.load()) return NoPeer{};
    // Counted again after the commands are handled, because a broadcast among them may have
    // dropped peers.
    const std::size_t n = peers->connected_count();
    if (n == 0) return NoPeer{};
    // Spreads the blocks over the peers by height: with three peers, heights 10, 11 and 12 go to
    // peers 1, 2 and 0.
    const std::size_t i = id.height % n;
    const SocketAddress address = peers->address(i);
    auto block = peers->peer(i).request_block(id.hash);
    if (!block) return PeerFault{address, "it did not send a block the restore needs"};
    views.apply_block(*block, id.height);
    views.record_block(id);
    // Taken off the queue only once the views have the block, so a failed request leaves it at the
    // front for the next pass.
    st.fetch_queue().pop_front();
    st.fetched_blocks().push_back(id);
  }
  return std::nullopt;
}

std::optional<PassOutcome> LtcSyncSource::Loop::follow_headers(LtcRestoreContext& ctx) {
  LtcScanState& st = *scan_state;
  HeaderChain& chain = window.chain;
  const std::uint32_t target = builtin.height;
  const Hash256 target_hash = builtin.header.hash();
  while (chain.tip_height() < target) {
    take_commands();
    if (channel->stop.load()) return NoPeer{};
    const std::size_t n = peers->connected_count();
    if (n == 0) return NoPeer{};
    // The counter lives in the scan state and moves on with each request, so the peers take turns
    // across passes as well.
    const std::size_t i = static_cast<std::size_t>(st.peer_counter() % n);
    ++st.peer_counter();
    const SocketAddress address = peers->address(i);
    if (env.clock->now() - st.last_progress() >= kNoProgressLimit) {
      // Restarts the period so the next peer gets a full one. Without this, each later request
      // would find the limit passed and drop one peer after another.
      st.set_last_progress(env.clock->now());
      return PeerFault{address, "the restore made no progress for five minutes"};
    }
    const std::uint32_t before = chain.tip_height();
    // Never more than what is missing up to the checkpoint: 500 headers below it, only 500 are
    // wanted even though a peer may send a full batch.
    const std::size_t wanted = std::min<std::uint32_t>(HeaderChain::kMaxBatch, target - before);
    const Clock::TimePoint asked = env.clock->now();
    auto headers = peers->peer(i).request_headers(chain.locator());
    if (!headers) return PeerFault{address, "its header request failed"};
    // Only noted here. The batch is still used, and the peer is given up at the end of the round,
    // after its headers have been scanned.
    const bool slow = env.clock->now() - asked >= kSlowHeaders;
    // The chain is still below the checkpoint, so a peer with nothing to add doesn't know the rest
    // of it. Whether the peer or the restored chain is wrong is left to dissent().
    if (headers->empty()) return dissent(ctx, address);
    if (headers->size() < wanted) return PeerFault{address, "it sent fewer headers than asked"};
    // getheaders cannot stop at the checkpoint: what lies above it is not
    // the restore's.
    headers->resize(wanted);
    auto connected = chain.connect_headers(*headers, env.wall->unix_seconds(), pow_pool.get());
    if (!connected) {
      const HeaderError::Kind k = connected.error().kind;
      // Headers that don't attach to the chain may mean that this chain is on the wrong branch, so
      // they are judged like an empty answer and not as a plain fault.
      if (k == HeaderError::Kind::UnknownParent) return dissent(ctx, address);
      if (k == HeaderError::Kind::TimeTooNew) {
        const auto verdict = future_peers.report(address);
        if (std::holds_alternative<ClockSuspect>(verdict)) {
          channel->clock_looks_wrong.store(true);
          return ClockSuspect{};
        }
        return std::get<PeerFault>(verdict);
      }
      return PeerFault{address, connected.error().message()};
    }
    if (connected->kind != ConnectOutcome::Kind::Extended) return dissent(ctx, address);
    st.note_header_progress(ctx, address, before);
    // A block of the wallet's own chain that the followed headers replace
    // leaves its view with everything above it: the update must not keep
    // the wallet on a block that is not on the chain.
    std::optional<BlockIdEntry> replaced;
    // Only heights this batch added are compared; blocks at or below `before` were looked at when
    // their own batch arrived.
    for (const auto& [h, hash] : views.wallet().chain_view()) {
      if (h <= before || h > chain.tip_height()) continue;
      const HeaderEntry* e = chain.entry_at(h);
      if (e != nullptr && e->hash != hash) {
        replaced = BlockIdEntry{h, e->hash};
        break;  // the lowest: recording it drops the rest
      }
    }
    if (replaced) views.record_block(*replaced);
    // An accepted batch shows that the clock agrees with at least this peer, so the count of peers
    // dating headers too far ahead starts over.
    future_peers = ltc_source::FutureTimePeers(settings.only_these_peers, settings.peers.size(),
                                               settings.agreeing_peers);
    channel->clock_looks_wrong.store(false);
    // Reaching the height is not enough: another block there means the followed branch is not the
    // one the checkpoint lies on. The restore is rewound and the peer that completed the branch is
    // dropped.
    if (chain.tip_height() == target && chain.tip().hash != target_hash) {
      if (auto r = st.rewind(ctx, nullptr); !r) return r.error();
      return PeerFault{address, "its chain misses the checkpoint"};
    }
    auto synced = ltc_filters::sync_filter_headers(*peers, chain, window.list, wanted_peers(),
                                                   channel->peers_disagree);
    if (!synced) {
      if (auto* f = std::get_if<PeerFault>(&synced.error())) return *f;
      return NoPeer{};
    }
    // Filters are scanned after each header batch, so scanning keeps step with the headers and a
    // pass that ends early loses little work.
    if (auto ended = filters_step()) return ended;
    // No state is saved here once the checkpoint height is reached, because check_filter_headers
    // has yet to compare the filter headers.
    if (chain.tip_height() < target) st.save_sync_state(ctx, chain.tip_height());
    if (slow) return PeerFault{address, "its headers came too slowly"};
  }
  return std::nullopt;
}

// The checkpoint's own filter header settles a dispute. Peers whose filter hashes lead to it are
// believed and the others are dropped; when none does, every peer goes and the restore is rewound.
std::optional<PassOutcome> LtcSyncSource::Loop::check_filter_headers(LtcRestoreContext& ctx) {
  LtcScanState& st = *scan_state;
  const std::uint32_t target = builtin.height;
  if (window.list.at(target) == builtin.filter_header) return std::nullopt;
  channel->peers_disagree.store(true);
  const std::uint32_t b = window.list.start_height();
  bool agreed = false;
  // The whole stretch from the list's start to the checkpoint must fit into one request. A longer
  // one goes straight to the rewind below.
  if (b < target && target - b <= ltc_filters::kHeaderBatch) {
    (void)peers->run_peers(
        std::min<std::size_t>(ltc_filters::kMostPeers, peers->connected_count() + wanted_peers()));
    const Hash256 base = *window.list.at(b);
    const Hash256 stop = builtin.header.hash();
    std::vector<Hash256> kept;
    std::vector<SocketAddress> dissenters;
    for (std::size_t i = 0; i < peers->connected_count(); ++i) {
      auto reply = peers->peer(i).request_filter_headers(b + 1, stop);
      if (!reply) continue;
      // A reply from another base or with a missing hash cannot be compared, so it counts neither
      // for nor against the peer.
      if (reply->previous_header != base || reply->filter_hashes.size() != target - b) continue;
      std::vector<Hash256> computed;
      Hash256 prev = base;
      // Each filter header commits to its filter's hash and the header before it, so a single
      // wrong hash in the range changes the last value.
      for (const Hash256& fh : reply->filter_hashes) {
        prev = basic_filter::filter_header(fh, prev);
        computed.push_back(prev);
      }
      if (prev == builtin.filter_header) {
        kept = std::move(computed);
        agreed = true;
      } else {
        dissenters.push_back(peers->address(i));
      }
    }
    // Dropped only after the loop, since removing a peer while walking by index would shift the
    // ones behind it.
    for (const SocketAddress& a : dissenters) peers->drop(a);
    if (agreed) {
      FilterHeaderList list(b, base);
      list.append(kept);
      window.list = std::move(list);
      // Filters above b were checked against the rejected headers, so they are scanned again, but
      // not those up to the verified height. With a scan height of 3,000, b at 2,500 and 2,000
      // verified, scanning resumes above 2,500.
      st.set_scan_height(std::min(st.scan_height(), std::max(st.verified_height(), b)));
      return filters_step();
    }
  }
  // The addresses are copied first because dropping a peer changes the set the loop reads.
  std::vector<SocketAddress> everyone;
  for (std::size_t i = 0; i < peers->connected_count(); ++i) everyone.push_back(peers->address(i));
  for (const SocketAddress& a : everyone) peers->drop(a);
  if (auto r = st.rewind(ctx, nullptr); !r) return r.error();
  return NoPeer{};
}

std::optional<PassOutcome> LtcSyncSource::Loop::filters_step() {
  if (!scan_state) return std::nullopt;
  LtcScanState& st = *scan_state;
  std::uint32_t h = st.scan_height();
  const std::uint32_t t = window.list.tip_height();
  while (h < t) {
    const std::uint32_t first = h + 1;
    // The range includes both ends: with h at 5,000 and the tip at 10,000 it runs from 5,001 to
    // 7,000, which is 2,000 filters.
    const std::uint32_t last = std::min(first + (kFilterBatch - 1), t);
    auto chunk = ltc_filters::fetch_filters(*peers, window.chain, window.list, first, last, *this);
    if (!chunk) {
      if (auto* f = std::get_if<PeerFault>(&chunk.error())) return *f;
      return NoPeer{};
    }
    // Only what was checked counts as scanned.
    if (chunk->last_checked < first) return NoPeer{};
    for (const MatchedBlock& m : chunk->matched) {
      const BlockIdEntry id{m.height, m.hash};
      views.record_block(id);
      st.fetched_blocks().push_back(id);
    }
    // Saved after each chunk, so when a later one fails the next pass starts behind this one.
    st.set_scan_height(chunk->last_checked);
    h = chunk->last_checked;
  }
  return std::nullopt;
}

// Gives the scan state the peer and all connected addresses, so it can judge one peer's refusal
// against the whole set. A failure it returns ends the source; otherwise the peer is faulted.
PassOutcome LtcSyncSource::Loop::dissent(LtcRestoreContext& ctx, const SocketAddress& peer) {
  std::vector<SocketAddress> connected;
  for (std::size_t i = 0; i < peers->connected_count(); ++i) connected.push_back(peers->address(i));
  auto verdict = scan_state->report_fault(ctx, peer, connected);
  if (!verdict) return verdict.error();
  return *verdict;
}

// Headers first, from each peer in turn, then filter headers, then filters and matching blocks.
// The order matters because each stage is checked against the one before it.
PassOutcome LtcSyncSource::Loop::forward_pass() {
  const std::uint64_t t = env.wall->unix_seconds();
  HeaderChain& chain = window.chain;
  std::optional<SocketAddress> bad;
  const std::size_t count = peers->connected_count();
  for (std::size_t i = 0; i < count && !bad && i < peers->connected_count(); ++i) {
    const SocketAddress address = peers->address(i);
    for (;;) {
      auto headers = peers->peer(i).request_headers(chain.locator());
      if (!headers) {
        bad = address;
        break;
      }
      auto connected = chain.connect_headers(*headers, t, pow_pool.get());
      if (!connected) {
        const HeaderError::Kind k = connected.error().kind;
        // The peer may simply follow another branch, so it is passed over without a fault and the
        // next one is asked.
        if (k == HeaderError::Kind::UnknownParent) break;
        if (k == HeaderError::Kind::TimeTooNew) {
          (void)future_peers.report(address);
          // Unlike in a restore, a suspect clock doesn't end the pass: the warning is raised and
          // the headers already held are still scanned.
          if (future_peers.clock_looks_wrong()) channel->clock_looks_wrong.store(true);
          break;
        }
        bad = address;
        break;
      }
      if (connected->kind == ConnectOutcome::Kind::Extended ||
          connected->kind == ConnectOutcome::Kind::Reorganized) {
        future_peers = ltc_source::FutureTimePeers(settings.only_these_peers,
                                                   settings.peers.size(), settings.agreeing_peers);
        channel->clock_looks_wrong.store(false);
        // A full batch suggests the peer has more, so it is asked again from the new tip; a
        // shorter one means it has reached its end.
        if (headers->size() == HeaderChain::kMaxBatch) continue;
      }
      break;
    }
  }
  bool changed = false;
  // Handled before a bad peer ends the pass. The marker is taken from the chain here, so returning
  // first would leave filter headers of replaced blocks in the list.
  if (auto fork = chain.take_reorg_marker()) {
    window.list.truncate(*fork);
    // Scanning goes back to the fork so that the replacing blocks are scanned: scanned up to 1,000
    // with a fork at 990, it resumes at 991.
    if (scan_from && *scan_from > *fork) scan_from = *fork;
    changed = true;
  }
  if (bad) return PeerFault{*bad, "its headers were refused"};
  // Worked out once, after the first headers are in; later passes go on from the height they
  // reached.
  if (!scan_from) {
    auto h = ltc_source::start_height(chain, settings.start, views);
    if (!h) return h.error();
    scan_from = *h;
  }
  auto synced = ltc_filters::sync_filter_headers(*peers, chain, window.list, wanted_peers(),
                                                 channel->peers_disagree);
  if (!synced) {
    if (auto* f = std::get_if<PeerFault>(&synced.error())) return *f;
    return NoPeer{};
  }
  bool fetched = false;
  const std::uint32_t last = window.list.tip_height();
  // 64 bits wide so that adding 1 or a batch length near the highest 32-bit height cannot wrap and
  // restart the scan at a low height.
  std::uint64_t a = std::uint64_t{*scan_from} + 1;
  while (a <= last) {
    const auto first = static_cast<std::uint32_t>(a);
    const auto b = static_cast<std::uint32_t>(std::min<std::uint64_t>(a + kFilterBatch - 1, last));
    auto chunk = ltc_filters::fetch_filters(*peers, chain, window.list, first, b, *this);
    if (!chunk) {
      if (auto* f = std::get_if<PeerFault>(&chunk.error())) return *f;
      return NoPeer{};
    }
    // Only what was checked counts as scanned.
    if (chunk->last_checked < first) return NoPeer{};
    // The views are told of each scanned height, matched or not, from the lowest up, so their
    // chains follow the headers without gaps.
    for (std::uint32_t h = first; h <= chunk->last_checked; ++h)
      if (const HeaderEntry* e = chain.entry_at(h)) views.record_block({h, e->hash});
    // Moved on after each chunk, so a fault in the next one doesn't cause this one to be scanned
    // again.
    scan_from = chunk->last_checked;
    fetched = true;
    changed = true;
    a = std::uint64_t{chunk->last_checked} + 1;
  }
  // On a first pass with nothing left to scan the tip is still recorded, so the first update names
  // the block the source stands at.
  if (!fetched && !first_pass_done)
    views.record_block({chain.tip_height(), chain.tip().hash});
  return Done{changed};
}

void LtcSyncSource::Loop::after_done(bool changed) {
  // The first finished pass yields an update even without changes, so a caller learns that the
  // wallet is up to date.
  if (changed || !first_pass_done) update_ready = true;
  first_pass_done = true;
  apply_wallet_update();
  ltc_source::save_header_window(settings.snapshot_store.get(), window, scan_state.has_value(),
                                 channel->peers_disagree.load(), scan_from.value_or(0), builtin);
}

void LtcSyncSource::Loop::apply_wallet_update() {
  // Called from both sides, when a pass ends and when a request arrives; whichever comes second
  // delivers the update.
  if (!update_ready || !update_requester) return;
  std::shared_ptr<Reply> slot = std::move(update_requester);
  update_requester.reset();
  Reply r;
  r.update = views.make_update();
  // When the waiter has given up, answer() returns false and the flag stays set, so the next
  // request gets a newly made update.
  if (channel->answer(slot, std::move(r))) update_ready = false;
}

void LtcSyncSource::Loop::wait(std::chrono::milliseconds length, const std::stop_token& stop) {
  const Clock::TimePoint deadline = env.clock->now() + length;
  // Set once a peer's connection is found ended during this wait (its node
  // went away): the peers are connected again every reconnect_every, so the
  // pass follows the node as soon as it is back.
  bool lost_peer = false;
  while (!stopping(stop)) {
    // The peers are looked at every reconnect_every, so that the status says
    // reconnecting within a second of a node going away, not at the next
    // pass; a held broadcast tries them again as often.
    // Past the deadline only a held broadcast keeps the wait going.
    const Clock::TimePoint now = env.clock->now();
    // Wakes at the deadline or after reconnect_every, whichever is sooner: with 10 s to go and a
    // check each second it wakes after 1 s. Past the deadline the short step alone applies.
    const Clock::TimePoint until = now >= deadline ? now + env.reconnect_every
                                                   : std::min(deadline, now + env.reconnect_every);
    auto c = channel->take(until, *env.clock);
    if (c) {
      handle_event(*c);
    } else {
      if (channel->closed_and_empty()) return;
      if (drop_ended_peers()) lost_peer = true;
      // With broadcasts held, retry_held below does the connecting itself, so the peers are not
      // tried twice in one round.
      if (lost_peer && peers->connected_count() == 0 && held.empty()) connect_again();
      retry_held();
      if (held.empty() && env.clock->now() >= deadline) return;
    }
    // Connected again: the next pass starts at once.
    if (std::exchange(reconnected, false)) return;
  }
}

bool LtcSyncSource::Loop::drop_ended_peers() {
  std::vector<SocketAddress> ended;
  for (std::size_t i = 0; i < peers->connected_count(); ++i)
    if (peers->peer(i).connection_ended()) ended.push_back(peers->address(i));
  for (const SocketAddress& a : ended) peers->drop(a);
  if (!ended.empty()) note_connected();
  return !ended.empty();
}

// The second attempt is made only when the first left no peer and an empty set of failed
// addresses; otherwise a second try would have nothing new to go on.
void LtcSyncSource::Loop::connect_again() {
  // A discovery that found every address failed before empties the failed
  // set and gives up: the addresses, the node back up among them, are tried
  // once more at once rather than at the next call.
  if (!peers->run_peers(wanted_peers()) && peers->connected_count() == 0 &&
      peers->failed_addresses().empty())
    (void)peers->run_peers(wanted_peers());
  note_connected();
  reconnected = reconnected || peers->connected_count() > 0;
}

void LtcSyncSource::Loop::retry_held() {
  if (held.empty()) return;
  if (peers->connected_count() == 0) {
    (void)peers->run_peers(wanted_peers());
    note_connected();
    reconnected = peers->connected_count() > 0;
  }
  const Clock::TimePoint now = env.clock->now();
  for (auto it = held.begin(); it != held.end();) {
    // The hand-over is tried before the time limit is looked at, so a broadcast whose hold has
    // just run out still gets a last chance on a fresh connection.
    if (peers->connected_count() > 0 && hand_over(it->command.tx)) {
      channel->answer(it->command.reply, Reply{});
      it = held.erase(it);
    } else if (now >= it->until) {
      Reply r;
      r.error = BtcSyncError::of(BtcSyncError::Kind::BroadcastFailed);
      channel->answer(it->command.reply, std::move(r));
      it = held.erase(it);
    } else {
      ++it;
    }
  }
}

void LtcSyncSource::Loop::answer_held_stopped() {
  // The list is emptied before the answers go out, so no broadcast can be answered here twice.
  for (Held& h : std::exchange(held, {})) answer_stopped(h.command);
}

void LtcSyncSource::Loop::handle_event(Command& c) {
  switch (c.kind) {
    case Command::Kind::NextUpdate:
      // One request is parked at a time: an earlier one still waiting is
      // told that nothing came.
      if (update_requester) channel->answer(update_requester, Reply{});
      update_requester = std::move(c.reply);
      // An update left over from an earlier pass is delivered at once; otherwise the request stays
      // parked until a pass has something.
      apply_wallet_update();
      return;
    case Command::Kind::Broadcast: {
      if (hand_over(c.tx)) {
        channel->answer(c.reply, Reply{});
        return;
      }
      // No peer took it: held while the peers are connected again, as
      // after the node restarted.
      held.push_back(Held{std::move(c), env.clock->now() + env.reconnect_hold});
      // The first retry happens right away, so a peer that can be reached now takes the
      // transaction without waiting for the next round.
      retry_held();
      return;
    }
    case Command::Kind::FeeSamples: {
      Reply r;
      r.samples = fee_samples(c.count);
      channel->answer(c.reply, std::move(r));
      return;
    }
    case Command::Kind::PeerFeeFloor: {
      Reply r;
      r.floor = peer_fee_floor();
      channel->answer(c.reply, std::move(r));
      return;
    }
  }
}

std::vector<std::uint64_t> LtcSyncSource::Loop::fee_samples(std::uint32_t n) {
  std::vector<std::uint64_t> out;
  // While a restore runs, the window's tip is an old block whose fees say nothing about today's,
  // so the answer is empty.
  if (scan_state) return out;
  // A node that restarted left a peer whose connection ended, which the
  // idle wait would only find at the next pass: it is dropped, and the
  // peers are connected again now, once, so the status says reconnecting
  // while none is back and the blocks are read from the node once it is.
  bool reconnect_tried = false;
  const auto reconnect = [&] {
    if (std::exchange(reconnect_tried, true)) return;
    connect_again();
  };
  if (peers->connected_count() == 0) reconnect();
  if (peers->connected_count() == 0) return out;
  const HeaderChain& chain = window.chain;
  const std::uint32_t tip = chain.tip_height();
  // The check against the tip keeps tip - i from wrapping below 0: with six samples wanted and the
  // tip at 2, only heights 2, 1 and 0 are read.
  for (std::uint32_t i = 0; i < n && i <= tip; ++i) {
    const std::uint32_t h = tip - i;
    const HeaderEntry* e = chain.entry_at(h);
    if (e == nullptr) break;  // below the window
    if (peers->connected_count() == 0) break;
    auto block = peers->peer(0).request_block(e->hash);
    // Only a failed connection leads to a new one, and once per call. Any other error, or a later
    // one, just skips that block, so fewer samples than asked may come back.
    if (!block && block.error().kind == LtcPeerError::Kind::Io && !reconnect_tried) {
      peers->drop(peers->address(0));
      note_connected();
      reconnect();
      if (peers->connected_count() == 0) break;
      block = peers->peer(0).request_block(e->hash);
    }
    if (!block) continue;
    if (auto sample = ltc_source::fee_sample(*block, h, network)) out.push_back(*sample);
  }
  return out;
}

std::optional<std::uint64_t> LtcSyncSource::Loop::peer_fee_floor() const {
  std::vector<std::optional<std::int64_t>> announced;
  for (std::size_t i = 0; i < peers->connected_count(); ++i)
    announced.push_back(peers->peer(i).fee_floor());
  return ltc_source::fee_floor(announced);
}

void LtcSyncSource::Loop::answer_stopped(Command& c) {
  Reply r;
  if (c.kind == Command::Kind::NextUpdate) {
    // Only these two failures tell the caller something about its own wallet's start or restore;
    // the others are reported as Stopped.
    const bool passed_on =
        failure && (failure->kind == BtcSyncError::Kind::LitecoinBirthdayTooEarly ||
                    failure->kind == BtcSyncError::Kind::LitecoinRestoreKeptFailing);
    r.error = passed_on ? *failure : BtcSyncError::of(BtcSyncError::Kind::Stopped);
  } else if (c.kind == Command::Kind::Broadcast) {
    r.error = BtcSyncError::of(BtcSyncError::Kind::Stopped);
  }  // fee samples: none; fee floor: none
  channel->answer(c.reply, std::move(r));
}

// True means at least one write went through, not that a peer accepted the transaction.
bool LtcSyncSource::Loop::hand_over(const btc::Transaction& tx) {
  // Every connected peer gets the transaction, one write after another; a
  // peer whose write failed has lost its connection and is dropped.
  bool handed = false;
  std::vector<SocketAddress> lost;
  for (std::size_t i = 0; i < peers->connected_count(); ++i) {
    if (peers->peer(i).send_message(p2p::TxMessage{tx})) {
      handed = true;
    } else {
      lost.push_back(peers->address(i));
    }
  }
  for (const SocketAddress& a : lost) peers->drop(a);
  note_connected();
  return handed;
}

// --- the handle ---

Result<LtcSyncSource, BtcSyncError> LtcSyncSource::make(const btc::BtcWallet& wallet,
                                                        const btc::ContractWatchSet* watches,
                                                        LtcSourceSettings settings,
                                                        LtcSourceEnv env) {
  // The checks that need no resources come first, so wrong settings are refused before the loop or
  // its peers are made. No thread is started here.
  if (wallet.keys().coin != btc::BtcCoin::Litecoin)
    return fail(BtcSyncError::of(BtcSyncError::Kind::OtherCoin));
  if (watches != nullptr && !watches->empty()) {
    // Contracts are followed from the wallet's own blocks, on its chain.
    if (settings.start.kind != LtcStartPoint::Kind::FromWallet)
      return fail(BtcSyncError::of(BtcSyncError::Kind::WatchingNeedsSync));
    const btc::ContractWatchError other_network{btc::ContractWatchError::Kind::WrongNetwork};
    if (watches->network() != btc::btc_network_of(wallet.keys().network))
      return fail(BtcSyncError::of_watch(other_network));
    const btc::LocalChain& chain = wallet.local_chain();
    const auto lowest = chain.checkpoint_at(0);
    const Hash256 genesis =
        lowest.first == 0 ? lowest.second : chain.checkpoint_at(chain.tip_height()).second;
    // Contracts must lie on the wallet's own chain, as the loop follows a single chain for both.
    // The genesis hash also tells apart chains that share a network name.
    if (watches->genesis() != genesis) return fail(BtcSyncError::of_watch(other_network));
  }
  LtcNetwork network = LtcNetwork::Regtest;
  switch (wallet.keys().network) {
    case Network::mainnet:
      network = LtcNetwork::Main;
      break;
    case Network::testnet:
      network = LtcNetwork::Test;
      break;
    default:
      network = LtcNetwork::Regtest;
      break;
  }
  SOLVENBY_TRY(ltc_source::check_peer_rules(network, settings.only_these_peers,
                                            settings.peers.size(), settings.agreeing_peers));
  std::vector<LtcContractWatch> items;
  if (watches != nullptr) items = ltc_source::watch_items(*watches);
  // The lowest tip among wallet and contracts decides the start, so a lagging contract can turn a
  // built-in start into a restore.
  const std::uint32_t w = ltc_source::wallet_height(wallet.local_chain(), items);
  const auto tip = wallet.local_chain().checkpoint_at(wallet.local_chain().tip_height());
  const LtcPowParams params =
      env.chain_rules ? env.chain_rules->params : ltc_chain::pow_params(network);
  const LtcCheckpoint builtin =
      env.chain_rules ? env.chain_rules->builtin : ltc_chain::checkpoints(network);
  const LtcCheckpoint floor =
      env.chain_rules ? env.chain_rules->restore_floor : ltc_chain::segwit_checkpoint();
  const LtcStartChoice choice = SOLVENBY_TRY(ltc_source::choose_start(
      network, settings.start, w, BlockIdEntry{tip.first, tip.second}, builtin, floor));
  // A restore follows headers from the floor up to the checkpoint, so its window begins at the
  // floor; any other start begins at the checkpoint.
  const LtcCheckpoint first = choice.restore ? floor : builtin;

  std::vector<LtcFollowed> followed;
  if (watches != nullptr)
    for (const auto& [script, watch] : watches->watches())
      followed.push_back(LtcFollowed::of_watch(watch.descriptor_id(), script, watch.local_chain()));
  const std::uint32_t lookahead = ltc_source::scan_lookahead(btc::kLookahead, settings.start.kind);
  LtcWalletViewSet views(LtcFollowed::of_wallet(wallet, lookahead), std::move(followed));
  LtcHeaderWindow window{HeaderChain::from_checkpoint(params, first),
                         FilterHeaderList{first.height, first.filter_header},
                         choice.snapshot_bound, std::nullopt};

  auto loop = std::make_unique<Loop>(std::move(window), std::move(views), settings);
  loop->network = network;
  loop->params = params;
  loop->builtin = builtin;
  loop->env = env;
  auto channel = std::make_shared<Channel>();
  channel->checkpoint_height = builtin.height;
  loop->channel = channel;
  if (choice.restore) {
    loop->scan_state.emplace(
        ltc_source::restore_known_blocks(wallet.local_chain(), *choice.restore, floor.height),
                             choice.restore->height, choice.restore->anchor, first,
                             env.clock->now());
    // Set before the thread starts, so progress() shows a restore from the beginning instead of
    // none.
    channel->restore_progress.store(first.height);
  }
  PeerSetOptions options;
  options.peers = settings.peers;
  options.only_these_peers = settings.only_these_peers;
  options.network = p2p::litecoin_network(network);
  if (!os_random(options.hash_key)) {
    BtcSyncError e = BtcSyncError::of(BtcSyncError::Kind::SetUpFailed);
    e.reason = "no random key for the peer order";
    return fail(e);
  }
  loop->peers = std::make_unique<PeerSet>(std::move(options),
                                          PeerSetEnv{env.clock, env.wall, env.resolver});
  // Moved in last, because the peer options and the Loop's constructor above still read these
  // settings.
  loop->settings = std::move(settings);
  // The handle keeps a plain pointer to this clock, so the clock must outlive it.
  const Clock& clock = *env.clock;
  return LtcSyncSource(std::move(loop), std::move(channel), clock);
}

LtcSyncSource::LtcSyncSource(std::unique_ptr<Loop> loop, std::shared_ptr<Channel> channel,
                             const Clock& clock)
    : loop_(std::move(loop)), channel_(std::move(channel)), clock_(&clock) {}

// Moving is possible while the thread runs, because the Loop it works on sits behind a unique_ptr
// and keeps its address.
LtcSyncSource::LtcSyncSource(LtcSyncSource&&) noexcept = default;
LtcSyncSource& LtcSyncSource::operator=(LtcSyncSource&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined before its loop is replaced, or it would go on running on a
    // destroyed object.
    stop();
    thread_ = std::move(other.thread_);
    loop_ = std::move(other.loop_);
    channel_ = std::move(other.channel_);
    clock_ = other.clock_;
  }
  return *this;
}

LtcSyncSource::~LtcSyncSource() { stop(); }

void LtcSyncSource::start() {
  // The exchange comes last, so a stopped source is not marked as started, and of several calls
  // only one gets to create the thread.
  if (!loop_ || !channel_ || channel_->stop.load() || channel_->started.exchange(true)) return;
  thread_ = btc_sync::start_driver_thread(*loop_, "ltc-sync");
}

void LtcSyncSource::stop() {
  // From here on the handle holds no loop: requests answer NotStarted, and
  // the source cannot start again.
  if (!channel_) return;
  // The flag is raised and waiting threads are woken before the peers are shut down, so the loop
  // sees the stop instead of taking ended connections for peers to replace. The join comes last
  // because it waits for all of that.
  channel_->stop.store(true);
  channel_->close_senders();
  if (loop_ && loop_->peers) loop_->peers->shutdown_all();
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

Result<std::optional<LtcWalletUpdate>, BtcSyncError> LtcSyncSource::next_update(
    std::chrono::nanoseconds limit) {
  if (!running()) return fail(BtcSyncError::of(BtcSyncError::Kind::NotStarted));
  // A full queue is waited on like the reply, within the same limit; a loop
  // that ended is the source stopping, not a quiet spell.
  const Clock::TimePoint deadline = clock_->now() + limit;
  auto reply = std::make_shared<Reply>();
  const auto quiet_or_stopped = [&]() -> Result<std::optional<LtcWalletUpdate>, BtcSyncError> {
    if (channel_->ended()) return fail(BtcSyncError::of(BtcSyncError::Kind::Stopped));
    return std::optional<LtcWalletUpdate>{};
  };
  if (!channel_->post_by(Command{Command::Kind::NextUpdate, {}, reply}, deadline, *clock_))
    return quiet_or_stopped();
  // The deadline was fixed before posting, so time spent waiting for room in the queue counts
  // against the same limit.
  auto got = channel_->await(reply, deadline, *clock_);
  if (!got) return quiet_or_stopped();
  if (got->error) return fail(*got->error);
  // A later request took the parked place: nothing came for this one.
  if (!got->update) return std::optional<LtcWalletUpdate>{};
  return std::optional<LtcWalletUpdate>(std::move(*got->update));
}

// Both parts are tried even if the wallet refuses its own, so an error doesn't mean that nothing
// changed. When both are refused, the wallet's error is the one returned.
Result<void, BtcSyncError> LtcSyncSource::apply(btc::BtcWallet& wallet,
                                                btc::ContractWatchSet* watches,
                                                const LtcWalletUpdate& u) {
  if (wallet.keys().coin != btc::BtcCoin::Litecoin)
    return fail(BtcSyncError::of(BtcSyncError::Kind::OtherCoin));
  std::optional<BtcSyncError> first;
  if (auto applied = wallet.apply_update(u.wallet); !applied)
    first = BtcSyncError::of_wallet(applied.error());
  if (watches != nullptr)
    if (auto refused = btc_sync::apply_contract_updates(*watches, u.contracts); refused && !first)
      first = BtcSyncError::of_watch(*refused);
  if (first) return fail(*first);
  return {};
}

Result<bool, BtcSyncError> LtcSyncSource::sync_once(btc::BtcWallet& wallet,
                                                    btc::ContractWatchSet* watches,
                                                    std::chrono::nanoseconds limit) {
  // Checked before an update is fetched, not only in apply(): a delivered update is no longer held
  // by the loop, and a refused wallet would waste it.
  if (wallet.keys().coin != btc::BtcCoin::Litecoin)
    return fail(BtcSyncError::of(BtcSyncError::Kind::OtherCoin));
  auto update = SOLVENBY_TRY(next_update(limit));
  // False means that nothing came within the limit; it is not an error, and the wallet is
  // unchanged.
  if (!update) return false;
  SOLVENBY_TRY(apply(wallet, watches, *update));
  return true;
}

void LtcSyncSource::send_command(const btc::Transaction& tx) {
  if (!running()) return;
  auto reply = std::make_shared<Reply>();
  // Set before posting, while no other thread knows the reply, so the mutex isn't needed.
  reply->abandoned = true;  // nobody waits: the answer is dropped
  (void)channel_->post(Command{Command::Kind::Broadcast, tx, std::move(reply)});
}

Result<void, BtcSyncError> LtcSyncSource::broadcast(const btc::Transaction& tx,
                                                    std::chrono::nanoseconds limit) {
  if (!running()) return fail(BtcSyncError::of(BtcSyncError::Kind::NotStarted));
  auto reply = std::make_shared<Reply>();
  if (!channel_->post(Command{Command::Kind::Broadcast, tx, reply}))
    return fail(BtcSyncError::of(BtcSyncError::Kind::BroadcastFailed));
  auto got = channel_->await(reply, clock_->now() + limit, *clock_);
  // Unanswered differs from failed: the loop may still hold the transaction and send it after this
  // call has returned.
  if (!got)
    return fail(BtcSyncError::of(channel_->ended() ? BtcSyncError::Kind::Stopped
                                                   : BtcSyncError::Kind::BroadcastUnanswered));
  if (got->error) return fail(*got->error);
  return {};
}

Result<std::vector<std::uint64_t>, BtcSyncError> LtcSyncSource::fee_samples(
    std::uint32_t n, std::chrono::nanoseconds limit) {
  if (!running()) return fail(BtcSyncError::of(BtcSyncError::Kind::NotStarted));
  const Clock::TimePoint deadline = clock_->now() + limit;
  auto reply = std::make_shared<Reply>();
  Command c{Command::Kind::FeeSamples, {}, reply};
  c.count = n;
  // An error here covers a full queue, a passed deadline and an ended loop alike; all are reported
  // as Stopped.
  if (!channel_->post_by(std::move(c), deadline, *clock_))
    return fail(BtcSyncError::of(BtcSyncError::Kind::Stopped));
  auto got = channel_->await(reply, deadline, *clock_);
  if (!got) return fail(BtcSyncError::of(BtcSyncError::Kind::Stopped));
  return std::move(got->samples);
}

Result<std::optional<std::uint64_t>, BtcSyncError> LtcSyncSource::peer_fee_floor(
    std::chrono::nanoseconds limit) {
  if (!running()) return fail(BtcSyncError::of(BtcSyncError::Kind::NotStarted));
  const Clock::TimePoint deadline = clock_->now() + limit;
  auto reply = std::make_shared<Reply>();
  if (!channel_->post_by(Command{Command::Kind::PeerFeeFloor, {}, reply}, deadline, *clock_))
    return fail(BtcSyncError::of(BtcSyncError::Kind::Stopped));
  auto got = channel_->await(reply, deadline, *clock_);
  if (!got) return fail(BtcSyncError::of(BtcSyncError::Kind::Stopped));
  return got->floor;
}

Result<std::uint64_t, BtcSyncError> LtcSyncSource::fee_estimate() {
  if (!running()) return fail(BtcSyncError::of(BtcSyncError::Kind::NotStarted));
  const Clock::TimePoint deadline = clock_->now() + kEstimateLimit;
  // Both requests share one deadline: if the samples take 3 s of it, the fee floor gets what
  // remains.
  const std::vector<std::uint64_t> samples = SOLVENBY_TRY(fee_samples(6, kEstimateLimit));
  // Held at zero when the samples used up all the time, so the second request never gets a
  // negative limit.
  const auto left = std::max<std::chrono::nanoseconds>(deadline - clock_->now(), std::chrono::nanoseconds::zero());
  auto floor = peer_fee_floor(left);
  if (!floor) return fail(floor.error());
  return btc_sync::suggest_fee_rate(samples, floor->has_value(), floor->value_or(0));
}

// A moved-from handle has no channel and counts as not running, so its requests answer NotStarted.
bool LtcSyncSource::running() const {
  return channel_ && channel_->started.load() && !channel_->stop.load();
}

std::uint32_t LtcSyncSource::restore_progress() const {
  return channel_ ? channel_->restore_progress.load() : 0;
}
std::optional<std::pair<std::uint32_t, std::uint32_t>> LtcSyncSource::progress() const {
  const std::uint32_t at = restore_progress();
  // A height other than 0 also proves that the channel exists, so it can be read below without
  // another check.
  if (at == 0) return std::nullopt;
  const std::uint32_t h = channel_->checkpoint_height;
  // The first number is capped at the checkpoint, so a caller dividing the two never gets more
  // than the whole.
  return std::pair{std::min(at, h), h};
}
bool LtcSyncSource::peers_disagree() const {
  return channel_ && channel_->peers_disagree.load();
}
bool LtcSyncSource::peers_connected() const { return channel_ && channel_->connected.load(); }

bool LtcSyncSource::clock_looks_wrong() const {
  return channel_ && channel_->clock_looks_wrong.load();
}

}  // namespace solvenby
