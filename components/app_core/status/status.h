// app::Status: what the wallet shows of the followed chain and the node
// under it: reachability and the polled status, the node console, the test
// network's statistics, the chain summaries, the explorer's views, the
// overview and the Node tab, light mode's decisions that need the user,
// the recent-block statistics and the network version warning.
//
// One per AppCore (core.status()), made in its constructor; construction
// starts no thread, does no I/O and never fails. It reaches the fixed
// parts, the approval gate and the activity log through the context, the
// open wallet through the session (with_open, which takes the wallet
// lock), the last sync through the chain sync below it, and the chat's
// relays, which sit above it, through the RelayKeys it was given.
//
// Thread-safety: any thread may call any operation at any time. Its own
// locks are leaf locks (the version count's, the lanes' and the views'
// caches), each held only to compare and to store, never while the chain
// source is read or with another of them; the chain source's own locks
// are taken one at a time and none of the app core's while they are held.
// No lock is held while the approver runs or a network request is made.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/context/app_context.h"
#include "app_core/records/chain_summary.h"
#include "app_core/status/network_stats.h"
#include "app_core/status/status_entries.h"
#include "app_core/status/status_views.h"
#include "app_core/explorer/explorer_views.h"
#include "app_core/session/wallet_session.h"
#include "app_core/sync/chain_sync.h"
#include "common/generation_signal.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "wallet_core/db/coin_store.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby {

class Approver;  // context/approval_gate.h

namespace app {

class Status {
 public:
  // The open chat's relays with their pinned server keys, as last
  // published (a relay round in progress is not waited for); none while
  // the chat is closed or its relays can't be read.
  using RelayKeys = std::function<std::vector<std::pair<std::string, std::optional<Hash256>>>()>;

  // `context`, `session` and `sync` outlive the status.
  Status(AppContext& context, WalletSession& session, const ChainSync& sync,
         RelayKeys relay_keys);
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  // ---- Node status, reachability, console and network statistics
  // (status_entries.cpp, network_stats.cpp) ----
  // Whether the built-in node takes incoming connections (connection.json
  // says so and the network is not regtest) and, when it does, whether its
  // probes found it reachable; the network's peer port. Light mode accepts
  // nothing. Never fails.
  Reachability reachability() const;
  // Makes the built-in node probe its reachability again; nothing in light
  // mode.
  void recheck_reachability() const;
  // The status the front-end polls; on an open wallet whose backup flag
  // can't be read, that error's sentence. Never touches a locked wallet.
  // Takes the wallet lock.
  MessageOr<AppStatus> app_status() const;
  // One line of the node console (the node's read-only console guard):
  // kWalletLockedSaid while locked, kNeedsFullNodeSaid in light mode, else the
  // console's reply or refusal unchanged. A line whose first word is one of
  // the console's read-only methods logs "Console: <method>". Takes the
  // wallet lock to see whether a wallet is open.
  MessageOr<std::string> rpc_console(std::string_view line);
  // The parent of the wallet folder (the wallet folder itself when it has
  // none).
  std::filesystem::path data_dir() const;
  // The statistics service's day on the test network (services'
  // stats_base); none on other networks, without a request, and for every
  // failure. Blocks its thread for at most 10 seconds; holds no lock.
  std::optional<netstats::NetworkStatsDay> network_stats() const;

  // ---- Chain summaries ----
  // The few facts about the followed chain that views and checks share,
  // whichever way it is followed. Each takes at most one lock of the
  // source at a time and none of the app core's.
  //
  // The tip: full-node mode reads the active chain's last id and then its
  // index entry (time 0 when it is not indexed) and never fails; light mode
  // fails with the light client's sentence, and gives time 0 when its store
  // holds no header for the tip.
  MessageOr<ChainTipSummary> chain_summary() const;
  // The status figures: the node's own status answer (verified), failing
  // with the chain error's sentence; in light mode the status the
  // connected nodes agreed on while its tip is still the active tip (not
  // verified), none without one; light mode never fails.
  MessageOr<std::optional<StakeSummary>> stake_summary() const;
  // Connected peers: a full node's peers less the light clients connected
  // to it; the light client's open connections. Never fails.
  std::uint64_t peer_count() const;
  // Whether the chain source should have peers (ChainReadsPort::
  // expects_peers): with none connected it is offline. Never fails.
  bool peers_expected() const;
  // The source's notes on its network at Unix second `now`
  // (ChainReadsPort::network_notes); the empty notes without a source.
  ports::NetworkNotes network_notes(std::uint64_t now) const;
  // The configured nodes whose names the last look-up found no address
  // for, in the saved order (the shell's resolver tells them after each
  // of its passes; empty once all are found). The overview shows them.
  void set_unresolved_nodes(std::vector<std::string> texts) EXCLUDES(unresolved_mu_);
  std::vector<std::string> unresolved_nodes() const EXCLUDES(unresolved_mu_);
  // The height up to which the own chain is final; 0 when it cannot be
  // read. Never fails.
  std::uint64_t final_height() const;
  // The heights of the active blocks whose cancellation by vote only the
  // light client's nodes reported; always empty with the built-in node.
  // Fails with the light client's sentence.
  MessageOr<std::set<std::uint64_t>> uncertain_blocks() const;

  // ---- Explorer views ----
  // The explorer's replies (explorer/explorer_views.h) over the chain
  // source: in full-node mode under the node's chain lock for the whole
  // view. A view that fails writes "explorer: " and the source's sentence
  // as one line to standard error and answers kExplorerUnreadableSaid.
  MessageOr<explorer::ExplorerBlocks> explorer_blocks(std::optional<std::uint64_t> before,
                                                      std::uint32_t limit) const;
  MessageOr<explorer::ExplorerLookup> explorer_lookup(std::string_view query) const;
  // (explorer_summary is with the status views.)

  // ---- Network version warning (version_warning.cpp) ----
  // The English of updates::kNewerNetworkKey when most blocks of the last complete
  // activation window signal bits this version does not expect: in
  // full-node mode the chain state's count under its lock, in light mode
  // the same rule over the light client's headers, counted once per tip
  // (none when the light client can't give its tip).
  std::optional<std::string> network_version_warning() EXCLUDES(version_cache_mu_);
  // How many light-mode counts have run (each a window of header reads).
  std::uint64_t version_counts() const { return version_counts_.load(); }

  // ---- Status views: overview, node information, light-mode decisions
  // and recent-block statistics (overview.cpp, node_info.cpp,
  // light_decisions.cpp, explorer_commands.cpp) ----
  // None changes the chain or the wallet. Each holds the wallet lock only
  // while it reads the wallet, then reads the chain source one lock at a
  // time; no lock is held while the approver runs.
  //
  // The overview: the wallet's balances by class with the chain and wallet
  // heights, the connection word, how the balance was confirmed, the
  // chain's figures, the lanes' figures and the rewards of the last day
  // and week. kWalletLockedSaid, a wallet read's sentence (the safety state's
  // failure only sets safety_problem), the chain or status figures'
  // sentence, or kBalanceOverflowSaid; the lanes' figures and light mode's
  // branch status may fail without failing it (null then). Takes the
  // wallet lock.
  //
  // Answered from the last one computed while the views' generation has not
  // moved (views_generation below); computed again, once, when it has.
  MessageOr<Overview> overview() EXCLUDES(lane_cache_mu_, view_mu_);
  // How many overviews have been computed (not answered from the last one).
  std::uint64_t overview_computations() const { return overview_computations_.load(); }

  // ---- The views' generation (view_generation.cpp) ----
  // A count that moves only when something the overview shows changed: the
  // chain source's tip generation, the wallet session, the wallet's
  // balances, height and checked phrase, the peer count, the node's
  // warnings (light mode: the nodes whose key changed), or the wall clock's
  // minute (the rewards' windows and the tip's age). Those are read again
  // (cheaply: the wallet's balances come from its own cache) by
  // check_views(), which the sync loop calls after each sync pass and the
  // overview before it answers; the count moves when they differ from the
  // last reading. Takes the wallet lock, then the views' lock.
  bool check_views() EXCLUDES(view_mu_);
  // Moves the count for a change the readings above do not show.
  void views_changed() { view_changes_.bump(); }
  std::uint64_t views_generation() const { return view_changes_.generation(); }
  // Waits for the count to move (GenerationSignal::wait_for_change).
  const GenerationSignal& view_changes() const { return view_changes_; }
  // The Node tab: the tip and the wallet's height, the peers with their
  // keys, what light mode set aside or doubts, its branch status, and the
  // last sync with its last error. Fails whole on the first read that
  // fails (kWalletLockedSaid first). Takes the wallet lock, then the sync
  // record's.
  MessageOr<NodeInfo> node_info();

  // Trusts the new key that the configured node `node` shows, after the
  // user approved the key `key` (its fingerprint text, compared exactly);
  // the mismatch is looked up again after the approval, so only the key
  // shown is pinned. Light mode only. Takes the wallet lock to see whether
  // a wallet is open.
  MessageOr<void> trust_node_key(Approver& approver, std::string_view node, std::string_view key);
  // Follows the branch waiting for approval, split at `fork` (64
  // lower-case hex digits, compared exactly) up to `tip`, after the user
  // approved it; the waiting branch is looked up again after the approval.
  // Light mode only. Takes the wallet lock to see whether a wallet is open.
  MessageOr<void> approve_light_fork(Approver& approver, std::string_view fork, std::string_view tip);
  // The nodes configured for light mode that may serve as the chat's
  // relays: at most 3, in the saved order, each a valid relay address.
  std::vector<std::string> configured_relay_nodes() const;

  // The explorer's summary with the lanes' recent figures at the tip; the
  // tip's, the figures' or the lanes' own sentence when one can't be read.
  MessageOr<explorer::ExplorerSummary> explorer_summary() const EXCLUDES(lane_cache_mu_);
  // The four lanes' figures over the most recent (at most 1,000) blocks
  // back from `tip`, walked once per tip (the lanes are kept for the last
  // tip walked), with the shares of `stakes`. Fails only in light mode,
  // with the light client's sentence, when a header can't be read.
  MessageOr<NetworkShares> recent_blocks_stats(
      const Hash256& tip, const std::optional<StakeSummary>& stakes) const
      EXCLUDES(lane_cache_mu_);
  // How many walks recent_blocks_stats has made.
  std::uint64_t lane_walks() const { return lane_walks_.load(); }

  // The views' answer when the chain source can't be read (a core made over
  // doubles holds none).
  // The same two as messages.
  static constexpr contract::FixedMessage kChainUnreadableSaid = solvenby::kChainUnreadableSaid;
  static constexpr contract::FixedMessage kExplorerUnreadableSaid{"refusals.explorerUnreadable"};
  // Light mode's refusals.
  // The same as messages, each with the page's words.
  static constexpr contract::FixedMessage kBalanceOverflowSaid{"refusals.balanceOverflow"};
  static constexpr contract::FixedMessage kOnlyLightPinsSaid{"refusals.lightOnlyPins"};
  static constexpr contract::FixedMessage kOnlyLightForksSaid{"refusals.lightOnlyForks"};
  static constexpr contract::FixedMessage kNoKeyChangeSaid{"refusals.lightNoKeyChange"};
  static constexpr contract::FixedMessage kOtherKeySaid{"refusals.lightOtherKey"};
  static constexpr contract::FixedMessage kKeyNotTrustedSaid{"refusals.lightKeyNotTrusted"};
  static constexpr contract::FixedMessage kNoBranchWaitingSaid{"refusals.lightNoBranchWaiting"};
  static constexpr contract::FixedMessage kOtherSplitSaid{"refusals.lightOtherSplit"};
  static constexpr contract::FixedMessage kNotABlockHashSaid{"refusals.lightNotABlockHash"};
  static constexpr contract::FixedMessage kBranchNotApprovedSaid{"refusals.lightBranchNotApproved"};

 private:
  AppContext& context_;
  WalletSession& session_;
  const ChainSync& sync_;
  const RelayKeys relay_keys_;
  const ChainSource& chain_;

  // Runs `f(const explorer::Source&)` over the chain source (under the
  // node's chain lock in full-node mode); false (f not run) without one.
  bool explore(const std::function<void(const explorer::Source&)>& f) const;
  // How the light client checked the branch it follows, at Unix time
  // `now` (light_decisions.cpp); kChainUnreadableSaid without light choices.
  MessageOr<ChainCheck> branch_status(std::uint64_t now) const;
  // The pending key change of `node` when its key prints as `key`, and the
  // branch waiting for approval when its split prints as `fork`.
  MessageOr<std::pair<std::string, std::array<std::uint8_t, 32>>> find_key_mismatch(std::string_view node,
                                                                                   std::string_view key) const;
  MessageOr<Hash256> pending_fork_matches(std::string_view fork) const;

  // ---- Network version warning (version_warning.cpp) ----
  // The light-mode count of the tip it was made for; a leaf lock held only
  // to compare and to store.
  mutable Mutex version_cache_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::optional<std::pair<Hash256, std::vector<std::uint8_t>>> version_cache_
      GUARDED_BY(version_cache_mu_);
  std::atomic<std::uint64_t> version_counts_{0};

  // ---- Status views ----
  // The lanes of the last tip walked by recent_blocks_stats; a leaf lock,
  // never held during the walk (two callers may both walk; the later store
  // wins, and both are right for their tip).
  mutable Mutex lane_cache_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  mutable std::optional<std::pair<Hash256, std::vector<explorer::LaneRate>>> lane_cache_
      GUARDED_BY(lane_cache_mu_);
  mutable std::atomic<std::uint64_t> lane_walks_{0};

  // The configured nodes not found; a leaf lock held only to copy.
  mutable Mutex unresolved_mu_;
  std::vector<std::string> unresolved_ GUARDED_BY(unresolved_mu_);

  // ---- The views' generation and the overview kept for it ----
  // What check_views() reads; equal readings mean the overview shown is
  // still right.
  struct ViewInputs {
    std::uint64_t tip_generation = 0;
    std::uint64_t session_generation = 0;
    bool open = false;
    Balances balances;
    std::uint64_t wallet_height = 0;
    bool phrase_checked = false;
    std::uint64_t peers = 0;
    bool peers_expected = false;
    std::uint64_t minute = 0;
    bool offline_too_long = false;
    std::optional<std::uint64_t> clock_lag_seconds;
    std::uint64_t key_changes = 0;
    std::vector<std::string> unresolved;
    bool operator==(const ViewInputs&) const = default;
  };
  ViewInputs read_view_inputs() const;
  // The computation behind overview().
  MessageOr<Overview> compute_overview() EXCLUDES(lane_cache_mu_);
  GenerationSignal view_changes_;
  // A leaf lock, held only to compare and to store.
  mutable Mutex view_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::optional<ViewInputs> last_inputs_ GUARDED_BY(view_mu_);
  // The last overview computed with the generation it was computed at.
  std::optional<std::pair<std::uint64_t, Overview>> overview_cache_ GUARDED_BY(view_mu_);
  std::atomic<std::uint64_t> overview_computations_{0};
};

}  // namespace app
}  // namespace solvenby
