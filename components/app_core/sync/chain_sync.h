// ChainSync: the own-chain sync step of the app core: the wait for a
// built-in node that is behind the wallet, the wallet's block sync in
// passes, the catch-up and failure lines, the last-sync record, and the
// peer and mining-pause notes that follow every tick.
//
// One is owned by the AppCore (core.chain_sync()) and lives as long as it;
// the sync loop calls sync() and the readiness check sync_chain(). It sits
// below the sends, the staking and the mining: what a step asks of them
// comes through its SyncHooks, which the AppCore fills.
// Construction starts no thread, does no I/O and never fails.
//
// Thread-safety: any thread may call any operation at any time. Its locks
// are leaves: none is held with the wallet lock or with another of them,
// nor while the chain source is read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app_core/context/app_context.h"
#include "app_core/sync/sync_records.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/stop_signal.h"
#include "contract/message.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby {

class Wallet;

namespace app {

class WalletSession;

// What a sync step asks of the services above the sync; each must be set.
struct SyncHooks {
  // Under the wallet lock after every block-sync pass: the log lines of
  // the own transactions the chain refused since (Sends::tell_failed_sends).
  std::function<void(Wallet&)> after_pass;
  // After a full-node catch-up: the block votes, then the finality votes;
  // the first error is the step's (Staking::cast_block_votes,
  // Staking::sign_finality_votes).
  std::function<MessageOr<void>()> cast_votes;
  // The running miner's pause state (Mining::miner_pause_state); none
  // while no miner runs.
  std::function<std::optional<std::uint8_t>()> miner_pause_state;
};

class ChainSync {
 public:
  // Reads the context's chain source; its stop signal ends a catch-up
  // between passes. `context` and `session` outlive the sync.
  ChainSync(AppContext& context, WalletSession& session, SyncHooks hooks);
  ChainSync(const ChainSync&) = delete;
  ChainSync& operator=(const ChainSync&) = delete;

  // The budget of sync_chain that runs one block sync to completion,
  // holding the wallet lock throughout; any other value gives every call
  // of the block sync a deadline one second after it starts, with a
  // 50-millisecond pause on the clock between calls.
  static constexpr std::uint32_t kSyncToCompletion = UINT32_MAX;
  static constexpr std::chrono::seconds kNodeWaitLimit{600};

  // The sync loop's "sync" step: sync_chain(0). Errors reach the user only
  // through the activity log; the loop drops the result.
  MessageOr<void> sync() EXCLUDES(sync_mu_, node_wait_mu_);
  // Brings the open wallet up to the followed chain. Full-node mode first
  // waits (logging once, at most 600 s on the clock without the node's
  // height growing) while the node is below the wallet on a chain that
  // lacks the wallet's tip; then the block sync runs, a catch-up spanning
  // several calls logged as one "Synced to block" line (after a
  // "Chain reorganisation: undid" line when blocks were undone) and
  // recorded as last_sync(); a failure is logged once until it changes or a
  // call succeeds, and not at all once the wallet was locked meanwhile.
  // Then the peer and mining-pause notes, and in full-node mode the block
  // votes and finality votes, whose error is the step's; light mode
  // refreshes the nodes' agreed status instead. kWalletLockedSaid without a
  // wallet; the wallet's sentence when its tip cannot be read. Takes the
  // wallet lock.
  MessageOr<void> sync_chain(std::uint32_t budget) EXCLUDES(sync_mu_, node_wait_mu_);
  // The last catch-up that checked filters or undid blocks; none since
  // start or the last lock.
  std::optional<LastSync> last_sync() const EXCLUDES(sync_mu_);
  // last_sync() and the last sync error logged (none since a call
  // succeeded, since start or the last lock), read together in one take of
  // the sync lock so that the two belong to the same moment.
  struct SyncReport {
    std::optional<LastSync> last;
    std::optional<contract::Message> error;
  };
  SyncReport sync_report() const EXCLUDES(sync_mu_);
  // Activity-log lines for peers that connected or left since the last
  // call (full-node mode), or for a changed count of open connections
  // (light mode); the first call reports what is there.
  void log_peer_changes() EXCLUDES(peer_notes_mu_);
  // "Mining paused: <reason>" when the miner's pause reason changes, and
  // "Mining resumed" when a pause ends with the miner still there.
  void log_miner_pause_changes() EXCLUDES(pause_mu_);
  // What a lock forgets of the sync: the last error and the last-sync
  // record.
  void forget_sync_session() EXCLUDES(sync_mu_);

 private:
  AppContext& context_;
  WalletSession& session_;
  const SyncHooks hooks_;
  const ChainSource chain_;
  const StopSignal& stop_;

  // The node-wait record; a leaf lock.
  mutable Mutex node_wait_mu_;
  std::optional<NodeWait> node_wait_ GUARDED_BY(node_wait_mu_);
  // The running totals of an unfinished catch-up, the last logged sync
  // error and the last-sync record; a leaf lock, never held with the
  // wallet lock.
  mutable Mutex sync_mu_;
  BlockTotals running_ GUARDED_BY(sync_mu_);
  std::optional<contract::Message> last_sync_error_ GUARDED_BY(sync_mu_);
  std::optional<LastSync> last_sync_ GUARDED_BY(sync_mu_);
  // The peers and the connection count last reported; a leaf lock taken
  // after the chain source's peer table was read.
  Mutex peer_notes_mu_;
  std::set<std::uint64_t> known_peers_ GUARDED_BY(peer_notes_mu_);
  std::optional<std::uint64_t> light_peers_seen_ GUARDED_BY(peer_notes_mu_);
  // The last reported pause reason; a leaf lock.
  Mutex pause_mu_;
  std::optional<std::string> last_pause_ GUARDED_BY(pause_mu_);

  // The node-behind wait of full-node mode: true when this tick only
  // waits. Takes the wallet lock, and lets it go before the chain lock.
  MessageOr<bool> node_behind_wait() EXCLUDES(node_wait_mu_);
  // One call of the block sync under the wallet lock; `one_second` gives
  // it a deadline one second after the wallet was had.
  MessageOr<BlockTotals> sync_pass(bool one_second);
};

}  // namespace app
}  // namespace solvenby
