// LtcScanState: the bookkeeping of a Litecoin restore, the pass that walks
// the header chain up from the SegWit block to the built-in checkpoint and
// scans the wallet's older history. It holds the wallet's own block ids
// (known blocks) to compare with what the restored chain says, the blocks
// fetched and confirmed so far, up to 8 saved points (each a snapshot record
// with the peer group whose headers led to it), the dissenting peer groups,
// and where the restore stands (verified and scan heights, fork block,
// start-overs).
//
// Its operations act on the source around it through LtcRestoreContext:
// the header chain and filter-header list, the restore progress value, the
// wallet views (reset, and found blocks recorded), the snapshot store. A
// third start-over or going-back of one restore is
// LitecoinRestoreKeptFailing. Runs on the source's thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "btc_sync/bitcoin/btc_sync_client.h"
#include "btc_sync/filters/filter_sync.h"
#include "btc_sync/litecoin/snapshot.h"
#include "btc_sync/litecoin/snapshot_store.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/socket_address.h"

namespace solvenby {

// The wallet's views a restore resets and feeds.
class LtcWalletViews {
 public:
  virtual ~LtcWalletViews() = default;
  // Back to what the source was built with: empty graphs, the starting tips.
  virtual void reset() = 0;
  // Inserts a found block id into the wallet's and every watch's chain view.
  virtual void record_block(const BlockIdEntry& id) = 0;
};

// What the scan state's operations touch around it.
struct LtcRestoreContext {
  LtcHeaderWindow& window;
  std::atomic<std::uint32_t>& restore_progress;
  LtcWalletViews& views;
  LtcSnapshotStore* store = nullptr;
  bool watching = false;  // watched contracts: no wallet-sync snapshot
  const std::atomic<bool>& peers_disagree;
  std::uint8_t network = 0;
  LtcCheckpoint builtin;
  bool only_these_peers = false;
  const Clock& clock;
};

struct LtcSavedPoint {
  Bytes peer;  // the future_time_key of the peer whose headers led here
  LtcSyncSnapshot record;
};

namespace ltc_source {

// The anchor entry of a wallet-sync record: after going back below the start
// S, S with the anchor's hash (or without one); at S, none when the fork
// block is the anchor, S with the anchor when there is one, S without a hash
// when only a fork block is recorded, else none.
std::optional<std::optional<Hash256>> anchor_entry(std::uint32_t verified_height,
                                                   std::uint32_t start_height,
                                                   const std::optional<Hash256>& anchor,
                                                   const std::optional<Hash256>& fork_block);

}  // namespace ltc_source

class LtcScanState {
 public:
  static constexpr std::size_t kMostSavedPoints = 8;

  LtcScanState(std::vector<KnownBlock> known, std::uint32_t start_height,
               std::optional<Hash256> anchor, const LtcCheckpoint& checkpoint,
               Clock::TimePoint now);

  // Headers from `peer` made progress above F: the progress value follows the
  // header tip, and the known blocks in (F, tip] take the chain's hashes.
  void note_header_progress(LtcRestoreContext& ctx, const SocketAddress& peer, std::uint32_t f);
  // A peer dissented: with more than one dissenting group and fewer than
  // twice as many groups in all (connected peers' and dissenters'), rewind.
  // The peer's fault, or the rewind's failure.
  Result<PeerFault, BtcSyncError> report_fault(LtcRestoreContext& ctx, const SocketAddress& peer,
                                               std::span<const SocketAddress> connected);
  // Goes back to the newest saved point no dissenter led to, or starts over;
  // the third time LitecoinRestoreKeptFailing.
  Result<void, BtcSyncError> rewind(LtcRestoreContext& ctx, const std::set<Bytes>* dissenters);
  // Drops the saved points and starts the chain again at the checkpoint.
  void restart(LtcRestoreContext& ctx);
  void reset_pending(LtcRestoreContext& ctx);
  // Compares the known blocks with the restored chain; on a divergence
  // moves the fork point below it and starts over (true: work is left).
  bool find_divergence(LtcRestoreContext& ctx);
  // After a header step below the checkpoint, at height c.
  void save_sync_state(LtcRestoreContext& ctx, std::uint32_t c);
  // The record of where the restore stands, when nothing is pending and the
  // chain holds one header.
  std::optional<LtcSyncSnapshot> snapshot_lists(const LtcRestoreContext& ctx) const;
  void save_snapshot(LtcRestoreContext& ctx, const LtcSyncSnapshot& record) const;
  void restore(LtcRestoreContext& ctx, const LtcSyncSnapshot& record);

  const std::vector<LtcSavedPoint>& saved_points() const { return saved_points_; }
  const std::vector<KnownBlock>& known_blocks() const { return known_blocks_; }
  const std::vector<BlockIdEntry>& confirmed_blocks() const { return confirmed_blocks_; }
  std::vector<BlockIdEntry>& fetched_blocks() { return fetched_blocks_; }
  std::deque<BlockIdEntry>& fetch_queue() { return fetch_queue_; }
  const std::set<Bytes>& dissent_set() const { return dissent_set_; }
  const std::optional<Bytes>& progress_peer() const { return progress_peer_; }
  Clock::TimePoint last_progress() const { return last_progress_; }
  void set_last_progress(Clock::TimePoint t) { last_progress_ = t; }
  const LtcCheckpoint& checkpoint() const { return checkpoint_; }
  std::uint32_t start_height() const { return start_height_; }
  const std::optional<Hash256>& anchor() const { return anchor_; }
  std::uint32_t verified_height() const { return verified_height_; }
  std::uint32_t scan_height() const { return scan_height_; }
  void set_scan_height(std::uint32_t h) { scan_height_ = h; }
  std::uint32_t start_overs() const { return start_overs_; }
  const std::optional<Hash256>& fork_block() const { return fork_block_; }
  std::uint64_t& peer_counter() { return peer_counter_; }

 private:
  void restart_chain(LtcRestoreContext& ctx, const LtcCheckpoint& from);
  void record_confirmed(LtcRestoreContext& ctx);

  std::vector<LtcSavedPoint> saved_points_;  // oldest first, at most 8
  std::vector<KnownBlock> known_blocks_;     // newest first
  std::vector<BlockIdEntry> confirmed_blocks_;
  std::vector<BlockIdEntry> fetched_blocks_;
  std::deque<BlockIdEntry> fetch_queue_;
  Clock::TimePoint last_progress_;
  std::optional<Bytes> progress_peer_;
  std::uint32_t start_height_;
  std::optional<Hash256> anchor_;
  std::set<Bytes> dissent_set_;
  std::uint64_t peer_counter_ = 0;
  LtcCheckpoint checkpoint_;
  std::uint32_t verified_height_;
  std::uint32_t scan_height_;
  std::uint32_t start_overs_ = 0;
  std::optional<Hash256> fork_block_;
};

}  // namespace solvenby
