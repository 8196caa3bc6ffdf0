// LightClient: the light-mode counterpart of the built-in node. It owns the
// header store, the configured nodes with their pinned keys, the open node
// connections and the per-node memory the syncs keep between calls. It has
// no thread of its own: every operation runs on the caller's thread, and
// every one that talks to the network first calls maintain_peers and then
// works on a copy of the open connections, holding no lock while a node is
// asked anything.
//
// Each field group has its own lock; they are taken one at a time, except
// key_mismatches before the store (accept_node_key), accepted_nodes before
// the peers (replace_nodes), the store before the approvals and the peer
// tips (the period sync's switch), and the period sync's own lock, held
// for its whole run before any other.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_ports/chain_reads.h"
#include "common/clock.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/random.h"
#include "consensus/block/block_filter.h"
#include "light/branch/branch_walk.h"
#include "light/headers/header_store.h"
#include "light/light_error.h"
#include "light/peer/light_peer.h"
#include "light/peer/node_endpoint.h"
#include "light/peer/peer_table.h"
#include "light/periods/stake_set.h"
#include "light/source/mempool_watch.h"

namespace solvenby {

// A configured node: the text the user gave (the key pins and mismatches
// go by it) and the address it resolved to.
struct NodeAddress {
  std::string text;
  NodeEndpoint address;
  bool operator==(const NodeAddress&) const = default;
};

// Where the light client reads time and randomness, and how it dials.
struct LightClientEnv {
  const Clock* clock = &steady_clock();
  const WallClock* wall = &system_wall_clock();
  const RandomSource* random = &os_random_source();
  LightPeerOptions peer_options;  // its clock should be `clock`
};

namespace light_client {
inline constexpr auto kBanTime = std::chrono::seconds(3600);
// A node that could not be reached or failed a request is dialled again
// after a wait that doubles from 1 s to at most 4 s while it keeps failing,
// and starts from 1 s once it has not failed for a minute: every node is
// one the user set, usually nearby, so the wallet is back within seconds
// of its return.
inline constexpr auto kFailFirstWait = std::chrono::seconds(1);
inline constexpr auto kFailMostWait = std::chrono::seconds(4);
inline constexpr auto kFailMemory = std::chrono::seconds(60);
inline constexpr auto kStatusCacheAge = std::chrono::seconds(30);
inline constexpr std::size_t kMaxHeaderRounds = 1000;
inline constexpr std::size_t kFullReplyHeaders = 2000;
// A reply is full when its records and one more of the largest kind would
// no longer fit the 4,000,000-byte reply.
inline constexpr std::uint64_t kReplyLimit = 4'000'000;
inline constexpr std::uint64_t kLargestRecordAndCount = 101'221;
// Bounds of a believable status reply.
inline constexpr std::uint64_t kMaxAmount = 2'100'000'000'000'000;
inline constexpr std::uint64_t kMaxYield = 3500;
// The most (parent, child) pairs one vote-check call looks at.
inline constexpr std::uint64_t kVotePairsPerCall = 20'000;
// The most tails asked for in one batched exchange.
inline constexpr std::size_t kTailsPerRound = 64;
// How far back the chain anchor may lie before the stake checks distrust it.
inline constexpr std::uint64_t kAnchorMaxAge = 7'776'000;
// Filters asked per request, and the most the cache keeps.
inline constexpr std::uint32_t kFilterBatch = 500;
inline constexpr std::size_t kMaxCachedFilters = 2000;
// Period derivation and sync.
inline constexpr std::size_t kMaxNewStakesPerBlock = 512;
inline constexpr std::size_t kMaxCandidates = 8;
inline constexpr std::uint64_t kBestTipsRead = 64;
inline constexpr std::uint64_t kMaxSyncRounds = 4;
inline constexpr std::uint64_t kMaxDerivationsPerCheck = 1000;
inline constexpr auto kDerivationRetryAge = std::chrono::seconds(10);
// A switch backed by at most this many nodes after a long absence rests on
// work alone from the old tip on.
inline constexpr std::uint64_t kThinBacking = 3;
}  // namespace light_client

// What the period sync last found about the branches beside the active
// chain. The fields after the tag mean something only for the tags that
// name them: count is the depth or distance that needs approval (TooDeep,
// TooFarPastFork) or the heavier tip's height (HeavierPending); the fork
// and tip are those of the branch waiting for approval.
struct SyncStatus {
  enum Tag : std::uint64_t { TooDeep = 0, TooFarPastFork = 1, UpToDate = 2, HeavierPending = 3 };
  std::uint64_t tag = UpToDate;
  std::uint64_t count = 0;
  Hash256 fork_id{};
  std::uint64_t fork_height = 0;
  Hash256 tip_id{};
  std::uint64_t tip_height = 0;
  bool operator==(const SyncStatus&) const = default;
};

// One block of a run whose finality data is fetched.
struct FinalityFetchEntry {
  std::uint64_t height = 0;
  Hash256 id{};
  std::vector<Attestation> attestations;
  std::vector<Evidence> evidence;
};

class LightClient {
 public:
  // `addresses` become nodes named by their display form.
  LightClient(HeaderStore store, const std::vector<NodeEndpoint>& addresses,
              LightClientEnv env = {});
  LightClient(const LightClient&) = delete;
  LightClient& operator=(const LightClient&) = delete;

  // ---- The node list ----
  // Forgets the pinned keys and mismatches of every text not in `texts`.
  LightResult<void> set_node_addresses(const std::vector<std::string>& texts)
      EXCLUDES(mismatches_mutex_, store_mutex_, nodes_mutex_);
  // The user's node list changed: drops the connections of nodes no longer
  // in it and lets the next tip request sync headers at once.
  void replace_nodes(std::vector<NodeAddress> nodes)
      EXCLUDES(accepted_mutex_, nodes_mutex_, peers_mutex_, last_sync_mutex_);
  // How many nodes the user's list holds: its texts (set_node_addresses),
  // or the addresses handed over when they are more (names are looked up
  // after the start). 0: there is nobody to ask.
  std::size_t listed_nodes() const EXCLUDES(nodes_mutex_);
  // Pins `key` for `text` when it is the key the pending mismatch shows.
  LightResult<bool> accept_node_key(const std::string& text,
                                    const std::array<std::uint8_t, 32>& key)
      EXCLUDES(mismatches_mutex_, store_mutex_);

  // ---- Connection upkeep ----
  void maintain_peers() EXCLUDES(mismatches_mutex_, accepted_mutex_, store_mutex_, nodes_mutex_,
                                 peers_mutex_, failed_mutex_);
  // Shuts `peer` down, removes it and keeps its address out for 3,600 s
  // (`banned`) or for its failure wait.
  void drop_peer(const std::shared_ptr<LightPeer>& peer, bool banned) EXCLUDES(peers_mutex_);
  PeerTable open_peers() const EXCLUDES(peers_mutex_);
  LightError no_peer_error() const EXCLUDES(mismatches_mutex_);
  static std::string error_text(LightError e) { return e.message(); }
  // The nonce of the next request.
  std::uint64_t take_nonce() { return next_nonce_.fetch_add(1); }

  // ---- Header sync ----
  LightResult<void> sync_headers() EXCLUDES(last_sync_mutex_);
  std::optional<Clock::TimePoint> last_header_sync() const EXCLUDES(last_sync_mutex_);
  std::map<NodeEndpoint, Hash256> peer_tips() const EXCLUDES(tips_mutex_);

  // ---- Network status and reports ----
  // The status at least two nodes at the active tip agree on, kept 30 s.
  std::optional<StatusReply> network_status() EXCLUDES(store_mutex_, status_mutex_);
  // (stored and above the compiled-in checkpoint, the stored height).
  LightResult<std::pair<bool, std::optional<std::uint64_t>>> work_only_from()
      EXCLUDES(store_mutex_);
  std::vector<std::pair<std::string, std::array<std::uint8_t, 32>>> key_mismatches() const
      EXCLUDES(mismatches_mutex_);
  // The key kept for the node `text` (the one trusted before a mismatch);
  // none when none is kept or the store can't be read.
  std::optional<std::array<std::uint8_t, 32>> trusted_node_key(const std::string& text)
      EXCLUDES(store_mutex_);
  // The cached agreed status while its tip is still the active tip; the
  // cache's age is not looked at.
  std::optional<StatusReply> cached_network_status() EXCLUDES(store_mutex_, status_mutex_);
  // Whether the chain anchor (the built-in checkpoint's stored header, else
  // the genesis time) lies more than 90 days before `now`; never on regtest.
  LightResult<bool> anchor_is_stale(std::uint64_t now) EXCLUDES(store_mutex_);

  // ---- Reads for the app core ----
  LightResult<std::optional<HeaderRecord>> header(const Hash256& id) EXCLUDES(store_mutex_);
  // (stored, its height).
  LightResult<std::pair<bool, std::uint64_t>> header_for_view(const Hash256& id)
      EXCLUDES(store_mutex_);
  LightResult<std::pair<std::uint64_t, Hash256>> active_tip() EXCLUDES(store_mutex_);
  LightResult<std::optional<Hash256>> active_hash_at(std::uint64_t height) EXCLUDES(store_mutex_);
  LightResult<std::vector<std::pair<std::uint64_t, Hash256>>> uncertain_blocks()
      EXCLUDES(store_mutex_);
  std::vector<std::pair<NodeEndpoint, std::array<std::uint8_t, 32>>> connected_nodes() const
      EXCLUDES(peers_mutex_);
  std::vector<NodeEndpoint> connected_addresses() const EXCLUDES(peers_mutex_);
  // Addresses banned less than 3,600 s ago, in address order.
  std::vector<NodeEndpoint> banned_addresses() const EXCLUDES(banned_mutex_);
  // The start of the highest voter period on a checked branch whose derived
  // stake root this release could not match; the period sync sets it.
  std::optional<std::uint64_t> upgrade_height() const EXCLUDES(upgrade_mutex_);
  void set_upgrade_height(std::optional<std::uint64_t> height) EXCLUDES(upgrade_mutex_);

  // The store under its lock, for the other syncs and for tests.
  template <class F>
  auto with_store(F&& f) EXCLUDES(store_mutex_) {
    MutexLock lock(store_mutex_);
    return f(store_);
  }
  std::uint32_t magic() const { return magic_; }

  // ---- Time, for the chain interface ----
  const Clock& clock() const { return *env_.clock; }

  // ---- Mempool watch ----
  // Refreshes the view from one node: its id list, the transactions the
  // view lacks (500 ids a request), then the merge.
  LightResult<void> sync_mempool() EXCLUDES(mempool_mutex_, store_mutex_);
  // The submit request sent `tx`; the block request downloaded a block.
  void note_sent_transaction(const Transaction& tx) EXCLUDES(mempool_mutex_);
  void note_downloaded_block(const std::vector<Hash256>& txids) EXCLUDES(mempool_mutex_);
  bool mempool_list_capped() const EXCLUDES(mempool_mutex_);
  // Whether the view is absent or at least 30 s old.
  bool mempool_stale() const EXCLUDES(mempool_mutex_);
  std::vector<Transaction> mempool_transactions() const EXCLUDES(mempool_mutex_);
  std::optional<Clock::TimePoint> mempool_refreshed_at() const EXCLUDES(mempool_mutex_);
  // Where a question one node can answer starts: random modulo `n`.
  std::size_t random_start(std::size_t n) const;

  // ---- Block filters ----
  // Downloads the filters of the active blocks from `start` on from one
  // node, checks each against its header's filter root and caches them;
  // the cache is emptied whole when a batch would take it past 2,000.
  LightResult<void> fetch_filters(std::uint64_t start) EXCLUDES(store_mutex_, filters_mutex_);
  std::optional<BlockFilter> cached_filter(const Hash256& id) const EXCLUDES(filters_mutex_);
  std::size_t cached_filter_count() const EXCLUDES(filters_mutex_);

  // ---- Voter period position ----
  // (true, h): the period starting at h is the next to derive on the
  // branch; (false, h): nothing to derive now.
  LightResult<std::pair<bool, std::uint64_t>> period_state_for(const HeaderBranch& branch)
      EXCLUDES(store_mutex_, retries_mutex_, no_root_mutex_, tried_mutex_);
  LightResult<std::uint64_t> lowest_check_height(const HeaderBranch& branch);
  // (0, depth) for a fork deeper than the reorganisation window; else
  // (1, e) when x lies more than S - L above the fork, (2, e) otherwise.
  static std::pair<std::uint8_t, std::uint64_t> fork_window(std::uint64_t t, std::uint64_t f,
                                                            std::uint64_t x,
                                                            const NetworkParams& p);
  // The first transaction-page root each open node names for the period
  // starting at `id`; failures are ignored.
  std::set<Hash256> claimed_roots(const Hash256& id);
  // The derivation tried `root` for the period starting at `id`.
  void note_tried_root(const Hash256& id, const Hash256& root) EXCLUDES(tried_mutex_);
  // No node serves a stake set for `id` that this client can hold.
  void set_no_root_retry(const Hash256& id) EXCLUDES(no_root_mutex_);

  // ---- Checkpoint snapshot ----
  // The stake set named `name` (the id asked for and the root it must
  // rebuild) from the first node that serves one that checks; none when no
  // node did. A node whose set does not check is banned.
  LightResult<std::optional<StakeSet>> fetch_snapshot(const Hash256& name)
      EXCLUDES(snapshot_mutex_);
  // The period state of the period starting at `height` from a downloaded
  // set, carrying `minted_step`.
  static PeriodState snapshot_period_state(const StakeSet& set, std::uint64_t height,
                                           std::uint64_t minted_step, const NetworkParams& params);
  // Two nodes had no snapshot, or one was more than this client holds.
  bool snapshot_given_up() const EXCLUDES(snapshot_mutex_);
  // The sentence of the last node banned for its stake set.
  std::optional<std::string> last_snapshot_fault() const EXCLUDES(snapshot_mutex_);

  // ---- Vote checks, block tails and finality data ----
  // The block's votes and stake changes from `peer`, proven against its
  // header; a claimed cancellation needs 3 rejecting votes.
  LightResult<msg::BlockSummary> fetch_tail(const std::shared_ptr<LightPeer>& peer,
                                            const Hash256& id, const BlockHeader& header);
  // Checks and stores the vote outcome of each pair of the branch with the
  // parent in [from, to), at most 20,000 pairs a call; a pair whose pieces
  // are not stored yet is left for a later call.
  LightResult<void> check_block_votes(const HeaderBranch& branch, std::uint64_t from,
                                      std::uint64_t to) EXCLUDES(store_mutex_);
  // Its checks, with the store's lock held, each outcome added to `checked`
  // for the caller to save.
  LightResult<void> check_vote_run(const HeaderBranch& branch, std::uint64_t from, std::uint64_t to,
                                   std::vector<VoteCheckRow>& checked) REQUIRES(store_mutex_);
  // Fills each entry's finality data from the nodes, checked against
  // `roots` (height -> attestations and evidence hashes); false when a
  // block's roots are unknown or no node supplied its data.
  LightResult<bool> fetch_finality_data(
      std::vector<FinalityFetchEntry>& entries,
      const std::map<std::uint64_t, std::pair<Hash256, Hash256>>& roots);
  // Whether the block counts as cancelled: a tie does.
  static LightResult<bool> cancellation_verdict(std::uint64_t answered, std::uint64_t cancelled);
  // Stores the proven tails of the branch's blocks from `from` on (at most
  // 20,001 heights a call, 64 a round); a node sending an unproven tail is
  // banned and none of its replies kept.
  LightResult<void> fetch_tails(const HeaderBranch& branch, std::uint64_t from)
      EXCLUDES(store_mutex_);
  // One block's tail from the first node that gives a proven one.
  LightResult<msg::BlockSummary> ask_votes(const Hash256& id, const BlockHeader& header);

  // ---- Period derivation, branch checks and the period sync ----
  // Derives and stores the stake state of the period starting at `w` (a
  // multiple of L, at least L) on the branch: true when it is stored now;
  // false when data is missing, a verdict was recorded or no node served a
  // stake diff that checks against the proven tails.
  LightResult<bool> derive_period(const HeaderBranch& branch, std::uint64_t w)
      EXCLUDES(store_mutex_, tried_mutex_);
  // Fetches the branch's tails, checks its votes and derives its periods in
  // height order until one cannot be derived now. Never moves the active
  // chain.
  LightResult<void> check_branch(const HeaderBranch& branch) EXCLUDES(store_mutex_, retries_mutex_);
  // Decides which chain is followed: a heavier branch becomes active only
  // as far as its votes are checked and its periods derived.
  LightResult<void> sync_periods()
      EXCLUDES(sync_mutex_, store_mutex_, approvals_mutex_, sync_status_mutex_);
  SyncStatus sync_status() const EXCLUDES(sync_status_mutex_);
  // The user accepts following `tip` over the fork at `fork`.
  void approve_fork(const Hash256& fork, const Hash256& tip)
      EXCLUDES(last_sync_mutex_, approvals_mutex_);
  std::set<std::pair<Hash256, Hash256>> approvals() const EXCLUDES(approvals_mutex_);
  // The height up to which the followed chain is final; 0 when no recent
  // period state holds finality state.
  LightResult<std::uint64_t> final_height() EXCLUDES(store_mutex_);
  // The helpers of `stakes` as the delegation state of the voter period the
  // active tip is in has them (delegation changes take effect only at
  // stake-epoch boundaries, which start periods); none while that period's
  // state is not stored.
  LightResult<std::optional<ports::StakeHolders>> stake_holders(
      const std::vector<OutPoint>& stakes) EXCLUDES(store_mutex_);
  // The height the store was started from by a start checkpoint.
  LightResult<std::optional<std::uint64_t>> started_from() EXCLUDES(store_mutex_);
  // The vote-check outcome of the votes `id` carries.
  LightResult<std::optional<std::uint8_t>> vote_check(const Hash256& id) EXCLUDES(store_mutex_);

 private:
  std::uint64_t dial_nonce() const;
  void record_failed(const NodeEndpoint& a) EXCLUDES(failed_mutex_);
  void record_banned(const NodeEndpoint& a) EXCLUDES(banned_mutex_);
  // Sorts one node's failure during a pass: Invalid bans it, Network puts it
  // out for a while, both answer true; any other error ends the pass.
  bool drop_on(const std::shared_ptr<LightPeer>& peer, const LightError& e);
  LightResult<void> sync_with(const std::shared_ptr<LightPeer>& peer)
      EXCLUDES(store_mutex_, tips_mutex_);
  // Runs `read` in one read transaction of the store. `read` runs at once,
  // on this thread, under the store's lock the caller holds; the analysis,
  // which checks each lambda as a function of its own, cannot follow the
  // call through HeaderStore::reading, so `read` states the lock it needs
  // (`[&]() REQUIRES(store_mutex_) { ... }`) and is called unchecked here.
  template <class F>
  auto store_reading(F&& read) REQUIRES(store_mutex_) {
    return store_.reading([&]() NO_THREAD_SAFETY_ANALYSIS { return read(); });
  }

  LightClientEnv env_;
  std::uint32_t magic_ = 0;
  std::atomic<std::uint64_t> next_nonce_{0};

  // The nestings the header comment names are stated on the locks
  // (ACQUIRED_BEFORE), so the analysis checks them.
  mutable Mutex store_mutex_ ACQUIRED_BEFORE(approvals_mutex_, tips_mutex_);
  HeaderStore store_ GUARDED_BY(store_mutex_);
  // The store's network parameters, fixed for its life: read without its lock.
  const NetworkParams& params_;
  mutable Mutex nodes_mutex_;
  std::vector<NodeAddress> nodes_ GUARDED_BY(nodes_mutex_);
  std::size_t listed_texts_ GUARDED_BY(nodes_mutex_) = 0;
  mutable Mutex peers_mutex_;
  PeerTable peers_ GUARDED_BY(peers_mutex_);
  mutable Mutex banned_mutex_;
  std::map<NodeEndpoint, Clock::TimePoint> banned_ GUARDED_BY(banned_mutex_);
  mutable Mutex failed_mutex_;
  struct FailedNode {
    Clock::TimePoint at;                 // the last failure
    Clock::TimePoint::duration wait{};   // kept out this long after it
  };
  std::map<NodeEndpoint, FailedNode> failed_ GUARDED_BY(failed_mutex_);
  mutable Mutex last_sync_mutex_;
  std::optional<Clock::TimePoint> last_header_sync_ GUARDED_BY(last_sync_mutex_);
  mutable Mutex status_mutex_;
  std::optional<std::pair<Clock::TimePoint, std::optional<StatusReply>>> status_cache_
      GUARDED_BY(status_mutex_);
  mutable Mutex mismatches_mutex_ ACQUIRED_BEFORE(store_mutex_);
  std::map<std::string, std::array<std::uint8_t, 32>> key_mismatches_ GUARDED_BY(mismatches_mutex_);
  mutable Mutex accepted_mutex_ ACQUIRED_BEFORE(peers_mutex_);
  std::map<NodeEndpoint, std::string> accepted_nodes_ GUARDED_BY(accepted_mutex_);
  mutable Mutex tips_mutex_;
  std::map<NodeEndpoint, Hash256> peer_tips_ GUARDED_BY(tips_mutex_);
  mutable Mutex upgrade_mutex_;
  std::optional<std::uint64_t> upgrade_height_ GUARDED_BY(upgrade_mutex_);

  // ---- Mempool watch ----
  mutable Mutex mempool_mutex_ ACQUIRED_BEFORE(store_mutex_);
  MempoolView mempool_ GUARDED_BY(mempool_mutex_);

  // ---- Block filters ----
  mutable Mutex filters_mutex_;
  std::map<Hash256, BlockFilter> filters_ GUARDED_BY(filters_mutex_);

  // ---- Voter period position ----
  mutable Mutex retries_mutex_;
  std::map<Hash256, Clock::TimePoint> derivation_retries_ GUARDED_BY(retries_mutex_);
  mutable Mutex no_root_mutex_;
  std::set<Hash256> no_root_retry_ GUARDED_BY(no_root_mutex_);
  mutable Mutex tried_mutex_;
  std::map<Hash256, std::set<Hash256>> tried_roots_ GUARDED_BY(tried_mutex_);

  // ---- Period derivation and sync ----
  struct Window;     // a period's window blocks and their proven roots
  struct StakeDiff;  // a node's stake transactions, checked against them
  LightResult<std::optional<StakeDiff>> fetch_stake_diff(const Hash256& period_id, Window& window)
      EXCLUDES(store_mutex_);
  // Held for a whole period sync.
  Mutex sync_mutex_ ACQUIRED_BEFORE(mismatches_mutex_, accepted_mutex_, mempool_mutex_,
                                    store_mutex_);
  mutable Mutex approvals_mutex_;
  // (fork id, tip id)
  std::set<std::pair<Hash256, Hash256>> approvals_ GUARDED_BY(approvals_mutex_);
  mutable Mutex sync_status_mutex_;
  SyncStatus sync_status_ GUARDED_BY(sync_status_mutex_);

  // ---- Checkpoint snapshot ----
  mutable Mutex snapshot_mutex_;
  std::set<NodeEndpoint> snapshot_refusers_ GUARDED_BY(snapshot_mutex_);
  bool snapshot_given_up_ GUARDED_BY(snapshot_mutex_) = false;
  std::optional<std::string> snapshot_fault_ GUARDED_BY(snapshot_mutex_);
};

}  // namespace solvenby
