// Where a Litecoin source keeps its one snapshot (a header window, or the
// wallet-sync snapshot of a running restore) and the rules by which it loads
// and saves it:
//
// - LtcSnapshotStore: load the stored bytes, replace them whole, set them
//   aside; FileSnapshotStore keeps them in one file, replaced through a
//   flushed temporary and a rename so that a cut write leaves the old or the
//   new bytes, never a mix.
// - load_header_window: a stored window replaces a new chain only when it
//   starts at or below the start's bound (used once);
// - load_sync_snapshot: a running restore's snapshot, read against that
//   restore;
// - save_header_window: after a done pass, re-anchors a long chain 2,016
//   below its tip once the scan has passed that height, and saves the window
//   at most every 6 blocks.
// A snapshot that fails to read is set aside unless the failure says it
// belongs elsewhere (another checkpoint, kind or restore, a first header that
// does not connect, headers dated too far ahead): that one is kept.
// Runs on the source's thread; the store is the source's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "btc_sync/filters/filter_sync.h"
#include "btc_sync/headers/header_chain.h"
#include "btc_sync/litecoin/snapshot.h"
#include "common/bytes.h"
#include "common/result.h"

namespace solvenby {

class LtcSnapshotStore {
 public:
  virtual ~LtcSnapshotStore() = default;
  // The stored bytes, or nothing when none are stored (or they cannot be
  // read).
  virtual std::optional<Bytes> load() = 0;
  // Replaces the stored bytes whole; a failure is not reported back.
  virtual void save(ByteView bytes) = 0;
  // Moves damaged bytes out of the way, so the next load finds none.
  virtual void set_aside() = 0;
};

// The store in one file. A file above 8 MiB reads as damaged (empty bytes).
class FileSnapshotStore final : public LtcSnapshotStore {
 public:
  static constexpr std::size_t kMaxSize = 8u << 20;
  explicit FileSnapshotStore(std::filesystem::path path) : path_(std::move(path)) {}

  std::optional<Bytes> load() override;
  void save(ByteView bytes) override;
  void set_aside() override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The header chain, its filter-header list and the window bookkeeping a
// source keeps beside them.
struct LtcHeaderWindow {
  HeaderChain chain;
  FilterHeaderList list;
  std::optional<std::uint32_t> snapshot_bound;     // taken by the first load
  std::optional<std::uint32_t> last_saved_window;  // tip height at the last load or save
};

namespace ltc_source {

inline constexpr std::uint32_t kWindowKeep = 2016;
inline constexpr std::size_t kReanchorAbove = 4032;
inline constexpr std::uint32_t kSaveEvery = 6;

// Whether a snapshot that failed to read with `e` is kept rather than set
// aside: it belongs to something else instead of being damaged.
bool keep_unreadable(const SnapshotError& e);

// Takes the bound; with a store and a bound, a stored window that reads
// (every header checked against `now_unix`) and starts at or below the
// bound replaces the chain and list. One that fails to read is set aside
// unless keep_unreadable.
void load_header_window(LtcSnapshotStore* store, LtcHeaderWindow& window,
                        const LtcCheckpoint& builtin, std::uint64_t now_unix,
                        WorkerPool* pool = nullptr);

// The stored wallet-sync snapshot of the restore given by the scan
// checkpoint, verified height and fork block; nothing when none is stored,
// there are watched contracts, or it fails to read (set aside unless
// keep_unreadable).
std::optional<LtcSyncSnapshot> load_sync_snapshot(LtcSnapshotStore* store, bool watching,
                                                  const LtcPowParams& params,
                                                  const LtcCheckpoint& builtin,
                                                  const LtcCheckpoint& scan_checkpoint,
                                                  std::uint32_t expected_verified,
                                                  const std::optional<Hash256>& expected_fork);

// After a done forward pass; nothing while a restore runs or the peers
// disagree. `scan_from` is the height the next scan starts from (0 unset).
void save_header_window(LtcSnapshotStore* store, LtcHeaderWindow& window, bool restoring,
                        bool peers_disagree, std::uint32_t scan_from,
                        const LtcCheckpoint& builtin);

}  // namespace ltc_source
}  // namespace solvenby
