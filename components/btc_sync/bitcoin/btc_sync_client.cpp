/*
 * Runs a Bitcoin light client on a thread of its own and hands what it finds to the caller. The
 * thread works on a Node: each round it connects peers, syncs headers and filter headers, scans
 * filters for the followed scripts and, at the tip, queues an update. Callers talk to it through
 * the Mailbox, where commands go in and replies, updates, warnings and progress come out under one
 * lock. The builder fixes what is followed before start(); afterwards next_update() takes an item
 * and apply() writes it to the wallet and the watches. The update queue is bounded, so a caller
 * that takes none holds the loop at its next send.
 */
#include "btc_sync/bitcoin/btc_sync_client.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <map>
#include <set>

#include "btc_sync/bitcoin/bitcoin_network.h"
#include "btc_sync/driver/command_box.h"
#include "btc_sync/driver/contract_updates.h"
#include "btc_sync/driver/driver_thread.h"
#include "btc_sync/filters/filter_sync.h"
#include "btc_sync/headers/header_chain.h"
#include "btc_sync/p2p/peer_set.h"
#include "common/mutex.h"
#include "common/random.h"
#include "common/thread_annotations.h"

namespace solvenby {

using btc::BtcError;
using btc::BtcNetwork;
using btc::ChainUpdate;
using btc::Keychain;
using Kind = BtcSyncError::Kind;

// --- errors ---

BtcSyncError BtcSyncError::of_wallet(btc::BtcError e) {
  BtcSyncError out;
  out.kind = Kind::Wallet;
  out.wallet = std::move(e);
  return out;
}

BtcSyncError BtcSyncError::of_watch(btc::ContractWatchError e) {
  BtcSyncError out;
  out.kind = Kind::Watch;
  out.watch = e;
  return out;
}

// Wallet kinds and client kinds are numbered by separate enums, so `kind` tells which of the two
// this byte belongs to.
std::uint8_t BtcSyncError::code() const {
  if (kind == Kind::Wallet) return static_cast<std::uint8_t>(wallet.kind);
  return static_cast<std::uint8_t>(kind);
}

std::string BtcSyncError::message() const {
  switch (kind) {
    case Kind::Wallet:
      return wallet.text();
    case Kind::SetUpFailed:
      return "the Bitcoin light client could not be set up";
    case Kind::NoListedPeer:
      return "\"only these peers\" is on, but no peer is listed";
    case Kind::TooFewMainnetPeers:
      // peer_rules() fills both numbers: a main-network setup asking for 2 peers reads "at least 3
      // agreeing peers, not 2".
      return "Bitcoin mainnet needs at least " + std::to_string(required) +
             " agreeing peers, not " + std::to_string(given);
    case Kind::NotStarted:
      return "the Bitcoin light client has not been started";
    case Kind::Stopped:
      return "the Bitcoin light client stopped";
    case Kind::BroadcastFailed:
      return "the transaction could not be handed to any Bitcoin peer";
    case Kind::Watch:
      return watch.message();
    case Kind::WatchingNeedsSync:
      return "watching swap contracts needs a wallet that has synced before";
    case Kind::UseWatchingStep:
      return "this light client also watches swap contracts: take its updates with "
             "sync_once_watching";
    case Kind::BitcoinOnly:
      return "this light client follows Bitcoin only; Litecoin can't sync through it yet";
    case Kind::OtherCoin:
      return "this sync source follows another coin than this wallet";
    case Kind::LitecoinBirthdayTooEarly:
      return "this Litecoin wallet would need blocks from before Litecoin's SegWit upgrade "
             "(May 2017), or from a block that isn't on Litecoin's chain";
    case Kind::BroadcastUnanswered:
      return "no Bitcoin peer answered about the transaction in time; the light client keeps "
             "offering it";
    case Kind::LitecoinRestoreKeptFailing:
      return "Litecoin peers kept sending history that doesn't check out, so the restore "
             "started over several times. Solvenby keeps trying with other peers; using your "
             "own Litecoin node (Advanced mode) is safest";
  }
  return "the Bitcoin light client stopped";
}

// --- pure helpers ---

namespace btc_sync {

// Asking for 0 peers gives 1, and asking for 200 gives 15.
std::size_t clamp_required(std::uint8_t required) {
  return std::clamp<std::size_t>(required, 1, 15);
}

// Takes the median of the first six rates, lets the peers' minimum raise it to at most twice that
// median, and keeps the result within 250 to 250,000 sat per 1,000 weight units. Rates 400, 900
// and 600 with a minimum of 1,500 give a median of 600, a cap of 1,200 and so 1,200.
std::uint64_t suggest_fee_rate(std::span<const std::uint64_t> rates, bool minimum_known,
                               std::uint64_t minimum) {
  std::vector<std::uint64_t> r(rates.begin(), rates.begin() + std::min<std::size_t>(6, rates.size()));
  std::sort(r.begin(), r.end());
  // These two hold when no block rate is known: a minimum of 3,000 is then cut to 1,250, and an
  // unknown minimum gives 250.
  std::uint64_t m = 250;
  std::uint64_t u = 1250;
  if (!r.empty()) {
    // With an even count this is the upper of the two middle values: 300, 500, 700 and 900 give
    // 700.
    m = r[r.size() / 2];
    // Doubling stops at the largest 64-bit value; a wrapped product would turn a huge median into
    // a tiny cap.
    const std::uint64_t twice =
        m > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max()
                                                          : 2 * m;
    u = std::max<std::uint64_t>(twice, 250);
  }
  const std::uint64_t p = minimum_known ? std::min(minimum, u) : 250;
  return std::clamp<std::uint64_t>(std::max(p, m), 250, 250'000);
}

// In satoshis. Height 840,000 is four halvings in, which leaves 312,500,000.
std::uint64_t block_subsidy(std::uint32_t height) {
  const std::uint32_t halvings = height / 210'000;
  // Shifting a 64-bit value by 64 or more is undefined in C++, so late heights return before the
  // shift.
  if (halvings >= 64) return 0;
  return std::uint64_t{5'000'000'000} >> halvings;
}

// The fees are what the coinbase pays out beyond the subsidy, so no earlier transaction has to be
// looked up. At height 840,000 a coinbase of 352,500,000 leaves 40,000,000 in fees; with a weight
// of 4,000,000 that is 10,000 sat per 1,000 weight units.
std::uint64_t block_fee_rate(const BtcBlock& block, std::uint32_t height) {
  std::uint64_t coinbase = 0;
  if (!block.txs.empty())
    for (const btc::TxOut& o : block.txs.front().outputs) {
      // Outputs adding up past 2^64 - 1 cannot be a valid block: counted as
      // paying no fee.
      if (o.value > std::numeric_limits<std::uint64_t>::max() - coinbase) return 0;
      coinbase += o.value;
    }
  const std::uint64_t subsidy = block_subsidy(height);
  // A coinbase may pay less than the subsidy; the unsigned difference would wrap, so it counts as
  // no fees.
  const std::uint64_t fees = coinbase > subsidy ? coinbase - subsidy : 0;
  std::uint64_t weight = 0;
  // Bytes outside the witness are counted three times here and once more in the full size, so they
  // weigh 4 each and witness bytes 1.
  for (const btc::Transaction& tx : block.txs)
    weight += 3 * tx.serialize_without_witness().size() + tx.serialize().size();
  const std::size_t n = block.txs.size();
  // The transaction count is itself 1, 3 or 5 bytes long. A block with 2,500 transactions uses 3,
  // which adds 4 * 83 = 332 together with the header.
  const std::uint64_t count_size = n < 0xfd ? 1 : n <= 0xffff ? 3 : 5;
  weight += 4 * (80 + count_size);  // the header and the transaction count
  // Rounded down to whole thousands; a block lighter than 1,000 weight units gives 0 and must not
  // reach the division.
  const std::uint64_t kwu = weight / 1000;
  return kwu == 0 ? 0 : fees / kwu;
}

std::uint8_t text_warning_kind(std::string_view text) {
  return text == kFilterConflictText ? SyncWarning::FilterHeaderConflict : SyncWarning::OtherText;
}

void record_warning(std::vector<SyncWarning>& kept, bool& conflict, SyncWarning w) {
  // The flag is set before the size check, so a conflict is remembered even when the list is full
  // and its warning is not kept.
  if (w.kind == SyncWarning::FilterHeaderConflict) conflict = true;
  if (kept.size() < BtcSyncClient::kMaxWarnings) kept.push_back(std::move(w));
}

// Scanned blocks count three times as much as headers. With h and t at 1,000 and f at 500 that is
// 2,500 of 4,000, or 625. A target of 0 gives 0 when nothing is done and 1,000 otherwise, which
// avoids dividing by zero.
std::uint16_t progress_thousandths(std::uint32_t h, std::uint32_t f, std::uint32_t t) {
  const float done = static_cast<float>(h) + 3.0f * static_cast<float>(f);
  const float todo = 4.0f * static_cast<float>(t);
  float fraction = todo == 0.0f ? (done > 0.0f ? 1.0f : 0.0f) : done / todo;
  fraction = std::min(fraction, 1.0f);
  const float scaled = std::clamp(fraction * 1000.0f, 0.0f, 65535.0f);
  return static_cast<std::uint16_t>(scaled);
}

}  // namespace btc_sync

// --- the shared mailbox ---

namespace {

// `done` says the reply has been written, `ok` how the command went. A reply can be ok and still
// carry no header, block or fee floor, when the chain or the peers had none.
struct Reply {
  bool done = false;
  bool ok = false;
  std::uint32_t height = 0;
  Hash256 hash;
  std::optional<BtcBlockHeader> header;
  std::optional<BtcBlock> block;
  std::optional<std::uint64_t> fee_floor;  // sat per 1,000 weight units
};

// Each kind uses its own fields: Broadcast reads `tx`, HeaderAt `height` and GetBlock `hash`.
struct Command {
  enum class Kind { Broadcast, Shutdown, Tip, HeaderAt, GetBlock, FeeFloor };
  Kind kind = Kind::Shutdown;
  btc::Transaction tx;
  std::uint32_t height = 0;
  Hash256 hash;
  // Written by the sync thread and read by the waiter, both under the
  // mailbox lock; null when nobody waits.
  std::shared_ptr<Reply> reply;
};

// Header height, scanned height and target height feed the progress fraction; `b` is the height
// shown to the caller.
struct Progress {
  std::uint32_t h = 0, f = 0, t = 0, b = 0;
};

using btc_sync::kRecheck;

}  // namespace

// The lock, the condition variable, the command queue and the stop flags come from the base. One
// condition variable serves commands, replies and updates, so a wake-up may be meant for someone
// else and the waits in this code test their own condition again.
struct BtcSyncClient::Mailbox : btc_sync::CommandBox<Command, Reply, kCommandCapacity> {
  std::deque<BtcSyncUpdate> updates GUARDED_BY(mutex);  // at most kUpdateCapacity
  // Set when the client is destroyed or assigned over; send() then gives up instead of waiting for
  // room that nobody will make.
  bool receiver_gone GUARDED_BY(mutex) = false;
  std::vector<SyncWarning> warnings GUARDED_BY(mutex);  // queued until drained
  std::vector<Progress> progress GUARDED_BY(mutex);
  // Set once by start(); read by any caller thread.
  std::atomic<bool> started{false};
  // What the caller's side drained: the warnings kept, the conflict flag
  // and the last progress, read back by any caller thread.
  std::vector<SyncWarning> kept_warnings GUARDED_BY(mutex);
  bool conflict GUARDED_BY(mutex) = false;
  std::optional<BtcSyncState> state GUARDED_BY(mutex);

  void warn(SyncWarning w) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    // Beyond this count new warnings are dropped, so a caller that never drains cannot make the
    // queue grow without end.
    if (warnings.size() < 4 * kMaxWarnings) warnings.push_back(std::move(w));
  }
  void report(Progress p) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    // The oldest report goes first, since the drain uses only the newest.
    if (progress.size() > 64) progress.erase(progress.begin());
    progress.push_back(p);
  }
};

// --- what the sync thread follows ---

namespace {

// One followed wallet: the user's (with its two keychains, whose scripts
// grow as payments reveal indices) or a watched contract (one script).
struct Followed {
  // The id of the wallet's external descriptor, or the watch's descriptor id, by which its update
  // is addressed.
  Hash256 id;
  std::uint32_t start = 0;  // scanned after this height
  std::map<std::uint32_t, Hash256> held;  // the checkpoints its local chain holds
  // Empty for a watched contract, which switches off derivation and widening for it.
  std::optional<btc::DescriptorKeys> keys[2];
  std::uint32_t derived[2] = {0, 0};  // scripts derived per keychain: indices below
  // Empty is not the same as 0: without a used index the look-ahead begins at index 0, after index
  // 0 it begins at 1.
  std::optional<std::uint32_t> active[2];  // the last index known used
  std::uint32_t margin = btc::kLookahead;
  // Output script to keychain and index.
  std::map<Bytes, std::pair<std::uint8_t, std::uint32_t>> scripts;
  // Outputs that paid a followed script. Entries stay after they are spent, so a block scanned
  // again after a fork still finds the transactions that spend them.
  std::set<btc::OutPoint> owned;
  // What the next update carries.
  std::map<Hash256, btc::Transaction> txs;
  std::set<btc::Anchor> anchors;
  std::set<std::uint32_t> touched;  // heights of blocks with its transactions
  std::map<std::uint8_t, std::uint32_t> last_active;

  // `known` gives the scripts the wallet already derived (while the client
  // is built); the rest are derived here.
  void derive_to(std::uint8_t k, std::uint32_t count, const btc::KeychainIndex* known = nullptr) {
    if (!keys[k]) return;
    while (derived[k] < count) {
      auto s = known != nullptr ? known->script_at(static_cast<Keychain>(k), derived[k])
                                : keys[k]->script_at(derived[k]);
      if (s) scripts.emplace(std::move(*s), std::pair{k, derived[k]});
      // The count moves on even when a script could not be derived, so that index is left out and
      // the loop still ends.
      ++derived[k];
    }
  }
  // Keeps `margin` scripts derived beyond the last used index. With index 4 used and a margin of
  // 1,000 the count is 1,005, which covers indices 0 to 1,004.
  void widen(std::uint8_t k, const btc::KeychainIndex* known = nullptr) {
    const std::uint32_t next = active[k] ? *active[k] + 1 : 0;
    derive_to(k, next + margin, known);
  }
};

}  // namespace

// The builder fills this before the thread starts, and from then on the loop changes it. The
// caller's side reads only values that stay fixed, the peer requirement and the start heights, and
// closes the peers' connections when stopping.
struct BtcSyncClient::Node final : ScanTarget {
  BtcNetwork network = BtcNetwork::Regtest;
  std::size_t required = 1;
  BtcSyncEnv env;
  std::shared_ptr<Mailbox> mailbox;
  std::unique_ptr<PeerSet> peers;
  std::optional<HeaderChain> chain;
  std::optional<FilterHeaderList> list;
  std::vector<Followed> followed;  // [0] is the user's wallet
  bool watching = false;
  std::uint32_t scanned = 0;  // every height up to here is scanned for all
  // Makes the first arrival at the tip send an update even if nothing had to be scanned, so the
  // caller learns that it is up to date.
  bool sent_once = false;
  bool shutdown = false;
  std::atomic<bool> peers_disagree{false};
  bool conflict_reported = false;

  // ScanTarget
  std::vector<Bytes> wallet_scripts() override {
    // Collected anew at each call, so scripts that apply_block() added by widening are part of the
    // next answer.
    std::vector<Bytes> out;
    for (const Followed& f : followed)
      for (const auto& [s, where] : f.scripts) out.push_back(s);
    return out;
  }
  void apply_block(const BtcBlock& block, std::uint32_t height) override {
    const Hash256 hash = block.hash();
    for (Followed& f : followed) {
      // The scan begins below the lowest start of all, so a block can be too early for this entry.
      if (height <= f.start) continue;
      // In block order a spend comes after the output it spends. Recording owned outputs along the
      // way therefore also catches a payment that is received and spent within one block.
      for (std::size_t i = 0; i < block.txs.size(); ++i) {
        const btc::Transaction& tx = block.txs[i];
        bool mine = false;
        for (const btc::TxIn& in : tx.inputs) mine = mine || f.owned.contains(in.prevout);
        for (std::uint32_t v = 0; v < tx.outputs.size(); ++v) {
          auto it = f.scripts.find(tx.outputs[v].script);
          if (it == f.scripts.end()) continue;
          mine = true;
          f.owned.insert(btc::OutPoint{block.txids[i], v});
          const auto [k, index] = it->second;
          // Only a higher index moves the look-ahead. The new scripts go into the map being
          // searched, so they can already match the next output of this transaction.
          if (f.keys[k] && (!f.active[k] || index > *f.active[k])) {
            f.active[k] = index;
            f.last_active[k] = index;
            f.widen(k);
          }
        }
        if (!mine) continue;
        // A map and two sets collect the results, so a block applied twice before an update is
        // sent adds nothing twice.
        f.txs.emplace(block.txids[i], tx);
        f.anchors.insert(btc::Anchor{height, hash, block.header.time, block.txids[i]});
        f.touched.insert(height);
      }
    }
  }

  // --- the loop ---
  void run(const std::stop_token& stop);
  // One round: peers, headers, filter headers, the scan, an update.
  void step(const std::stop_token& stop);
  void sync_headers();
  void scan(const std::stop_token& stop);
  BtcSyncUpdate make_update();
  // Waits until the update can be queued (taking commands meanwhile); false
  // when the receiver is gone or the loop is to stop.
  bool send(BtcSyncUpdate u, const std::stop_token& stop);
  // Runs every queued command; with `wait_until`, waits for one until then.
  void take_commands(std::optional<Clock::TimePoint> wait_until, const std::stop_token& stop);
  void run_command(Command& c);
  bool hand_over(const btc::Transaction& tx);
  // A transaction nobody waits on (one offered again): written to every
  // connected peer at once, with no announcement to wait on. A peer that
  // holds it drops it; one that forgot it takes it back.
  bool hand_to_all(const btc::Transaction& tx);
  void drop(const SocketAddress& a, const std::string& why);
  void note_conflict();
  void report_progress();
};

namespace {

bool is_stopping(const std::stop_token& stop, const BtcSyncClient::Mailbox& m) {
  // stop() sets both the thread's token and the mailbox flag; either one is enough to end the
  // waits.
  return stop.stop_requested() || m.stop.load();
}

}  // namespace

void BtcSyncClient::Node::drop(const SocketAddress& a, const std::string& why) {
  (void)why;
  mailbox->warn(SyncWarning{SyncWarning::PeerTimedOut, {}});
  peers->drop(a);
}

void BtcSyncClient::Node::note_conflict() {
  // The filter header sync reports through `peers_disagree` in any round; the second flag keeps
  // the warning to one per client.
  if (!peers_disagree.load() || conflict_reported) return;
  conflict_reported = true;
  mailbox->warn(SyncWarning{btc_sync::text_warning_kind(kFilterConflictText), {}});
}

void BtcSyncClient::Node::report_progress() {
  mailbox->report(Progress{chain->tip_height(), scanned, chain->tip_height(), scanned});
}

void BtcSyncClient::Node::sync_headers() {
  // The index moves on only for a peer that stays. A dropped peer leaves the list, and the one
  // after it takes its place at the same index.
  for (std::size_t i = 0; i < peers->connected_count();) {
    const SocketAddress address = peers->address(i);
    bool dropped = false;
    // A bound on the rounds, so one peer that always has more headers cannot hold the loop for
    // good.
    for (int round = 0; round < 10'000; ++round) {
      // The locator is built again each time because the chain has grown by the batch before.
      auto headers = peers->peer(i).request_headers(chain->locator());
      if (!headers) {
        drop(address, headers.error().message());
        dropped = true;
        break;
      }
      if (headers->empty()) break;
      auto connected = chain->connect_headers(*headers, env.wall->unix_seconds());
      if (!connected) {
        // A branch that fails the rules (a heavier one without its work
        // among them) costs the peer its place.
        drop(address, connected.error().message());
        dropped = true;
        break;
      }
      // Asking this peer again would bring the same headers, so the next one is tried.
      if (connected->kind == ConnectOutcome::Kind::NothingNew ||
          connected->kind == ConnectOutcome::Kind::NotBetter)
        break;
      // A batch below the maximum is the peer's last, which saves a further request that would
      // come back empty.
      if (headers->size() < HeaderChain::kMaxBatch) break;
    }
    if (!dropped) ++i;
  }
  // Handled once all peers were asked. Filter headers above the fork belong to blocks that left
  // the chain, so they are cut off and those heights are scanned again: a fork at 800,000 with
  // 800,003 scanned resumes at 800,001.
  if (auto fork = chain->take_reorg_marker()) {
    list->truncate(*fork);
    scanned = std::min(scanned, *fork);
    mailbox->warn(SyncWarning{SyncWarning::EvaluatingFork, {*fork}});
  }
}

void BtcSyncClient::Node::scan(const std::stop_token& stop) {
  // A height can be scanned only when both its header and its filter header are known, so the
  // lower of the two tips is the limit.
  const std::uint32_t tip = std::min(chain->tip_height(), list->tip_height());
  while (scanned < tip && !is_stopping(stop, *mailbox) && !shutdown) {
    const std::uint32_t first = scanned + 1;
    // Added in 64 bits so the sum cannot wrap near the top of the 32-bit range; the tip then
    // bounds the chunk.
    const std::uint32_t last = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{first} + ltc_filters::kFilterBatch - 1, tip));
    // The node passes itself as the scan target, which supplies the scripts to look for and
    // receives the blocks through apply_block().
    auto chunk = ltc_filters::fetch_filters(*peers, *chain, *list, first, last, *this);
    if (!chunk) {
      if (auto* f = std::get_if<PeerFault>(&chunk.error())) {
        // A peer that withholds a block or lies about a filter is replaced
        // before the scan moves on: the chunk is scanned again.
        drop(f->peer, f->reason);
        // Without enough peers the scan ends here. `scanned` still marks the last finished height,
        // and a later round goes on from it.
        if (peers->connected_count() < required && !peers->run_peers(required)) return;
        continue;
      }
      return;
    }
    // A chunk that checked nothing would be asked for again without end; returning leaves the next
    // try to step().
    if (chunk->last_checked < first) return;
    // This can lie below `last`; the next chunk then begins right after it.
    scanned = chunk->last_checked;
    report_progress();
    // Taking commands between chunks keeps a broadcast from waiting for the end of a long scan.
    take_commands(std::nullopt, stop);
  }
}

// Turns what the scan gathered into one chain update per followed entry, then clears it so the
// next update starts empty. The checkpoints sent are remembered in `held` as the base for the next
// one.
BtcSyncUpdate BtcSyncClient::Node::make_update() {
  BtcSyncUpdate item;
  const std::uint32_t tip = scanned;
  for (std::size_t n = 0; n < followed.size(); ++n) {
    Followed& f = followed[n];
    ChainUpdate u;
    // The blocks it holds at or above its start, as the chain has them now
    // (a height the chain moved away from is replaced), the blocks of its
    // transactions and the scanned tip; the start itself connects it.
    for (const auto& [h, hash] : f.held) {
      // After a fork lowered `scanned`, held heights above it stay out until the scan has passed
      // them again.
      if (h > tip) continue;
      const HeaderEntry* e = chain->entry_at(h);
      // Below the start only genesis is sent. With a start of 700, held heights 0, 650, 700 and
      // 720 leave 0, 700 and 720.
      if (h < f.start && h != 0) continue;
      u.checkpoints[h] = e != nullptr ? e->hash : hash;
    }
    for (std::uint32_t h : f.touched)
      if (const HeaderEntry* e = chain->entry_at(h)) u.checkpoints[h] = e->hash;
    if (tip > f.start)
      if (const HeaderEntry* e = chain->entry_at(tip)) u.checkpoints[tip] = e->hash;
    for (auto& [txid, tx] : f.txs) u.txs.push_back(tx);
    u.anchors = f.anchors;
    u.last_active = f.last_active;
    // From here on the blocks sent count as held, so the next update corrects them if the chain
    // has moved to another branch.
    for (const auto& [h, hash] : u.checkpoints) f.held[h] = hash;
    f.txs.clear();
    f.anchors.clear();
    f.touched.clear();
    f.last_active.clear();
    if (n == 0)
      item.wallet = std::move(u);
    else
      item.contracts.emplace_back(f.id, std::move(u));
  }
  // Ordered by id bytes, so the result does not depend on the order in which the contracts were
  // followed.
  std::sort(item.contracts.begin(), item.contracts.end(),
            [](const auto& a, const auto& b) { return a.first.bytes < b.first.bytes; });
  return item;
}

bool BtcSyncClient::Node::send(BtcSyncUpdate u, const std::stop_token& stop) {
  for (;;) {
    {
      MutexLock lock(mailbox->mutex);
      if (mailbox->receiver_gone) return false;
      if (mailbox->updates.size() < kUpdateCapacity) {
        // The update is moved only on the pass that returns, so it is still whole after each wait
        // for room.
        mailbox->updates.push_back(std::move(u));
        mailbox->changed.notify_all();
        return true;
      }
    }
    if (is_stopping(stop, *mailbox)) return false;
    // Four wait: take commands meanwhile, then look again.
    take_commands(env.clock->now() + kRecheck, stop);
    // A Shutdown command taken during the wait ends the send, and this update is given up.
    if (shutdown) return false;
  }
}

void BtcSyncClient::Node::take_commands(std::optional<Clock::TimePoint> wait_until,
                                        const std::stop_token& stop) {
  for (;;) {
    std::optional<Command> c;
    {
      MutexLock lock(mailbox->mutex);
      while (mailbox->commands.empty()) {
        // Without a time to wait until, an empty queue ends the call at once.
        if (!wait_until || env.clock->now() >= *wait_until || is_stopping(stop, *mailbox))
          return;
        // Waits in short slices, so the clock and the stop flags are looked at again even when no
        // signal comes.
        mailbox->changed.wait_for(lock, kRecheck);
      }
      c = std::move(mailbox->commands.front());
      mailbox->commands.pop_front();
    }
    // Run with the lock released: a command may spend long on the network, and run_command() takes
    // the same lock to write its reply.
    run_command(*c);
    wait_until.reset();  // one command ends a wait; the rest are taken at once
    if (shutdown) return;
  }
}

// Announces the transaction to one peer at a time and stops at the first one it is written to.
// True means that a peer was sent the transaction, not that the peer accepted it.
bool BtcSyncClient::Node::hand_over(const btc::Transaction& tx) {
  const Hash256 txid = tx.txid();
  for (std::size_t i = 0; i < peers->connected_count(); ++i) {
    LtcPeer& peer = peers->peer(i);
    if (!peer.send_message(p2p::Inv{{p2p::InvItem{p2p::kMsgTx, txid}}})) continue;
    // Fixed before the reading starts, so other messages from the peer do not extend the wait.
    const Clock::TimePoint deadline = peer.clock().now() + kPeerTimeout;
    std::uint32_t counter = 0;
    for (;;) {
      auto m = peer.read_message(deadline);
      if (!m) {
        // A node asks only for what it lacks: one that stays connected but
        // silent may hold the transaction already. It is sent anyway (a node
        // drops one it has) and counts as handed over.
        if (m.error().kind == LtcPeerError::Kind::TimedOut && peer.send_message(p2p::TxMessage{tx}))
          return true;
        break;
      }
      if (auto* g = std::get_if<p2p::GetData>(&*m)) {
        const bool asked = std::any_of(g->items.begin(), g->items.end(),
                                       [&](const p2p::InvItem& it) { return it.hash == txid; });
        if (asked) {
          if (peer.send_message(p2p::TxMessage{tx})) return true;
          break;
        }
      }
      // Messages that do not ask for this transaction go to the peer's general handling; if that
      // fails, the next peer is tried.
      if (!peer.handle_other_message(*m, counter)) break;
    }
  }
  mailbox->warn(SyncWarning{SyncWarning::TransactionRejected, {}});
  return false;
}

bool BtcSyncClient::Node::hand_to_all(const btc::Transaction& tx) {
  bool handed = false;
  for (std::size_t i = 0; i < peers->connected_count(); ++i)
    if (peers->peer(i).send_message(p2p::TxMessage{tx})) handed = true;
  if (!handed) mailbox->warn(SyncWarning{SyncWarning::TransactionRejected, {}});
  return handed;
}

void BtcSyncClient::Node::run_command(Command& c) {
  Reply r;
  switch (c.kind) {
    case Command::Kind::Shutdown:
      shutdown = true;
      r.ok = true;
      break;
    case Command::Kind::Broadcast:
      // With a waiter the transaction is announced peer by peer, so the answer reflects a peer
      // that asked or stayed silent; without one it is written to all of them.
      r.ok = c.reply ? hand_over(c.tx) : hand_to_all(c.tx);
      break;
    case Command::Kind::Tip:
      r.ok = true;
      r.height = chain->tip_height();
      r.hash = chain->tip().hash;
      break;
    case Command::Kind::HeaderAt:
      r.ok = true;
      // A height without an entry is still an answer: `ok` is true and the header stays empty.
      if (const HeaderEntry* e = chain->entry_at(c.height)) r.header = e->header;
      break;
    case Command::Kind::GetBlock:
      r.ok = true;
      // Peers are asked in turn until one delivers the block; an empty block in an ok reply means
      // that none did.
      for (std::size_t i = 0; i < peers->connected_count() && !r.block; ++i)
        if (auto b = peers->peer(i).request_block(c.hash)) r.block = std::move(*b);
      break;
    case Command::Kind::FeeFloor:
      r.ok = true;
      for (std::size_t i = 0; i < peers->connected_count(); ++i)
        if (auto floor = peers->peer(i).fee_floor()) {
          // feefilter is per 1,000 virtual bytes: a quarter of that per
          // 1,000 weight units.
          const auto rate = static_cast<std::uint64_t>(*floor) / 4;
          // The lowest floor among the peers counts. Floors of 1,000 and 4,000 become 250 and
          // 1,000, and 250 is reported.
          r.fee_floor = r.fee_floor ? std::min(*r.fee_floor, rate) : rate;
        }
      break;
  }
  if (!c.reply) return;
  MutexLock lock(mailbox->mutex);
  // The reply was built in a local and is stored in one go under the lock, so a waiter never sees
  // it half written.
  r.done = true;
  *c.reply = std::move(r);
  mailbox->changed.notify_all();
}

void BtcSyncClient::Node::step(const std::stop_token& stop) {
  // A round needs the required number of peers. Short of it the loop warns and rests, but goes on
  // taking commands.
  if (peers->connected_count() < required && !peers->run_peers(required)) {
    mailbox->warn(SyncWarning{SyncWarning::NeedConnections, {peers->connected_count()}});
    take_commands(env.clock->now() + env.idle_poll, stop);
    return;
  }
  sync_headers();
  // The header sync may have dropped every peer; the next round connects again.
  if (peers->connected_count() == 0) return;
  auto filters = ltc_filters::sync_filter_headers(*peers, *chain, *list, required, peers_disagree);
  note_conflict();
  if (!filters) {
    // A peer at fault is dropped and the next round starts without a rest. Other errors are
    // reported as a need for connections and followed by a pause.
    if (auto* f = std::get_if<PeerFault>(&filters.error())) {
      drop(f->peer, f->reason);
    } else {
      mailbox->warn(SyncWarning{SyncWarning::NeedConnections, {peers->connected_count()}});
      take_commands(env.clock->now() + env.idle_poll, stop);
    }
    return;
  }
  // Read after sync_headers(), which lowers `scanned` at a fork: scanning the new branch then
  // counts as a change and leads to a fresh update.
  const std::uint32_t before = scanned;
  scan(stop);
  // Measured against the header tip, so a filter header list that lags behind does not pass for a
  // finished scan.
  const bool at_tip = scanned >= chain->tip_height();
  if (at_tip && (!sent_once || scanned != before)) {
    report_progress();
    if (!send(make_update(), stop)) {
      // send() also fails when the receiver is gone. No stop was requested in that case, so the
      // loop has to end itself.
      shutdown = shutdown || !is_stopping(stop, *mailbox);
      return;
    }
    sent_once = true;
  }
  // At the tip, or stuck below it with no peer that can serve the next
  // filters: rest before asking again, taking commands meanwhile.
  if (at_tip || scanned == before) take_commands(env.clock->now() + env.idle_poll, stop);
}

void BtcSyncClient::Node::run(const std::stop_token& stop) {
  while (!is_stopping(stop, *mailbox) && !shutdown) {
    // Commands come before the round, so a Shutdown queued early ends the loop without any network
    // work.
    take_commands(std::nullopt, stop);
    if (shutdown) break;
    step(stop);
  }
  // The one item that says the loop is gone, unless nobody will read it.
  {
    MutexLock lock(mailbox->mutex);
    // With the queue full the closing item is left out. The caller still learns of the end, as
    // next_update() looks at `loop_ended` once the queue is empty.
    if (!mailbox->receiver_gone && mailbox->updates.size() < kUpdateCapacity) {
      BtcSyncUpdate last;
      last.error = BtcSyncError::of(Kind::Stopped);
      mailbox->updates.push_back(std::move(last));
    }
    mailbox->loop_ended = true;
    // Commands nobody will run: their waiters see the loop ended.
    mailbox->commands.clear();
    mailbox->changed.notify_all();
  }
}

// --- the client ---

BtcSyncClient::BtcSyncClient(std::unique_ptr<Node> node, std::shared_ptr<Mailbox> mailbox,
                             bool watching, const Clock& clock)
    : node_(std::move(node)), mailbox_(std::move(mailbox)), clock_(&clock), watching_(watching) {}

BtcSyncClient::BtcSyncClient(BtcSyncClient&&) noexcept = default;
BtcSyncClient& BtcSyncClient::operator=(BtcSyncClient&& other) noexcept {
  if (this == &other) return *this;
  // The running thread uses this client's node: it is stopped and joined
  // before the node goes.
  stop();
  if (mailbox_) {
    MutexLock lock(mailbox_->mutex);
    mailbox_->receiver_gone = true;
  }
  thread_ = std::move(other.thread_);
  // Moving the pointer leaves the node at its address, so a thread of `other` that is already
  // running keeps working on the same object.
  node_ = std::move(other.node_);
  mailbox_ = std::move(other.mailbox_);
  clock_ = other.clock_;
  watching_ = other.watching_;
  return *this;
}

BtcSyncClient::~BtcSyncClient() {
  stop();
  if (mailbox_) {
    MutexLock lock(mailbox_->mutex);
    mailbox_->receiver_gone = true;
  }
}

void BtcSyncClient::start() {
  // The exchange lets one call win, so a second start() makes no second thread.
  if (!node_ || !mailbox_ || mailbox_->started.exchange(true)) return;
  thread_ = btc_sync::start_driver_thread(*node_, "btc-sync");
}

void BtcSyncClient::stop() {
  if (!thread_.joinable()) return;
  // The order counts. Both stop signals are set before anything is woken, so a thread that comes
  // back from a wait or a broken read finds them. The connections close after that, and joining
  // comes last.
  mailbox_->stop.store(true);
  thread_.request_stop();
  {
    MutexLock lock(mailbox_->mutex);
    mailbox_->changed.notify_all();
  }
  // A read or write blocked on a peer ends with its connection.
  node_->peers->shutdown_all();
  thread_.join();
}

void BtcSyncClient::shutdown() {
  // Posts the request and returns. The loop ends when it reaches the command; the thread is joined
  // later by stop().
  if (!started()) return;
  Command c;
  c.kind = Command::Kind::Shutdown;
  mailbox_->post(std::move(c));
}

void BtcSyncClient::broadcast(const btc::Transaction& tx) {
  if (!started()) return;
  Command c;
  c.kind = Command::Kind::Broadcast;
  c.tx = tx;
  mailbox_->post(std::move(c));
}

Result<void, BtcSyncError> BtcSyncClient::broadcast_and_wait(const btc::Transaction& tx,
                                                             std::chrono::nanoseconds limit) {
  if (!started()) return fail(BtcSyncError::of(Kind::NotStarted));
  const Clock::TimePoint deadline = clock_->now() + limit;
  auto reply = std::make_shared<Reply>();
  Command c;
  c.kind = Command::Kind::Broadcast;
  c.tx = tx;
  // Shared with the sync thread, which can still write its answer after this call has timed out
  // and returned.
  c.reply = reply;
  if (!mailbox_->post(std::move(c))) return fail(BtcSyncError::of(Kind::BroadcastFailed));
  // No reply means that the time ran out or the loop ended; ended() tells the two apart.
  const auto r = mailbox_->await(reply, deadline, *clock_);
  // A loop that ended before answering wrote nothing more.
  if (!r)
    return fail(BtcSyncError::of(mailbox_->ended() ? Kind::BroadcastFailed : Kind::BroadcastUnanswered));
  if (!r->ok) return fail(BtcSyncError::of(Kind::BroadcastFailed));
  return {};
}

// Gives the oldest queued update, an empty optional when the limit passes first, or an error once
// the loop has ended or was never started.
Result<std::optional<BtcSyncUpdate>, BtcSyncError> BtcSyncClient::next_update(
    std::chrono::nanoseconds limit) {
  if (!started()) return fail(BtcSyncError::of(Kind::NotStarted));
  const Clock::TimePoint deadline = clock_->now() + limit;
  BtcSyncUpdate item;
  {
    MutexLock lock(mailbox_->mutex);
    while (mailbox_->updates.empty()) {
      // Looked at only with an empty queue, so updates queued before the loop ended are still
      // delivered.
      if (mailbox_->loop_ended) {
        item.error = BtcSyncError::of(Kind::Stopped);
        break;
      }
      if (clock_->now() >= deadline) return std::optional<BtcSyncUpdate>{};
      mailbox_->changed.wait_for(lock, kRecheck);
    }
    if (!item.error) {
      item = std::move(mailbox_->updates.front());
      mailbox_->updates.pop_front();
      // Taking an item makes room, which wakes a send() that waits on a full queue.
      mailbox_->changed.notify_all();
    }
  }
  // Comes after the lock is released, since draining takes the same lock, and before the error
  // return, so the last warnings are kept as well.
  btc_sync::drain_events(*this);
  if (item.error) return fail(*item.error);
  return std::optional<BtcSyncUpdate>(std::move(item));
}

Result<void, BtcSyncError> BtcSyncClient::apply(btc::BtcWallet& wallet,
                                                btc::ContractWatchSet& watches,
                                                const BtcSyncUpdate& update) {
  if (wallet.keys().coin != btc::BtcCoin::Bitcoin) return fail(BtcSyncError::of(Kind::OtherCoin));
  // The wallet goes first, so an error from a watch is returned with the wallet's part already
  // applied.
  if (auto applied = wallet.apply_update(update.wallet); !applied)
    return fail(BtcSyncError::of_wallet(applied.error()));
  if (auto refused = btc_sync::apply_contract_updates(watches, update.contracts))
    return fail(BtcSyncError::of_watch(*refused));
  return {};
}

Result<SyncOnce, BtcSyncError> BtcSyncClient::sync_once_watching(btc::BtcWallet& wallet,
                                                                 btc::ContractWatchSet& watches,
                                                                 std::chrono::nanoseconds limit) {
  if (wallet.keys().coin != btc::BtcCoin::Bitcoin) return fail(BtcSyncError::of(Kind::OtherCoin));
  auto item = SOLVENBY_TRY(next_update(limit));
  // No update within the limit is not an error; the default result reports it.
  if (!item) return SyncOnce{};
  SOLVENBY_TRY(apply(wallet, watches, *item));
  return SyncOnce{true, filter_conflict()};
}

Result<std::uint64_t, BtcSyncError> BtcSyncClient::estimate_fee_rate() {
  const FeeEstimate e = SOLVENBY_TRY(estimate_fee());
  return e.rate;
}

// Asks the sync thread for the tip, then the headers and blocks of up to six newest heights, then
// the peers' fee floor, one command at a time. Heights without a header or block are skipped, so
// the result also tells how many blocks it rests on.
Result<BtcSyncClient::FeeEstimate, BtcSyncError> BtcSyncClient::estimate_fee() {
  if (!started()) return fail(BtcSyncError::of(Kind::NotStarted));
  const Clock::TimePoint deadline = clock_->now() + kEstimateLimit;
  auto ask = [&](Command c, Clock::TimePoint until) -> std::optional<Reply> {
    auto reply = std::make_shared<Reply>();
    c.reply = reply;
    if (!mailbox_->post(std::move(c))) return std::nullopt;
    // A step may have a shorter limit of its own, but no wait goes past the deadline of the whole
    // estimate.
    return mailbox_->await(reply, std::min(until, deadline), *clock_);
  };
  auto gone = [] { return fail(BtcSyncError::of(Kind::Stopped)); };
  Command tip_c;
  tip_c.kind = Command::Kind::Tip;
  const auto tip = ask(std::move(tip_c), deadline);
  if (!tip) return gone();
  std::vector<std::uint64_t> rates;
  // The second condition stops at genesis: with the tip at 2, heights 2, 1 and 0 are read.
  for (std::uint32_t i = 0; i < 6 && i <= tip->height; ++i) {
    const std::uint32_t height = tip->height - i;
    Command hc;
    hc.kind = Command::Kind::HeaderAt;
    hc.height = height;
    const auto header = ask(std::move(hc), deadline);
    if (!header) return gone();
    if (!header->header) continue;
    Command bc;
    bc.kind = Command::Kind::GetBlock;
    bc.hash = header->header->hash();
    const auto block = ask(std::move(bc), clock_->now() + kBlockLimit);
    // A single slow block is skipped, while a passed overall deadline ends the estimate.
    if (clock_->now() >= deadline) return gone();
    if (!block || !block->block) continue;
    rates.push_back(btc_sync::block_fee_rate(*block->block, height));
  }
  Command fc;
  fc.kind = Command::Kind::FeeFloor;
  const auto floor = ask(std::move(fc), deadline);
  if (!floor) return gone();
  return FeeEstimate{btc_sync::suggest_fee_rate(rates, floor->fee_floor.has_value(),
                                                floor->fee_floor.value_or(0)),
                     static_cast<std::uint32_t>(rates.size())};
}

std::optional<BtcSyncState> BtcSyncClient::last_state() {
  // Drained first, so the state includes progress reported since the last call.
  btc_sync::drain_events(*this);
  if (!mailbox_) return std::nullopt;
  MutexLock lock(mailbox_->mutex);
  return mailbox_->state;
}

// Sees only what has been drained. sync_once_watching() can rely on it because next_update()
// drains before returning.
bool BtcSyncClient::filter_conflict() const {
  if (!mailbox_) return false;
  MutexLock lock(mailbox_->mutex);
  return mailbox_->conflict;
}

std::vector<SyncWarning> BtcSyncClient::warnings() const {
  if (!mailbox_) return {};
  MutexLock lock(mailbox_->mutex);
  return mailbox_->kept_warnings;
}

bool BtcSyncClient::started() const {
  return mailbox_ && mailbox_->started.load();
}

std::size_t BtcSyncClient::queued_updates() const {
  if (!mailbox_) return 0;
  MutexLock lock(mailbox_->mutex);
  return mailbox_->updates.size();
}

std::size_t BtcSyncClient::required_peers() const {
  return node_ ? node_->required : 0;
}

std::vector<std::uint32_t> BtcSyncClient::start_heights() const {
  std::vector<std::uint32_t> out;
  // The user's wallet comes first, then the watches in the order of their scripts.
  if (node_)
    for (const Followed& f : node_->followed) out.push_back(f.start);
  return out;
}

void drain_events_of(BtcSyncClient& client) {
  if (!client.mailbox_) return;
  BtcSyncClient::Mailbox& m = *client.mailbox_;
  // One lock for the taking and the keeping: two callers draining at once
  // keep every warning once and the newest progress.
  MutexLock lock(m.mutex);
  for (SyncWarning& w : m.warnings)
    btc_sync::record_warning(m.kept_warnings, m.conflict, std::move(w));
  m.warnings.clear();
  if (!m.progress.empty()) {
    // Only the newest report becomes the state.
    const Progress& p = m.progress.back();
    m.state = BtcSyncState{p.b, btc_sync::progress_thousandths(p.h, p.f, p.t)};
    m.progress.clear();
  }
}

// --- building ---

struct BtcSyncBuilder {
  static Result<BtcSyncClient, BtcSyncError> build(const btc::BtcWallet& wallet,
                                                   const btc::ContractWatchSet* watches,
                                                   BtcSyncConfig config, BtcSyncEnv env);
};

namespace {

Result<void, BtcSyncError> peer_rules(const btc::BtcWallet& wallet, const BtcSyncConfig& config) {
  if (config.only_these_peers && config.peers.empty())
    return fail(BtcSyncError::of(Kind::NoListedPeer));
  // The minimum of three holds while the client may use peers beyond the listed ones; with only
  // the listed peers allowed, fewer are accepted.
  if (!config.only_these_peers && btc::btc_network_of(wallet.keys().network) == BtcNetwork::Bitcoin &&
      config.required_peers < 3) {
    BtcSyncError e = BtcSyncError::of(Kind::TooFewMainnetPeers);
    e.given = config.required_peers;
    e.required = 3;
    return fail(e);
  }
  return {};
}

// The eighth checkpoint back from the tip (the tip counting as the first),
// or the oldest of fewer.
std::pair<std::uint32_t, Hash256> sync_point(const btc::LocalChain& chain) {
  const auto& cps = chain.checkpoints();
  if (cps.empty()) return {0, Hash256{}};
  // Going back a few checkpoints lets a short fork near the tip be scanned again. Checkpoints at
  // 0, 10 and so on up to 100 give 30, the eighth when counting 100 as the first.
  auto it = cps.end();
  for (int i = 0; i < 8 && it != cps.begin(); ++i) --it;
  return *it;
}

}  // namespace

Result<BtcSyncClient, BtcSyncError> BtcSyncBuilder::build(const btc::BtcWallet& wallet,
                                                          const btc::ContractWatchSet* watches,
                                                          BtcSyncConfig config, BtcSyncEnv env) {
  const BtcNetwork network = btc::btc_network_of(wallet.keys().network);
  if (!btc_chain::followed(network)) {
    BtcSyncError e = BtcSyncError::of(Kind::SetUpFailed);
    e.reason = "a network the client does not follow";
    return fail(e);
  }
  auto node = std::make_unique<BtcSyncClient::Node>();
  node->network = network;
  node->required = btc_sync::clamp_required(config.required_peers);
  node->env = env;
  node->mailbox = std::make_shared<BtcSyncClient::Mailbox>();
  node->watching = watches != nullptr;

  PeerSetOptions options;
  options.peers = std::move(config.peers);
  options.only_these_peers = config.only_these_peers;
  options.network = btc_chain::network_table(network);
  if (!os_random(options.hash_key)) {
    BtcSyncError e = BtcSyncError::of(Kind::SetUpFailed);
    e.reason = "no random key for the peer order";
    return fail(e);
  }
  PeerSetEnv peer_env{env.clock, env.wall, env.resolver};
  node->peers = std::make_unique<PeerSet>(std::move(options), peer_env);

  // Headers and filter headers run from genesis on every network. The start heights chosen below
  // limit only which blocks are scanned for the wallet.
  const LtcCheckpoint record = btc_chain::start_record(network);
  node->chain = HeaderChain::from_checkpoint(btc_chain::pow_params(network), record);
  node->list.emplace(record.height, record.filter_header);

  // The user's wallet: its start by the configuration.
  Followed user;
  const btc::KeychainIndex& index = wallet.keychain_index();
  user.id = index.keys(Keychain::External).id();
  for (std::uint8_t k = 0; k < 2; ++k) {
    user.keys[k] = index.keys(static_cast<Keychain>(k));
    // The last revealed index counts as used, so the look-ahead begins after it.
    user.active[k] = index.last_revealed(static_cast<Keychain>(k));
  }
  std::uint32_t start = 0;
  switch (config.start.kind) {
    case SyncStart::Kind::New:
      start = btc_chain::new_wallet_start(network).height;
      break;
    case SyncStart::Kind::Sync:
      start = sync_point(wallet.local_chain()).first;
      break;
    case SyncStart::Kind::Recover:
      start = btc_chain::recovery_start(network).height;
      // A recovery looks at least 1,000 scripts ahead, so a long run of unused indices does not
      // hide later payments.
      user.margin = std::max<std::uint32_t>(1000, btc::kLookahead);
      break;
    case SyncStart::Kind::RecoverFrom: {
      const auto fixed = btc_chain::recovery_start(network);
      // A height below the fixed recovery start is raised to it: on the main network 400,000
      // becomes 481,823, while 600,000 stays.
      start = config.start.height > fixed.height ? config.start.height : fixed.height;
      user.margin = std::max<std::uint32_t>(1000, btc::kLookahead);
      break;
    }
  }
  user.start = start;
  user.held = wallet.local_chain().checkpoints();
  // The wallet keeps the scripts of its look-ahead: they are taken from it,
  // not derived again.
  for (std::uint8_t k = 0; k < 2; ++k) user.widen(k, &index);
  // Needs the scripts derived just above. It collects the outputs the wallet already received,
  // because the scan recognises a spend by its outpoint and did not see those payments itself.
  for (const auto& tx : wallet.graph().all())
    for (std::uint32_t v = 0; v < tx->outputs.size(); ++v)
      if (user.scripts.contains(tx->outputs[v].script))
        user.owned.insert(btc::OutPoint{tx->txid(), v});
  node->followed.push_back(std::move(user));

  if (watches != nullptr) {
    for (const auto& [script, w] : watches->watches()) {
      Followed f;
      f.id = w.descriptor_id();
      // Each watch starts from its own checkpoints, independent of where the wallet stands.
      f.start = sync_point(w.local_chain()).first;
      f.held = w.local_chain().checkpoints();
      // A contract has no keychain: its `keys` stay empty, so apply_block() matches the script but
      // does not use this pair as an index.
      f.scripts.emplace(script, std::pair<std::uint8_t, std::uint32_t>{0, 0});
      for (const auto& tx : w.graph().all())
        for (std::uint32_t v = 0; v < tx->outputs.size(); ++v)
          if (tx->outputs[v].script == script) f.owned.insert(btc::OutPoint{tx->txid(), v});
      node->followed.push_back(std::move(f));
    }
  }
  // The scan starts below the lowest start of all.
  std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
  // With starts at 800,000 and 790,000 the scan begins at 790,001, and apply_block() passes over
  // blocks up to 800,000 for the first entry.
  for (const Followed& f : node->followed) lowest = std::min(lowest, f.start);
  node->scanned = lowest;

  // Taken before the node is moved into the client, after which `node` is null.
  auto mailbox = node->mailbox;
  return BtcSyncClient(std::move(node), std::move(mailbox), watches != nullptr, *env.clock);
}

namespace btc_sync {

Result<BtcSyncClient, BtcSyncError> build_client(const btc::BtcWallet& wallet,
                                                 BtcSyncConfig config, BtcSyncEnv env) {
  if (wallet.keys().coin != btc::BtcCoin::Bitcoin) return fail(BtcSyncError::of(Kind::BitcoinOnly));
  SOLVENBY_TRY(peer_rules(wallet, config));
  return BtcSyncBuilder::build(wallet, nullptr, std::move(config), env);
}

Result<BtcSyncClient, BtcSyncError> build_watching_client(const btc::BtcWallet& wallet,
                                                          const btc::ContractWatchSet& watches,
                                                          BtcSyncConfig config,
                                                          BtcSyncEnv env) {
  // An empty set gives a plain client, for which any kind of start is accepted; the demand for a
  // synced wallet applies only when there is something to watch.
  if (watches.empty()) return build_client(wallet, std::move(config), env);
  if (wallet.keys().coin != btc::BtcCoin::Bitcoin) return fail(BtcSyncError::of(Kind::BitcoinOnly));
  SOLVENBY_TRY(peer_rules(wallet, config));
  if (config.start.kind != SyncStart::Kind::Sync)
    return fail(BtcSyncError::of(Kind::WatchingNeedsSync));
  if (watches.network() != btc::btc_network_of(wallet.keys().network))
    return fail(BtcSyncError::of_watch(
        btc::ContractWatchError{btc::ContractWatchError::Kind::WrongNetwork}));
  return BtcSyncBuilder::build(wallet, &watches, std::move(config), env);
}

void drain_events(BtcSyncClient& client) {
  drain_events_of(client);
}

}  // namespace btc_sync
}  // namespace solvenby
